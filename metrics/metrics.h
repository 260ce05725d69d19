// The metrics front: every statistic of the server as an exposition that a
// monitoring system scrapes, in the text format 0.0.4 or OpenMetrics 1.0.0.
#ifndef TVSTAT_METRICS_METRICS_H
#define TVSTAT_METRICS_METRICS_H

#include <cstdint>

#include "ostrel.h"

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

uint32_t NameHash(const char* text, uint32_t length);

// A table of names, each taken once. It keeps no bytes of its own: an entry
// holds its owner's key (the owner's statistic, say), and spell gives the
// name of a key, without a suffix, whenever two hashes agree.
struct NameSlot {
  uint32_t hash;  // 0: a free slot
  uint32_t key;
};
typedef const char* (*SpellName)(void* context, uint32_t key, uint32_t* length);
struct NameTable {
  NameSlot* slots;
  // By slot, from the first name that takes a suffix: the N of "name_N" (0
  // for none) and the last N given for its name (0 for none).
  uint32_t* suffixes;
  uint32_t* lastSuffixes;
  uint32_t count, mask;
  SpellName spell;
  void* context;
  char* spelled;  // room for a name spelled and its suffix
  uint64_t spelledRoom;
};
// A table with room for about expected names; false when memory runs out.
bool NameTableInit(NameTable* table, uint32_t expected, SpellName spell, void* context);
void NameTableFree(NameTable* table);
// Takes the name in name[0..length) for key or, when another key holds it,
// "name_N" with the least N from 2 up that is free; name has room for 16
// bytes more, and the suffix is written behind the name. Gives the length of
// the name taken, 0 when memory runs out, and N in *suffix (0 for none).
uint32_t TakeName(NameTable* table, uint32_t key, char* name, uint32_t length, uint32_t* suffix);
// Takes the name as it stands for key when no key holds it; else false, and
// the key that holds it in *holder, or *failed when memory runs out.
bool TakeFreeName(NameTable* table, uint32_t key, const char* name, uint32_t length,
                  uint32_t* holder, bool* failed);
// Whether a key holds the name as it stands, without a suffix; that key in
// *holder.
bool NameHeld(NameTable* table, const char* name, uint32_t length, uint32_t* holder);
// Whether another key holds the name; adds key under it when none does.
// *failed when memory runs out.
bool SeenBefore(NameTable* table, uint32_t key, const char* name, uint32_t length, bool* failed);

#endif
