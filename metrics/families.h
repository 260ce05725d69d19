// The families the program defines: its own metrics and the table of the
// system's names, written as mapping rules and read once; the names that
// samples of a family take in either format.
#ifndef TVSTAT_METRICS_FAMILIES_H
#define TVSTAT_METRICS_FAMILIES_H

#include <string>
#include <string_view>
#include <vector>

#include "metrics/mapping.h"

// Where a rule's statistics come from.
enum Source : uint8_t { kFile, kHostDisks, kHostMemory };

struct TableRule {
  Source source;
  Mapping rule;
  const char* help;  // of the family that the rule names first; null for the others
};
// The table, read on first use.
const std::vector<TableRule>& TableRules();

// The program's own metrics' names, as the text format names their samples.
extern const char* const kOwnNames[];
extern const size_t kOwnNameCount;

// The names that samples of a family take in either format: a counter's
// family drops "_total" in OpenMetrics and may have "_created" beside it, an
// info family drops "_info".
std::vector<std::string> SampleNames(std::string_view name);

// Whether a metric name is one of the program's own or of its table, in
// either format: no mapping may take it.
bool IsOwnName(std::string_view metric);

#endif
