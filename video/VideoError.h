#pragma once
// Failures of the video work. A VideoError names the file it concerns (the video read or the
// output written), so that a front end can say "<file>: <message>"; VideoStopped is the run
// ended at the user's request (Ctrl-C, a Stop button) before it was done.
#include <string>

#include "common/Error.h"

namespace vyrn {

class VideoError : public Error {
 public:
  VideoError(const std::string& file, const std::string& message) : Error(message), File(file) {}
  std::string File;
};

class VideoStopped : public Error {
 public:
  VideoStopped() : Error("Stopped before the end of the video") {}
};

}  // namespace vyrn
