// Faults that the fuzz targets found, each kept as a case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "chart/chart.h"
#include "ostrel.h"

namespace {

bool ReadsAsNumber(const char* text) {
  PlatformNumber number;
  const char* cursor = text;
  return TextToNumber(0, 0, &cursor, static_cast<uint16_t>(strlen(text)), &number) == 0 &&
         std::isfinite(number.value);
}

}  // namespace

// With few characters, rounding the largest numbers up gave "2e308", a text
// that reads as no number.
TEST(NumbersNearTheLargest, AreNeverRoundedPastIt) {
  struct Case {
    double value;
    uint16_t capacity;
    const char* text;
  } cases[] = {
      {1.7e308, 5, ""},        {1.7e308, 7, "1.7e308"},  {1.7976931348623157e308, 6, ""},
      {1.7976931348623157e308, 7, ""}, {1.7976931348623157e308, 22, "1.7976931348623157e308"},
      {-1.7e308, 6, ""},
      {1.2e308, 5, "1e308"},   {9.9e307, 5, "1e308"},
  };
  for (const auto& c : cases) {
    PlatformNumber number{c.value};
    char buffer[64];
    uint16_t length = 999;
    NumberToText(0, 0, &number, buffer, c.capacity, &length);
    EXPECT_EQ(std::string(buffer), c.text) << c.value << " in " << c.capacity;
    EXPECT_TRUE(length == 0 || ReadsAsNumber(buffer)) << buffer;
  }
  char normalized[256];
  uint16_t normalizedLength;
  NormalizeNumberText("17e307", 6, normalized, &normalizedLength);
  EXPECT_STREQ(normalized, "0");  // no number text of six characters holds it
  EXPECT_EQ(normalizedLength, 1);
}
