// The run: start-up and end, the call table, the environment and the
// host's memory.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "os.h"
#include "platform_calls.h"
#include "statistics_internal.h"

const PlatformCalls kDefaultPlatformCalls = {StatQueryDefault, FileCreateDefault,
                                             FileWriteDefault, ConvertCharsetDefault,
                                             ProcessExitDefault, FileCloseDefault,
                                             StatQueryAllDefault, StatisticsReadDefault};
PlatformCalls gPlatformCalls = kDefaultPlatformCalls;

PlatformStatus PlatformStartup(uint32_t flags) {
  (void)flags;
  os::StartProcess();
  // Once, for a process that runs many requests (a fuzz target).
  static bool flushedAtExit = atexit(FlushOutput) == 0;
  (void)flushedAtExit;
  LoadConfiguration();
  return 0;
}

// The stand-in runs under no server identity: it keeps the name of the key
// file that the configuration gives for the variable and opens nothing.
PlatformStatus PlatformSelectKeyFile(const char* variable) {
  (void)variable;
  LoadConfiguration();
  return 0;
}

PlatformStatus PlatformInitWithArgs(int argc, char** argv) {
  (void)argc, (void)argv;
  return 0;
}

void PlatformShutdown() { FlushOutput(); }

void PlatformExit() {
  FlushOutput();
  gPlatformCalls.processExit(0);
  os::ExitProcess(0);  // a test double of processExit returned
}

void ProcessExitDefault(int status) { os::ExitProcess(status); }

void PlatformFreeBlocks() {
  ForgetFacilityIndex();  // its records are a block's
  FreeBlocks();
}

void PlatformPrint(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  uint32_t length = FormatTextV(line, sizeof line, format, args);
  va_end(args);
  FileWrite(2, line, length);
}

bool GetEnvironmentText(const char* name, char* buffer, uint32_t size) {
  uint32_t length;
  return os::Environment(name, buffer, size, &length);
}

void GetMemoryStatus(uint64_t* totalPhysical, uint64_t* totalPageFile) {
  os::MemoryStatus(totalPhysical, totalPageFile);
}
