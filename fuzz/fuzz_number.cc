// Number normalisation and the chart scale over value texts of up to 255
// bytes, each in a buffer of exactly its size.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chart/chart.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 255) return 0;
  char* text = static_cast<char*>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = 0;
  uint16_t length = static_cast<uint16_t>(strlen(text));
  char* normalized = static_cast<char*>(malloc(256));
  char* scale = static_cast<char*>(malloc(256));
  uint16_t normalizedLength = 0;
  NormalizeNumberText(text, length, normalized, &normalizedLength);
  FuzzCheck(normalizedLength == strlen(normalized), "normalised length");
  FuzzCheck(normalizedLength >= 1, "empty normalised text");
  FuzzCheck(normalizedLength <= (length ? length : 1), "normalised text longer than its value");
  FuzzCheck(strchr(normalized, '%') == nullptr, "a % in a number text");
  // The normalised text reads back as a number.
  PlatformNumber number;
  const char* cursor = normalized;
  FuzzCheck(TextToNumber(0, 0, &cursor, normalizedLength, &number) == 0,
            "normalised text is no number");
  // A plain count reads as the C library reads it.
  size_t sign = text[0] == '-' || text[0] == '+' ? 1 : 0;
  size_t digits = strspn(text + sign, "0123456789");
  if (digits > 0 && digits <= 15 && sign + digits == length) {
    cursor = text;
    FuzzCheck(TextToNumber(0, 0, &cursor, length, &number) == 0 && cursor == text + length,
              "a count is no number");
    double expected = strtod(text, nullptr);
    FuzzCheck(number.value == (expected == 0 ? 0 : expected), "a count read otherwise");
  }
  // A whole number below 2^53 is written as its plain digits, as the C
  // library writes it.
  cursor = text;
  if (TextToNumber(0, 0, &cursor, length, &number) == 0 && number.value == std::trunc(number.value) &&
      std::fabs(number.value) < 9007199254740992.0) {
    char plain[32], written[32];
    snprintf(plain, sizeof plain, "%.0f", number.value == 0 ? 0.0 : number.value);
    uint16_t writtenLength = 0;
    FuzzCheck(NumberToText(0, 0, &number, written, sizeof written - 1, &writtenLength) == 0 &&
                  strcmp(written, plain) == 0 && writtenLength == strlen(plain),
              "a whole number written otherwise than its plain digits");
  }
  ComputeChartScale(text, length, normalizedLength, scale);
  size_t scaleLength = strlen(scale);
  FuzzCheck(scaleLength >= 1 && scaleLength <= 255, "scale length");
  FuzzCheck(strspn(scale, "-0123456789") == scaleLength, "scale is not a whole number");
  free(scale);
  free(normalized);
  free(text);
  return 0;
}
