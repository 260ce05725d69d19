// A query result read as one value (GetStatisticValue), or every query of a
// chart document answered with the same block. The first byte picks which.
#include <cstring>
#include <string>

#include "chart/chart.h"
#include "fuzz/fuzz_support.h"
#include "stats/statistics.h"

namespace {

// Points into the fuzzer's input, so it is good for one call only and is set again before any
// query runs.
const uint8_t* gBlockBytes;
uint32_t gBlockLength;

// Ignores which statistic is asked for and makes a new block on each call, so a chart's queries
// all see the same bytes.
PlatformStatus GivenQuery(const char*, const char*, uint32_t, uint32_t, const char*, const char*,
                          PlatformBlock* block, uint32_t* length) {
  *length = gBlockLength;
  return PlatformNewBlock(gBlockBytes, gBlockLength, block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initialiser runs once per process; the comma expression installs the shared doubles, then
  // the query double.
  static bool ready = (FuzzInstallDoubles(), gPlatformCalls.statQuery = GivenQuery, true);
  (void)ready;
  if (size == 0) return 0;
  // The remainder picks the path: a first byte of 6 gives 0, a single value; 7 gives 1, the
  // request rate chart; 8 gives 2, the command count chart.
  uint8_t mode = data[0] % 3;
  gBlockBytes = data + 1;
  gBlockLength = static_cast<uint32_t>(size - 1);
  FuzzBeginRun();
  if (mode == 0) {
    char value[256];
    // Starts out of range, so a length that is never set fails the check below.
    uint16_t length = 0xFFFF;
    GetStatisticValue("Tarvex", "Requests.Total", value, &length);
    FuzzCheck(length <= 255 && length == strlen(value), "value length");
    char normalized[256], scale[256];
    uint16_t normalizedLength = 0;
    NormalizeNumberText(value, length, normalized, &normalizedLength);
    FuzzCheck(normalizedLength == strlen(normalized), "normalised length");
    ComputeChartScale(value, length, normalizedLength, scale);
    FuzzCheck(strlen(scale) <= 255, "scale length");
  } else {
    try {
      WriteChartData("Tarvex", mode == 1 ? kChartRequestRate : kChartCommandCount);
    } catch (const FuzzRunEnded&) {
    }
    const std::string& response = FuzzResponse();
    FuzzCheck(response.compare(0, 16, "# begin of file\n") == 0, "document head");
    // The size is tested first because size() - 14 would wrap around on a shorter response.
    FuzzCheck(response.size() >= 14 && response.compare(response.size() - 14, 14, "# end of file\n") == 0,
              "document foot");
    FuzzCheck(response.find('%') == std::string::npos, "a % in a chart document");
  }
  PlatformFreeBlocks();
  return 0;
}
