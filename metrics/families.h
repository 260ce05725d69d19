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

// The program's own metrics, named as the text format names their samples.
struct OwnFamily {
  const char* name;
  MetricType type;
};
extern const OwnFamily kOwnFamilies[];
extern const size_t kOwnFamilyCount;

// The names that a family of a type holds in either format, which no other
// family nor sample may take: its samples' name and, of a counter, its
// family's name without "_total" and the "_created" beside it; of an info
// family, its family's name without "_info".
std::vector<std::string> HeldNamesOf(std::string_view name, uint8_t type);

// Why a mapping may not join the program's own families, the table's and
// the mappings before it: a name that one of them holds, in either format;
// null when it may. Mappings of one metric share its family, and so its type.
const char* MappingClash(const Mapping& mapping, const std::vector<Mapping>& before);

#endif
