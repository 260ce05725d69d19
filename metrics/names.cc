// Metric and label names made from the names of statistics, and the sets
// that keep every name of an exposition unique.
#include <cstdlib>
#include <cstring>

#include "metrics/metrics.h"

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordByte(char c) { return IsLower(c) || IsUpper(c) || IsDigit(c); }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

struct Word {
  const char* text;
  uint32_t length;
};
#define WORD(text) {text, sizeof text - 1}

// Parts that the naming conventions (and their linter) forbid: the names of
// metric types, abbreviated units and units that are not base units.
const Word kForbidden[] = {
    WORD("counter"), WORD("gauge"),   WORD("histogram"), WORD("summary"),    WORD("s"),
    WORD("ms"),      WORD("us"),      WORD("ns"),        WORD("sec"),        WORD("b"),
    WORD("kb"),      WORD("mb"),      WORD("gb"),        WORD("tb"),         WORD("pb"),
    WORD("m"),       WORD("h"),       WORD("d"),         WORD("minutes"),    WORD("hours"),
    WORD("days"),    WORD("weeks"),   WORD("kelvins"),   WORD("fahrenheit"), WORD("rankine"),
    WORD("inches"),  WORD("yards"),   WORD("miles"),     WORD("bits"),       WORD("calories"),
    WORD("pounds"),  WORD("ounces")};
// A unit behind one of these prefixes is no base unit either ("kilobytes").
const Word kUnitPrefixes[] = {
    WORD("pico"),  WORD("nano"), WORD("micro"), WORD("milli"), WORD("centi"), WORD("deci"),
    WORD("deca"),  WORD("hecto"), WORD("kilo"), WORD("kilos"), WORD("mega"),  WORD("giga"),
    WORD("tera"),  WORD("peta"), WORD("exa"),   WORD("zetta"), WORD("yotta")};
const Word kUnits[] = {
    WORD("amperes"), WORD("bytes"),    WORD("celsius"), WORD("grams"),   WORD("joules"),
    WORD("kelvin"),  WORD("meters"),   WORD("metres"),  WORD("seconds"), WORD("volts"),
    WORD("minutes"), WORD("hours"),    WORD("days"),    WORD("weeks"),   WORD("kelvins"),
    WORD("fahrenheit"), WORD("rankine"), WORD("inches"), WORD("yards"),  WORD("miles"),
    WORD("bits"),    WORD("calories"), WORD("pounds"),  WORD("ounces")};
#undef WORD

bool IsWord(const Word* words, uint32_t count, const char* text, uint32_t length) {
  for (uint32_t i = 0; i < count; ++i)
    if (words[i].length == length && memcmp(words[i].text, text, length) == 0) return true;
  return false;
}

template <uint32_t N>
bool IsWordOf(const Word (&words)[N], const char* text, uint32_t length) {
  return IsWord(words, N, text, length);
}

bool Forbidden(const char* word, uint32_t length) {
  if (IsWordOf(kForbidden, word, length)) return true;
  if (length < 7) return false;  // the shortest prefix and unit: "exa" and "bits"
  for (const Word& prefix : kUnitPrefixes)
    if (prefix.text[0] == word[0] && prefix.length < length &&
        memcmp(prefix.text, word, prefix.length) == 0 &&
        IsWordOf(kUnits, word + prefix.length, length - prefix.length))
      return true;
  return false;
}

// The end of the word that begins at text[start], a word byte.
uint32_t WordEnd(const char* text, uint32_t length, uint32_t start) {
  uint32_t end = start + 1;
  while (end < length && IsWordByte(text[end]) &&
         !(IsUpper(text[end]) && !IsUpper(text[end - 1])))
    ++end;
  return end;
}

// Appends the word lowercased; gives the new length of out.
uint32_t AppendLower(char* out, uint32_t n, const char* word, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) out[n + i] = Lower(word[i]);
  return n + length;
}

uint64_t Hash(const char* text, uint32_t length) {
  uint64_t hash = 14695981039346656037ull;
  for (uint32_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(text[i])) * 1099511628211ull;
  hash ^= hash >> 29;
  return hash ? hash : 1;  // 0 marks a free slot
}

bool Grow(NameSet* set) {
  uint32_t slots = set->mask ? (set->mask + 1) * 2 : 1024;
  NameEntry* grown = static_cast<NameEntry*>(calloc(slots, sizeof(NameEntry)));
  if (!grown) return false;
  for (uint32_t i = 0; set->mask && i <= set->mask; ++i) {
    const NameEntry& entry = set->slots[i];
    if (entry.hash == 0) continue;
    uint32_t at = static_cast<uint32_t>(entry.hash) & (slots - 1);
    while (grown[at].hash) at = (at + 1) & (slots - 1);
    grown[at] = entry;
  }
  free(set->slots);
  set->slots = grown;
  set->mask = slots - 1;
  return true;
}

// The slot of the name: its entry, or the free slot where it would go.
NameEntry* Find(NameSet* set, const char* name, uint32_t length, uint64_t hash) {
  uint32_t at = static_cast<uint32_t>(hash) & set->mask;
  for (;;) {
    NameEntry* entry = &set->slots[at];
    if (entry->hash == 0) return entry;
    if (entry->hash == hash && entry->length == length &&
        memcmp(set->bytes + entry->offset, name, length) == 0)
      return entry;
    at = (at + 1) & set->mask;
  }
}

// Adds a name that is not in the set, at its free slot.
bool Add(NameSet* set, NameEntry* slot, const char* name, uint32_t length, uint64_t hash,
         uint32_t* offset) {
  if (set->used + length > set->capacity) {
    uint64_t capacity = (set->capacity + length) * 2 + 4096;
    if (capacity > 0xFFFFFFFFull) return false;
    char* grown = static_cast<char*>(realloc(set->bytes, capacity));
    if (!grown) return false;
    set->bytes = grown;
    set->capacity = capacity;
  }
  memcpy(set->bytes + set->used, name, length);
  *slot = {hash, static_cast<uint32_t>(set->used), length, 1};
  *offset = static_cast<uint32_t>(set->used);
  set->used += length;
  ++set->count;
  return true;
}

// Room for one more name, the table at most half full.
bool MakeRoom(NameSet* set) {
  return (set->count + 1) * 2 <= set->mask + 1 || Grow(set);
}

}  // namespace

uint32_t TextLength(const char* text, uint32_t length) {
  const char* nul = static_cast<const char*>(memchr(text, 0, length));
  return nul ? static_cast<uint32_t>(nul - text) : length;
}

uint32_t MapMetricName(const char* name, uint32_t length, char* out) {
  memcpy(out, "tarvex", 6);
  uint32_t n = 6;
  bool first = true;
  for (uint32_t i = 0; i < length;) {
    if (!IsWordByte(name[i])) {
      ++i;
      continue;
    }
    uint32_t end = WordEnd(name, length, i);
    const char* word = name + i;
    uint32_t wordLength = end - i;
    i = end;
    bool repeated = false;
    if (first && wordLength == 6) {
      AppendLower(out, n, word, 6);
      repeated = memcmp(out + n, "tarvex", 6) == 0;
    }
    first = false;
    if (repeated) continue;  // the prefix already says it
    out[n++] = '_';
    uint32_t start = n;
    n = AppendLower(out, n, word, wordLength);
    // Joined to the word in front, which may make a forbidden word again
    // ("k" and "b"); the prefix ends every such walk.
    while (start > 6 && Forbidden(out + start, n - start)) {
      memmove(out + start - 1, out + start, n - start);
      --n, --start;
      while (start > 0 && out[start - 1] != '_') --start;
    }
  }
  return n;
}

uint32_t MapLabelName(const char* name, uint32_t length, char* out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < length;) {
    if (!IsWordByte(name[i])) {
      ++i;
      continue;
    }
    uint32_t end = WordEnd(name, length, i);
    if (n == 0 && IsDigit(name[i])) {
      memcpy(out, "server", 6);
      n = 6;
    }
    if (n > 0) out[n++] = '_';
    n = AppendLower(out, n, name + i, end - i);
    i = end;
  }
  if (n == 0) {
    memcpy(out, "server", 6);
    n = 6;
  }
  return n;
}

void NameSetInit(NameSet* set) { memset(set, 0, sizeof *set); }

void NameSetFree(NameSet* set) {
  free(set->bytes);
  free(set->slots);
  NameSetInit(set);
}

bool TakeName(NameSet* set, const char* name, uint32_t length, uint32_t* offset,
              uint32_t* takenLength) {
  if (!MakeRoom(set)) return false;
  uint64_t hash = Hash(name, length);
  NameEntry* entry = Find(set, name, length, hash);
  *takenLength = length;
  if (entry->hash == 0) return Add(set, entry, name, length, hash, offset);
  // Taken: every N up to the last one given for this name is taken too, so
  // the search goes on from there.
  char suffixed[16];
  for (uint32_t suffix = entry->lastSuffix + 1;; ++suffix) {
    uint32_t digits = 0;
    char reversed[12];
    for (uint32_t u = suffix; u; u /= 10) reversed[digits++] = static_cast<char>('0' + u % 10);
    suffixed[0] = '_';
    for (uint32_t d = 0; d < digits; ++d) suffixed[1 + d] = reversed[digits - 1 - d];
    uint32_t total = length + 1 + digits;
    // The candidate goes where a new name would: behind the bytes in use.
    if (set->used + total > set->capacity) {
      uint64_t capacity = (set->capacity + total) * 2 + 4096;
      if (capacity > 0xFFFFFFFFull) return false;
      char* grown = static_cast<char*>(realloc(set->bytes, capacity));
      if (!grown) return false;
      set->bytes = grown;
      set->capacity = capacity;
    }
    char* candidate = set->bytes + set->used;
    memcpy(candidate, name, length);
    memcpy(candidate + length, suffixed, 1 + digits);
    uint64_t candidateHash = Hash(candidate, total);
    NameEntry* slot = Find(set, candidate, total, candidateHash);
    if (slot->hash) continue;
    entry->lastSuffix = suffix;
    // The bytes are in place already: the entry alone is added.
    *slot = {candidateHash, static_cast<uint32_t>(set->used), total, 1};
    *offset = static_cast<uint32_t>(set->used);
    set->used += total;
    ++set->count;
    *takenLength = total;
    return true;
  }
}

bool SeenBefore(NameSet* set, const char* name, uint32_t length, bool* failed) {
  *failed = false;
  if (!MakeRoom(set)) {
    *failed = true;
    return false;
  }
  uint64_t hash = Hash(name, length);
  NameEntry* entry = Find(set, name, length, hash);
  if (entry->hash) return true;
  uint32_t offset;
  if (!Add(set, entry, name, length, hash, &offset)) *failed = true;
  return false;
}
