// The rule's names as they were first made, word by word in the string, a
// byte at a time, every word looked up in the sets of forbidden words: the
// plain road that the program's names are held to.
#include "rule_reference.h"

#include <cstring>
#include <set>

#include "metrics/text.h"

namespace {

// Comparing ranges by hand keeps the tests to ASCII, whatever the locale. A byte of 0x80 or above
// is neither letter nor digit, so it parts words just as a space does.
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The words must be parted by exactly one space. A second space would put the empty string into
// the set, and Forbidden would then match an empty word.
std::set<std::string> WordSet(const char* list) {
  std::set<std::string> words;
  for (const char* p = list; *p;) {
    size_t n = strcspn(p, " ");
    words.insert(std::string(p, n));
    p += n + (p[n] ? 1 : 0);
  }
  return words;
}

// These are forbidden only behind a prefix from kPrefixes: "bytes" may stand as a word,
// "kilobytes" may not.
const char kBaseUnits[] =
    "days bits bytes grams volts hours weeks yards miles joules kelvin meters metres inches "
    "pounds ounces amperes celsius seconds minutes kelvins rankine calories fahrenheit";
const char kForbiddenWords[] =
    "s b m h d ms us ns kb mb gb tb pb sec days bits gauge hours weeks yards miles inches "
    "pounds ounces counter summary minutes kelvins rankine calories histogram fahrenheit";

bool Forbidden(std::string_view word) { return ForbiddenByLookup(word); }

void AppendLower(std::string* out, std::string_view word) { out->append(LowerWordByBytes(word)); }

// Takes a run of capitals, then the small letters and digits behind it, so "CacheHits" gives
// "Cache" and "Hits" but "HTTPServer2" stays whole. The start must be on a letter or digit, or the
// end equals the start and ForEachWord would not move on.
size_t WordEnd(std::string_view name, size_t start) {
  size_t i = start;
  while (i < name.size() && IsUpper(name[i])) ++i;
  while (i < name.size() && (IsLower(name[i]) || IsDigit(name[i]))) ++i;
  return i;
}

template <typename Visit>
void ForEachWord(std::string_view name, Visit visit) {
  for (size_t i = 0; i < name.size();) {
    if (!IsUpper(name[i]) && !IsLower(name[i]) && !IsDigit(name[i])) {
      ++i;
      continue;
    }
    size_t end = WordEnd(name, i);
    visit(i, end);
    i = end;
  }
}

// Writes "_" and the word, then removes that underscore while the word may not stand alone. With
// prefix 0, "tarvex_kilo" and "Days" first give "tarvex_kilodays"; "kilodays" is forbidden too, so
// the result is "tarvexkilodays".
void AppendRuleWord(std::string* out, size_t prefix, std::string_view carry, std::string_view word) {
  size_t start = out->size() + 1;
  out->push_back('_');
  AppendLower(out, carry);
  AppendLower(out, word);
  bool letter = carry.empty() && word.size() == 1 && !IsDigit(word[0]);
  // The 6 is the length of "tarvex", so the loop ends once the word has merged into it.
  while (start > prefix + 6 && (letter || Forbidden(std::string_view(*out).substr(start)))) {
    letter = false;
    out->erase(start - 1, 1);
    size_t underscore = out->rfind('_', start - 2);
    // The string may hold earlier text with underscores of its own; one found before the prefix
    // must not count.
    start = underscore == std::string::npos || underscore < prefix ? prefix : underscore + 1;
  }
}

// The words of a rule name written in turn, a first word of one letter
// held for the word behind it.
struct RuleWords {
  std::string* out;
  size_t prefix;
  std::string_view carry;
  void Write(std::string_view word) {
    // Only a letter right behind "tarvex" is held: "p Latency" becomes "tarvex_platency". Later
    // single letters join the word before them instead.
    if (carry.empty() && out->size() == prefix + 6 && word.size() == 1 && !IsDigit(word[0])) {
      carry = word;
      return;
    }
    AppendRuleWord(out, prefix, carry, word);
    carry = std::string_view();
  }
  // With no word left to lead, a held letter joins the prefix: "p" alone gives "tarvexp".
  void Flush() {
    if (!carry.empty()) AppendRuleWord(out, prefix, std::string_view(), carry);
    carry = std::string_view();
  }
};

// The last two words are held back while the earlier ones are written, since they decide the unit.
// The views point into the statistic, which must therefore not lie in the string being appended
// to.
void AppendRuleNameTo(std::string_view statistic, std::string* out, Unit* unit) {
  *unit = Unit{};
  bool percent = !statistic.empty() && statistic.back() == '%';
  if (percent) UnitOfWord("%", unit);
  size_t prefix = out->size();
  out->append("tarvex");
  RuleWords words{out, prefix, std::string_view()};
  std::string_view before, last;
  size_t beforeEnd = 0, lastBegin = 0, lastEnd = 0;
  bool first = true;
  ForEachWord(statistic, [&](size_t begin, size_t end) {
    std::string_view word = statistic.substr(begin, end - begin);
    if (!before.empty()) words.Write(before);
    before = last;
    beforeEnd = lastEnd;
    last = first && SameIgnoringCase(word, "tarvex") ? std::string_view() : word;  // the prefix already says it
    lastBegin = begin;
    lastEnd = end;
    first = false;
  });
  Unit named;
  bool united = !percent && !last.empty() && UnitOfWord(last, &named);
  long periods = PerWord(before);
  if (united && named.base[0] != 's' && periods >= 0) united = false;  // "PerKB": no rate of time, as it stands
  // A base beginning with "s" is taken as time, by that letter alone.
  if (united && named.base[0] == 's') {
    bool slash = statistic.substr(beforeEnd, lastBegin - beforeEnd).find('/') != std::string_view::npos;
    if (periods > 0 || (periods < 0 && slash)) {
      // Joined by a slash, the word before is what is counted and stays in the name; a per word is
      // dropped, as "_per_second" replaces it.
      if (periods < 0 && !before.empty()) words.Write(before);
      words.Flush();
      *unit = RateOf(named, periods < 0 ? 1 : periods);
      out->append("_per_second");
      return;
    }
    if (periods == 0) united = false;  // a rate of no period it can be scaled by, as it stands
  }
  if (!before.empty()) words.Write(before);
  if (united) *unit = named;
  if (!last.empty() && !united) words.Write(last);
  words.Flush();
  // The unit goes on directly, past AppendRuleWord, so it is never merged into the word before.
  if (unit->base) {
    out->append("_");
    out->append(unit->base);
  }
}

}  // namespace

bool ForbiddenByLookup(std::string_view word) {
  static const std::set<std::string> kForbidden = WordSet(kForbiddenWords);
  static const std::set<std::string> kUnits = WordSet(kBaseUnits);
  if (kForbidden.count(std::string(word))) return true;
  static const char* const kPrefixes[] = {"pico", "peta", "nano",  "micro", "milli",
                                          "mega", "centi", "deci", "deca",  "hecto",
                                          "kilos", "kilo", "giga", "tera",  "exa",
                                          "zetta", "yotta"};
  for (const char* prefix : kPrefixes) {
    size_t n = strlen(prefix);
    // A prefix whose remainder fails does not end the search: "kiloseconds" misses with "kilos"
    // but matches with "kilo".
    if (word.size() > n && word.compare(0, n, prefix) == 0 &&
        kUnits.count(std::string(word.substr(n))))
      return true;
  }
  return false;
}

std::string LowerWordByBytes(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = Lower(c);
  return lower;
}

void AppendRuleNameByWords(std::string_view statistic, std::string* out, Unit* unit) {
  AppendRuleNameTo(statistic.substr(0, statistic.find('\0')), out, unit);
}

uint8_t AppendRuleName(std::string_view statistic, std::string* out, Unit* unit) {
  statistic = statistic.substr(0, statistic.find('\0'));  // as the scan cuts a name
  size_t at = out->size(), length;
  // The room must cover the longest name MakeRuleName can write, as it writes straight into the
  // string; the second resize cuts off what was not used.
  out->resize(at + RuleNameRoom(statistic.size()));
  uint8_t escapes = MakeRuleName(statistic, &(*out)[at], &length, unit);
  out->resize(at + length);
  return escapes;
}

std::string RuleName(std::string_view statistic, Unit* unit) {
  std::string name;
  AppendRuleName(statistic, &name, unit);
  return name;
}
