// The statistics query: which lines of the source are the records of a
// facility, the index of one facility, and the answer to whole-facility,
// exact-name and prefix queries.
//
// This file owns the query's speed; everything else takes the plain road.
// It keeps two things, each measured on a file of 1,000,000 statistics:
// - the index steps over the lines of other facilities with one search for a
//   line that begins with the facility's first byte (the two charts take
//   3 ms with it, 10 ms with a walk of every line);
// - a whole facility whose records stand back to back, as the server writes
//   them, is handed out as the source's own bytes, with no copy (the listing
//   needs no second buffer of the file's size).
// The statistics fuzz target holds every answer to a plain reading of the
// file, byte for byte.
#include <cstring>

#include "platform/calls.h"
#include "platform/ostrel_internal.h"
#include "platform/statistics_internal.h"

namespace {

// One record: the full name and the value, in the source's bytes.
struct Record {
  const char* name;
  uint32_t nameLength;
  const char* value;
  uint32_t valueLength;
};

// Whether a facility can have records at all. A name's facility ends at its
// first ".", a name ends at its TAB, a line at its line feed, and a line that
// begins with "#" is a comment.
bool MayHaveRecords(const char* facility, uint32_t facilityLength) {
  return memchr(facility, '.', facilityLength) == nullptr &&
         memchr(facility, '\t', facilityLength) == nullptr &&
         memchr(facility, '\n', facilityLength) == nullptr && facility[0] != '#';
}

// The start of the next line at or after at (a line start) that begins with
// first, or end.
uint64_t NextLineBeginningWith(const char* text, uint64_t end, uint64_t at, char first) {
  if (at >= end || text[at] == first) return at;
  const char* found = static_cast<const char*>(memchr(text + at + 1, first, end - at - 1));
  while (found && found[-1] != '\n')
    found = static_cast<const char*>(memchr(found + 1, first, text + end - found - 1));
  return found ? static_cast<uint64_t>(found - text) : end;
}

// The next record of the facility in text[*at, end), *at being a line start;
// *at moves past its line. A record's line, its CR at the end dropped, begins
// with the facility and a "." or the TAB, and has a TAB. stored tells whether
// the line is the record as it stands: ended by a line feed, no CR dropped.
bool NextRecord(const char* text, uint64_t end, const char* facility, uint32_t facilityLength,
                uint64_t* at, Record* record, bool* stored) {
  while (*at < end) {
    if (facilityLength > 0) {
      *at = NextLineBeginningWith(text, end, *at, facility[0]);
      if (*at == end) break;
    }
    const char* start = text + *at;
    const char* lineFeed = static_cast<const char*>(memchr(start, '\n', end - *at));
    uint64_t length = lineFeed ? static_cast<uint64_t>(lineFeed - start) : end - *at;
    *at += length + (lineFeed ? 1 : 0);
    uint64_t kept = length > 0 && start[length - 1] == '\r' ? length - 1 : length;
    if (kept <= facilityLength ||
        (start[facilityLength] != '.' && start[facilityLength] != '\t') ||
        memcmp(start, facility, facilityLength) != 0)
      continue;
    const char* tab = static_cast<const char*>(
        memchr(start + facilityLength, '\t', kept - facilityLength));
    if (!tab) continue;
    record->name = start;
    record->nameLength = static_cast<uint32_t>(tab - start);
    record->value = tab + 1;
    record->valueLength = static_cast<uint32_t>(start + kept - tab - 1);
    *stored = lineFeed && kept == length;
    return true;
  }
  return false;
}

// Where the records of one facility lie, found by one walk of the text and
// kept for the run: a chart asks up to 23 times for the same facility. The
// first records are listed, so that a query of a small facility reads only
// those; a larger one is walked again from its first record to its last.
const uint32_t kListedRecords = 256;
struct FacilityIndex {
  bool valid;
  const char* text;  // the text indexed: the file or the host's Disk facility
  char facility[256];
  uint32_t facilityLength;
  uint64_t begin, end;  // from the first record's line to the end of the last
  uint32_t count;
  bool contiguous;  // the span holds the records alone, each as it stands
  Record records[kListedRecords];
};
FacilityIndex gIndex;

void BuildIndex(const StatText& text, const char* facility, uint32_t facilityLength) {
  FacilityIndex& index = gIndex;
  index.valid = facilityLength < sizeof index.facility;  // a longer one is not kept
  index.text = text.data;
  if (index.valid) memcpy(index.facility, facility, facilityLength);
  index.facilityLength = facilityLength;
  index.begin = index.end = 0;
  index.count = 0;
  index.contiguous = true;
  if (!MayHaveRecords(facility, facilityLength)) return;
  uint64_t at = 0;
  Record record;
  bool stored;
  while (NextRecord(text.data, text.length, facility, facilityLength, &at, &record, &stored)) {
    uint64_t start = static_cast<uint64_t>(record.name - text.data);
    if (index.count == 0) index.begin = start;
    if (!stored || (index.count > 0 && start != index.end)) index.contiguous = false;
    index.end = at;
    if (index.count < kListedRecords) index.records[index.count] = record;
    ++index.count;
  }
}

const FacilityIndex& IndexOf(const StatText& text, const char* facility,
                             uint32_t facilityLength) {
  if (!gIndex.valid || gIndex.text != text.data || gIndex.facilityLength != facilityLength ||
      memcmp(gIndex.facility, facility, facilityLength) != 0)
    BuildIndex(text, facility, facilityLength);
  return gIndex;
}

// The records of an index in the order of the text.
struct Cursor {
  uint32_t listed;
  uint64_t at;
};

bool NextIndexed(const FacilityIndex& index, const StatText& text, const char* facility,
                 Cursor* cursor, Record* record) {
  if (index.count <= kListedRecords) {
    if (cursor->listed == index.count) return false;
    *record = index.records[cursor->listed++];
    return true;
  }
  bool stored;
  return NextRecord(text.data, index.end, facility, index.facilityLength, &cursor->at, record,
                    &stored);
}

// Whether the record's name behind its facility and "." is name (null: any
// name), or, for a prefix, begins with it.
bool NameMatches(const Record& record, uint32_t facilityLength, const char* name,
                 uint32_t nameLength, bool prefix) {
  if (!name) return true;
  uint32_t skip = record.nameLength > facilityLength ? facilityLength + 1 : facilityLength;
  uint32_t ownLength = record.nameLength - skip;
  if (prefix ? ownLength < nameLength : ownLength != nameLength) return false;
  return memcmp(record.name + skip, name, nameLength) == 0;
}

// Appends the record as "name separator value terminator".
char* CopyRecord(char* out, const Record& record, const char* separator,
                 uint32_t separatorLength, const char* terminator, uint32_t terminatorLength) {
  memcpy(out, record.name, record.nameLength), out += record.nameLength;
  memcpy(out, separator, separatorLength), out += separatorLength;
  memcpy(out, record.value, record.valueLength), out += record.valueLength;
  memcpy(out, terminator, terminatorLength), out += terminatorLength;
  return out;
}

}  // namespace

void ForgetFacilityIndex() { gIndex.valid = false; }

PlatformStatus StatQueryDefault(const char* facility, const char* name, uint32_t reserved1,
                                uint32_t reserved2, const char* separator,
                                const char* terminator, PlatformBlock* block,
                                uint32_t* length) {
  (void)reserved1, (void)reserved2;
  StatText text;
  PlatformStatus status = StatisticsText(facility, &text);
  if (status) return status;
  uint32_t facilityLength = static_cast<uint32_t>(strlen(facility));
  uint32_t nameLength = name ? static_cast<uint32_t>(strlen(name)) : 0;
  bool prefix = nameLength > 0 && name[nameLength - 1] == '*';
  if (prefix) --nameLength;
  uint32_t separatorLength = static_cast<uint32_t>(strlen(separator));
  uint32_t terminatorLength = static_cast<uint32_t>(strlen(terminator));
  bool asStored = strcmp(separator, "\t") == 0 && strcmp(terminator, "\n") == 0;

  const FacilityIndex& index = IndexOf(text, facility, facilityLength);
  uint64_t span = index.end - index.begin;
  if (!name && asStored && index.contiguous && index.count > 0 && span <= 0xFFFFFFFFull) {
    *length = static_cast<uint32_t>(span);
    return NewBlockOver(text.data + index.begin, *length, block);
  }

  // Two walks over the facility's records: the size of the result, then the
  // result itself.
  uint64_t size = 0;
  Record record;
  Cursor cursor = {0, index.begin};
  while (NextIndexed(index, text, facility, &cursor, &record))
    if (NameMatches(record, facilityLength, name, nameLength, prefix))
      size += record.nameLength + separatorLength + record.valueLength + terminatorLength;
  char* out;
  status = NewBlock(size, block, &out);
  if (status) return status;
  cursor = {0, index.begin};
  while (NextIndexed(index, text, facility, &cursor, &record))
    if (NameMatches(record, facilityLength, name, nameLength, prefix))
      out = CopyRecord(out, record, separator, separatorLength, terminator, terminatorLength);
  *length = static_cast<uint32_t>(size);
  return 0;
}

PlatformStatus StatQuery(const char* facility, const char* name, uint32_t reserved1,
                         uint32_t reserved2, const char* separator, const char* terminator,
                         PlatformBlock* block, uint32_t* length) {
  return gPlatformCalls.statQuery(facility, name, reserved1, reserved2, separator, terminator,
                                  block, length);
}
