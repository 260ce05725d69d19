// Request front end: entry, request reading, dispatch, listing, server-name page.
#ifndef TVSTAT_FRONT_FRONT_H
#define TVSTAT_FRONT_FRONT_H

#include <cstdint>

#include "ostrel.h"

// The program's entry, called by main with its arguments.
int TvstatMain(int argc, char** argv);
// Reads the request token into token (84 bytes); false when there is none.
bool ReadRequestToken(char* token);
// Answers the request behind the content-type header; name may be absent.
void DispatchRequest(const char* facility, const char* name);
// Writes a query result as name=value; pairs, or as the server-name page,
// and the memory total when asked.
void ListStatistics(PlatformBlock block, uint32_t length, bool serverName, bool memoryTotal);
// Writes srvnam.htm holding value, in display form, and confirms it; ends
// the run when the page cannot be written.
void WriteServerNamePage(const char* value, uint32_t length);
// The same for a name that has no display form (the conversion refused it):
// "&", "<", ">" and '"' become entities, every other byte stays.
void WriteRawServerNamePage(const char* value, uint32_t length);

#endif
