// Statistics: the server's statistics file, the query over it, the disk
// statistics of the host and the memory blocks that hold query results.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/calls.h"
#include "platform/os.h"
#include "platform/ostrel.h"
#include "platform/ostrel_internal.h"

namespace {

struct Text {
  const char* data;
  uint64_t length;
};

// The statistics file is read once per run; every query of the run sees the
// same contents.
struct StatisticsSource {
  bool loaded;
  PlatformStatus status;
  Text file;
  bool fileOwned;  // a copy from the heap rather than a mapping
  bool diskPrepared;
  Text disk;  // the host's Disk facility, once PrepareDiskStatistics ran
};
StatisticsSource gSource;

struct Block {
  char* data;
  uint32_t length;
  bool owned;  // from the heap, not the file's bytes or fixed memory
};
Block* gBlocks;
uint32_t gBlockCount, gBlockCapacity;

[[gnu::noinline]] PlatformStatus LoadSourceFirst() {
  gSource.loaded = true;
  char path[256];
  StatisticsPath(path);
  const char* data = nullptr;
  uint64_t length = 0;
  uint8_t reason = path[0] ? os::MapFile(path, &data, &length) : kReasonInvalidPath;
  if (reason && path[0]) {
    char* loaded = nullptr;
    reason = LoadFile(path, &loaded, &length);
    data = loaded;
  }
  gSource.status = reason ? MakeStatus(kStatusStatisticsUnavailable, reason) : 0;
  gSource.file = {data, length};
  return gSource.status;
}

// Every query asks; only the first reads.
inline PlatformStatus LoadSource() {
  return gSource.loaded ? gSource.status : LoadSourceFirst();
}

// One statistic line: the full name and the value.
struct Line {
  const char* name;
  uint32_t nameLength;
  const char* value;
  uint32_t valueLength;
};

// Splits the next line off text at *offset. False at the end of the text.
// Lines that are empty, comments or without a TAB give a Line with a null name.
bool NextLine(const Text& text, uint64_t* offset, Line* line) {
  if (*offset >= text.length) return false;
  const char* start = text.data + *offset;
  uint64_t rest = text.length - *offset;
  const char* end = static_cast<const char*>(memchr(start, '\n', rest));
  uint64_t length = end ? static_cast<uint64_t>(end - start) : rest;
  *offset += length + (end ? 1 : 0);
  if (length > 0 && start[length - 1] == '\r') --length;
  line->name = nullptr;
  if (length == 0 || start[0] == '#') return true;
  const char* tab = static_cast<const char*>(memchr(start, '\t', length));
  if (!tab) return true;
  line->name = start;
  line->nameLength = static_cast<uint32_t>(tab - start);
  line->value = tab + 1;
  line->valueLength = static_cast<uint32_t>(length - (tab - start) - 1);
  return true;
}

// A slot of the chains from the length and two bytes of a name: names of
// one facility differ in those more often than not, and a chain is checked
// in full anyway.
uint32_t NameHash(const char* name, uint32_t length) {
  if (length == 0) return 0;
  uint32_t last = static_cast<uint8_t>(name[length - 1]);
  uint32_t middle = static_cast<uint8_t>(name[length / 2]);
  return (length * 31 + last * 7 + middle) & 511;
}

// Whether a[0..n) and b[0..n) are equal. Facilities and names are a few bytes,
// and every line of the file is compared: no library call for those.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, uint32_t n) {
  if (n > 32) return memcmp(a, b, n) == 0;
  if (n > 16) {
    uint64_t a1, a2, a3, a4, b1, b2, b3, b4;
    memcpy(&a1, a, 8), memcpy(&a2, a + 8, 8), memcpy(&a3, a + n - 16, 8), memcpy(&a4, a + n - 8, 8);
    memcpy(&b1, b, 8), memcpy(&b2, b + 8, 8), memcpy(&b3, b + n - 16, 8), memcpy(&b4, b + n - 8, 8);
    return ((a1 ^ b1) | (a2 ^ b2) | (a3 ^ b3) | (a4 ^ b4)) == 0;
  }
  if (n >= 8) {
    uint64_t a1, a2, b1, b2;
    memcpy(&a1, a, 8), memcpy(&a2, a + n - 8, 8);
    memcpy(&b1, b, 8), memcpy(&b2, b + n - 8, 8);
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
  }
  if (n >= 4) {
    uint32_t a1, a2, b1, b2;
    memcpy(&a1, a, 4), memcpy(&a2, a + n - 4, 4);
    memcpy(&b1, b, 4), memcpy(&b2, b + n - 4, 4);
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
  }
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The part of a record's name behind its facility and the ".".
const char* OwnName(const Line& line, uint32_t facilityLength, uint32_t* length) {
  uint32_t skip = line.nameLength > facilityLength ? facilityLength + 1 : facilityLength;
  *length = line.nameLength - skip;
  return line.name + skip;
}

// Whether a record of the facility (facilityLength bytes) has the name asked
// for: any name when name is null, else the part behind the first "." equal
// to it or, for a prefix, beginning with it.
inline bool NameMatches(const Line& line, uint32_t facilityLength, const char* name,
                        uint32_t nameLength, bool prefix) {
  if (!name) return true;
  uint32_t ownNameLength;
  const char* ownName = OwnName(line, facilityLength, &ownNameLength);
  if (prefix ? ownNameLength < nameLength : ownNameLength != nameLength) return false;
  return SameBytes(ownName, name, nameLength);
}

bool FacilityMatches(const Line& line, const char* facility, uint32_t facilityLength) {
  const char* dot = static_cast<const char*>(memchr(line.name, '.', line.nameLength));
  uint32_t ownFacility = dot ? static_cast<uint32_t>(dot - line.name) : line.nameLength;
  return ownFacility == facilityLength && memcmp(line.name, facility, facilityLength) == 0;
}

// Where the records of one facility lie, found by one pass over the text and
// kept for the run, since a chart asks up to 23 times for the same facility.
// The span runs from the first record to the end of the last; a facility of
// few records also has them listed, so that a query reads only those.
const uint32_t kListedRecords = 256;
struct FacilityIndex {
  bool built;
  const char* text;  // the text indexed: the file or the host's Disk facility
  char facility[256];
  uint32_t facilityLength;
  uint64_t begin, end;
  uint32_t count;
  // The span holds the records alone, each as "name TAB value LF", so a
  // listing of the whole facility can be the span itself.
  bool contiguous;
  Line records[kListedRecords];
  // The listed records by the name behind the facility, for the exact names
  // that a chart asks for: chains in the order of the file, 0 ending them.
  uint16_t heads[512], tails[512], next[kListedRecords];
};
FacilityIndex gIndex;

// Lists a record as the listed record at, and puts it on the chain of its name.
inline void AddToIndex(FacilityIndex& index, uint32_t at, const Line& line,
                       uint32_t facilityLength) {
  uint32_t ownLength;
  const char* own = OwnName(line, facilityLength, &ownLength);
  uint32_t slot = NameHash(own, ownLength);
  uint16_t handle = static_cast<uint16_t>(at + 1);
  index.records[at] = line;
  index.next[at] = 0;
  if (index.heads[slot])
    index.next[index.tails[slot] - 1] = handle;
  else
    index.heads[slot] = handle;
  index.tails[slot] = handle;
}

// The head of a plain facility's record line: the facility and a "." or a
// TAB. When it fits in eight bytes, a line's first eight are compared with it
// as one word, under a mask, for each of the two.
struct RecordHead {
  bool inWord;
  uint64_t dot, tab, mask;
};

RecordHead HeadOf(const char* facility, uint32_t facilityLength) {
  RecordHead head = {facilityLength < 8, 0, 0, 0};
  if (!head.inWord) return head;
  unsigned char dot[8] = {}, tab[8] = {}, mask[8] = {};
  memcpy(dot, facility, facilityLength), dot[facilityLength] = '.';
  memcpy(tab, facility, facilityLength), tab[facilityLength] = '\t';
  memset(mask, 0xFF, facilityLength + 1);
  memcpy(&head.dot, dot, 8), memcpy(&head.tab, tab, 8), memcpy(&head.mask, mask, 8);
  return head;
}

void BuildIndex(const Text& text, const char* facility, uint32_t facilityLength) {
  FacilityIndex& index = gIndex;
  index.built = true;
  index.text = text.data;
  memcpy(index.facility, facility, facilityLength + 1);
  index.facilityLength = facilityLength;
  memset(index.heads, 0, sizeof index.heads);
  // The walk keeps its state in locals: every line of the file passes
  // through it, and the index's fields in memory would be read and written
  // again for each.
  const char* data = text.data;
  const uint64_t size = text.length;
  uint64_t begin = 0, spanEnd = 0;
  uint32_t count = 0;
  bool contiguous = true, gap = false;
  char first = facility[0];
  bool plain = facilityLength > 0 && first != '#' && !strpbrk(facility, ".\t\r\n");
  if (plain) {
    // Most facilities: a line is a record when it begins with the facility
    // and a "." or TAB and has a TAB before any CR that ends it.
    const char* textEnd = data + size;
    const RecordHead head = HeadOf(facility, facilityLength);
    for (const char* start = data; start < textEnd;) {
      if (start[0] != first) {
        // Lines of other facilities, as many as there are, are stepped over
        // by one search for a line that begins with the facility's first byte.
        const char* at = start;
        do {
          at = static_cast<const char*>(memchr(at + 1, first, textEnd - at - 1));
        } while (at && at[-1] != '\n');
        gap = count > 0;
        if (!at) break;
        start = at;
      }
      const char* lineFeed = static_cast<const char*>(memchr(start, '\n', textEnd - start));
      const char* lineEnd = lineFeed ? lineFeed : textEnd;
      const char* next = lineFeed ? lineFeed + 1 : textEnd;
      const char* tab = nullptr;
      const char* kept = lineEnd;
      bool headed;
      if (head.inWord && textEnd - start >= 8) {
        // The facility holds no line feed, so a head that matches lies in
        // this line.
        uint64_t word;
        memcpy(&word, start, 8);
        headed = ((word ^ head.dot) & head.mask) == 0 || ((word ^ head.tab) & head.mask) == 0;
      } else {
        headed = lineEnd - start > facilityLength &&
                 (start[facilityLength] == '.' || start[facilityLength] == '\t') &&
                 SameBytes(start, facility, facilityLength);
      }
      if (headed) {
        if (lineEnd[-1] == '\r') --kept;
        tab = static_cast<const char*>(memchr(start + facilityLength, '\t',
                                              kept - start - facilityLength));
      }
      if (!tab) {
        gap = count > 0;
        start = next;
        continue;
      }
      if (count == 0) begin = static_cast<uint64_t>(start - data);
      if (gap || kept != lineFeed) contiguous = false;  // a CR dropped, or no line feed
      gap = false;
      spanEnd = static_cast<uint64_t>(next - data);
      if (count < kListedRecords) {
        Line line = {start, static_cast<uint32_t>(tab - start), tab + 1,
                     static_cast<uint32_t>(kept - tab - 1)};
        AddToIndex(index, count, line, facilityLength);
      }
      ++count;
      start = next;
    }
  } else {
    uint64_t offset = 0;
    while (offset < size) {
      const char* start = data + offset;
      uint64_t rest = size - offset;
      const char* end = static_cast<const char*>(memchr(start, '\n', rest));
      uint64_t length = end ? static_cast<uint64_t>(end - start) : rest;
      uint64_t lineOffset = offset;
      offset += length + (end ? 1 : 0);
      // A record of the facility begins with it, followed by "." or the TAB.
      bool candidate = length > facilityLength && (facilityLength == 0 || start[0] == first) &&
                       (start[facilityLength] == '.' || start[facilityLength] == '\t') &&
                       SameBytes(start, facility, facilityLength);
      Line line;
      if (candidate) {
        uint64_t at = lineOffset;
        NextLine(text, &at, &line);
        candidate = line.name && FacilityMatches(line, facility, facilityLength);
      }
      if (!candidate) {
        gap = count > 0;
        continue;
      }
      if (count == 0) begin = lineOffset;
      bool whole = end && line.value + line.valueLength == end;  // no CR dropped
      if (gap || !whole) contiguous = false;
      gap = false;
      spanEnd = offset;
      if (count < kListedRecords) AddToIndex(index, count, line, facilityLength);
      ++count;
    }
  }
  index.begin = begin;
  index.end = spanEnd;
  index.count = count;
  index.contiguous = contiguous;
}

const FacilityIndex& IndexOf(const Text& text, const char* facility, uint32_t facilityLength) {
  if (!gIndex.built || gIndex.text != text.data || gIndex.facilityLength != facilityLength ||
      facilityLength >= sizeof gIndex.facility ||
      !SameBytes(gIndex.facility, facility, facilityLength)) {
    if (facilityLength >= sizeof gIndex.facility) {
      // Too long to keep: a span of the whole text, nothing listed.
      gIndex.built = false;
      gIndex.begin = 0;
      gIndex.end = text.length;
      gIndex.count = kListedRecords + 1;
      gIndex.contiguous = false;
    } else {
      BuildIndex(text, facility, facilityLength);
    }
  }
  return gIndex;
}

// The first blocks of a run and the small ones live in fixed memory: a chart
// makes two dozen small blocks, and the heap would cost more than the query.
Block gFirstBlocks[64];
char gSmallBlocks[1 << 15];
uint32_t gSmallUsed;

PlatformStatus AddBlock(char* memory, uint32_t length, bool owned, PlatformBlock* handle) {
  if (!gBlocks) {
    gBlocks = gFirstBlocks;
    gBlockCapacity = sizeof gFirstBlocks / sizeof gFirstBlocks[0];
  }
  if (gBlockCount == gBlockCapacity) {
    uint32_t capacity = gBlockCapacity * 2;
    Block* grown = static_cast<Block*>(malloc(capacity * sizeof(Block)));
    if (!grown) return kStatusNoMemory;
    memcpy(grown, gBlocks, gBlockCount * sizeof(Block));
    if (gBlocks != gFirstBlocks) free(gBlocks);
    gBlocks = grown;
    gBlockCapacity = capacity;
  }
  gBlocks[gBlockCount] = {memory, length, owned};
  *handle = ++gBlockCount;  // handles start at 1
  return 0;
}

PlatformStatus NewBlockSlow(uint64_t length, PlatformBlock* handle, char** data) {
  if (length > 0xFFFFFFFFull) return kStatusNoMemory;
  bool small = length < sizeof gSmallBlocks - gSmallUsed;
  char* memory = small ? gSmallBlocks + gSmallUsed : static_cast<char*>(malloc(length ? length : 1));
  if (!memory) return kStatusNoMemory;
  PlatformStatus status = AddBlock(memory, static_cast<uint32_t>(length), !small, handle);
  if (status) {
    if (!small) free(memory);
    return status;
  }
  if (small) gSmallUsed += static_cast<uint32_t>(length + 1);
  *data = memory;
  return 0;
}

// A block of a chart reading: small, with room for its handle.
inline PlatformStatus NewBlock(uint64_t length, PlatformBlock* handle, char** data) {
  if (length < sizeof gSmallBlocks - gSmallUsed && gBlocks && gBlockCount < gBlockCapacity) {
    char* memory = gSmallBlocks + gSmallUsed;
    gSmallUsed += static_cast<uint32_t>(length + 1);
    gBlocks[gBlockCount] = {memory, static_cast<uint32_t>(length), false};
    *handle = ++gBlockCount;
    *data = memory;
    return 0;
  }
  return NewBlockSlow(length, handle, data);
}

// Appends the record as "name separator value terminator".
char* CopyRecord(char* out, const Line& line, const char* separator, uint32_t separatorLength,
                 const char* terminator, uint32_t terminatorLength) {
  // The separator and the terminator are a byte each as a rule: no call for those.
  CopyBytes(out, line.name, line.nameLength), out += line.nameLength;
  if (separatorLength == 1)
    *out++ = *separator;
  else
    CopyBytes(out, separator, separatorLength), out += separatorLength;
  CopyBytes(out, line.value, line.valueLength), out += line.valueLength;
  if (terminatorLength == 1)
    *out++ = *terminator;
  else
    CopyBytes(out, terminator, terminatorLength), out += terminatorLength;
  return out;
}

}  // namespace

PlatformStatus StatQueryDefault(const char* facility, const char* name, uint32_t reserved1,
                                uint32_t reserved2, const char* separator,
                                const char* terminator, PlatformBlock* block,
                                uint32_t* length) {
  (void)reserved1, (void)reserved2;
  PlatformStatus status = LoadSource();
  if (status) return status;
  const Text& text = gSource.diskPrepared && strcmp(facility, "Disk") == 0 ? gSource.disk
                                                                          : gSource.file;
  uint32_t facilityLength = static_cast<uint32_t>(strlen(facility));
  uint32_t nameLength = name ? static_cast<uint32_t>(strlen(name)) : 0;
  bool prefix = nameLength > 0 && name[nameLength - 1] == '*';
  if (prefix) --nameLength;
  // Records as the text holds them, as every caller asks: a result can be
  // the text itself.
  bool asStored = separator[0] == '\t' && !separator[1] && terminator[0] == '\n' && !terminator[1];
  uint32_t separatorLength = asStored ? 1 : static_cast<uint32_t>(strlen(separator));
  uint32_t terminatorLength = asStored ? 1 : static_cast<uint32_t>(strlen(terminator));

  const FacilityIndex& index = IndexOf(text, facility, facilityLength);
  if (!name && index.contiguous && index.count > 0 && asStored &&
      index.end - index.begin <= 0xFFFFFFFFull) {
    // The whole facility as it stands in the text: no copy.
    *length = static_cast<uint32_t>(index.end - index.begin);
    return AddBlock(const_cast<char*>(text.data) + index.begin, *length, false, block);
  }
  bool listed = index.count <= kListedRecords;

  // Two passes over the facility's records: the size of the result, then
  // the result itself.
  uint64_t size = 0;
  uint32_t first = 0, last = 0;  // the listed records that match lie in [first, last)
  if (listed && name && !prefix) {
    // An exact name: only the records of its chain can match.
    uint16_t matched[kListedRecords];
    uint32_t matches = 0;
    for (uint16_t at = index.heads[NameHash(name, nameLength)]; at; at = index.next[at - 1]) {
      const Line& line = index.records[at - 1];
      if (!NameMatches(line, facilityLength, name, nameLength, prefix)) continue;
      size += line.nameLength + separatorLength + line.valueLength + terminatorLength;
      matched[matches++] = at;
    }
    // The caller may write into this block (a server-name page does): a copy.
    char* out;
    status = NewBlock(size, block, &out);
    if (status) return status;
    for (uint32_t i = 0; i < matches; ++i)
      out = CopyRecord(out, index.records[matched[i] - 1], separator, separatorLength, terminator,
                       terminatorLength);
    *length = static_cast<uint32_t>(size);
    return 0;
  }
  if (listed) {
    for (uint32_t i = 0; i < index.count; ++i) {
      const Line& line = index.records[i];
      if (!NameMatches(line, facilityLength, name, nameLength, prefix)) continue;
      if (last == 0) first = i;
      last = i + 1;
      size += line.nameLength + separatorLength + line.valueLength + terminatorLength;
    }
  }
  Line line;
  uint64_t offset = index.begin;
  Text span = {text.data, index.end};
  while (!listed && NextLine(span, &offset, &line))
    if (line.name && FacilityMatches(line, facility, facilityLength) &&
        NameMatches(line, facilityLength, name, nameLength, prefix))
      size += line.nameLength + separatorLength + line.valueLength + terminatorLength;
  char* out;
  status = NewBlock(size, block, &out);
  if (status) return status;
  if (listed) {
    for (uint32_t i = first; i < last; ++i) {
      const Line& record = index.records[i];
      if (NameMatches(record, facilityLength, name, nameLength, prefix))
        out = CopyRecord(out, record, separator, separatorLength, terminator, terminatorLength);
    }
  }
  offset = index.begin;
  while (!listed && NextLine(span, &offset, &line))
    if (line.name && FacilityMatches(line, facility, facilityLength) &&
        NameMatches(line, facilityLength, name, nameLength, prefix))
      out = CopyRecord(out, line, separator, separatorLength, terminator, terminatorLength);
  *length = static_cast<uint32_t>(size);
  return 0;
}

void PlatformUseStatistics(const char* bytes, uint64_t length) {
  if (gSource.fileOwned) free(const_cast<char*>(gSource.file.data));
  char* copy = static_cast<char*>(malloc(length ? length : 1));
  if (length) memcpy(copy, bytes, length);
  gSource.loaded = true;
  gSource.status = 0;
  gSource.file = {copy, length};
  gSource.fileOwned = true;
  gSource.diskPrepared = false;
  gIndex.built = false;  // a new text may lie where the old one did
}

void PlatformFreeBlocks() {
  for (uint32_t i = 0; i < gBlockCount; ++i)
    if (gBlocks[i].owned) free(gBlocks[i].data);
  if (gBlocks != gFirstBlocks) free(gBlocks);
  gBlocks = nullptr;
  gBlockCount = gBlockCapacity = 0;
  gSmallUsed = 0;
}

PlatformStatus PlatformNewBlock(const void* bytes, uint32_t length, PlatformBlock* block) {
  char* data;
  PlatformStatus status = NewBlock(length, block, &data);
  if (status == 0) memcpy(data, bytes, length);
  return status;
}

PlatformStatus StatQuery(const char* facility, const char* name, uint32_t reserved1,
                         uint32_t reserved2, const char* separator, const char* terminator,
                         PlatformBlock* block, uint32_t* length) {
  return gPlatformCalls.statQuery(facility, name, reserved1, reserved2, separator, terminator,
                                  block, length);
}

char* LockBlock(PlatformBlock block) {
  static char empty[1];
  if (block == 0 || block > gBlockCount) return empty;
  return gBlocks[block - 1].data;
}

void UnlockBlock(PlatformBlock block) { (void)block; }

const char* FindByte(const char* start, uint32_t length, uint8_t byte) {
  return static_cast<const char*>(memchr(start, byte, length));
}

namespace {

struct DiskText {
  char* data;
  uint64_t used, capacity;
  uint32_t fixed, remote;
};

void AppendDisk(DiskText* text, const char* line) {
  uint64_t n = strlen(line);
  if (text->used + n > text->capacity) {
    uint64_t capacity = (text->capacity + n) * 2;
    char* grown = static_cast<char*>(realloc(text->data, capacity));
    if (!grown) return;
    text->data = grown;
    text->capacity = capacity;
  }
  memcpy(text->data + text->used, line, n);
  text->used += n;
}

void AddFileSystem(void* context, const char* label, bool remote, uint64_t size,
                   uint64_t available) {
  DiskText* text = static_cast<DiskText*>(context);
  if (remote) {
    ++text->remote;
    return;
  }
  ++text->fixed;
  char line[600];
  snprintf(line, sizeof line, "Disk.%.250s.Size\t%llu\nDisk.%.250s.Free\t%llu\n", label,
           static_cast<unsigned long long>(size), label,
           static_cast<unsigned long long>(available));
  AppendDisk(text, line);
}

}  // namespace

PlatformStatus PrepareDiskStatistics() {
  DiskText text = {nullptr, 0, 0, 0, 0};
  os::ForEachFileSystem(AddFileSystem, &text);
  char counts[64];
  snprintf(counts, sizeof counts, "Disk.Fixed\t%u\nDisk.Remote\t%u\n", text.fixed, text.remote);
  AppendDisk(&text, counts);
  free(const_cast<char*>(gSource.disk.data));  // a second request in one process
  gSource.disk = {text.data, text.used};
  gSource.diskPrepared = true;
  gIndex.built = false;
  return 0;
}

// Every statistic of every facility, for an exposition of them all: the
// statistics text itself, no copy.
PlatformStatus StatQueryAll(PlatformBlock* block, uint32_t* length) {
  PlatformStatus status = LoadSource();
  if (status) return status;
  if (gSource.file.length > 0xFFFFFFFFull) return kStatusNoMemory;
  *length = static_cast<uint32_t>(gSource.file.length);
  return AddBlock(const_cast<char*>(gSource.file.data), *length, false, block);
}
