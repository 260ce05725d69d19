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
  bool diskPrepared;
  Text disk;  // the host's Disk facility, once PrepareDiskStatistics ran
};
StatisticsSource gSource;

struct Block {
  char* data;
  uint32_t length;
};
Block* gBlocks;
uint32_t gBlockCount, gBlockCapacity;

PlatformStatus LoadSource() {
  if (gSource.loaded) return gSource.status;
  gSource.loaded = true;
  char path[256];
  StatisticsPath(path);
  char* data = nullptr;
  uint64_t length = 0;
  uint8_t reason = path[0] ? os::LoadFile(path, &data, &length) : kReasonInvalidPath;
  gSource.status = reason ? MakeStatus(kStatusStatisticsUnavailable, reason) : 0;
  gSource.file = {data, length};
  return gSource.status;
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

bool Matches(const Line& line, const char* facility, uint32_t facilityLength, const char* name,
             uint32_t nameLength, bool prefix) {
  const char* dot = static_cast<const char*>(memchr(line.name, '.', line.nameLength));
  uint32_t ownFacility = dot ? static_cast<uint32_t>(dot - line.name) : line.nameLength;
  if (ownFacility != facilityLength || memcmp(line.name, facility, facilityLength) != 0)
    return false;
  if (!name) return true;
  const char* ownName = dot ? dot + 1 : line.name + line.nameLength;
  uint32_t ownNameLength = line.nameLength - static_cast<uint32_t>(ownName - line.name);
  if (prefix)
    return ownNameLength >= nameLength && memcmp(ownName, name, nameLength) == 0;
  return ownNameLength == nameLength && memcmp(ownName, name, nameLength) == 0;
}

PlatformStatus NewBlock(uint64_t length, PlatformBlock* handle, char** data) {
  if (length > 0xFFFFFFFFull) return kStatusNoMemory;
  if (gBlockCount == gBlockCapacity) {
    uint32_t capacity = gBlockCapacity ? gBlockCapacity * 2 : 32;
    Block* grown = static_cast<Block*>(realloc(gBlocks, capacity * sizeof(Block)));
    if (!grown) return kStatusNoMemory;
    gBlocks = grown;
    gBlockCapacity = capacity;
  }
  char* memory = static_cast<char*>(malloc(length ? length : 1));
  if (!memory) return kStatusNoMemory;
  gBlocks[gBlockCount] = {memory, static_cast<uint32_t>(length)};
  *handle = ++gBlockCount;  // handles start at 1
  *data = memory;
  return 0;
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
  uint32_t separatorLength = static_cast<uint32_t>(strlen(separator));
  uint32_t terminatorLength = static_cast<uint32_t>(strlen(terminator));

  // Two passes: the size of the result, then the result itself.
  uint64_t size = 0;
  uint64_t offset = 0;
  Line line;
  while (NextLine(text, &offset, &line))
    if (line.name && Matches(line, facility, facilityLength, name, nameLength, prefix))
      size += line.nameLength + separatorLength + line.valueLength + terminatorLength;
  char* out;
  status = NewBlock(size, block, &out);
  if (status) return status;
  offset = 0;
  while (NextLine(text, &offset, &line)) {
    if (!line.name || !Matches(line, facility, facilityLength, name, nameLength, prefix))
      continue;
    memcpy(out, line.name, line.nameLength), out += line.nameLength;
    memcpy(out, separator, separatorLength), out += separatorLength;
    memcpy(out, line.value, line.valueLength), out += line.valueLength;
    memcpy(out, terminator, terminatorLength), out += terminatorLength;
  }
  *length = static_cast<uint32_t>(size);
  return 0;
}

void PlatformUseStatistics(const char* bytes, uint64_t length) {
  free(const_cast<char*>(gSource.file.data));
  char* copy = static_cast<char*>(malloc(length ? length : 1));
  if (length) memcpy(copy, bytes, length);
  gSource.loaded = true;
  gSource.status = 0;
  gSource.file = {copy, length};
  gSource.diskPrepared = false;
}

void PlatformFreeBlocks() {
  for (uint32_t i = 0; i < gBlockCount; ++i) free(gBlocks[i].data);
  free(gBlocks);
  gBlocks = nullptr;
  gBlockCount = gBlockCapacity = 0;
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
  return 0;
}
