/*
 * Puts test functions into the platform's call table while a PlatformDouble lives, so that code
 * under test writes to a string, receives prepared query results and leaves by an exception. The
 * functions reach the current double and its queue through file-wide variables, so only one double
 * may exist at a time.
 */
#include "test_support.h"

#include <deque>
#include <utility>

namespace {

PlatformDouble* gDouble;
std::deque<std::pair<std::string, PlatformStatus>> gResults;
unsigned gConversions, gFailConversion;

PlatformStatus CaptureWrite(PlatformFile handle, const void* bytes, uint32_t length) {
  // Only handle 2 is captured; writes to other handles go to the real platform.
  if (handle == 2) {
    gDouble->output.append(static_cast<const char*>(bytes), length);
    return 0;
  }
  return kDefaultPlatformCalls.fileWrite(handle, bytes, length);
}

PlatformStatus GivenQuery(const char* facility, const char* name, uint32_t, uint32_t,
                          const char*, const char*, PlatformBlock* block, uint32_t* length) {
  gDouble->queries.push_back(std::string(facility) + "|" + (name ? name : "-"));
  std::pair<std::string, PlatformStatus> result;
  // With the queue empty, the query succeeds with an empty block.
  if (!gResults.empty()) {
    result = gResults.front();
    gResults.pop_front();
  }
  // A failed query leaves block and length untouched.
  if (result.second) return result.second;
  *length = static_cast<uint32_t>(result.first.size());
  return PlatformNewBlock(result.first.data(), *length, block);
}

int32_t CountedConvert(PlatformConverter target, PlatformConverter source, char* out,
                       uint32_t capacity, const char* text, uint32_t* length, void* options,
                       uint32_t* work, void* result) {
  // Counting starts at 1, so a gFailConversion of 0 means no failure.
  if (++gConversions == gFailConversion) return 1;
  return kDefaultPlatformCalls.charsetConvert(target, source, out, capacity, text, length,
                                              options, work, result);
}

void ThrowExit(int) { throw RunEnded(); }

}  // namespace

PlatformDouble::PlatformDouble() {
  gDouble = this;
  gResults.clear();
  gConversions = gFailConversion = 0;
  gPlatformCalls.fileWrite = CaptureWrite;
  gPlatformCalls.statQuery = GivenQuery;
  gPlatformCalls.charsetConvert = CountedConvert;
  gPlatformCalls.processExit = ThrowExit;
}

PlatformDouble::~PlatformDouble() {
  gPlatformCalls = kDefaultPlatformCalls;
  gDouble = nullptr;
}

void PlatformDouble::AddResult(const std::string& bytes, PlatformStatus status) {
  gResults.emplace_back(bytes, status);
}

// After three conversions, FailConversion(1) marks the fourth.
void PlatformDouble::FailConversion(unsigned n) { gFailConversion = gConversions + n; }
