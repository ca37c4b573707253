// What outlives a command besides the panes: the image size and the colour
// planes of the current picture, and the method its panes were computed by.
// The main window owns exactly one Session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/analysis_options.h"
#include "core/validity.h"
#include "geo/georeference.h"
#include "ratio/ratio_image.h"

namespace sd {

struct Session {
  // Size of the picture in ImgOriginal; 0 until a load succeeds. Only a
  // successful load writes them.
  std::int32_t ImageWidth = 0;
  std::int32_t ImageHeight = 0;

  // RedPlane, GreenPlane and BluePlane: the channels the last "Ratio Image"
  // computed; they stay until the next "Ratio Image" replaces them. Shared,
  // never changed, so that a detection on the worker thread reads them
  // without a copy while the window goes on.
  std::shared_ptr<const ColourPlanes> colour = std::make_shared<const ColourPlanes>();

  // True when ImgRatio was computed from the picture now in ImgOriginal. A
  // successful load clears it. `ratioMethod` says what ImgRatio holds: the
  // hue-to-intensity ratio of "Ratio Image", with `colour`, or the robust
  // detection's darkness, with no colour planes at all.
  bool ratioOfCurrentPicture = false;
  DetectionMethod ratioMethod = DetectionMethod::kHueRatio;

  // The mark codes of the last "Shadow Detect", kept for "Shadow
  // Compensate"; true when they belong to the picture now in ImgOriginal.
  // `detectionMethod` is the method that found them.
  BytePlane marks;
  bool detectionOfCurrentPicture = false;
  DetectionMethod detectionMethod = DetectionMethod::kHueRatio;
  // True when ImgS_Com holds the compensation of that detection.
  bool compensationOfCurrentPicture = false;

  // The pixels of the picture in ImgOriginal that hold data (empty: all),
  // and where it lies: both come with the picture from its file.
  ValidityPlane valid;
  geo::Georeference georeference;
  // The file the picture was read from: the save dialogs propose names
  // beside it.
  std::string path;

  bool HasPicture() const { return ImageWidth > 0 && ImageHeight > 0; }
  // What the default method's "Shadow Detect" needs.
  bool HasHueRatio() const { return ratioOfCurrentPicture && ratioMethod == DetectionMethod::kHueRatio; }
  // Whether "Shadow Detect" by `method` has what it needs (a picture, and
  // for the default method its ratio image) and would find something not on
  // view yet: the same method run again on the same input repeats itself.
  bool DetectionPending(DetectionMethod method) const {
    const bool ready = method == DetectionMethod::kRobust ? HasPicture() : HasHueRatio();
    return ready && !(detectionOfCurrentPicture && detectionMethod == method);
  }
};

}  // namespace sd
