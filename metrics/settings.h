// The administrator's settings of tvstat-metrics.ini, and the facilities
// that a scrape's URL asks for.
#ifndef TVSTAT_METRICS_SETTINGS_H
#define TVSTAT_METRICS_SETTINGS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/mapping.h"

// A line of the settings that was not understood, and why.
struct Refusal {
  std::string line;  // Key=Value, as the line wrote them
  const char* why;
};

struct Settings {
  bool allFacilities = true;
  std::vector<std::string> facilities;
  std::vector<std::string> serverLabels = {"Name", "Version"};
  uint64_t sampleLimit = 10000;
  // The longest text that a statistic may give the exposition: its name
  // (as a HELP text and as the rule makes a metric name of it), a label
  // value, a Server text. A statistic past it is left out as too_long, so
  // that the exposition is bounded by the limits, not by the file.
  uint64_t textLimit = 1024;
  std::vector<Mapping> mappings;
  uint32_t refused = 0;  // lines that were not understood; what they would set keeps its default
  std::vector<Refusal> refusals;  // the first kRefusalsKept of them
};
constexpr size_t kRefusalsKept = 100;
// Below it, the table's own texts would not fit.
constexpr uint64_t kLeastTextLimit = 64;
// One Key=Value line of tvstat-metrics.ini; the key's letter case aside.
void ApplySetting(Settings* settings, std::string_view key, std::string_view value);
// Narrows the facilities to those that the query's collect[] parameters
// name, when it has any.
void NarrowFacilities(Settings* settings, std::string_view query);
bool FacilityExposed(const Settings& settings, std::string_view facility);

#endif
