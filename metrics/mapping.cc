// The mapping language: a rule read and checked, a name matched against its
// pattern, and the labels that a match makes.
#include "metrics/mapping.h"

#include <algorithm>

#include "metrics/text.h"

namespace {

// The next blank-separated word of text from *at, *at moved behind it.
std::string_view NextWord(std::string_view text, size_t* at) {
  while (*at < text.size() && IsBlank(text[*at])) ++*at;
  size_t start = *at;
  while (*at < text.size() && !IsBlank(text[*at])) ++*at;
  // At the end of the text this is an empty view, which ParseMapping takes as the end of the
  // words.
  return text.substr(start, *at - start);
}

// label="value",... up to the closing brace, from *at (behind the "{").
bool ParseLabels(std::string_view text, size_t* at, Mapping* mapping, const char** why) {
  while (*at < text.size() && text[*at] != '}') {
    size_t equals = text.find('=', *at);
    // The quote must follow the equals sign directly, so the value begins at equals + 2.
    if (equals == std::string_view::npos || equals + 1 >= text.size() || text[equals + 1] != '"')
      return *why = "a label is not written name=\"value\"", false;
    // Blanks are not skipped inside the braces; one before a name becomes part of it and goes to
    // ValidLabelName.
    std::string name(text.substr(*at, equals - *at));
    std::string value;
    size_t i = equals + 2;
    for (; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value += text[i];
    }
    if (i >= text.size()) return *why = "a label value has no closing quote", false;
    if (!ValidLabelName(name))
      return *why = "a label name is not letters, digits and _, or begins with a digit or __", false;
    for (const auto& label : mapping->labels)
      if (label.first == name) return *why = "a label is named twice", false;
    mapping->labels.emplace_back(std::move(name), std::move(value));
    *at = i + 1;
    // The comma is taken if there is one, so one just before the closing brace is accepted.
    if (*at < text.size() && text[*at] == ',') ++*at;
  }
  if (*at >= text.size()) return *why = "the labels have no closing brace", false;
  ++*at;
  return true;
}

// The N of a "$N" at value[i], or 0 when none begins there: the one place
// that says what a capture's reference is, for the check and the expansion.
int CaptureAt(const std::string& value, size_t i) {
  // A reference has one digit: "$12" is capture 1 followed by the text "2", while "$0" and a lone
  // "$" stay plain text.
  return value[i] == '$' && i + 1 < value.size() && value[i + 1] >= '1' && value[i + 1] <= '9'
             ? value[i + 1] - '0'
             : 0;
}

// Whether every $N of the label values names one of the pattern's wildcards.
bool CapturesExist(const Mapping& mapping) {
  // AppendLabels relies on this check: it uses the number as an index without comparing it with
  // the pattern.
  size_t stars = static_cast<size_t>(std::count(mapping.pattern.begin(), mapping.pattern.end(), '*'));
  for (const auto& label : mapping.labels)
    for (size_t i = 0; i < label.second.size(); ++i)
      if (static_cast<size_t>(CaptureAt(label.second, i)) > stars) return false;
  return true;
}

// Leaves *type alone when the word is no type, so that ParseMapping can try the same word as a
// unit.
bool ParseType(std::string_view word, MetricType* type) {
  if (word == "gauge") return *type = kGauge, true;
  if (word == "counter") return *type = kCounter, true;
  if (word == "untyped") return *type = kUntyped, true;
  return false;
}

// Why the naming conventions (and their linter) refuse the series of a
// rule; null when they do not.
const char* ConventionRefusal(const Mapping& mapping) {
  const std::string& metric = mapping.metric;
  if (metric.find(':') != std::string::npos)
    return "a metric name with \":\", which is kept for recording rules";
  for (char c : metric)
    if (c >= 'A' && c <= 'Z') return "a metric name with capitals: names are snake_case";
  for (const auto& label : mapping.labels) {
    for (char c : label.first)
      if (c >= 'A' && c <= 'Z') return "a label name with capitals: names are snake_case";
    if (label.first == "le") return "the label le, which is a histogram's";
    if (label.first == "quantile") return "the label quantile, which is a summary's";
  }
  // The same suffix and length that HeldNamesOf strips, so an accepted counter always has a family
  // name left.
  if (mapping.type == kCounter && !(EndsWith(metric, "_total") && metric.size() > 6))
    return "a counter whose name does not end in _total";
  if (mapping.type == kGauge) {
    if (EndsWith(metric, "_total")) return "a gauge named *_total, the suffix of a counter";
    if (EndsWith(metric, "_created")) return "a gauge named *_created, the suffix of a counter";
    if (EndsWith(metric, "_count") || EndsWith(metric, "_sum"))
      return "a gauge named *_count or *_sum, the suffixes of a histogram or a summary";
    if (EndsWith(metric, "_bucket")) return "a gauge named *_bucket, the suffix of a histogram";
  }
  // Tests the name part by part: tarvex_memory_free_bytes gives tarvex, memory, free and bytes. At
  // the last part find returns npos, min turns it into the size, and i then passes the end.
  for (size_t i = 0; i < metric.size();) {
    size_t end = std::min(metric.find('_', i), metric.size());
    if (ForbiddenPart(std::string_view(metric).substr(i, end - i)))
      return "a part of the metric name that the naming conventions forbid (a type, an "
             "abbreviated unit or one that is not a base unit)";
    i = end + 1;
  }
  return nullptr;
}

}  // namespace

// Reads pattern, metric, labels, then type and unit, and checks the whole afterwards. On false
// *why points to a literal, and the mapping holds what was read so far, so it must not be used. On
// true *why is null.
bool ParseMapping(std::string_view text, Mapping* mapping, const char** why) {
  const char* ignored = nullptr;
  if (!why) why = &ignored;
  *why = nullptr;
  *mapping = Mapping{};
  size_t at = 0;
  mapping->pattern = std::string(NextWord(text, &at));
  while (at < text.size() && IsBlank(text[at])) ++at;
  // NextWord won't do here: the metric also ends at "{", and label values behind it may contain
  // blanks.
  size_t start = at;
  while (at < text.size() && !IsBlank(text[at]) && text[at] != '{') ++at;
  mapping->metric = std::string(text.substr(start, at - start));
  if (mapping->pattern.empty()) return *why = "no pattern", false;
  if (mapping->metric.empty()) return *why = "no metric behind the pattern", false;
  if (at < text.size() && text[at] == '{' && !ParseLabels(text, &++at, mapping, why)) return false;
  bool typed = false, united = false;
  // Type and unit may come in either order, each once at most; without them the mapping keeps its
  // defaults.
  for (std::string_view word = NextWord(text, &at); !word.empty(); word = NextWord(text, &at)) {
    if (!typed && ParseType(word, &mapping->type))
      typed = true;
    else if (!united && UnitOfWord(word, &mapping->unit))
      united = true;
    else
      return *why = "a word behind the metric that is no type (gauge, counter, untyped) and no "
                    "unit, or a second one",
             false;
  }
  // Nine is what a one-digit $N can name and what MatchPattern has room to record.
  if (std::count(mapping->pattern.begin(), mapping->pattern.end(), '*') > 9)
    return *why = "more than nine * in the pattern", false;
  if (!CapturesExist(*mapping)) return *why = "a $N with no Nth * in the pattern", false;
  // Settled before the name checks, since "-" is no metric name.
  if (mapping->metric == "-") {
    if (mapping->labels.empty() && !typed && !united) return true;
    return *why = "labels, a type or a unit for - , which leaves the statistics out", false;
  }
  if (!ValidMetricName(mapping->metric))
    return *why = "a metric name that is not letters, digits, _ and :, or begins with a digit",
           false;
  *why = ConventionRefusal(*mapping);
  return *why == nullptr;
}

// The whole name must match; a * takes any bytes, dots included, or none. captures needs room for
// nine views; they point into name, those without a wildcard are empty, and on false they are not
// written. "Disk.*.Size" against "Disk.a.b.Size" first tries "a" for the wildcard, fails at "b",
// widens it to "a.b" and matches.
bool MatchPattern(std::string_view pattern, std::string_view name, std::string_view* captures) {
  size_t begin[9] = {}, end[9] = {};
  size_t p = 0, n = 0, star = std::string_view::npos, starName = 0;
  uint32_t stars = 0, lastStar = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers where to resume: only the latest wildcard is ever widened, the earlier ones keep
      // the shortest text that worked.
      star = p++, starName = n, lastStar = stars++;
      if (lastStar < 9) begin[lastStar] = end[lastStar] = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p, ++n;
    } else if (star != std::string_view::npos) {
      // The last wildcard takes one byte more, and the rest is tried again.
      p = star + 1, n = ++starName, stars = lastStar + 1;
      if (lastStar < 9) end[lastStar] = n;
    } else {
      return false;
    }
  }
  // The name is used up, so wildcards left at the end capture nothing: "Tarvex.Command." matches
  // "Tarvex.Command.*" with an empty capture.
  for (; p < pattern.size() && pattern[p] == '*'; ++p, ++stars)
    if (stars < 9) begin[stars] = end[stars] = n;
  if (p != pattern.size()) return false;
  for (uint32_t i = 0; i < 9; ++i) captures[i] = name.substr(begin[i], end[i] - begin[i]);
  return true;
}

// Appends the labels without braces and returns the length in bytes of the longest value before
// escaping, 0 without labels. captures are those MatchPattern filled for this rule; scratch is the
// caller's, so its memory serves again from call to call.
size_t AppendLabels(const Mapping& rule, const std::string_view* captures, TextBuffer* out,
                    std::string* scratch) {
  size_t at = out->size(), longest = 0;
  for (const auto& label : rule.labels) {
    // Compares with the size at entry, as out may already hold other text: the first label gets no
    // comma.
    if (out->size() > at) out->push_back(',');
    out->append(label.first);
    out->append("=\"");
    scratch->clear();
    const std::string& value = label.second;
    for (size_t i = 0; i < value.size(); ++i) {
      // The extra step passes the digit. Captured text is not searched again, so a "$1" within a
      // statistic's name stays as it is.
      if (int n = CaptureAt(value, i))
        *scratch += captures[n - 1], ++i;
      else
        *scratch += value[i];
    }
    longest = std::max(longest, scratch->size());
    AppendEscaped(out, *scratch, true);
    out->push_back('"');
  }
  return longest;
}
