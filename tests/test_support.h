// In-process doubles of the platform for unit tests: the response is
// captured, the end of a run throws RunEnded, and query results are given.
#ifndef TVSTAT_TESTS_TEST_SUPPORT_H
#define TVSTAT_TESTS_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "ostrel_testing.h"

struct RunEnded {};

class PlatformDouble {
 public:
  PlatformDouble();
  ~PlatformDouble();
  // Every later query returns a block holding these bytes, in turn; a
  // status other than 0 makes that query fail.
  void AddResult(const std::string& bytes, PlatformStatus status = 0);
  // The n-th conversion (1 = the next one) fails.
  void FailConversion(unsigned n);
  std::string output;
  std::vector<std::string> queries;  // "facility|name" or "facility|-" for an absent name
};

#endif
