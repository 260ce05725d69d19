// Number normalisation and the chart scale, through the platform's numbers.
#include <cstring>

#include "chart/chart.h"
#include "ostrel.h"

void NormalizeNumberText(const char* text, uint16_t length, char* normalized,
                         uint16_t* normalizedLength) {
  PlatformNumber number;
  const char* cursor = text;
  TextToNumber(0, 0, &cursor, length, &number);  // a text that is no number gives 0
  uint16_t n = 0;
  NumberToText(0, 0, &number, normalized, length, &n);
  if (n == 0) {
    // An empty value leaves no room at all: the field still needs a number.
    memcpy(normalized, "0", 2);
    n = 1;
  }
  *normalizedLength = n;
}

void ComputeChartScale(const char* total, uint16_t totalLength, uint16_t normalizedLength,
                       char* scale) {
  PlatformNumber totalNumber, quarterNumber, ten, scaleNumber;
  const char* cursor = total;
  TextToNumber(0, 0, &cursor, totalLength, &totalNumber);
  int32_t t = 0;
  NumberToInteger(&totalNumber, &t);
  int32_t q = t / 4;
  if (normalizedLength == 2) {
    IntegerToNumber(q, &quarterNumber);
    IntegerToNumber(10, &ten);
    NumberArithmetic(kNumberMaximum, &quarterNumber, &ten, &scaleNumber);
  } else if (normalizedLength >= 3 && normalizedLength <= 7) {
    int32_t multiple = 1;
    for (uint16_t i = 2; i < normalizedLength; ++i) multiple *= 10;
    IntegerToNumber(q / multiple * multiple, &scaleNumber);
  } else {
    IntegerToNumber(10, &scaleNumber);
  }
  uint16_t n;
  NumberToText(0, 0, &scaleNumber, scale, 255, &n);  // 255 characters and the NUL fill 256
}
