#pragma once
// What the fuzzers let a decoder allocate for one picture: large enough for every code path,
// small enough that a header claiming a big picture costs milliseconds, not seconds.
#include <cstdint>

namespace vyrn::fuzz {
inline constexpr std::int64_t kMaxPictureBytes = std::int64_t{16} << 20;
}
