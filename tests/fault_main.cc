// The program with one platform call failing, chosen by TVSTAT_FAULT:
// "<Entry>:n" fails the n-th call of one entry of the call table (StatQuery,
// StatQueryAll, FileCreate, FileWrite, FileClose, CharsetConvert,
// ProcessExit), "Any:n" the n-th platform call of any entry. When
// TVSTAT_FAULT_REPORT names a file, the entry that was failed is written
// into it, so that a test knows whether the fault fired at all.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/front.h"
#include "ostrel_testing.h"

namespace {

const char* gEntry = "";  // the entry to fail, "Any" for every one
unsigned gFailAt;
unsigned gCalls;

// Counts a call of entry; true when it is the one to fail.
bool FailNow(const char* entry) {
  bool any = strcmp(gEntry, "Any") == 0;
  if (!any && strcmp(gEntry, entry) != 0) return false;
  if (++gCalls != gFailAt) return false;
  if (const char* report = getenv("TVSTAT_FAULT_REPORT")) {
    if (FILE* file = fopen(report, "wb")) {
      fputs(entry, file);
      fclose(file);
    }
  }
  return true;
}

PlatformStatus FailingStatQuery(const char* facility, const char* name, uint32_t r1, uint32_t r2,
                                const char* separator, const char* terminator,
                                PlatformBlock* block, uint32_t* length) {
  if (FailNow("StatQuery")) return MakeStatus(kStatusStatisticsUnavailable, kReasonIoError);
  return kDefaultPlatformCalls.statQuery(facility, name, r1, r2, separator, terminator, block,
                                         length);
}

PlatformStatus FailingStatQueryAll(PlatformBlock* block, uint32_t* length) {
  if (FailNow("StatQueryAll")) return MakeStatus(kStatusStatisticsUnavailable, kReasonIoError);
  return kDefaultPlatformCalls.statQueryAll(block, length);
}

PlatformStatus FailingFileCreate(const char* path, uint16_t mode, PlatformFile* handle) {
  if (FailNow("FileCreate")) return MakeStatus(kStatusFileCreate, kReasonAccessDenied);
  return kDefaultPlatformCalls.fileCreate(path, mode, handle);
}

PlatformStatus FailingFileWrite(PlatformFile handle, const void* bytes, uint32_t length) {
  if (FailNow("FileWrite")) return MakeStatus(kStatusFileWrite, kReasonIoError);
  return kDefaultPlatformCalls.fileWrite(handle, bytes, length);
}

// The file is closed all the same, so that nothing is left open, but its
// close is reported as failed: when the real close failed, the file never
// took its place; here it may have. A test of a failed close looks at the
// response, not at the page.
PlatformStatus FailingFileClose(PlatformFile handle) {
  if (FailNow("FileClose")) {
    kDefaultPlatformCalls.fileClose(handle);
    return MakeStatus(kStatusFileWrite, kReasonIoError);
  }
  return kDefaultPlatformCalls.fileClose(handle);
}

int32_t FailingCharsetConvert(PlatformConverter target, PlatformConverter source, char* out,
                              uint32_t capacity, const char* text, uint32_t* length,
                              void* options, uint32_t* work, void* result) {
  if (FailNow("CharsetConvert")) return 1;
  return kDefaultPlatformCalls.charsetConvert(target, source, out, capacity, text, length,
                                              options, work, result);
}

// A process end that fails returns; the platform must end the run anyway.
void FailingProcessExit(int status) {
  if (FailNow("ProcessExit")) return;
  kDefaultPlatformCalls.processExit(status);
}

}  // namespace

int main(int argc, char** argv) {
  static char entry[32];
  const char* fault = getenv("TVSTAT_FAULT");
  const char* colon = fault ? strchr(fault, ':') : nullptr;
  if (colon && static_cast<size_t>(colon - fault) < sizeof entry) {
    memcpy(entry, fault, static_cast<size_t>(colon - fault));
    gEntry = entry;
    gFailAt = static_cast<unsigned>(atoi(colon + 1));
  }
  gPlatformCalls = {FailingStatQuery, FailingFileCreate, FailingFileWrite, FailingCharsetConvert,
                    FailingProcessExit, FailingFileClose, FailingStatQueryAll};
  return TvstatMain(argc, argv);
}
