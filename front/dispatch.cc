// Request dispatch: a chart document or a statistics listing.
#include "chart/chart.h"
#include "front/front.h"
#include "stats/statistics.h"

namespace {

// Routes a request by facility and name: two Tarvex names get a chart document and return at once,
// while the rest are queried and the resulting block is handed to ListStatistics.
bool Is(const char* text, const char* literal) {
  return text && StringCompare(text, literal) == 0;  // an absent text equals nothing
}

}  // namespace

void DispatchRequest(const char* facility, const char* name) {
  bool serverName = Is(facility, "Server") && Is(name, "Name");
  bool memoryTotal = Is(facility, "Mem");
  const char* queryName = name;
  if (Is(facility, "Disk")) {
    if (Is(name, "1")) PrepareDiskStatistics();
    // The name of a Disk request never reaches the query: "1" only adds the preparation, which
    // must come first.
    queryName = nullptr;
  }
  if (Is(facility, "Tarvex")) {
    if (Is(name, "Requests.*")) return WriteChartData(facility, kChartRequestRate);
    if (Is(name, "Command.*")) return WriteChartData(facility, kChartCommandCount);
  }
  PlatformBlock block;
  uint32_t length;
  QueryStatistics(facility, queryName, &block, &length);
  ListStatistics(block, length, serverName, memoryTotal);
}
