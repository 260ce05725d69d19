// The host's disk statistics: the Disk facility of a run that asks for them,
// built from the file systems that the operating system reports.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "os.h"
#include "statistics_internal.h"

namespace {

struct DiskText {
  GrowingBuffer bytes;  // failed when memory ran out: no facility rather than a part of it
  uint32_t fixed, remote;
};

void AppendDisk(DiskText* text, const char* line) {
  uint64_t n = strlen(line);
  if (char* room = BufferExtend(&text->bytes, n, 1024)) memcpy(room, line, n);
}

void AddFileSystem(void* context, const char* label, bool remote, uint64_t size,
                   uint64_t available) {
  DiskText* text = static_cast<DiskText*>(context);
  // A remote file system is only counted; its size and free space are not listed.
  if (remote) {
    ++text->remote;
    return;
  }
  ++text->fixed;
  // DecimalDigits writes no NUL, so the zeroed arrays end the digits, at most 20 of 24 bytes.
  char sizeText[24] = {}, freeText[24] = {};
  DecimalDigits(size, sizeText);
  DecimalDigits(available, freeText);
  // Two lines of at most 5 + 250 + 6 + 20 + 1 = 282 bytes make 564, so the line is never cut.
  char line[600];
  FormatText(line, sizeof line, "Disk.%.*s.Size\t%s\nDisk.%.*s.Free\t%s\n", 250, label, sizeText,
             250, label, freeText);
  AppendDisk(text, line);
}

}  // namespace

PlatformStatus PrepareDiskStatistics() {
  DiskText text = {};
  os::ForEachFileSystem(AddFileSystem, &text);
  char counts[64];
  FormatText(counts, sizeof counts, "Disk.Fixed\t%u\nDisk.Remote\t%u\n", text.fixed, text.remote);
  AppendDisk(&text, counts);
  GrowingBuffer& bytes = text.bytes;
  if (bytes.failed) {
    free(bytes.data);
    bytes.data = nullptr;
  }
  SetDiskStatistics(bytes.data, bytes.length);
  return bytes.failed ? kStatusNoMemory : 0;
}
