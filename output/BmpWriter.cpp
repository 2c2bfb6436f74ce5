#include "output/BmpWriter.h"

#include "common/Error.h"

namespace vyrn {

std::string EncodeBmp(const Picture&) { throw Error("Saving is not available yet"); }
void SaveBmpFile(const Picture&, const std::string&) { throw Error("Saving is not available yet"); }

}  // namespace vyrn
