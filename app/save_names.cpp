#include "app/save_names.h"

#include <filesystem>

namespace sd {

SaveProposal ProposedSave(const std::string& picturePath, const std::string& result, const std::string& extension) {
  if (picturePath.empty()) return {};
  // A picture named on the command line may be named from the working folder.
  std::error_code unknown;
  std::filesystem::path picture = std::filesystem::absolute(picturePath, unknown);
  if (unknown) picture = picturePath;
  return {picture.parent_path().string(), picture.stem().string() + "." + result + "." + extension};
}

std::string MaskPath(const std::string& typed, bool georeferenced) {
  const std::filesystem::path path(typed);
  if (path.has_extension() || !path.has_filename()) return typed;
  return typed + (georeferenced ? ".tif" : ".png");
}

}  // namespace sd
