// Shared between the stand-in's own files; not for the program.
#ifndef OSTREL_STANDIN_INTERNAL_H
#define OSTREL_STANDIN_INTERNAL_H

#include "growing_buffer.h"
#include "ostrel.h"

enum : uint32_t { PlatformPathSize = 1024 };

// Reasons of the stand-in's own, beside those of ostrel.h. Memory that ran
// out is never a file's reason: StatusOf makes it kStatusNoMemory.
constexpr uint8_t kReasonChangedWhileRead = 12;  // read twice, short of its size both times
constexpr uint8_t kReasonNoMemory = 13;
// The status of a failed operation of category for reason (0 for none).
inline PlatformStatus StatusOf(PlatformStatus category, uint8_t reason) {
  return reason == kReasonNoMemory ? kStatusNoMemory : reason ? MakeStatus(category, reason) : 0;
}

// --- configuration.cc: read once, on the first call.
void LoadConfiguration();
// Path of the statistics file into 256 bytes; when it cannot be formed, an
// empty text and the status that says why.
PlatformStatus StatisticsPath(char* buffer);
// For tests: the statistics file at path, whatever the configuration says
// (an empty path: no file that can be read).
void UseStatisticsPath(const char* path);

// --- files.cc
// What a run reads at most of the statistics file: far above what a server
// publishes (1,000,000 statistics are about 27 MiB), far below what would
// exhaust the machine.
constexpr uint64_t kStatisticsLimit = 1ull << 30;

// The whole regular file at path, of at most limit bytes (kReasonTooLarge
// beyond), in a buffer from malloc; a platform reason (kReason...,
// kReasonNoMemory when memory runs out), 0 on success.
uint8_t LoadFile(const char* path, char** data, uint64_t* length, uint64_t limit);

// --- text.cc
// The decimal digits of value into out (20 bytes at least), no NUL; their count.
uint32_t DecimalDigits(uint64_t value, char* out);

// --- files.cc: a write into a file that FileCreate made.
PlatformStatus WriteOpenFile(PlatformFile handle, const void* bytes, uint32_t length);

// --- standard_io.cc: the response, gathered; false once a write failed.
bool WriteStandardOutput(const void* bytes, uint32_t length);
void FlushOutput();

// --- files.cc
// The real operations behind the call table.
PlatformStatus StatQueryDefault(const char* facility, const char* name, uint32_t reserved1,
                                uint32_t reserved2, const char* separator,
                                const char* terminator, PlatformBlock* block, uint32_t* length);
PlatformStatus FileCreateDefault(const char* path, uint16_t mode, PlatformFile* handle);
PlatformStatus FileWriteDefault(PlatformFile handle, const void* bytes, uint32_t length);
int32_t ConvertCharsetDefault(PlatformConverter target, PlatformConverter source, char* out,
                              uint32_t capacity, const char* text, uint32_t* length,
                              void* options, uint32_t* work, void* result);
void ProcessExitDefault(int status);
PlatformStatus FileCloseDefault(PlatformFile handle);
PlatformStatus StatQueryAllDefault(PlatformBlock* block, uint32_t* length);
// statistics_source.cc
uint8_t StatisticsReadDefault(intptr_t file, void* buffer, uint32_t size, uint32_t* count);

#endif
