// Names of the rule held twice: which statistic keeps a name and which take
// "name_N", found with a table of the names that hashes each once.
#ifndef TVSTAT_METRICS_CLASHES_H
#define TVSTAT_METRICS_CLASHES_H

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A sample of a statistic that takes a name of the rule; small, since a
// fresh process must be given every page of them (the row "A sample of the
// rule in 40 bytes" in docs/performance.md). A block's
// records are at most 4 GiB, as its length is 32 bits, and so are its lines
// and names.
struct Named {
  uint64_t nameAt;  // in the scan's names
  double value;          // NaN: the digits of its record, as they stand
  const char* unitHelp;  // what its HELP says of its unit: static, or one of the scan's rates
  uint32_t line;
  uint32_t fullLength;  // of the statistic's name at line
  uint32_t nameLength;
  uint32_t suffix;      // the N of "_N", 0 for none
};

// Every statistic of one name of the rule takes it or, when another holds
// it, "name_N" with the least N from 2 up that is free: first the least
// full name of each name in byte order, then the others in that order.
// The same full name again is left out of *named. names holds the names at
// nameAt, records the full names at line; held are the names that the
// program and its families hold, and take the texts of the "name_N" given.
// Returns how many were left out.
uint64_t ResolveClashes(std::vector<Named>* named, std::string_view names,
                        std::string_view records, std::set<std::string>* held);

#endif
