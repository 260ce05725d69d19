// The host's disk statistics: the Disk facility of a run that asks for them,
// built from the file systems that the operating system reports.
#include <cstdio>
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
};

void AppendDisk(DiskText* text, const char* line) {
  uint64_t n = strlen(line);
  if (!GrowFor(&text->data, &text->capacity, text->used + n, 1024)) return;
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
  SetDiskStatistics(text.data, text.used);
  return 0;
}
