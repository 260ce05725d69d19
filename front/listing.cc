// Statistics listing: name=value; pairs, the disk filter and the memory total.
#include <cstring>

#include "build_options.h"
#include "front/front.h"
#include "output/output.h"
#include "stats/statistics.h"

namespace {

const char* const kDiskFilter[] = {"Disk.Fixed", "Disk.Remote", "Disk.SwapDisk.Free"};

bool Filtered(const StatRecord& record) {
  // Every name of the filter begins with "D"; an empty name begins them all
  // (kMeasureFilterByte).
  if (FAST_PATH(kMeasureFilterByte, record.nameLength > 0 && record.name[0] != 'D')) return false;
  for (const char* literal : kDiskFilter)
    if (StringCompareN(literal, record.name, record.nameLength) == 0) return true;
  return false;
}

// A pair is one printed piece of at most 255 bytes. One that would be longer
// keeps its "=" and ";" and loses the end of its value (and, for a very long
// name, the end of the name), so that it never runs into the next pair.
void PrintPair(const StatRecord& record, bool nulFree) {
  const uint32_t room = 255 - 2;
  uint32_t nameLength = record.nameLength, valueLength = record.valueLength;
  if (nameLength > room) {
    nameLength = Utf8PrefixLength(record.name, nameLength, room);
    valueLength = 0;
  } else if (nameLength + valueLength > room) {
    valueLength = Utf8PrefixLength(record.value, valueLength, room - nameLength);
  }
  if (nulFree && nameLength == record.nameLength && valueLength == record.valueLength) {
    // The name, its TAB, the value and its line feed lie back to back in the
    // block: printed from there, in place of a bounded copy of each
    // (kMeasurePairInPlace).
    INVARIANT(record.value[valueLength] == '\n');  // the byte that becomes ";"
    PrintRecordPair(record.name, nameLength, valueLength);
    return;
  }
  // Put together here rather than by a format, which would cost a listing
  // more than its pairs. Like "%.*s", a copy ends at a NUL.
  char pair[256];
  uint32_t n = StringCopyN(pair, record.name, nameLength);
  pair[n++] = '=';
  n += StringCopyN(pair + n, record.value, valueLength);
  pair[n++] = ';';
  pair[n] = 0;
  PrintPieceN(pair, n);
}

// The display form of a name is at most 255 bytes; a component key of up to
// four letters and its "=" are dropped, so up to six bytes of a name ("ABCD=/")
// make one byte of it, and 2,047 bytes give all of it. A longer name is
// written as it stands.
const uint32_t kServerNameSize = 2048;

void WriteServerName(const StatRecord& record) {
  char name[kServerNameSize];
  uint32_t n = StringCopyN(name, record.value,
                           record.valueLength < kServerNameSize ? record.valueLength : 0);
  name[n] = 0;
  char converted[256];
  if (record.valueLength < kServerNameSize &&
      FormatNameForDisplay(0, 0, name, converted, 255, 0) == 0) {
    WriteServerNamePage(converted, StringLength(converted));
  } else {
    WriteRawServerNamePage(record.value, record.valueLength);
  }
}

void PrintMemoryTotal() {
  uint64_t physical = 0, pageFile = 0;
  GetMemoryStatus(&physical, &pageFile);
  PlatformNumber pageFileNumber, physicalNumber, total;
  UnsignedToNumber(pageFile, &pageFileNumber);
  UnsignedToNumber(physical, &physicalNumber);
  NumberArithmetic(kNumberAdd, &physicalNumber, &pageFileNumber, &total);
  char text[26];  // 25 characters and the NUL
  uint16_t length;
  NumberToText(0, 0, &total, text, 25, &length);
  PrintText("%s=%s;", "Mem.Total", text);
}

}  // namespace

void ListStatistics(PlatformBlock block, uint32_t length, bool serverName, bool memoryTotal) {
  const char* start = LockBlock(block);
  uint32_t offset = 0;
  // A block that the platform knows to hold no NUL; any other takes the
  // bounded copies, which end at a NUL.
  bool nulFree = FAST_PATH(kMeasurePairInPlace, BlockHoldsNoNul(block));
  if (length == 0) PrintMessage(kMessageStatisticsError, "$");
  while (offset < length) {
    StatRecord record;
    if (!NextStatRecord(start, length, &offset, &record)) {
      PrintMessage(kMessageStatisticsError, "$");
      break;
    }
    if (serverName)
      WriteServerName(record);
    else if (!Filtered(record))
      PrintPair(record, nulFree);
  }
  if (memoryTotal) PrintMemoryTotal();
  UnlockBlock(block);
}
