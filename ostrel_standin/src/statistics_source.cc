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
};
Source gSource;

struct Buffer {
  char* data;  // from malloc
  uint32_t capacity;
};

// Reads into the buffer behind its first kept bytes until it is full or the
// file ends.
uint8_t Fill(os::File file, const Buffer& buffer, uint32_t kept, uint32_t* used, bool* ended) {
  *used = kept;
  while (*used < buffer.capacity) {
    uint32_t count = 0;
    uint8_t reason = os::ReadFromFile(file, buffer.data + *used, buffer.capacity - *used, &count);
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
PlatformStatus OpenStatistics(os::File* file, uint64_t* size) {
  char path[256];
  PlatformStatus refused = StatisticsPath(path);
  if (refused) return refused;
  uint8_t reason = os::OpenFileForReading(path, file, size);
  if (reason == kReasonNone && *size > kStatisticsLimit) {
    os::CloseFile(*file);
    reason = kReasonTooLarge;
  }
  return reason ? MakeStatus(kStatusStatisticsUnavailable, reason) : 0;
}

// The file in pieces of whole lines, each handed to visit; in one piece, into
// a buffer of its size, when whole is set.
PlatformStatus ReadFile(SourceVisitor visit, void* context, bool whole, char** kept) {
  os::File file;
  uint64_t size;
  PlatformStatus status = OpenStatistics(&file, &size);
  if (status) return status;
  Buffer buffer;
  buffer.capacity = whole || size < kPieceSize ? static_cast<uint32_t>(size) + 1 : kPieceSize;
  buffer.data = static_cast<char*>(malloc(buffer.capacity));
  uint8_t reason = buffer.data ? kReasonNone : kReasonTooLarge;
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
    if (rest == buffer.capacity) {
      // One line longer than the buffer: the buffer grows to hold it.
      uint64_t capacity = buffer.capacity;
      if (!GrowFor(&buffer.data, &capacity, capacity + 1, capacity)) reason = kReasonTooLarge;
      buffer.capacity = static_cast<uint32_t>(capacity);
    }
  }
  os::CloseFile(file);
  free(buffer.data);
  return reason ? MakeStatus(kStatusStatisticsUnavailable, reason) : 0;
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
  PlatformStatus status = OpenStatistics(&file, &size);
  if (status) return status;
  os::CloseFile(file);
  visit(context, gSource.disk, true);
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
  gSource.diskPrepared = true;
  ++gSource.generation;
}

void PlatformUseStatistics(const char* bytes, uint64_t length) {
  char path[PlatformPathSize];
  if (os::MemoryFile(bytes, length, path, sizeof path) != kReasonNone) path[0] = 0;
  UseStatisticsPath(path);
  gSource.diskPrepared = false;
  ++gSource.generation;
}
