// The statistics source: the server's statistics file, or the host's Disk
// facility for a run that asks for it, read in pieces of whole lines.
//
// The file is read with read(), not mapped: the server may truncate or
// rewrite it during a run, and a mapping would then end the run with a fault
// halfway through a response. It is read through one buffer of its own,
// which only the records of the facility asked for leave (statistics_query.cc
// keeps them), so that a chart on a large file needs no memory of the file's
// size.
#include <cstdlib>
#include <cstring>

#include "build_options.h"
#include "platform_calls.h"
#include "os.h"
#include "internal.h"
#include "statistics_internal.h"

namespace {

// Pieces for a query that keeps a few records: small enough that the buffer
// costs a run little fresh memory (kMeasurePieces; its plain road reads the
// file in one piece).
const uint32_t kPieceSize = FAST_PATH(kMeasurePieces, true) ? 1 << 16 : 0xFFFFFFFFu;

struct Source {
  uint32_t generation;  // of the texts: see StatisticsSourceOf
  bool diskPrepared;
  StatText disk;
  char* diskBuffer;
  PlatformStatus diskStatus;  // kStatusNoMemory when the host's disks could not be gathered
  // The file that the last reading opened, for GetStatisticsModifiedTime:
  // the time is that of the bytes read, never of a file put in place after.
  bool opened;
  PlatformStatus openStatus;
  int64_t modified;
};
Source gSource;

// Reads into the buffer behind its first kept bytes until its capacity is
// full or the file ends.
uint8_t Fill(os::File file, const GrowingBuffer& buffer, uint32_t kept, uint32_t* used,
             bool* ended) {
  *used = kept;
  uint32_t capacity = static_cast<uint32_t>(buffer.capacity);
  while (*used < capacity) {
    uint32_t count = 0;
    uint8_t reason =
        gPlatformCalls.statisticsRead(file, buffer.data + *used, capacity - *used, &count);
    if (reason) return reason;
    if (count == 0) {
      *ended = true;
      break;
    }
    *used += count;
  }
  return kReasonNone;
}

// Opens the statistics file, of at most kStatisticsLimit bytes; its time is
// kept when remember is set.
PlatformStatus OpenStatistics(os::File* file, uint64_t* size, bool remember) {
  char path[256];
  PlatformStatus status = StatisticsPath(path);
  int64_t modified = 0;
  uint8_t reason = status ? kReasonNone : os::OpenFileForReading(path, file, size, &modified);
  if (!status) status = StatusOf(kStatusStatisticsUnavailable, reason);
  if (remember) {
    gSource.opened = true;
    gSource.openStatus = status;
    gSource.modified = modified;
  }
  if (status == 0 && *size > kStatisticsLimit) {
    os::CloseFile(*file);
    status = MakeStatus(kStatusStatisticsUnavailable, kReasonTooLarge);
  }
  return status;
}

// One reading of the open file from its start: in pieces of whole lines,
// each handed to visit; in one piece, into a buffer of its size, when whole
// is set. *cut when the file ended short of size: its last piece is then not
// handed over.
uint8_t ReadOpenFile(os::File file, uint64_t size, SourceVisitor visit, void* context, bool whole,
                     char** kept, bool* cut) {
  GrowingBuffer buffer = {};
  uint64_t first = whole || size < kPieceSize ? size + 1 : kPieceSize;
  uint8_t reason = BufferReserve(&buffer, first, first) ? kReasonNone : kReasonNoMemory;
  uint32_t rest = 0;  // bytes of a line that the next piece begins with
  bool ended = false;
  uint64_t total = 0;  // bytes read, for a file that grows while it is read
  while (!reason) {
    uint32_t used;
    reason = Fill(file, buffer, rest, &used, &ended);
    if (reason) break;
    total += used - rest;
    if (total > kStatisticsLimit) {
      reason = kReasonTooLarge;
      break;
    }
    if (ended && total < size) {
      *cut = true;
      break;
    }
    // The piece ends behind its last line feed; the rest begins the next one.
    uint32_t lines = used;
    while (!ended && lines > 0 && buffer.data[lines - 1] != '\n') --lines;
    bool keep = lines > 0 && visit(context, {buffer.data, lines}, ended);
    if (ended) {
      if (keep) *kept = buffer.data, buffer.data = nullptr;
      break;
    }
    rest = used - lines;
    memmove(buffer.data, buffer.data + lines, rest);
    // One line longer than the buffer: the buffer grows to hold it.
    if (rest == buffer.capacity && !BufferReserve(&buffer, rest + 1, first))
      reason = kReasonNoMemory;
  }
  free(buffer.data);
  return reason;
}

// The file, read as ReadOpenFile reads it. The server replaces the file by
// rename, which an open file does not see; a file cut while it is read ends
// short of the size it had when opened, and its last value would be cut
// too. Such a file is opened and read once more from its start; when that
// reading ends short as well, the file is refused rather than answered in
// part.
PlatformStatus ReadFile(SourceVisitor visit, void* context, bool whole, char** kept) {
  for (int reading = 0; reading < 2; ++reading) {
    os::File file;
    uint64_t size;
    PlatformStatus status = OpenStatistics(&file, &size, true);
    if (status) return status;
    // What the first reading handed over is void.
    if (reading > 0) visit(context, {nullptr, 0}, false);
    bool cut = false;
    uint8_t reason = ReadOpenFile(file, size, visit, context, whole, kept, &cut);
    os::CloseFile(file);
    if (reason) return StatusOf(kStatusStatisticsUnavailable, reason);
    if (!cut) return 0;
  }
  return MakeStatus(kStatusStatisticsUnavailable, kReasonChangedWhileRead);
}

}  // namespace

PlatformStatus ReadStatistics(const char* facility, SourceVisitor visit, void* context,
                              bool whole, char** kept) {
  *kept = nullptr;
  if ((StatisticsSourceOf(facility) & 1) == 0) return ReadFile(visit, context, whole, kept);
  // The host's disks stand in for the file's, but a run whose statistics
  // cannot be read fails all the same, as every query does.
  os::File file;
  uint64_t size;
  PlatformStatus status = OpenStatistics(&file, &size, false);
  if (status) return status;
  os::CloseFile(file);
  if (gSource.diskStatus) return gSource.diskStatus;
  visit(context, gSource.disk, true);
  return 0;
}

uint8_t StatisticsReadDefault(intptr_t file, void* buffer, uint32_t size, uint32_t* count) {
  return os::ReadFromFile(file, buffer, size, count);
}

PlatformStatus GetStatisticsModifiedTime(int64_t* nanoseconds) {
  if (!gSource.opened) {
    // Nothing read yet: the file that a reading would open now.
    os::File file;
    uint64_t size;
    if (OpenStatistics(&file, &size, true) == 0) os::CloseFile(file);
  }
  if (gSource.openStatus) return gSource.openStatus;
  *nanoseconds = gSource.modified;
  return 0;
}

uint32_t StatisticsSourceOf(const char* facility) {
  uint32_t disks = gSource.diskPrepared && strcmp(facility, "Disk") == 0 ? 1 : 0;
  return gSource.generation << 1 | disks;
}

void SetDiskStatistics(char* data, uint64_t length) {
  free(gSource.diskBuffer);  // a second request in one process
  gSource.diskBuffer = data;
  gSource.disk = {data ? data : "", data ? length : 0};
  gSource.diskStatus = data ? 0 : kStatusNoMemory;
  gSource.diskPrepared = true;
  ++gSource.generation;
}

void PlatformUseStatistics(const char* bytes, uint64_t length) {
  char path[PlatformPathSize];
  if (os::MemoryFile(bytes, length, path, sizeof path) != kReasonNone) path[0] = 0;
  UseStatisticsPath(path);
  gSource.diskPrepared = false;
  gSource.opened = false;
  ++gSource.generation;
}
