// Shared by the statistics files of the platform (source, query, blocks,
// host disks); not for the program.
#ifndef TVSTAT_PLATFORM_STATISTICS_INTERNAL_H
#define TVSTAT_PLATFORM_STATISTICS_INTERNAL_H

#include <cstdint>

#include "platform/ostrel.h"

struct StatText {
  const char* data;
  uint64_t length;
};

// --- The source (statistics_source.cc) ---------------------------------------
// The text that a query of facility reads: the statistics file, read once per
// run, or the host's Disk facility once PrepareDiskStatistics has run. A
// status when the file cannot be read.
PlatformStatus StatisticsText(const char* facility, StatText* text);
// Takes data (from malloc) as the host's Disk facility for the rest of the run.
void SetDiskStatistics(char* data, uint64_t length);

// --- The query (statistics_query.cc) ------------------------------------------
// A new text may lie where an old one did: the facility index is dropped.
void ForgetFacilityIndex();

// --- Memory blocks (memory_blocks.cc) ------------------------------------------
// A new block of length bytes for the caller to fill.
PlatformStatus NewBlock(uint64_t length, PlatformBlock* block, char** data);
// A block over bytes that outlive it (the source's own), not copied.
PlatformStatus NewBlockOver(const char* bytes, uint32_t length, PlatformBlock* block);

#endif
