#include <gtest/gtest.h>

#include "common/Arith.h"
#include "common/Error.h"

using namespace vyrn;

namespace {
// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string temporaries.
std::string Quoted(const char* text, const char* rest) {
  std::string s = "'";
  s += text;
  s += rest;
  return s;
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(Arith, RoundTiesToEvenTruncFrac) {
  EXPECT_EQ(Round(12.5L), 12);
  EXPECT_EQ(Round(37.5L), 38);
  EXPECT_EQ(Round(8.5L), 8);
  EXPECT_EQ(Round(-2.5L), -2);
  EXPECT_EQ(Round(-3.5L), -4);
  EXPECT_EQ(Round(2.4999999L), 2);
  EXPECT_EQ(Trunc(-7.9L), -7);
  EXPECT_EQ(Trunc(7.9L), 7);
  EXPECT_EQ(Frac(-1.25L), -0.25L);
  EXPECT_EQ(Frac(3.75L), 0.75L);
  EXPECT_EQ(MessageOf([] { Round(1e30L); }), "Invalid floating point operation");
}

TEST(Arith, CheckedDivisionAndRemainder) {
  EXPECT_EQ(Div(1, 4), 0.25L);
  EXPECT_EQ(MessageOf([] { Div(5, 0); }), "Floating point division by zero");
  EXPECT_EQ(MessageOf([] { Div(-5, 0); }), "Floating point division by zero");
  EXPECT_EQ(MessageOf([] { Div(0, 0); }), "Invalid floating point operation");
  EXPECT_EQ(Mod(-7, 4), -3);
  EXPECT_EQ(Mod(7, -4), 3);
  EXPECT_EQ(Mod(INT64_MIN, -1), 0);
}

TEST(Arith, ParseIntAcceptsDecimalIntegersOnly) {
  EXPECT_EQ(ParseInt("1280"), 1280);
  EXPECT_EQ(ParseInt(" -640"), -640);
  EXPECT_EQ(ParseInt("+7 "), 7);
  EXPECT_EQ(ParseInt("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt("-2147483648"), INT32_MIN);
  for (const char* bad : {"", "abc", "12.5", "1 2", "2147483648", "-", "0x10", "1e3"})
    EXPECT_EQ(MessageOf([&] { ParseInt(bad); }), Quoted(bad, "' is not a valid integer value"));
}

TEST(Arith, ParseFloatAndAngleValues) {
  EXPECT_EQ(ParseFloat("4.5"), 4.5L);
  EXPECT_EQ(ParseFloat(".5"), 0.5L);
  EXPECT_EQ(ParseFloat("1e2"), 100.0L);
  for (const char* bad : {"", "abc", "4,5", ".", "1e", "5x"})
    EXPECT_EQ(MessageOf([&] { ParseFloat(bad); }), Quoted(bad, "' is not a valid floating point value"));
  const std::pair<const char*, std::int64_t> angles[] = {{"3", 10000}, {"4", 13333},   {"4.5", 15000},
                                                         {"5", 16667}, {"6", 20000},   {"7", 23333},
                                                         {"8", 26667}, {"9", 30000}};
  for (const auto& [text, value] : angles) EXPECT_EQ(AngleValueFromText(text), value) << text;
}
