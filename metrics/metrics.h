// The metrics front: the server's statistics as an exposition that a
// monitoring system scrapes, in the text format 0.0.4 or OpenMetrics 1.0.0.
#ifndef TVSTAT_METRICS_METRICS_H
#define TVSTAT_METRICS_METRICS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel.h"

// The program's entry, called by main with its arguments.
int MetricsMain(int argc, char** argv);

enum MetricsFormat { kFormatText, kFormatOpenMetrics };
// The format that an Accept header (HTTP_ACCEPT, may be empty) asks for:
// OpenMetrics 1.0.0 when it ranks that at least as high as plain text.
MetricsFormat ChooseFormat(const char* accept);

// --- Names and units (names.cc) -------------------------------------------------
// A base unit and how a value in the unit a word names becomes one in it.
struct Unit {
  const char* base = nullptr;  // "seconds", "bytes", "ratio"; none for a plain number
  double factor = 1;
  bool divide = false;  // by factor, where multiplying by its inverse would round
};
// The unit that a word names ("Days", "ms", "KB", "Pct", "%"), letter case
// aside; false when it names none.
bool UnitOfWord(std::string_view word, Unit* unit);
// The metric name of a statistic outside the table and the mappings:
// "tarvex" and, each behind a "_", the words of the name, lowercased, a
// leading "tarvex" not repeated. A word is a run of ASCII letters and
// digits; an upper-case letter behind a lower-case letter or a digit begins
// a new one. A last word that names a unit (or a last "%") gives way to the
// base unit, into *unit; a word that the naming conventions forbid as a part
// (a type, an abbreviated unit, one that is not a base unit) is joined to the
// one in front of it.
std::string RuleName(std::string_view statistic, Unit* unit);
// The same, appended to *out.
void AppendRuleName(std::string_view statistic, std::string* out, Unit* unit);
// The label name of a Server text from its name behind "Server.": its
// words, lowercased, joined by "_"; "server" in front when there are none
// or the first begins with a digit.
std::string LabelName(std::string_view text);
bool ValidMetricName(std::string_view name);
bool ValidLabelName(std::string_view name);

// --- Settings (settings.cc) -----------------------------------------------------
// Whether text is literal, ASCII letters compared without regard to case.
bool SameIgnoringCase(std::string_view text, const char* literal);
enum MetricType : uint8_t { kUntyped, kGauge, kCounter };

// A name pattern and the series that a statistic it matches becomes.
struct Mapping {
  std::string pattern;  // "*" matches any run of bytes, the shortest that fits
  std::string metric;   // none: the statistics it matches are left out
  std::vector<std::pair<std::string, std::string>> labels;  // name, value with $1..$9
  MetricType type = kUntyped;
  Unit unit;
  uint32_t family = 0;  // set by the exposition
};
// Parses "pattern metric[{label="value",...}] [type] [unit]"; false when
// the text is not such a rule. A metric "-" leaves the matches out.
bool ParseMapping(std::string_view text, Mapping* mapping);
// Whether name matches pattern; what each "*" matched into captures[0..9).
bool MatchPattern(std::string_view pattern, std::string_view name, std::string_view* captures);

struct Settings {
  bool allFacilities = true;
  std::vector<std::string> facilities;
  std::vector<std::string> serverLabels = {"Name", "Version"};
  uint64_t sampleLimit = 10000;
  std::vector<Mapping> mappings;
  uint32_t refused = 0;  // lines that were not understood; what they would set keeps its default
};
// One Key=Value line of tvstat-metrics.ini; the key's letter case aside.
void ApplySetting(Settings* settings, std::string_view key, std::string_view value);
// Narrows the facilities to those that the query's collect[] parameters
// name, when it has any.
void NarrowFacilities(Settings* settings, std::string_view query);
bool FacilityExposed(const Settings& settings, std::string_view facility);

// --- Exposition (exposition.cc) ---------------------------------------------------
// Whether a metric name is one of the program's own or of its table, in
// either format: no mapping may take it.
bool IsOwnName(std::string_view metric);
// What a scrape reads, apart from the settings.
struct Sources {
  PlatformStatus status = 0;     // of reading the statistics; 0 when they were read
  std::string_view records;      // "name TAB value LF" of the statistics file
  std::string_view hostDisks;    // the host's file systems, as Disk.1 reads them
  std::string_view hostMemory;   // "Physical TAB n LF Swap TAB n LF"
  bool hasModifiedTime = false;
  int64_t modifiedNanoseconds = 0;
};
// Writes the whole exposition to *out, "# EOF" included for OpenMetrics;
// when memory runs out on the way, the one that says so. *out must have
// room for kFallbackRoom bytes already, so that that one always fits.
constexpr size_t kFallbackRoom = 4096;
void BuildExposition(MetricsFormat format, const Settings& settings, const Sources& sources,
                     std::string* out);

#endif
