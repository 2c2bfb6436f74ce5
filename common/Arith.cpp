#include "common/Arith.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "common/Error.h"

namespace vyrn {
namespace {

// 2^63 is exact in long double; every value in [-2^63, 2^63) fits an int64.
constexpr Ext kTwo63 = 9223372036854775808.0L;

std::int64_t ToInt64(Ext r) {
  if (!(r >= -kTwo63 && r < kTwo63)) throw Error(msg::kInvalidOperation);  // NaN lands here too
  return static_cast<std::int64_t>(r);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string StripBlanks(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

}  // namespace

std::int64_t Round(Ext x) {
  // The process never leaves the default rounding mode (to nearest, ties to even). rintl gives the
  // same value as nearbyintl but skips saving and restoring the FPU environment, which cost about
  // 90 ns a call, several times the rest of a sub-pixel's chain.
  return ToInt64(std::rintl(x));
}

std::int64_t Trunc(Ext x) { return ToInt64(std::truncl(x)); }

Ext Frac(Ext x) { return x - std::truncl(x); }

Ext Div(Ext a, Ext b) {
  if (b == 0) throw Error(a == 0 || std::isnan(a) ? msg::kInvalidOperation : msg::kDivisionByZero);
  return a / b;
}

std::int64_t Mod(std::int64_t a, std::int64_t n) {
  if (n == 0) throw Error(msg::kDivisionByZero);
  if (n == -1) return 0;  // INT64_MIN % -1 would trap
  return a % n;           // C++ truncates, so the remainder has the dividend's sign
}

std::int32_t ParseInt(const std::string& text) {
  const std::string t = StripBlanks(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) throw Error(msg::NotValidInteger(text));
  std::int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') throw Error(msg::NotValidInteger(text));
    value = value * 10 + (t[i] - '0');
    if (value > 2147483648LL) throw Error(msg::NotValidInteger(text));
  }
  if (negative) value = -value;
  if (value > 2147483647LL) throw Error(msg::NotValidInteger(text));
  return static_cast<std::int32_t>(value);
}

Ext ParseFloat(const std::string& text) {
  const std::string t = StripBlanks(text);
  // Accept: sign, digits with at most one '.', at least one digit, optional exponent.
  std::size_t i = 0, digits = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) throw Error(msg::NotValidFloat(text));
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) throw Error(msg::NotValidFloat(text));
  }
  if (i != t.size()) throw Error(msg::NotValidFloat(text));
  // strtold is correctly rounded; use the C locale so "." is always the decimal point.
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  errno = 0;
  const Ext v = strtold_l(t.c_str(), nullptr, cLocale);
  if (errno == ERANGE && std::isinf(v)) throw Error(msg::NotValidFloat(text));
  return v;
}

std::int64_t AngleValueFromText(const std::string& text) {
  const Ext x = ParseFloat(text);
  return Round(x / 3 * 10000);
}

}  // namespace vyrn
