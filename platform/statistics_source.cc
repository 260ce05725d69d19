// The statistics source: the server's statistics file, read once per run, and
// the host's Disk facility that replaces the file's for a run that asks for it.
#include <cstdlib>
#include <cstring>

#include "platform/calls.h"
#include "platform/ostrel_internal.h"
#include "platform/statistics_internal.h"

namespace {

struct Source {
  bool loaded;
  PlatformStatus status;
  StatText file;
  char* fileBuffer;  // from malloc, or null
  bool diskPrepared;
  StatText disk;
  char* diskBuffer;
};
Source gSource;

// Read with read(), not mapped: the server may truncate or rewrite the file
// during a run, and a mapping would then end the run with a fault halfway
// through a response. A run answers from the bytes that it read.
void LoadSource() {
  gSource.loaded = true;
  char path[256];
  StatisticsPath(path);
  char* data = nullptr;
  uint64_t length = 0;
  uint8_t reason = path[0] ? LoadFile(path, &data, &length) : kReasonInvalidPath;
  gSource.status = reason ? MakeStatus(kStatusStatisticsUnavailable, reason) : 0;
  gSource.fileBuffer = reason ? nullptr : data;
  gSource.file = {reason ? "" : data, reason ? 0 : length};
}

}  // namespace

PlatformStatus StatisticsText(const char* facility, StatText* text) {
  if (!gSource.loaded) LoadSource();
  if (gSource.status) return gSource.status;
  *text = gSource.diskPrepared && strcmp(facility, "Disk") == 0 ? gSource.disk : gSource.file;
  return 0;
}

void SetDiskStatistics(char* data, uint64_t length) {
  free(gSource.diskBuffer);  // a second request in one process
  gSource.diskBuffer = data;
  gSource.disk = {data ? data : "", data ? length : 0};
  gSource.diskPrepared = true;
  ForgetFacilityIndex();
}

void PlatformUseStatistics(const char* bytes, uint64_t length) {
  free(gSource.fileBuffer);
  char* copy = static_cast<char*>(malloc(length ? length : 1));
  if (length) memcpy(copy, bytes, length);
  gSource.loaded = true;
  gSource.status = 0;
  gSource.fileBuffer = copy;
  gSource.file = {copy, length};
  gSource.diskPrepared = false;
  ForgetFacilityIndex();
}
