// FormatText with the conversions of ours (%s, %.*s, %d, %u, %e, %%, and a
// "%" that starts none of them) and any buffer size, against the text that
// the conversions expand to.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

bool Conversion(char c) { return c == 's' || c == '.' || c == 'd' || c == 'u' || c == 'e' || c == '%'; }

// A literal piece of the format: each "%" that would start a conversion is
// doubled; one that would not is kept, as the text it stands for.
void AddLiteral(const std::string& raw, std::string* format, std::string* expected) {
  std::string text = raw.substr(0, strlen(raw.c_str()));
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && (i + 1 == text.size() || Conversion(text[i + 1])))
      *format += "%%";
    else
      *format += text[i];
    *expected += text[i];
  }
}

std::string StatusText(unsigned status) {
  char text[256];
  FormatText(text, sizeof text, "%e", status);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  uint32_t bufferSize = input.ConsumeIntegralInRange<uint32_t>(0, 600);
  std::string format, expected;
  AddLiteral(input.ConsumeRandomLengthString(64), &format, &expected);
  std::string text = input.ConsumeRandomLengthString(400);
  format += "%s";
  expected += text.c_str();
  AddLiteral(input.ConsumeRandomLengthString(64), &format, &expected);
  int precision = input.ConsumeIntegralInRange<int>(-2, 500);
  std::string cut = input.ConsumeRandomLengthString(400);
  format += "%.*s";
  std::string cutText = cut.c_str();
  expected += precision < 0 ? cutText : cutText.substr(0, precision);
  AddLiteral(input.ConsumeRandomLengthString(64), &format, &expected);
  int integer = input.ConsumeIntegral<int>();
  format += "%d";
  expected += std::to_string(integer);
  unsigned natural = input.ConsumeIntegral<unsigned>();
  format += "%u";
  expected += std::to_string(natural);
  unsigned status = input.ConsumeIntegral<uint16_t>();
  format += "%e";
  expected += StatusText(status);
  AddLiteral(input.ConsumeRemainingBytesAsString(), &format, &expected);

  char* buffer = static_cast<char*>(malloc(bufferSize ? bufferSize : 1));
  memset(buffer, 0x5A, bufferSize ? bufferSize : 1);
  FormatText(buffer, bufferSize, format.c_str(), text.c_str(), precision, cut.c_str(), integer,
             natural, status);
  if (bufferSize > 0) {
    std::string written = buffer;
    FuzzCheck(written.size() < bufferSize, "text and NUL past the buffer");
    FuzzCheck(expected.compare(0, written.size(), written) == 0, "text differs from its expansion");
    if (expected.size() < bufferSize)
      FuzzCheck(written == expected, "a text that fits was cut");
    else
      FuzzCheck(written.size() + 3 >= bufferSize - 1, "cut more than a character early");
  }
  free(buffer);
  return 0;
}
