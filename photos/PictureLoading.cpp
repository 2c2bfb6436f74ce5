#include "photos/PictureLoading.h"

#include "common/Error.h"

namespace vyrn {

std::string FileExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

void LoadPhotoFile(const std::string&, Picture&) { throw Error("Photo loading is not available yet"); }
Picture LoadViewPictureFile(const std::string&) { throw Error("Photo loading is not available yet"); }

}  // namespace vyrn
