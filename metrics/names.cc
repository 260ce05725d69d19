// Metric and label names made from the names of statistics, and the units
// their last words name.
#include "metrics/names.h"

#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "build_options.h"
#include "metrics/text.h"

namespace {

constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsWordByte(char c) { return IsLower(c) || IsUpper(c) || IsDigit(c); }
constexpr char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The space-separated words of list, as a set: every word of every name is
// looked up in these.
std::unordered_set<std::string_view> WordSet(const char* list) {
  std::unordered_set<std::string_view> words;
  for (const char* p = list; *p;) {
    size_t n = strcspn(p, " ");
    words.insert(std::string_view(p, n));
    p += n + (p[n] ? 1 : 0);
  }
  return words;
}

// The units that the naming conventions know.
const char kBaseUnits[] =
    "days bits bytes grams volts hours weeks yards miles joules kelvin meters metres inches "
    "pounds ounces amperes celsius seconds minutes kelvins rankine calories fahrenheit";
bool IsUnit(std::string_view word) {
  static const std::unordered_set<std::string_view> kUnits = WordSet(kBaseUnits);
  return kUnits.count(word) != 0;
}

// Parts that the naming conventions (and their linter) forbid: the names of
// metric types, abbreviated units, units that are not base units, and any
// unit behind a prefix such as "kilo".
const char kForbiddenWords[] =
    "s b m h d ms us ns kb mb gb tb pb sec days bits gauge hours weeks yards miles inches "
    "pounds ounces counter summary minutes kelvins rankine calories histogram fahrenheit";

// Of the forbidden words of each length up to "fahrenheit"'s, the first
// letters, one bit each: most words are none of them and need no hash; and
// a long word that does not end as a unit has no unit behind a prefix (the
// row kMeasureRuleName in docs/performance.md).
struct FirstLetters {
  uint32_t ofLength[11] = {};
  // Made when the program starts, so from the list itself: a scrape that
  // names no statistic by the rule builds no set.
  FirstLetters() {
    for (const char* p = kForbiddenWords; *p;) {
      size_t n = strcspn(p, " ");
      ofLength[n] |= 1u << (p[0] - 'a');
      p += n + (p[n] ? 1 : 0);
    }
  }
};

bool ForbiddenWord(std::string_view word) {
  static const std::unordered_set<std::string_view> kForbidden = WordSet(kForbiddenWords);
  return word.size() <= 10 && kForbidden.count(word);  // "fahrenheit" the longest
}

const FirstLetters kFirst;
// The last letters of the base units, one bit each.
const uint32_t kUnitEnds = [] {
  uint32_t ends = 0;
  for (const char* p = kBaseUnits; *p; ++p)
    if (p[1] == ' ' || p[1] == 0) ends |= 1u << (*p - 'a');
  return ends;
}();

// Whether a word can be forbidden at all, by its length and its first and
// last letters: a forbidden word begins as one of its length does, and a
// unit behind a prefix ends as a unit does (the row kMeasureRuleName).
inline bool MayBeForbidden(std::string_view word) {
  if (!FAST_PATH(kMeasureRuleName, true)) return true;
  if (word.empty()) return false;
  return (word.size() <= 10 && IsLower(word[0]) && (kFirst.ofLength[word.size()] >> (word[0] - 'a') & 1)) ||
         (word.size() >= 7 && IsLower(word.back()) && (kUnitEnds >> (word.back() - 'a') & 1));
}

bool Forbidden(std::string_view word) {
  if (!MayBeForbidden(word)) return false;
  if (ForbiddenWord(word)) return true;
  if (word.size() < 7 || !strchr("pnmcdhkgtezy", word[0])) return false;
  static const char* const kPrefixes[] = {"pico", "peta", "nano",  "micro", "milli",
                                          "mega", "centi", "deci", "deca",  "hecto",
                                          "kilos", "kilo", "giga", "tera",  "exa",
                                          "zetta", "yotta"};
  for (const char* prefix : kPrefixes) {
    if (prefix[0] != word[0]) continue;
    size_t n = strlen(prefix);
    if (word.size() > n && word.compare(0, n, prefix) == 0 && IsUnit(word.substr(n))) return true;
  }
  return false;
}

// Each byte's kind, one load a byte in place of a test of each range.
enum : uint8_t { kOtherByte = 0, kUpperByte = 1, kLowerOrDigitByte = 2 };
struct ByteKinds {
  uint8_t of[256] = {};
  uint8_t escapes[256] = {};  // what a text of the byte needs: kEscapes...
  ByteKinds() {
    for (int c = 0; c < 256; ++c) {
      of[c] = IsUpper(static_cast<char>(c)) ? kUpperByte
              : IsLower(static_cast<char>(c)) || IsDigit(static_cast<char>(c)) ? kLowerOrDigitByte
                                                                              : kOtherByte;
      escapes[c] = c >= 0x80 || c == '\\' || c == '\n' ? kEscapesAlways : c == '"' ? kEscapesQuote : 0;
    }
  }
};
const ByteKinds kKinds;

inline uint8_t KindOf(char c) { return kKinds.of[static_cast<uint8_t>(c)]; }

// Eight bytes as one number, the first in its lowest byte.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
inline uint64_t Load(const char* p) {
  uint64_t x;
  memcpy(&x, p, 8);
  return x;
}
// The high bit of each byte of x (all below 0x80) from low to high.
inline uint64_t InRange(uint64_t x, uint8_t low, uint8_t high) {
  return (x + kOnes * (0x80 - low)) & ~(x + kOnes * (0x7F - high)) & kHighs;
}

// The end of a run of lower-case letters and digits from name[i]: eight
// bytes at a time, since most of a name is such runs (the row
// kMeasureRuleName in docs/performance.md).
size_t LowerRunEnd(std::string_view name, size_t i) {
  while (FAST_PATH(kMeasureRuleName, kLittleEndian && i + 8 <= name.size())) {
    uint64_t x = Load(name.data() + i);
    if (x & kHighs) break;
    uint64_t other = ~(InRange(x, 'a', 'z') | InRange(x, '0', '9')) & kHighs;
    if (other) return i + (__builtin_ctzll(other) >> 3);
    i += 8;
  }
  while (i < name.size() && KindOf(name[i]) == kLowerOrDigitByte) ++i;
  return i;
}

// The end of the word that begins at name[start]: upper-case letters
// together stay one word, and a lower-case letter or a digit behind them
// ends their run; an upper-case letter behind those begins the next word.
size_t WordEnd(std::string_view name, size_t start) {
  size_t i = start;
  while (i < name.size() && KindOf(name[i]) == kUpperByte) ++i;
  return LowerRunEnd(name, i);
}

// Calls visit(begin, end) for each word of name, in order.
template <typename Visit>
void ForEachWord(std::string_view name, Visit visit) {
  for (size_t i = 0; i < name.size();) {
    if (KindOf(name[i]) == kOtherByte) {
      ++i;
      continue;
    }
    size_t end = WordEnd(name, i);
    visit(i, end);
    i = end;
  }
}

// A rule name as it is made, in the caller's room for the longest it can
// be, not grown a word at a time.
struct NameText {
  char* bytes;
  size_t used = 0;
  size_t size() const { return used; }
  void push_back(char c) { bytes[used++] = c; }
  void append(std::string_view text) {
    memcpy(bytes + used, text.data(), text.size());
    used += text.size();
  }
  void erase(size_t at) {
    memmove(bytes + at, bytes + at + 1, used - at - 1);
    --used;
  }
  size_t rfind(char c, size_t from) const {
    for (size_t i = std::min(from + 1, used); i-- > 0;)
      if (bytes[i] == c) return i;
    return std::string::npos;
  }
  operator std::string_view() const { return std::string_view(bytes, used); }
};

// A word is letters and digits: each lowercase when its 0x20 bit is set,
// which digits have already; eight at a time where the word has them.
void AppendLower(char* p, std::string_view word) {
  size_t i = 0;
  for (; FAST_PATH(kMeasureRuleName, i + 8 <= word.size()); i += 8) {
    uint64_t x = Load(word.data() + i) | kOnes * 0x20;
    memcpy(p + i, &x, 8);
  }
  for (; i < word.size(); ++i) p[i] = static_cast<char>(word[i] | 0x20);
}

void AppendLower(NameText* out, std::string_view word) {
  AppendLower(out->bytes + out->used, word);
  out->used += word.size();
}

void AppendLower(std::string* out, std::string_view word) {
  size_t at = out->size();
  out->append(word);
  AppendLower(&(*out)[at], word);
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

bool ForbiddenPart(std::string_view word) { return Forbidden(word); }

bool UnitOfWord(std::string_view word, Unit* unit) {
  static const std::unordered_map<std::string_view, Unit> kUnits = [] {
    std::unordered_map<std::string_view, Unit> units;
    for (const UnitWord& entry : kUnitWords)
      for (std::string_view word : WordSet(entry.words)) units[word] = entry.unit;
    return units;
  }();
  // Of the unit words of each length, the first letters, one bit each, as
  // for the forbidden words; "%" has a length of its own.
  static const auto kFirst = [] {
    std::array<uint32_t, 13> first{};
    for (const UnitWord& entry : kUnitWords)
      for (std::string_view word : WordSet(entry.words))
        if (IsLower(word[0])) first[word.size()] |= 1u << (word[0] - 'a');
    return first;
  }();
  char lower[12];  // "milliseconds" the longest
  if (word.size() > sizeof lower) return false;
  if (FAST_PATH(kMeasureRuleName, !word.empty() && IsWordByte(word[0])) &&
      !(IsDigit(word[0]) ? false : kFirst[word.size()] >> (Lower(word[0]) - 'a') & 1))
    return false;
  for (size_t i = 0; i < word.size(); ++i) lower[i] = Lower(word[i]);
  auto found = kUnits.find(std::string_view(lower, word.size()));
  if (found == kUnits.end()) return false;
  *unit = found->second;
  return true;
}

long PerWord(std::string_view word) {
  if (word.size() < 3 || Lower(word[0]) != 'p' || Lower(word[1]) != 'e' || Lower(word[2]) != 'r')
    return -1;
  std::string_view digits = word.substr(3);
  for (char c : digits)
    if (!IsDigit(c)) return -1;
  if (digits.empty()) return 1;
  if (digits.size() > 6) return 0;
  long periods = 0;
  for (char c : digits) periods = periods * 10 + (c - '0');
  return periods;
}

Unit RateOf(const Unit& time, long periods) {
  Unit rate;
  rate.base = "per_second";
  rate.periods = static_cast<uint32_t>(periods);
  if (time.divide) {  // milliseconds
    rate.period = "millisecond";
    rate.factor = 1000.0 / periods;
    return rate;
  }
  rate.period = time.factor == 1 ? "second" : time.factor == 60 ? "minute"
                : time.factor == 3600 ? "hour" : "day";
  rate.factor = time.factor * periods;
  rate.divide = true;
  return rate;
}

namespace {

// One word of a rule name behind the "_" in front of it, lowercased, and
// joined to the word in front while it is a forbidden one, which may make a
// forbidden word again ("k" and "b"); the prefix ends every such walk. A
// word of one letter is joined too, whatever the letter: "d", "h", "m", "s"
// and "b" are units the conventions forbid, and a drive "C" must name like
// a drive "D". A first word of one letter comes in front of the word behind
// it (carry) rather than behind the prefix.
void AppendRuleWord(NameText* out, size_t prefix, std::string_view carry, std::string_view word) {
  size_t start = out->size() + 1;
  out->push_back('_');
  AppendLower(out, carry);
  AppendLower(out, word);
  bool letter = carry.empty() && word.size() == 1 && !IsDigit(word[0]);
  while (start > prefix + 6 && (letter || Forbidden(std::string_view(*out).substr(start)))) {
    letter = false;
    out->erase(start - 1);
    size_t underscore = out->rfind('_', start - 2);
    start = underscore == std::string::npos || underscore < prefix ? prefix : underscore + 1;
  }
}

// The words of a rule name written in turn, a first word of one letter
// held for the word behind it.
struct RuleWords {
  NameText* out;
  size_t prefix;
  std::string_view carry;
  void Write(std::string_view word) {
    if (carry.empty() && out->size() == prefix + 6 && word.size() == 1 && !IsDigit(word[0])) {
      carry = word;
      return;
    }
    AppendRuleWord(out, prefix, carry, word);
    carry = std::string_view();
  }
  void Flush() {
    if (!carry.empty()) AppendRuleWord(out, prefix, std::string_view(), carry);
    carry = std::string_view();
  }
};

// The words are found once: each is written two words behind the one
// found, the last two only once it is known whether they name a unit or a
// rate.
void AppendRuleNameTo(std::string_view statistic, NameText* out, Unit* unit) {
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
  if (united && named.base[0] == 's') {
    bool slash = statistic.substr(beforeEnd, lastBegin - beforeEnd).find('/') != std::string_view::npos;
    if (periods > 0 || (periods < 0 && slash)) {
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
  if (unit->base) {
    out->append("_");
    out->append(unit->base);
  }
}

// The rule's name where the last word names no unit, so that every word is
// written as it is found: one walk of the bytes, each lowercased on its way
// in, the words of lower-case letters and digits eight bytes at a time, a
// forbidden or one-letter word joined as soon as it ends. The same bytes as
// AppendRuleNameTo, which holds the last two words back.
std::string_view AppendRuleNameInOnePass(std::string_view statistic, NameText* out,
                                         uint8_t* escapes) {
  char* name = out->bytes;
  memcpy(name, "tarvex", 6);
  size_t used = 6;
  const char* s = statistic.data();
  size_t n = statistic.size();
  bool first = true;     // no word found yet
  std::string_view last;
  bool carried = false;  // "_x" of a first word of one letter, for the next word to join
  for (size_t i = 0; i < n;) {
    if (KindOf(s[i]) == kOtherByte) {
      *escapes |= kKinds.escapes[static_cast<uint8_t>(s[i++])];
      continue;
    }
    bool joinsCarry = carried;
    carried = false;
    if (!joinsCarry) name[used++] = '_';
    size_t start = joinsCarry ? 7 : used, at = used, begin = i;
    while (i < n && KindOf(s[i]) == kUpperByte) name[used++] = static_cast<char>(s[i++] | 0x20);
    for (;;) {
      // Fewer than eight bytes left: the last eight, those in front shifted out.
      size_t left = n - i;
      if (!kLittleEndian || n < 8 || left == 0 || (left < 8 && KindOf(s[i]) != kLowerOrDigitByte)) {
        while (i < n && KindOf(s[i]) == kLowerOrDigitByte) name[used++] = static_cast<char>(s[i++] | 0x20);
        break;
      }
      uint64_t x = left >= 8 ? Load(s + i) : Load(s + n - 8) >> (8 * (8 - left));
      uint64_t beyond = left >= 8 ? 0 : kHighs << (8 * left);  // the bytes past the end, as others
      if (x & kHighs) {
        while (i < n && KindOf(s[i]) == kLowerOrDigitByte) name[used++] = static_cast<char>(s[i++] | 0x20);
        break;
      }
      uint64_t other = (~(InRange(x, 'a', 'z') | InRange(x, '0', '9')) & kHighs) | beyond;
      x |= kOnes * 0x20;
      memcpy(name + used, &x, 8);
      size_t taken = other ? __builtin_ctzll(other) >> 3 : 8;
      i += taken, used += taken;
      if (other) break;
    }
    size_t length = used - at;
    last = statistic.substr(begin, i - begin);
    if (first && length == 6 && memcmp(name + at, "tarvex", 6) == 0) {  // the prefix already says it
      first = false;
      used = at - 1;
      continue;
    }
    first = false;
    bool letter = !joinsCarry && length == 1 && !IsDigit(name[at]);
    if (letter && start == 7) {
      carried = true;
      continue;
    }
    while (start > 6 && (letter || (MayBeForbidden(std::string_view(name + start, used - start)) &&
                                    Forbidden(std::string_view(name + start, used - start))))) {
      letter = false;
      memmove(name + start - 1, name + start, used - start);
      --used;
      size_t underscore = start - 1;
      while (underscore > 0 && name[underscore - 1] != '_') --underscore;
      start = underscore;
    }
  }
  if (carried) {  // a word of one letter alone joins the prefix
    memmove(name + 6, name + 7, used - 7);
    --used;
  }
  out->used = used;
  return last;
}

}  // namespace

std::string UnitHelp(const Unit& unit) {
  if (!unit.base) return "";
  if (!unit.periods) {
    if (unit.base[0] == 's') return ", in seconds";
    return unit.base[0] == 'b' ? ", in bytes" : ", as a ratio of 0 to 1";
  }
  std::string help = ", per ";
  if (unit.periods > 1) help += std::to_string(unit.periods) + " ";
  help += unit.period;
  if (unit.periods > 1) help += "s";
  if (unit.factor == 1 && unit.divide) return help;
  char number[32];
  help += unit.divide ? ", divided by " : ", multiplied by ";
  help.append(number, std::to_chars(number, number + sizeof number, unit.factor).ptr - number);
  return help;
}

uint8_t MakeRuleName(std::string_view statistic, char* room, size_t* length, Unit* unit) {
  INVARIANT(statistic.find('\0') == std::string_view::npos);
  NameText text{room};
  bool percent = !statistic.empty() && statistic.back() == '%';
  // A last word that names a unit makes the name again, its last two words
  // held back.
  bool made = false, walked = FAST_PATH(kMeasureRuleName, true);
  uint8_t escapes = 0;
  if (walked) {
    std::string_view last = AppendRuleNameInOnePass(statistic, &text, &escapes);
    Unit named;
    made = percent || !UnitOfWord(last, &named);
  }
  if (made) {
    *unit = Unit{};
    if (percent) {
      UnitOfWord("%", unit);
      text.append("_ratio");
    }
  } else {
    text.used = 0;
    AppendRuleNameTo(statistic, &text, unit);
  }
  *length = text.used;
  if (!walked)
    for (char c : statistic) escapes |= kKinds.escapes[static_cast<uint8_t>(c)];
  return escapes;
}

std::string LabelName(std::string_view text) {
  std::string label;
  text = text.substr(0, text.find('\0'));
  ForEachWord(text, [&](size_t begin, size_t end) {
    if (label.empty() && IsDigit(text[begin])) label = "server";
    if (!label.empty()) label += '_';
    AppendLower(&label, text.substr(begin, end - begin));
  });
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
