// The mapping language of the settings' Map lines and of the program's own
// table: a rule read and checked, a name matched against its pattern, and
// the labels of a sample made from what the pattern's wildcards matched.
#ifndef TVSTAT_METRICS_MAPPING_H
#define TVSTAT_METRICS_MAPPING_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metrics/names.h"
#include "metrics/writer.h"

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
// the text is not such a rule, or names a series that the naming
// conventions forbid, and then *why (when given) says which. A metric "-"
// leaves the matches out.
bool ParseMapping(std::string_view text, Mapping* mapping, const char** why = nullptr);
// Whether name matches pattern; what each "*" matched into captures[0..9).
bool MatchPattern(std::string_view pattern, std::string_view name, std::string_view* captures);
// The labels of a sample of rule, as written between the braces, its $N
// replaced by captures[N - 1] and escaped, appended to *out; *scratch is
// the caller's, to keep its memory from one sample to the next. Gives the
// length of the longest value, before its escapes.
size_t AppendLabels(const Mapping& rule, const std::string_view* captures, TextBuffer* out,
                    std::string* scratch);

#endif
