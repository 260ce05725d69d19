// The administrator's settings of tvstat-metrics.ini, the mapping rules in
// them, and the facilities that a scrape's URL asks for.
#include <algorithm>
#include <cstring>

#include "metrics/metrics.h"

namespace {

// Turns settings lines and a scrape's query into one Settings value. ApplySetting picks a parser
// by key; a Map line goes through ParseMapping, which splits pattern, metric, labels, type and
// unit and accepts the rule only as a whole. MatchPattern later compares a statistic's name with
// such a pattern and hands out what its wildcards took. NarrowFacilities belongs after the
// settings lines: it can only shrink the set they expose, and a Facilities line applied afterwards
// would replace its result.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The items of a list separated by commas or blanks.
std::vector<std::string> Items(std::string_view list) {
  std::vector<std::string> items;
  for (size_t i = 0; i < list.size();) {
    size_t end = list.find_first_of(", \t", i);
    if (end == std::string_view::npos) end = list.size();
    // Neighbouring separators, as in "a, b", enclose nothing, so no empty item arises.
    if (end > i) items.emplace_back(list.substr(i, end - i));
    i = end + 1;
  }
  return items;
}

// The next blank-separated word of text from *at, *at moved behind it.
std::string_view NextWord(std::string_view text, size_t* at) {
  while (*at < text.size() && IsBlank(text[*at])) ++*at;
  size_t start = *at;
  while (*at < text.size() && !IsBlank(text[*at])) ++*at;
  return text.substr(start, *at - start);
}

// label="value",... up to the closing brace, from *at (behind the "{").
bool ParseLabels(std::string_view text, size_t* at, Mapping* mapping) {
  while (*at < text.size() && text[*at] != '}') {
    size_t equals = text.find('=', *at);
    if (equals == std::string_view::npos || equals + 1 >= text.size() || text[equals + 1] != '"')
      return false;
    std::string name(text.substr(*at, equals - *at));
    std::string value;
    size_t i = equals + 2;
    for (; i < text.size() && text[i] != '"'; ++i) {
      // A backslash takes the next byte as it is, so \" puts a quote into the value instead of
      // ending it.
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value += text[i];
    }
    // Reaching the end here means that the closing quote is missing.
    if (i >= text.size() || !ValidLabelName(name)) return false;
    for (const auto& label : mapping->labels)
      if (label.first == name) return false;
    mapping->labels.emplace_back(std::move(name), std::move(value));
    *at = i + 1;
    if (*at < text.size() && text[*at] == ',') ++*at;
  }
  if (*at >= text.size()) return false;
  // Behind the brace, where the caller goes on with type and unit.
  ++*at;
  return true;
}

// Whether every $N of the label values names one of the pattern's wildcards.
bool CapturesExist(const Mapping& mapping) {
  // A pattern "Disk.*.Reads" has one star, so a label value with "$1" passes and one with "$2"
  // refuses the rule.
  size_t stars = static_cast<size_t>(std::count(mapping.pattern.begin(), mapping.pattern.end(), '*'));
  for (const auto& label : mapping.labels)
    for (size_t i = 0; i + 1 < label.second.size(); ++i)
      if (label.second[i] == '$' && label.second[i + 1] >= '1' && label.second[i + 1] <= '9' &&
          static_cast<size_t>(label.second[i + 1] - '0') > stars)
        return false;
  // MatchPattern records nine captures, and $1 to $9 can name no more.
  return stars <= 9;
}

bool ParseType(std::string_view word, MetricType* type) {
  if (word == "gauge") return *type = kGauge, true;
  if (word == "counter") return *type = kCounter, true;
  if (word == "untyped") return *type = kUntyped, true;
  return false;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A part of a query string with "+" and "%XX" decoded.
std::string Decoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more bytes in the text; a "%" without two hex digits behind it stays as
    // it stands.
    int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (text[i] == '%' && low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

bool ParseLimit(std::string_view text, uint64_t* limit) {
  // Eighteen digits stay below 10^18, so the sum cannot overflow 64 bits. *limit is written only
  // on success, which leaves the earlier limit in force after a refused line.
  if (text.empty() || text.size() > 18) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *limit = value;
  return true;
}

// Compares the label names made from the texts, not the texts: "Name" and "name" both become
// "name" and would put one label twice on a sample. Sorting brings equal ones side by side.
bool DistinctLabels(const std::vector<std::string>& texts) {
  std::vector<std::string> labels;
  for (const std::string& text : texts) labels.push_back(LabelName(text));
  std::sort(labels.begin(), labels.end());
  return std::adjacent_find(labels.begin(), labels.end()) == labels.end();
}

}  // namespace

bool SameIgnoringCase(std::string_view text, const char* literal) {
  // The platform call takes a 32-bit length; a longer text would be cut by the cast and might then
  // compare as equal.
  return text.size() <= 0xFFFFFFFFu &&
         SameTextIgnoringCase(text.data(), static_cast<uint32_t>(text.size()), literal);
}

// On failure *mapping may be partly filled, so a caller must discard it.
bool ParseMapping(std::string_view text, Mapping* mapping) {
  *mapping = Mapping{};
  size_t at = 0;
  mapping->pattern = std::string(NextWord(text, &at));
  while (at < text.size() && IsBlank(text[at])) ++at;
  size_t start = at;
  while (at < text.size() && !IsBlank(text[at]) && text[at] != '{') ++at;
  mapping->metric = std::string(text.substr(start, at - start));
  if (at < text.size() && text[at] == '{' && !ParseLabels(text, &++at, mapping)) return false;
  bool typed = false, united = false;
  // Type and unit may come in either order, each at most once; a second one, or any other word,
  // refuses the rule.
  for (std::string_view word = NextWord(text, &at); !word.empty(); word = NextWord(text, &at)) {
    if (!typed && ParseType(word, &mapping->type))
      typed = true;
    else if (!united && UnitOfWord(word, &mapping->unit))
      united = true;
    else
      return false;
  }
  if (mapping->pattern.empty() || !CapturesExist(*mapping)) return false;
  // A rule that leaves statistics out makes no series, so labels, type or unit on it are refused.
  if (mapping->metric == "-") return mapping->labels.empty() && !typed && !united;
  if (!ValidMetricName(mapping->metric)) return false;
  // A counter's name must end in "_total" with something in front of those six bytes.
  return mapping->type != kCounter ||
         (EndsWith(mapping->metric, "_total") && mapping->metric.size() > 6);
}

// Goes through the name once, returning only to the latest star. For "*.Reads" and "Disk.1.Reads"
// the star first stops at "Disk", fails on "1" against "R", then grows to "Disk.1", where the rest
// fits. Earlier stars keep their shortest match. The captures are views into name and live no
// longer than its bytes; on a mismatch they are left untouched.
bool MatchPattern(std::string_view pattern, std::string_view name, std::string_view* captures) {
  size_t begin[9] = {}, end[9] = {};
  size_t p = 0, n = 0, star = std::string_view::npos, starName = 0;
  uint32_t stars = 0, lastStar = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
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
  // Stars left over when the name has ended match the empty run.
  for (; p < pattern.size() && pattern[p] == '*'; ++p, ++stars)
    if (stars < 9) begin[stars] = end[stars] = n;
  if (p != pattern.size()) return false;
  for (uint32_t i = 0; i < 9; ++i) captures[i] = name.substr(begin[i], end[i] - begin[i]);
  return true;
}

void ApplySetting(Settings* settings, std::string_view key, std::string_view value) {
  bool understood = true;
  if (SameIgnoringCase(key, "Facilities")) {
    settings->facilities = Items(value);
    // Only a lone "*" opens all facilities; an empty value exposes none.
    settings->allFacilities = settings->facilities.size() == 1 && settings->facilities[0] == "*";
  } else if (SameIgnoringCase(key, "ServerLabels")) {
    std::vector<std::string> texts = Items(value);
    understood = DistinctLabels(texts);
    if (understood) settings->serverLabels = std::move(texts);
  } else if (SameIgnoringCase(key, "SampleLimit")) {
    understood = ParseLimit(value, &settings->sampleLimit);
  } else if (SameIgnoringCase(key, "Map")) {
    // Parsed into a local, so a refused rule leaves nothing behind. Accepted rules add up in the
    // order of their lines, where the other keys replace what was set.
    Mapping mapping;
    understood = ParseMapping(value, &mapping) && !IsOwnName(mapping.metric);
    if (understood) settings->mappings.push_back(std::move(mapping));
  } else {
    understood = false;
  }
  if (!understood) ++settings->refused;
}

void NarrowFacilities(Settings* settings, std::string_view query) {
  std::vector<std::string> asked;
  bool any = false;
  for (size_t i = 0; i <= query.size();) {
    size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(i, amp - i);
    size_t equals = pair.find('=');
    // Split at "&" and "=" before decoding, so an encoded "%26" or "%3D" stays part of its name or
    // value. "collect%5B%5D" matches too.
    if (equals != std::string_view::npos && Decoded(pair.substr(0, equals)) == "collect[]") {
      any = true;
      asked.push_back(Decoded(pair.substr(equals + 1)));
    }
    i = amp + 1;
  }
  if (!any) return;
  std::vector<std::string> kept;
  // Checked against the settings as they still are, so the query cannot open a facility that they
  // withhold.
  for (std::string& facility : asked)
    if (FacilityExposed(*settings, facility)) kept.push_back(std::move(facility));
  settings->facilities = std::move(kept);
  // When no facility asked for is exposed, the list is empty and the scrape gets none, not all.
  settings->allFacilities = false;
}

// Names are compared byte for byte, letter case included.
bool FacilityExposed(const Settings& settings, std::string_view facility) {
  if (settings.allFacilities) return true;
  for (const std::string& exposed : settings.facilities)
    if (exposed == facility) return true;
  return false;
}
