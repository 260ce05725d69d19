// The program with one platform operation failing on its n-th call, chosen
// by TVSTAT_FAULT: "StatQuery:n", "FileCreate:n" or "CharsetConvert:n".
#include <cstdlib>
#include <cstring>

#include "front/front.h"
#include "ostrel_testing.h"

namespace {

unsigned gFailAt;
unsigned gCalls;

bool FailNow() { return ++gCalls == gFailAt; }

PlatformStatus FailingStatQuery(const char* facility, const char* name, uint32_t r1, uint32_t r2,
                                const char* separator, const char* terminator,
                                PlatformBlock* block, uint32_t* length) {
  if (FailNow()) return MakeStatus(kStatusStatisticsUnavailable, kReasonIoError);
  return kDefaultPlatformCalls.statQuery(facility, name, r1, r2, separator, terminator, block,
                                         length);
}

PlatformStatus FailingFileCreate(const char* path, uint16_t mode, PlatformFile* handle) {
  if (FailNow()) return MakeStatus(kStatusFileCreate, kReasonAccessDenied);
  return kDefaultPlatformCalls.fileCreate(path, mode, handle);
}

int32_t FailingCharsetConvert(PlatformConverter target, PlatformConverter source, char* out,
                              uint32_t capacity, const char* text, uint32_t* length,
                              void* options, uint32_t* work, void* result) {
  if (FailNow()) return 1;
  return kDefaultPlatformCalls.charsetConvert(target, source, out, capacity, text, length,
                                              options, work, result);
}

}  // namespace

int main(int argc, char** argv) {
  const char* fault = getenv("TVSTAT_FAULT");
  const char* colon = fault ? strchr(fault, ':') : nullptr;
  if (colon) {
    gFailAt = static_cast<unsigned>(atoi(colon + 1));
    size_t n = static_cast<size_t>(colon - fault);
    if (strncmp(fault, "StatQuery", n) == 0) gPlatformCalls.statQuery = FailingStatQuery;
    if (strncmp(fault, "FileCreate", n) == 0) gPlatformCalls.fileCreate = FailingFileCreate;
    if (strncmp(fault, "CharsetConvert", n) == 0)
      gPlatformCalls.charsetConvert = FailingCharsetConvert;
  }
  return TvstatMain(argc, argv);
}
