#pragma once
// The single record of values that the main window's handlers share for the whole run. Handlers
// read and write the fields directly; nothing here outlives the run. Values that live in controls
// (the size boxes, Scale, Angle, the photo list, the hidden options) are not mirrored here: every
// handler reads them from the control when it runs.
#include <cstdint>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn {

struct AppState {
  std::int64_t PhotoAspect = 0;   // Round(PhotoWidth / PhotoHeight * 10000); 0 = no import yet
  std::int64_t DisplayScale = 0;  // photo pixels per photo-view pixel of the fitted photo, * 10000
  std::int32_t OutputWidth = 0;
  std::int32_t OutputHeight = 0;
  std::int32_t PhotoWidth = 0;
  std::int32_t PhotoHeight = 0;
  std::int32_t PhotoCount = 0;  // taken at the last merge or size-preset change
  std::int32_t DisplayOffsetX = 0;
  std::int32_t DisplayOffsetY = 0;
  std::int32_t DragStartX = 0;
  std::int32_t DragStartY = 0;
  Picture WorkPicture;
  std::string WorkFolder;
  std::string ExportBaseName;
  std::uint8_t StopFlag = 0;  // 1 = a running preview stops at its next frame
  std::uint8_t DragActive = 0;
  std::int64_t AngleValue = 0;      // Round(angle / 3 * 10000)
  std::vector<Picture> ViewStrips;  // one per view while a merge runs, empty otherwise
};

}  // namespace vyrn
