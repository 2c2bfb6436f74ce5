#pragma once
// Fixed-point convention of the system. Fractional quantities are evaluated in x87 extended
// precision (long double: 64-bit significand) step by step, in the order each formula is written;
// ratios are kept as integers scaled by 10000. The build never allows the compiler to reassociate
// or contract floating point, so each C++ expression below rounds exactly once per operation.
//
// Division by zero and invalid operations raise the system's arithmetic errors instead of giving
// infinities or NaN, and a Round or Trunc outside the 64-bit range is an invalid operation.
#include <cstdint>
#include <string>

namespace vyrn {

using Ext = long double;
static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "the arithmetic needs the 80-bit extended format");

// Nearest integer, ties to even: Round(12.5) = 12, Round(37.5) = 38.
std::int64_t Round(Ext x);
// Drops the fraction toward zero.
std::int64_t Trunc(Ext x);
// x - Trunc(x), keeping the sign of x.
Ext Frac(Ext x);
// a / b with the system's errors: x / 0 is "Floating point division by zero", 0 / 0 is
// "Invalid floating point operation".
Ext Div(Ext a, Ext b);
// Remainder of 64-bit integers with the sign of the dividend; n = 0 is a division by zero.
std::int64_t Mod(std::int64_t a, std::int64_t n);
// A 32-bit place that receives a 64-bit rounded value keeps its low 32 bits.
inline std::int32_t Low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Text to number the way the controls' texts are read. Leading and trailing blanks are allowed;
// anything else that is not a number fails with the system's message naming the text.
std::int32_t ParseInt(const std::string& text);  // "'%s' is not a valid integer value"
Ext ParseFloat(const std::string& text);         // "'%s' is not a valid floating point value"

// Angle box text to AngleValue: Round(x / 3 * 10000).
std::int64_t AngleValueFromText(const std::string& text);

}  // namespace vyrn
