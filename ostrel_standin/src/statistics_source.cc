// The statistics source: the server's statistics file, or the host's Disk
// facility for a run that asks for it, read in pieces of whole lines.
//
// The file is read with read(), not mapped: the server may truncate or
// rewrite it during a run, and a mapping would then end the run with a fault
// halfway through a response. It is read through one buffer of its own,
// which only the records of the facility asked for leave (statistics_query.cc
// keeps them), so that a chart on a large file needs no memory of the file's
// size: fresh memory costs a run more than reading the file (on the
// benchmark's file of 1,000,000 statistics, 27 MiB, about 45 ms against 8 ms).
#include <cstdlib>
#include <cstring>

#include "ostrel_testing.h"
#include "os.h"
#include "internal.h"
#include "statistics_internal.h"

namespace {

const uint32_t kPieceSize = 1 << 20;

struct Source {
  bool given;  // the bytes a test gave, in place of the file
  StatText bytes;
  char* bytesBuffer;
  bool diskPrepared;
  StatText disk;
  char* diskBuffer;
  char* buffer;  // the reading buffer, kept for the run
  uint32_t capacity;
};
Source gSource;

// Reads into the buffer behind its first kept bytes until it is full or the
// file ends.
uint8_t Fill(os::File file, uint32_t kept, uint32_t* used, bool* ended) {
  *used = kept;
  while (*used < gSource.capacity) {
    uint32_t count = 0;
    uint8_t reason = os::ReadFromFile(file, gSource.buffer + *used, gSource.capacity - *used, &count);
    if (reason) return reason;
    if (count == 0) {
      *ended = true;
      break;
    }
    *used += count;
  }
  return kReasonNone;
}

// Opens the statistics file, of at most kStatisticsLimit bytes.
PlatformStatus OpenStatistics(os::File* file) {
  char path[256];
  PlatformStatus refused = StatisticsPath(path);
  if (refused) return refused;
  uint64_t size;
  uint8_t reason = os::OpenFileForReading(path, file, &size);
  if (reason == kReasonNone && size > kStatisticsLimit) {
    os::CloseFile(*file);
    reason = kReasonTooLarge;
  }
  return reason ? MakeStatus(kStatusStatisticsUnavailable, reason) : 0;
}

// The file in pieces of whole lines, each handed to visit.
PlatformStatus ReadFile(SourceVisitor visit, void* context) {
  os::File file;
  PlatformStatus status = OpenStatistics(&file);
  if (status) return status;
  uint8_t reason = kReasonNone;
  if (!gSource.buffer) {
    gSource.buffer = static_cast<char*>(malloc(kPieceSize));
    gSource.capacity = gSource.buffer ? kPieceSize : 0;
  }
  uint32_t kept = 0;
  bool ended = false;
  uint64_t total = 0;  // bytes read, for a file that grows while it is read
  while (!reason && gSource.buffer) {
    uint32_t used;
    reason = Fill(file, kept, &used, &ended);
    if (reason) break;
    total += used - kept;
    if (total > kStatisticsLimit) {
      reason = kReasonTooLarge;
      break;
    }
    // The piece ends behind its last line feed; the rest begins the next one.
    uint32_t whole = used;
    while (!ended && whole > 0 && gSource.buffer[whole - 1] != '\n') --whole;
    if (whole) visit(context, {gSource.buffer, whole});
    if (ended) break;
    kept = used - whole;
    memmove(gSource.buffer, gSource.buffer + whole, kept);
    if (kept == gSource.capacity) {
      // One line longer than the buffer: the buffer grows to hold it.
      char* grown = gSource.capacity < 0x80000000u
                        ? static_cast<char*>(realloc(gSource.buffer, gSource.capacity * 2u))
                        : nullptr;
      if (!grown) reason = kReasonTooLarge;
      else gSource.buffer = grown, gSource.capacity *= 2;
    }
  }
  os::CloseFile(file);
  if (!gSource.buffer) return kStatusNoMemory;
  return reason ? MakeStatus(kStatusStatisticsUnavailable, reason) : 0;
}

}  // namespace

PlatformStatus ReadStatistics(const char* facility, SourceVisitor visit, void* context) {
  if (gSource.given) {
    visit(context, StatisticsSourceOf(facility) ? gSource.disk : gSource.bytes);
    return 0;
  }
  if (StatisticsSourceOf(facility) == 0) return ReadFile(visit, context);
  // The host's disks stand in for the file's, but a run whose statistics
  // cannot be read fails all the same, as every query does.
  os::File file;
  PlatformStatus status = OpenStatistics(&file);
  if (status) return status;
  os::CloseFile(file);
  visit(context, gSource.disk);
  return 0;
}

uint32_t StatisticsSourceOf(const char* facility) {
  return gSource.diskPrepared && strcmp(facility, "Disk") == 0 ? 1 : 0;
}

void SetDiskStatistics(char* data, uint64_t length) {
  free(gSource.diskBuffer);  // a second request in one process
  gSource.diskBuffer = data;
  gSource.disk = {data ? data : "", data ? length : 0};
  gSource.diskPrepared = true;
  ForgetFacilityIndex();
}

void PlatformUseStatistics(const char* bytes, uint64_t length) {
  free(gSource.bytesBuffer);
  char* copy = static_cast<char*>(malloc(length ? length : 1));
  if (length) memcpy(copy, bytes, length);
  gSource.given = true;
  gSource.bytesBuffer = copy;
  gSource.bytes = {copy, length};
  gSource.diskPrepared = false;
  ForgetFacilityIndex();
}
