// What a scrape reads, apart from the settings.
#ifndef TVSTAT_METRICS_SOURCES_H
#define TVSTAT_METRICS_SOURCES_H

#include <cstdint>
#include <string_view>

#include "ostrel.h"

struct Sources {
  PlatformStatus status = 0;     // of reading the statistics; 0 when they were read
  std::string_view records;      // "name TAB value LF" of the statistics file
  bool recordsHoldNoNul = false; // known to: a scan then need not look for one
  std::string_view hostDisks;    // the host's file systems, as Disk.1 reads them
  std::string_view hostMemory;   // "Physical TAB n LF Swap TAB n LF"
  bool hasModifiedTime = false;
  int64_t modifiedNanoseconds = 0;
};

#endif
