#pragma once
// The program's built-in pictures, drawn in code: nothing to ship beside the program.
#include <QImage>

namespace vyrn::artwork {

// 480 x 514, 24 bits per pixel: what the photo area shows before the first import.
QImage SamplePicture();
// 120 x 179 decorative pictures of the control panel; their bottom-left pixel's colour is the
// transparent one.
QImage DecorativePictureA();
QImage DecorativePictureB();
// 220 x 46 picture of the hidden banner.
QImage BannerPicture();
// 32 x 32, 16 colours.
QImage WindowIcon();
// The decorative pictures' monitor on a transparent square of `size` pixels, for the desktop's
// menus and launchers.
QImage ApplicationIcon(int size);

}  // namespace vyrn::artwork
