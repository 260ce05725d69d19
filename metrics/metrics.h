// The metrics front: every statistic of the server as an exposition that a
// monitoring system scrapes, in the text format 0.0.4 or OpenMetrics 1.0.0.
#ifndef TVSTAT_METRICS_METRICS_H
#define TVSTAT_METRICS_METRICS_H

#include <cstdint>

#include "platform/ostrel.h"

// The program's entry, called by main with its arguments.
int MetricsMain(int argc, char** argv);

enum MetricsFormat { kFormatText, kFormatOpenMetrics };
// The format that an Accept header (HTTP_ACCEPT, may be empty) asks for:
// OpenMetrics 1.0.0 when it ranks that at least as high as plain text.
MetricsFormat ChooseFormat(const char* accept);

// Writes the whole exposition, behind the header, and "# EOF" for OpenMetrics.
void WriteExposition(MetricsFormat format);

// --- Names (names.cc) ---------------------------------------------------------
// A text taken from the statistics ends at its first NUL byte, as in the
// listing: the length of text[0..length) up to it.
uint32_t TextLength(const char* text, uint32_t length);

// The room that a name made from a text of length bytes needs, its "_N"
// included.
inline uint64_t NameRoom(uint32_t length) { return 2ull * length + 32; }
// The metric name of a statistic's full name, into out (NameRoom bytes):
// "tarvex" and, each behind a "_", the words of the name, lowercased. A word
// is a run of ASCII letters and digits; an upper-case letter behind a
// lower-case letter or a digit begins a new one. A leading word "tarvex" is
// not repeated; a word that the naming conventions forbid as a part (a type,
// an abbreviated unit, a unit that is not a base unit) is joined to the one
// in front of it. Gives the length; no NUL is added.
uint32_t MapMetricName(const char* name, uint32_t length, char* out);
// The label name of a Server statistic from its name behind "Server.": its
// words, lowercased, joined by "_"; "server" in front when there are none
// or the first begins with a digit.
uint32_t MapLabelName(const char* name, uint32_t length, char* out);

// A set of names, each taken once; its bytes live as long as the set.
struct NameEntry {
  uint64_t hash;
  uint32_t offset, length;
  uint32_t lastSuffix;  // the last N of "name_N" given for this name
};
struct NameSet {
  char* bytes;
  uint64_t used, capacity;
  NameEntry* slots;
  uint32_t count, mask;
};
void NameSetInit(NameSet* set);
void NameSetFree(NameSet* set);
// Takes name[0..length), or "name_N" with the least N from 2 up that is free
// when the name is taken; the offset of the name taken, in set->bytes, and
// its length in *takenLength. False when memory runs out.
bool TakeName(NameSet* set, const char* name, uint32_t length, uint32_t* offset,
              uint32_t* takenLength);
// Whether the name is in the set (for the full names already seen, which
// are only looked up and added, never renamed). Adds it when it is not.
bool SeenBefore(NameSet* set, const char* name, uint32_t length, bool* failed);

#endif
