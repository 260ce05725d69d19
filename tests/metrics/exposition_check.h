// A strict reader of the two exposition formats, for the tests: the text
// format 0.0.4 and OpenMetrics 1.0.0, as a scraper parses them.
#ifndef TVSTAT_TESTS_METRICS_EXPOSITION_CHECK_H
#define TVSTAT_TESTS_METRICS_EXPOSITION_CHECK_H

#include <string>

// "" when the exposition keeps every rule of its format; else the first rule
// it breaks and the line (from 1) where it does.
std::string CheckExposition(const std::string& body, bool openMetrics);

#endif
