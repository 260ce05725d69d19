// Metric and label names made from the names of statistics, and the units
// their last words name.
#ifndef TVSTAT_METRICS_NAMES_H
#define TVSTAT_METRICS_NAMES_H

#include <cstdint>
#include <string>
#include <string_view>

// A base unit and how a value in the unit a word names becomes one in it.
struct Unit {
  const char* base = nullptr;  // "seconds", "bytes", "ratio", "per_second"; none for a plain number
  double factor = 1;
  bool divide = false;  // by factor, where multiplying by its inverse would round
  // Of a rate: the period its name gives, "Per5Minute" 5 of "minute".
  uint32_t periods = 0;
  const char* period = nullptr;
};
// The unit that a word names ("Days", "ms", "KB", "Pct", "%"), letter case
// aside; false when it names none.
bool UnitOfWord(std::string_view word, Unit* unit);
// What a HELP text adds for a unit: ", in seconds", ", per minute, divided
// by 60"; nothing for a plain number.
std::string UnitHelp(const Unit& unit);
// "Per", "Per5" and the like, letter case aside: the periods it counts, 1
// for none; 0 for a word of "per" and digits that give no period a rate can
// be scaled by (0, or more than six digits); -1 for any other word.
long PerWord(std::string_view word);
// A rate of periods of the time unit that a last word names, per second.
Unit RateOf(const Unit& time, long periods);
// Writes into room the metric name of a statistic outside the table and the
// mappings, which holds no NUL (the scan cuts a name at its first), and its
// length into *length: "tarvex" and, each behind a "_", the words of the name, lowercased, a
// leading "tarvex" not repeated. A word is a run of ASCII letters and
// digits; an upper-case letter behind a lower-case letter or a digit begins
// a new one. A last word that names a unit (or a last "%") gives way to the
// base unit, into *unit; one of time behind "Per", "Per<N>" or a "/" makes a
// rate, "_per_second". A word that the naming conventions forbid as a part
// (a type, an abbreviated unit, one that is not a base unit), and any word of
// one letter, is joined to the one in front of it. Returns what the
// statistic's text needs in a HELP line: kEscapesAlways for a byte that
// both formats escape or replace, kEscapesQuote for a '"', which OpenMetrics
// escapes; 0 when it goes out as it stands.
enum : uint8_t { kEscapesAlways = 1, kEscapesQuote = 2 };
// room has RuleNameRoom(statistic.size()) bytes: the longest name is
// "tarvex", each byte a word behind its "_", and "_per_second".
constexpr size_t RuleNameRoom(size_t statistic) { return 6 + 2 * statistic + 16; }
uint8_t MakeRuleName(std::string_view statistic, char* room, size_t* length, Unit* unit);
// The label name of a Server text from its name behind "Server.": its
// words, lowercased, joined by "_"; "server" in front when there are none
// or the first begins with a digit.
std::string LabelName(std::string_view text);
bool ValidMetricName(std::string_view name);
// Whether the naming conventions forbid a lower-case word as a part of a
// name between "_": a type, an abbreviated unit, a unit that is not a base
// unit, a unit behind a prefix such as "kilo".
bool ForbiddenPart(std::string_view word);
bool ValidLabelName(std::string_view name);

#endif
