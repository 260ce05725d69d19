// The plain roads that the rule's names are held to, and the rule's name
// as a string, for tests.
#ifndef TVSTAT_TESTS_METRICS_RULE_REFERENCE_H
#define TVSTAT_TESTS_METRICS_RULE_REFERENCE_H

#include <string>
#include <string_view>

#include "metrics/names.h"

// The rule's name of a statistic made word by word, a byte at a time.
void AppendRuleNameByWords(std::string_view statistic, std::string* out, Unit* unit);
// Whether a lower-case word is a forbidden part, every word looked up.
bool ForbiddenByLookup(std::string_view word);
// A word in lower case, a byte at a time.
std::string LowerWordByBytes(std::string_view word);
// MakeRuleName's name of statistic up to its first NUL, appended to *out;
// what it needs escaped.
uint8_t AppendRuleName(std::string_view statistic, std::string* out, Unit* unit);
// The same into a string of its own.
std::string RuleName(std::string_view statistic, Unit* unit);

#endif
