// The print routines: format a piece, convert it, write it to the response.
#include <cstdarg>
#include <cstring>

#include "build_options.h"
#include "output/output.h"
#include "ostrel.h"

namespace {

const uint32_t kLineSize = 256;

// The two converters are opened once and kept for the run: a listing
// converts a piece per statistic.
PlatformConverter gPlatformSet, gResponseSet;

bool OpenConverters() {
  if (!gPlatformSet && CharsetOpen(&gPlatformSet, "**", "**", kCharsetPlatform) != 0) {
    gPlatformSet = nullptr;
    return false;
  }
  if (!gResponseSet && CharsetOpen(&gResponseSet, "**", "**", kCharsetResponse) != 0) {
    gResponseSet = nullptr;
    return false;
  }
  return true;
}

uint32_t Translate(const char* source, uint32_t length, char* destination, uint32_t size) {
  if (!OpenConverters()) return 0;
  PlatformConverter platform = gPlatformSet, response = gResponseSet;
  uint32_t options[4];  // only the first field is set
  options[0] = 0x4041;
  uint32_t work;
  uint32_t result[9];  // the conversion fills its third field
  if (CharsetConvert(response, platform, destination, size - 1, source, &length, options,
                     &work, result) != 0)
    return 0;
  uint32_t n = result[2];
  destination[n] = 0;
  return n;
}

// Converts a piece of length bytes and writes it; a piece that cannot be
// converted is lost.
void WriteConverted(const char* line, uint32_t length) {
  char converted[kLineSize];
  uint16_t n = static_cast<uint16_t>(Translate(line, length, converted, kLineSize));
  FileWrite(2, converted, n);
}

// Formats into a line of at most kLineSize - 1 bytes; with a line feed
// added, the text in front of it is cut one byte earlier so the line feed
// always fits.
void WriteFormatted(const char* format, va_list args, bool lineFeed) {
  char line[kLineSize];
  uint32_t n = FormatTextV(line, lineFeed ? kLineSize - 1 : kLineSize, format, args);
  if (lineFeed) {
    // n is at most kLineSize - 2: the line feed fits
    line[n++] = '\n';
    line[n] = 0;
  }
  WriteConverted(line, n);
}

}  // namespace

uint16_t PrintText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(format, args, false);
  va_end(args);
  return 0;
}

uint16_t PrintLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(format, args, true);
  va_end(args);
  return 0;
}

uint16_t PrintMessage(uint32_t number, ...) {
  char message[kLineSize];
  LoadMessage(0, number, message, kLineSize - 1);
  va_list args;
  va_start(args, number);
  WriteFormatted(message, args, true);
  va_end(args);
  return 0;
}

uint16_t PrintPieceN(const char* text, uint32_t length) {
  WriteConverted(text, length);
  return 0;
}

void PrintRecordPair(const char* record, uint32_t nameLength, uint32_t valueLength) {
  uint32_t whole = nameLength + 1 + valueLength;  // "name TAB value"
  INVARIANT(whole + 1 <= kLineSize - 1);
  INVARIANT(record[nameLength] == '\t');
  INVARIANT(!memchr(record, 0, whole + 1));
  char pair[kLineSize];
  memcpy(pair, record, whole);
  pair[nameLength] = '=';
  pair[whole] = ';';
  WriteConverted(pair, whole + 1);
}
