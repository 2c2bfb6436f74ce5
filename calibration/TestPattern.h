#pragma once
// The calibration pattern: two views (black and full intensity) in the same slanted sub-pixel
// geometry as the interlacing engine, with the brand text stamped on top.
//
// Errors: every failure throws vyrn::Error with the message the user sees (bad sizes, a negative
// angle or matching value, and the division messages when ViewStep is 0).
#include <cstdint>

#include "common/Picture.h"

namespace vyrn {

// How the sub-pixels are evaluated. Both give the same bytes for every input.
enum class PatternPath {
  Reference,  // every formula in 80-bit long double, step by step, for every sub-pixel
  Fast,       // exact integer arithmetic along each row, exact ties decided from tables
};

struct PatternOptions {
  PatternPath path = PatternPath::Fast;
  int threads = 0;        // rows are shared among this many threads; 0 = one per core
  bool brandText = true;  // stamp "Vyrn" at (20, 20); off only to look at the bare pattern
  bool vector = true;     // fast path: AVX-512 where the processor has it; false keeps to portable code
  bool avx512 = true;     // with vector: false keeps to AVX2 (as on a processor without AVX-512)
};

// W x H pattern for matching value P (500..32766) and AngleValue A, with the brand text, on the
// fast path using every core. W or H of 0 gives an empty picture of that size; negative or huge
// sizes, and a negative P or A, are refused before anything is allocated. A ViewStep of 0 fails
// at the first sub-pixel with "Floating point division by zero", or "Invalid floating point
// operation" when its dividend is 0 too (flip on).
Picture BuildTestPattern(std::int32_t W, std::int32_t H, std::int16_t P, std::int64_t A, bool flip,
                         bool hardEdge);
Picture BuildTestPattern(std::int32_t W, std::int32_t H, std::int16_t P, std::int64_t A, bool flip,
                         bool hardEdge, const PatternOptions& options);

}  // namespace vyrn
