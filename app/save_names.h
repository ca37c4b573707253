// What the save dialogs propose: the folder of the picture on view and a
// name made from its own, as the command line names its results in an
// output folder (NAME.shadows.bmp, NAME.mask.tif, ...).
#pragma once

#include <string>

namespace sd {

struct SaveProposal {
  std::string folder;  // empty: the dialog's own
  std::string name;
};

// For the picture at `picturePath` (empty before a load) and a result
// called `result` ("shadows", "compensated", "edges", "mask") of file type
// `extension` ("bmp", "tif", ...): its folder, and NAME.RESULT.EXTENSION
// with NAME the picture's file name without its last extension.
SaveProposal ProposedSave(const std::string& picturePath, const std::string& result, const std::string& extension);

// The file type a georeferenced result is proposed in: a GeoTIFF ("tif"),
// else `plain`.
inline std::string ResultExtension(bool georeferenced, const char* plain) { return georeferenced ? "tif" : plain; }

// The shadow mask's file name as the user typed it, given an extension
// where its file name has none: ".tif" (a GeoTIFF) for a georeferenced
// picture, ".png" otherwise.
std::string MaskPath(const std::string& typed, bool georeferenced);

}  // namespace sd
