// Statistics query and single values.
#include "stats/statistics.h"

#include "cgi/shell.h"
#include "output/output.h"

void QueryStatistics(const char* facility, const char* name, PlatformBlock* block,
                     uint32_t* length) {
  char facilityText[256];
  char nameText[256];
  TranslateToPlatform(facility, 65535, facilityText, sizeof facilityText);
  if (name) TranslateToPlatform(name, 65535, nameText, sizeof nameText);
  PlatformStatus status =
      StatQuery(facilityText, name ? nameText : nullptr, 0, 0, "\t", "\n", block, length);
  if (status != 0) {
    PrintLine("$ %e", status);
    FinishRun();
  }
}

// Lengths are measured in full, so a name or value of any size is stepped
// over exactly; the callers bound what they copy or print.
bool NextStatRecord(const char* block, uint32_t length, uint32_t* offset, StatRecord* record) {
  uint32_t remaining = length - *offset;
  const char* start = block + *offset;
  const char* tab = FindByte(start, remaining, '\t');
  if (!tab) return false;
  record->name = start;
  record->nameLength = static_cast<uint32_t>(tab - start);
  record->value = start + record->nameLength + 1;
  remaining -= record->nameLength + 1;
  const char* lineFeed = FindByte(record->value, remaining, '\n');
  if (!lineFeed) return false;
  record->valueLength = static_cast<uint32_t>(lineFeed - record->value);
  *offset += record->nameLength + 1 + record->valueLength + 1;
  return true;
}

void GetStatisticValue(const char* facility, const char* name, char* value, uint16_t* length) {
  PlatformBlock block;
  uint32_t blockLength;
  QueryStatistics(facility, name, &block, &blockLength);
  const char* start = LockBlock(block);
  uint32_t offset = 0;
  StatRecord record;
  if (NextStatRecord(start, blockLength, &offset, &record)) {
    // A value of more than 255 bytes is cut, never in the middle of a character.
    uint32_t n = Utf8PrefixLength(record.value, record.valueLength, 255);
    n = StringCopyN(value, record.value, n);  // like "%.*s": a NUL ends the value
    value[n] = 0;
    *length = static_cast<uint16_t>(n);
  } else {
    FormatText(value, 256, "%.*s", 1, "0");
    *length = 1;
  }
  UnlockBlock(block);
}
