// Blanks and letter case, as the settings file and the scrape's headers
// write them: the one place that says what a blank is.
#ifndef TVSTAT_METRICS_TEXT_H
#define TVSTAT_METRICS_TEXT_H

#include <string_view>

#include "ostrel.h"

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// text without the blanks in front of it and behind it.
inline std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

inline bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether text is literal, ASCII letters compared without regard to case.
inline bool SameIgnoringCase(std::string_view text, const char* literal) {
  return text.size() <= 0xFFFFFFFFu &&
         SameTextIgnoringCase(text.data(), static_cast<uint32_t>(text.size()), literal);
}

#endif
