// The host's disk statistics: the Disk facility of a run that asks for them,
// built from the file systems that the operating system reports.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "os.h"
#include "statistics_internal.h"

namespace {

struct DiskText {
  char* data;
  uint64_t used, capacity;
  uint32_t fixed, remote;
  bool full;  // memory ran out: no facility rather than a part of it
};

void AppendDisk(DiskText* text, const char* line) {
  uint64_t n = strlen(line);
  if (text->full || !GrowFor(&text->data, &text->capacity, text->used + n, 1024)) {
    text->full = true;
    return;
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
  char sizeText[24] = {}, freeText[24] = {};
  DecimalDigits(size, sizeText);
  DecimalDigits(available, freeText);
  char line[600];
  FormatText(line, sizeof line, "Disk.%.*s.Size\t%s\nDisk.%.*s.Free\t%s\n", 250, label, sizeText,
             250, label, freeText);
  AppendDisk(text, line);
}

}  // namespace

PlatformStatus PrepareDiskStatistics() {
  DiskText text = {nullptr, 0, 0, 0, 0, false};
  os::ForEachFileSystem(AddFileSystem, &text);
  char counts[64];
  FormatText(counts, sizeof counts, "Disk.Fixed\t%u\nDisk.Remote\t%u\n", text.fixed, text.remote);
  AppendDisk(&text, counts);
  if (text.full) {
    free(text.data);
    text.data = nullptr;
  }
  SetDiskStatistics(text.data, text.used);
  return text.full ? kStatusNoMemory : 0;
}
