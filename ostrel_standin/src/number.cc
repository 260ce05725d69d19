// Numbers: an 8-byte binary floating-point value, its text forms and the
// arithmetic of the platform.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_options.h"
#include "internal.h"
#include "ostrel.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Accepted: [blanks][+|-]digits[.digits][e|E[+|-]digits][blanks], with at
// least one digit in front of or behind the point. Gives the end of the
// number proper, or nullptr.
const char* ScanNumber(const char* p, const char* end, const char** numberStart) {
  while (p < end && IsBlank(*p)) ++p;
  *numberStart = p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int digits = 0;
  while (p < end && IsDigit(*p)) ++p, ++digits;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return nullptr;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q == end || !IsDigit(*q)) return nullptr;
    while (q < end && IsDigit(*q)) ++q;
    p = q;
  }
  return p;
}

}  // namespace

PlatformStatus TextToNumber(uint32_t flags, uint32_t reserved, const char** text,
                            uint16_t length, PlatformNumber* number) {
  (void)flags, (void)reserved;
  number->value = 0;
  // Most values are plain counts, which need no strtod (kMeasureNumbers).
  const char* p = *text;
  const char* limit = p + length;
  bool negative = p < limit && *p == '-';
  if (p < limit && (*p == '-' || *p == '+')) ++p;
  const char* digits = p;
  uint64_t count = 0;
  while (p < limit && IsDigit(*p)) count = count * 10 + static_cast<uint64_t>(*p++ - '0');
  if (FAST_PATH(kMeasureNumbers, p > digits && p - digits <= 15 && (p == limit || *p == 0))) {
    double value = static_cast<double>(count);
    number->value = count == 0 ? 0 : negative ? -value : value;
    *text = p;
    return 0;
  }
  const char* start = *text;
  const char* end = start + strnlen(start, length);
  const char* numberStart;
  const char* numberEnd = ScanNumber(start, end, &numberStart);
  if (!numberEnd) return kStatusNotANumber;
  p = numberEnd;
  while (p < end && IsBlank(*p)) ++p;
  if (p != end) return kStatusNotANumber;

  char local[512];
  size_t n = static_cast<size_t>(numberEnd - numberStart);
  char* copy = n < sizeof local ? local : static_cast<char*>(malloc(n + 1));
  if (!copy) return kStatusNoMemory;
  memcpy(copy, numberStart, n);
  copy[n] = 0;
  double value = strtod(copy, nullptr);
  if (copy != local) free(copy);
  if (!std::isfinite(value)) return kStatusNumberTooLong;
  number->value = value == 0 ? 0 : value;  // no negative zero
  *text = end;
  return 0;
}

namespace {

// Decimal digits and exponent of value rounded to precision significant
// digits: value = 0.d1d2d3... * 10^(exponent + 1).
int Digits(double value, int precision, char* digits, int* exponent) {
  char text[40];
  snprintf(text, sizeof text, "%.*e", precision - 1, value);
  int n = 0;
  const char* p = text;
  if (*p == '-') ++p;
  for (; *p && *p != 'e'; ++p)
    if (IsDigit(*p)) digits[n++] = *p;
  *exponent = atoi(p + 1);
  while (n > 1 && digits[n - 1] == '0') --n;  // no trailing zeros
  digits[n] = 0;
  return n;
}

bool RoundsToFinite(const char* digits, int exponent) {
  char text[48];
  snprintf(text, sizeof text, "%c.%se%d", digits[0], digits + 1, exponent);
  return std::isfinite(strtod(text, nullptr));
}

// The fewest significant digits that read back as the same value.
int ShortestPrecision(double value) {
  for (int precision = 1; precision < 17; ++precision) {
    char text[40];
    snprintf(text, sizeof text, "%.*e", precision - 1, value);
    if (strtod(text, nullptr) == value) return precision;
  }
  return 17;
}

// Fixed form: "-12.5", "0.001", or ".001" when leadingZero is false.
int FixedForm(bool negative, const char* digits, int count, int exponent, bool leadingZero,
              char* out, int room) {
  char text[400];
  int n = 0;
  if (exponent > 300 || exponent < -300) return -1;
  if (negative) text[n++] = '-';
  if (exponent < 0) {
    if (leadingZero) text[n++] = '0';
    text[n++] = '.';
    for (int i = -1; i > exponent; --i) text[n++] = '0';
    for (int i = 0; i < count; ++i) text[n++] = digits[i];
  } else {
    for (int i = 0; i <= exponent || i < count; ++i) {
      if (i == exponent + 1) text[n++] = '.';
      text[n++] = i < count ? digits[i] : '0';
    }
  }
  if (n > room) return -1;
  memcpy(out, text, n);
  return n;
}

// Exponent form: "1.5e-7", "1e300".
int ExponentForm(bool negative, const char* digits, int count, int exponent, char* out,
                 int room) {
  char text[40];
  int n = snprintf(text, sizeof text, "%s%c%s%.*se%d", negative ? "-" : "", digits[0],
                   count > 1 ? "." : "", count - 1, digits + 1, exponent);
  if (n > room) return -1;
  memcpy(out, text, n);
  return n;
}

// A whole number below 2^53 in its plain digits, which are its shortest
// text; -1 when value is none or the digits do not fit room. The long way
// (FractionToText) gives the same text (kMeasureNumbers).
int WholeNumberText(double value, char* out, int room) {
  double magnitude = value < 0 ? -value : value;
  if (!(magnitude < 9007199254740992.0)) return -1;
  uint64_t whole = static_cast<uint64_t>(magnitude);
  if (static_cast<double>(whole) != magnitude) return -1;
  char digits[24] = "-";
  int n = static_cast<int>(DecimalDigits(whole, digits + 1)) + (value < 0 ? 1 : 0);
  if (n > room) return -1;
  memcpy(out, value < 0 ? digits : digits + 1, static_cast<size_t>(n));
  out[n] = 0;
  return n;
}

// Numbers that are not whole, or whole numbers whose digits do not fit.
PlatformStatus FractionToText(double value, char* buffer, uint16_t capacity,
                                                    uint16_t* length) {
  bool negative = value < 0;
  char digits[24];
  int exponent;
  // Whole numbers are plain digits; other numbers the shortest text that
  // reads back the same. When that does not fit, fewer digits are kept.
  int shortest = ShortestPrecision(value);
  for (int precision = shortest; precision >= 1; --precision) {
    int count = Digits(std::fabs(value), precision, digits, &exponent);
    // Near the largest number, fewer digits can round up past it ("2e308"):
    // such a text is no number.
    if (exponent >= 308 && !RoundsToFinite(digits, exponent)) continue;
    int n = FixedForm(negative, digits, count, exponent, true, buffer, capacity);
    if (n < 0 && std::fabs(value) < 1)
      n = FixedForm(negative, digits, count, exponent, false, buffer, capacity);
    if (n < 0) n = ExponentForm(negative, digits, count, exponent, buffer, capacity);
    if (n >= 0) {
      buffer[n] = 0;
      *length = static_cast<uint16_t>(n);
      return precision == shortest ? 0 : kStatusNumberTooLong;
    }
  }
  return kStatusNumberTooLong;
}

}  // namespace

PlatformStatus NumberToText(uint32_t flags, uint32_t reserved, const PlatformNumber* number,
                            char* buffer, uint16_t capacity, uint16_t* length) {
  (void)flags, (void)reserved;
  double value = number->value;
  buffer[0] = 0;
  *length = 0;
  if (!std::isfinite(value)) return kStatusNotANumber;
  if (value == 0) value = 0;
  int whole = FAST_PATH(kMeasureNumbers, true) ? WholeNumberText(value, buffer, capacity) : -1;
  if (whole >= 0) {
    *length = static_cast<uint16_t>(whole);
    return 0;
  }
  return FractionToText(value, buffer, capacity, length);
}

PlatformStatus NumberToInteger(const PlatformNumber* number, int32_t* integer) {
  double value = number->value;
  if (std::isnan(value)) {
    *integer = 0;
    return kStatusNotANumber;
  }
  if (value >= 2147483647.0) {
    *integer = 2147483647;
    return value < 2147483648.0 ? 0 : kStatusNumberTooLong;
  }
  if (value <= -2147483648.0) {
    *integer = -2147483647 - 1;
    return value > -2147483649.0 ? 0 : kStatusNumberTooLong;
  }
  *integer = static_cast<int32_t>(value);  // toward zero
  return 0;
}

PlatformStatus IntegerToNumber(int32_t integer, PlatformNumber* number) {
  number->value = integer;
  return 0;
}

PlatformStatus UnsignedToNumber(uint64_t integer, PlatformNumber* number) {
  number->value = static_cast<double>(integer);  // exact below 2^53
  return integer < (1ull << 53) ? 0 : kStatusNumberTooLong;
}

PlatformStatus NumberArithmetic(uint16_t code, const PlatformNumber* a, const PlatformNumber* b,
                                PlatformNumber* result) {
  double x = a->value, y = b->value, r = 0;
  switch (code) {
    case kNumberAdd: r = x + y; break;
    case kNumberSubtract: r = x - y; break;
    case kNumberMultiply: r = x * y; break;
    case kNumberDivide:
      if (y == 0) {
        result->value = 0;
        return kStatusNotANumber;
      }
      r = x / y;
      break;
    case kNumberMaximum: r = x > y ? x : y; break;
    default: result->value = 0; return kStatusNotANumber;
  }
  if (!std::isfinite(r)) {
    result->value = 0;
    return kStatusNumberTooLong;
  }
  result->value = r;
  return 0;
}
