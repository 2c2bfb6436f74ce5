#pragma once
// The EXIF orientation of a JPEG photo: how the camera held it. A camera stores the sensor's rows
// as they were read out and notes in the orientation tag how the picture must be turned to stand
// upright; every viewer shows it turned, so the loaders do too (PictureLoading.h), unless the
// process asks for the stored orientation.
//
//   1 as stored          2 mirrored left-right   3 turned 180 degrees   4 mirrored top-bottom
//   5 transposed         6 turned 90 degrees clockwise                  7 transverse
//   8 turned 90 degrees counter-clockwise
#include <cstddef>
#include <cstdint>

#include "common/Picture.h"

namespace vyrn {

// The orientation (1 to 8) that the first EXIF segment before the first scan gives in its main
// image's directory; 1 when there is no such segment or tag, or it is damaged or out of range.
// Reads nothing outside [data, data + size).
int JpegOrientation(const std::uint8_t* data, std::size_t size);

// `stored` turned upright by `orientation`; 5 to 8 swap width and height. Any value outside 2..8
// gives the picture unchanged.
Picture TurnUpright(const Picture& stored, int orientation);

// Whether the loaders turn JPEG photos upright (the default) or keep the stored orientation; one
// setting for the whole process, read by every load.
void SetAutoOrient(bool on);
bool AutoOrient();

}  // namespace vyrn
