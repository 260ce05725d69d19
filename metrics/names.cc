// Metric and label names made from the names of statistics, and the units
// their last words name.
#include <cstring>

#include "metrics/metrics.h"

namespace {

constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsWordByte(char c) { return IsLower(c) || IsUpper(c) || IsDigit(c); }
constexpr char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether word is one of the space-separated words of list.
bool OneOf(std::string_view word, const char* list) {
  for (const char* p = list; *p;) {
    size_t n = strcspn(p, " ");
    if (word == std::string_view(p, n)) return true;
    p += n + (p[n] ? 1 : 0);
  }
  return false;
}

// The units that the naming conventions know.
bool IsUnit(std::string_view word) {
  return OneOf(word,
               "days bits bytes grams volts hours weeks yards miles joules kelvin meters metres "
               "inches pounds ounces amperes celsius seconds minutes kelvins rankine calories "
               "fahrenheit");
}

// Parts that the naming conventions (and their linter) forbid: the names of
// metric types, abbreviated units, units that are not base units, and any
// unit behind a prefix such as "kilo".
bool Forbidden(std::string_view word) {
  if (OneOf(word,
            "s b m h d ms us ns kb mb gb tb pb sec days bits gauge hours weeks yards miles "
            "inches pounds ounces counter summary minutes kelvins rankine calories histogram "
            "fahrenheit"))
    return true;
  static const char* const kPrefixes[] = {"pico", "peta", "nano",  "micro", "milli",
                                          "mega", "centi", "deci", "deca",  "hecto",
                                          "kilos", "kilo", "giga", "tera",  "exa",
                                          "zetta", "yotta"};
  for (const char* prefix : kPrefixes) {
    size_t n = strlen(prefix);
    if (word.size() > n && word.compare(0, n, prefix) == 0 && IsUnit(word.substr(n))) return true;
  }
  return false;
}

// The words of a name, lowercased: runs of ASCII letters and digits, where
// an upper-case letter behind a lower-case letter or a digit begins a new
// one; upper-case letters together stay one word.
std::vector<std::string> Words(std::string_view name) {
  std::vector<std::string> words;
  for (size_t i = 0; i < name.size();) {
    if (!IsWordByte(name[i])) {
      ++i;
      continue;
    }
    std::string word;
    while (i < name.size() && IsUpper(name[i])) word += Lower(name[i++]);
    while (i < name.size() && (IsLower(name[i]) || IsDigit(name[i]))) word += name[i++];
    words.push_back(std::move(word));
  }
  return words;
}

struct UnitWord {
  const char* words;
  Unit unit;
};
// What the last word of a statistic's name says its values are in.
const UnitWord kUnitWords[] = {
    {"sec secs second seconds", {"seconds", 1, false}},
    {"ms msec millisecond milliseconds", {"seconds", 1000, true}},
    {"min mins minute minutes", {"seconds", 60, false}},
    {"hour hours", {"seconds", 3600, false}},
    {"day days", {"seconds", 86400, false}},
    {"byte bytes", {"bytes", 1, false}},
    {"kb kbytes kilobytes", {"bytes", 1024, false}},
    {"mb mbytes megabytes", {"bytes", 1024 * 1024, false}},
    {"gb gbytes gigabytes", {"bytes", 1024.0 * 1024 * 1024, false}},
    {"pct percent %", {"ratio", 100, true}},
    {"ratio", {"ratio", 1, false}},
};

}  // namespace

bool UnitOfWord(std::string_view word, Unit* unit) {
  std::string lower(word);
  for (char& c : lower) c = Lower(c);
  for (const UnitWord& entry : kUnitWords)
    if (OneOf(lower, entry.words)) return *unit = entry.unit, true;
  return false;
}

std::string RuleName(std::string_view statistic, Unit* unit) {
  *unit = Unit{};
  statistic = statistic.substr(0, statistic.find('\0'));
  std::vector<std::string> words = Words(statistic);
  if (!statistic.empty() && statistic.back() == '%')
    UnitOfWord("%", unit);
  else if (!words.empty() && UnitOfWord(words.back(), unit))
    words.pop_back();
  std::string name = "tarvex";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i == 0 && words[0] == "tarvex") continue;  // the prefix already says it
    size_t start = name.size() + 1;
    name += '_';
    name += words[i];
    // Joined to the word in front, which may make a forbidden word again
    // ("k" and "b"); the prefix ends every such walk.
    while (start > 6 && Forbidden(std::string_view(name).substr(start))) {
      name.erase(start - 1, 1);
      start = name.rfind('_', start - 2) + 1;
    }
  }
  if (unit->base) name += std::string("_") + unit->base;
  return name;
}

std::string LabelName(std::string_view text) {
  std::string label;
  for (std::string& word : Words(text.substr(0, text.find('\0')))) {
    if (label.empty() && IsDigit(word[0])) label = "server";
    if (!label.empty()) label += '_';
    label += word;
  }
  return label.empty() ? "server" : label;
}

bool ValidMetricName(std::string_view name) {
  if (name.empty() || IsDigit(name[0])) return false;
  for (char c : name)
    if (!IsWordByte(c) && c != '_' && c != ':') return false;
  return true;
}

bool ValidLabelName(std::string_view name) {
  return ValidMetricName(name) && name.find(':') == std::string_view::npos &&
         name.compare(0, 2, "__") != 0;
}
