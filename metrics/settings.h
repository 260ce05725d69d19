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
  std::string line;  // Key=Value, as applied; read from a text, the line itself
  const char* why;
  uint32_t ordinal;     // of the Key=Value lines applied, from 1
  uint32_t number = 0;  // the line's number in the text, 0 when not read from one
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
  uint32_t lines = 0;    // Key=Value lines read
  uint32_t refused = 0;  // lines that were not understood; what they would set keeps its default
  std::vector<Refusal> refusals;  // the first kRefusalsKept of them
};
constexpr size_t kRefusalsKept = 100;
// Below it, the table's own texts would not fit.
constexpr uint64_t kLeastTextLimit = 64;
// One Key=Value line of tvstat-metrics.ini; the key's letter case aside.
void ApplySetting(Settings* settings, std::string_view key, std::string_view value);

// Every Key=Value line of a settings text applied, read as the platform
// reads the configuration (ForEachSettingLine: a byte-order mark, CRLF,
// blanks, comments), each refusal with its line and its number in the text.
void ApplySettingsText(Settings* settings, std::string_view text);
// The report of a refusal for a log or a console: one line, the file, the
// line's number when it is known, the line and why; bytes below a blank
// shown as "?", so that it stays one line.
std::string RefusalReport(std::string_view file, const Refusal& refusal);

// Narrows the facilities to those that the query's collect[] parameters
// name, when it has any.
void NarrowFacilities(Settings* settings, std::string_view query);
bool FacilityExposed(const Settings& settings, std::string_view facility);

#endif
