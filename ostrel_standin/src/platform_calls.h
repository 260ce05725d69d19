// The seam of the stand-in: the platform operations that can fail, reached
// through one table, and the hooks that give a run its statistics and input
// from memory. The stand-in fills the table with its real operations;
// testing/ostrel_testing.h hands the same declarations to tests, fuzz
// targets and the fault build, which swap an entry for a fake and put the
// default back afterwards.
#ifndef OSTREL_STANDIN_PLATFORM_CALLS_H
#define OSTREL_STANDIN_PLATFORM_CALLS_H

#include "ostrel.h"

struct PlatformCalls {
  PlatformStatus (*statQuery)(const char* facility, const char* name, uint32_t reserved1,
                              uint32_t reserved2, const char* separator,
                              const char* terminator, PlatformBlock* block, uint32_t* length);
  PlatformStatus (*fileCreate)(const char* path, uint16_t mode, PlatformFile* handle);
  PlatformStatus (*fileWrite)(PlatformFile handle, const void* bytes, uint32_t length);
  int32_t (*charsetConvert)(PlatformConverter target, PlatformConverter source, char* out,
                            uint32_t capacity, const char* text, uint32_t* length,
                            void* options, uint32_t* work, void* result);
  // Ends the process; a test may make it throw instead.
  void (*processExit)(int status);
  // Closes a created file and puts it in its place when all its writes went well.
  PlatformStatus (*fileClose)(PlatformFile handle);
  PlatformStatus (*statQueryAll)(PlatformBlock* block, uint32_t* length);
  // One read from the open statistics file, as the system's read: a reason,
  // *count 0 at its end. A test may make the file end early.
  uint8_t (*statisticsRead)(intptr_t file, void* buffer, uint32_t size, uint32_t* count);
};

// The stand-in's own operations (run.cc), and the table every call goes through.
extern const PlatformCalls kDefaultPlatformCalls;
extern PlatformCalls gPlatformCalls;

// A new block holding a copy of bytes, for a double of statQuery.
PlatformStatus PlatformNewBlock(const void* bytes, uint32_t length, PlatformBlock* block);

// For tests and fuzz targets that run many requests in one process: the
// statistics of the run from bytes (copied) in place of the file; the
// configuration from the text of a file at path; standard input read afresh
// (after descriptor 0 was given new bytes); every query block freed.
void PlatformUseStatistics(const char* bytes, uint64_t length);
void PlatformUseConfiguration(const char* path, const char* data, uint64_t length);
void PlatformResetInput();
void PlatformFreeBlocks();

#endif
