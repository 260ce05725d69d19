// Statistics access: the program's only way to the server's statistics.
#ifndef TVSTAT_STATS_STATISTICS_H
#define TVSTAT_STATS_STATISTICS_H

#include <cstdint>

#include "ostrel.h"

// Runs the query; on success *block and *length describe a new block of
// records "name TAB value LF". A failed query is reported and ends the run.
void QueryStatistics(const char* facility, const char* name, PlatformBlock* block,
                     uint32_t* length);
// The value text of the first record of the query's result into value (256
// bytes) and its length; "0" when the result holds no value.
void GetStatisticValue(const char* facility, const char* name, char* value, uint16_t* length);

// One record of a block: the name and the value, found from *offset, which
// moves past the record. False when the rest of the block holds no TAB or no
// line feed behind the TAB.
struct StatRecord {
  const char* name;
  uint32_t nameLength;
  const char* value;
  uint32_t valueLength;
};
bool NextStatRecord(const char* block, uint32_t length, uint32_t* offset, StatRecord* record);

#endif
