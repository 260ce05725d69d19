// The program with one platform call failing, chosen by TVSTAT_FAULT:
// "<Entry>:n" fails the n-th call of one entry of the call table (StatQuery,
// StatQueryAll, FileCreate, FileWrite, FileClose, CharsetConvert,
// ProcessExit, StatisticsRead), "Any:n" the n-th platform call of any entry;
// "<Entry>:n,m" fails the n-th and the m-th. A failed StatisticsRead is the
// end of the file, as if the file had been cut where the read began; when
// TVSTAT_FAULT_CUT_FILE names the statistics file, the file is truncated in
// place instead, to the size that TVSTAT_FAULT_CUT gives ("k" for each
// failed read, "k,l" for the first and the second), its time kept, and then
// read. When TVSTAT_FAULT_REPORT names a file, the entry that was failed is
// written into it, so that a test knows whether the fault fired at all.
// Built as tvstat_metrics_fault (TVSTAT_FAULT_METRICS), it is tvstat-metrics.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ostrel_testing.h"
#ifdef TVSTAT_FAULT_METRICS
#include "metrics.h"
#else
#include "front/front.h"
#endif

namespace {

const char* gEntry = "";  // the entry to fail, "Any" for every one
unsigned gFailAt[2];
unsigned gCalls;
unsigned gFired;  // calls failed so far

// Counts a call of entry; true when it is one to fail.
bool FailNow(const char* entry) {
  bool any = strcmp(gEntry, "Any") == 0;
  if (!any && strcmp(gEntry, entry) != 0) return false;
  ++gCalls;
  if (gCalls != gFailAt[0] && gCalls != gFailAt[1]) return false;
  ++gFired;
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

// The size that the fired-th failed read cuts the file to.
uint64_t CutSize(unsigned fired) {
  const char* sizes = getenv("TVSTAT_FAULT_CUT");
  if (!sizes) return 0;
  const char* comma = strchr(sizes, ',');
  return strtoull(fired > 1 && comma ? comma + 1 : sizes, nullptr, 10);
}

uint8_t FailingStatisticsRead(intptr_t file, void* buffer, uint32_t size, uint32_t* count) {
  if (FailNow("StatisticsRead")) {
    const char* path = getenv("TVSTAT_FAULT_CUT_FILE");
    if (!path) {
      *count = 0;
      return kReasonNone;
    }
    // The file keeps its time, so that a test knows the time a reading sees.
    std::error_code error;
    std::filesystem::file_time_type written = std::filesystem::last_write_time(path, error);
    if (!error) std::filesystem::resize_file(path, CutSize(gFired), error);
    if (!error) std::filesystem::last_write_time(path, written, error);
    if (error) {
      fprintf(stderr, "fault: %s cannot be cut: %s\n", path, error.message().c_str());
      abort();
    }
  }
  return kDefaultPlatformCalls.statisticsRead(file, buffer, size, count);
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
    gFailAt[0] = static_cast<unsigned>(atoi(colon + 1));
    if (const char* comma = strchr(colon, ',')) gFailAt[1] = static_cast<unsigned>(atoi(comma + 1));
  }
  gPlatformCalls = {FailingStatQuery, FailingFileCreate, FailingFileWrite, FailingCharsetConvert,
                    FailingProcessExit, FailingFileClose, FailingStatQueryAll,
                    FailingStatisticsRead};
#ifdef TVSTAT_FAULT_METRICS
  return MetricsMain(argc, argv);
#else
  return TvstatMain(argc, argv);
#endif
}
