// Shared by the statistics files of the platform (source, query, blocks,
// host disks); not for the program.
#ifndef OSTREL_STANDIN_STATISTICS_INTERNAL_H
#define OSTREL_STANDIN_STATISTICS_INTERNAL_H

#include <cstdint>

#include "ostrel.h"

struct StatText {
  const char* data;
  uint64_t length;
};

// --- The source (statistics_source.cc) ---------------------------------------
// Hands the text that a query of facility reads to visit, in order, in pieces
// of whole lines (the last may lack its line feed): the statistics file, or
// the host's Disk facility once PrepareDiskStatistics has run. A status when
// the file cannot be read; pieces handed over before a failure are void.
// whole asks for the file in one piece (for a query of a whole facility, so
// that its records can stay where they stand). A visitor that returns true
// for the last piece keeps its bytes for the run: *kept is then the memory
// that they lie in, from malloc, the caller's to free (null when the bytes
// are the source's own and stay anyway). A file that is read once more from
// its start (it ended short of its size) first hands a piece whose data is
// null: every piece handed over before it is void.
typedef bool (*SourceVisitor)(void* context, StatText piece, bool last);
PlatformStatus ReadStatistics(const char* facility, SourceVisitor visit, void* context,
                              bool whole, char** kept);
// Which text a query of facility reads: its low bit 0 for the file, 1 for
// the host's disks; the rest changes whenever a new text may lie where an
// old one did, so that what was gathered from the old one is not taken for it.
uint32_t StatisticsSourceOf(const char* facility);
// Takes data (from malloc) as the host's Disk facility for the rest of the
// run; null when memory ran out, which a query of it then reports.
void SetDiskStatistics(char* data, uint64_t length);

// --- The query (statistics_query.cc) ------------------------------------------
// Its blocks are about to be freed: the facility index is dropped.
void ForgetFacilityIndex();

// --- Memory blocks (memory_blocks.cc) ------------------------------------------
// A new block of length bytes for the caller to fill.
PlatformStatus NewBlock(uint64_t length, PlatformBlock* block, char** data);
// A block over bytes that are not copied. owned, when not null, is the
// memory (from malloc) that they lie in, the block's from now on; else they
// outlive the block. nulFree: the bytes are known to hold no NUL.
PlatformStatus NewBlockOver(const char* bytes, uint32_t length, char* owned, bool nulFree,
                            PlatformBlock* block);
// Frees every block and the memory that each owns (PlatformFreeBlocks).
void FreeBlocks();

#endif
