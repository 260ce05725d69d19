// Number normalisation and the chart scale.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chart/chart.h"

TEST(ChartScale, FollowsTheLengthOfTheNormalisedTotal) {
  struct Case {
    const char* total;
    const char* normalized;
    const char* scale;
  } cases[] = {
      {"12345", "12345", "3000"},
      {"987", "987", "240"},
      {"100", "100", "20"},
      {"5000", "5000", "1200"},
      {"123456", "123456", "30000"},
      {"1234567", "1234567", "300000"},
      {"12345678", "12345678", "10"},
      {"7", "7", "10"},
      {"0", "0", "10"},
      // Two characters: the greater of the quarter and 10.
      {"99", "99", "24"},
      {"40", "40", "10"},
      {"10", "10", "10"},
      {"-9", "-9", "10"},
      // Negative totals truncate toward zero.
      {"-10", "-10", "0"},
      {"-400", "-400", "-100"},
      // The rule comes from the normalised length, the quarter from the raw text.
      {"012345", "12345", "3000"},
      {"5000.0", "5000", "1200"},
      {"1e3", "1e3", "250"},
      // Values that are no number count as 0.
      {"", "0", "10"},
      {"abc", "0", "10"},
      {"12 apples", "0", "10"},
      {"3000000000", "3000000000", "10"},
  };
  for (const auto& c : cases) {
    char normalized[256], scale[256];
    uint16_t length = 999;
    uint16_t rawLength = static_cast<uint16_t>(strlen(c.total));
    NormalizeNumberText(c.total, rawLength, normalized, &length);
    EXPECT_STREQ(normalized, c.normalized) << c.total;
    EXPECT_EQ(length, strlen(c.normalized)) << c.total;
    ComputeChartScale(c.total, rawLength, length, scale);
    EXPECT_STREQ(scale, c.scale) << c.total;
  }
}

TEST(ChartScale, NormalisedTextNeverOutgrowsAValue) {
  const char* values[] = {"1.50", "-.5", "0.5", ".5", "1e2", "1.e5", "00001", "+7", "1e-400",
                          "123456789012345678901234567890", " 8 "};
  const char* expected[] = {"1.5", "-.5", "0.5", ".5", "100", "1e5", "1", "7", "0",
                            "123456789012345680000000000000", "8"};
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    char normalized[256];
    uint16_t length;
    uint16_t rawLength = static_cast<uint16_t>(strlen(values[i]));
    NormalizeNumberText(values[i], rawLength, normalized, &length);
    EXPECT_STREQ(normalized, expected[i]) << values[i];
    EXPECT_LE(length, rawLength) << values[i];
  }
}

TEST(ChartScale, ScaleOfANegativeQuarterWithThreeCharacters) {
  // -10 has three characters; its quarter -2 rounds toward zero to 0.
  char scale[256];
  ComputeChartScale("-10", 3, 3, scale);
  EXPECT_STREQ(scale, "0");
  // A normalised length of 0 takes the rule for any other length.
  ComputeChartScale("55", 2, 0, scale);
  EXPECT_STREQ(scale, "10");
}
