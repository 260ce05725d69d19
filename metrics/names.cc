// Metric and label names made from the names of statistics, and the sets
// that keep every name of an exposition unique.
#include <cstdlib>
#include <cstring>

#include "metrics/metrics.h"

namespace {

constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsWordByte(char c) { return IsLower(c) || IsUpper(c) || IsDigit(c); }
constexpr char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Each byte's part in a name: none, in a word, or an upper-case letter that
// may begin one; and the byte lowercased.
enum : uint8_t { kNoWordByte = 0, kWordByte = 1, kUpperByte = 2 };
struct ByteTable {
  uint8_t kind[256];
  char lower[256];
};
constexpr ByteTable MakeByteTable() {
  ByteTable table = {};
  for (int c = 0; c < 256; ++c) {
    char byte = static_cast<char>(c);
    table.kind[c] = IsUpper(byte) ? kUpperByte : IsWordByte(byte) ? kWordByte : kNoWordByte;
    table.lower[c] = Lower(byte);
  }
  return table;
}
constexpr ByteTable kBytes = MakeByteTable();

bool Same(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether word is one of the space-separated words of list, all of its length.
bool OneOf(const char* word, uint32_t length, const char* list) {
  for (const char* p = list; *p; p += length + (p[length] ? 1 : 0))
    if (p[0] == word[0] && Same(p, word, length)) return true;
  return false;
}

// The units that the naming conventions know, by length.
bool IsUnit(const char* word, uint32_t length) {
  switch (length) {
    case 4: return OneOf(word, 4, "days bits");
    case 5: return OneOf(word, 5, "bytes grams volts hours weeks yards miles");
    case 6: return OneOf(word, 6, "joules kelvin meters metres inches pounds ounces");
    case 7: return OneOf(word, 7, "amperes celsius seconds minutes kelvins rankine");
    case 8: return OneOf(word, 8, "calories");
    case 10: return OneOf(word, 10, "fahrenheit");
    default: return false;
  }
}

// Parts that the naming conventions (and their linter) forbid: the names of
// metric types, abbreviated units, units that are not base units, and any
// unit behind a prefix such as "kilo".
bool Forbidden(const char* word, uint32_t length) {
  switch (length) {
    case 1: return OneOf(word, 1, "s b m h d");
    case 2: return OneOf(word, 2, "ms us ns kb mb gb tb pb");
    case 3: return OneOf(word, 3, "sec");
    case 4: return OneOf(word, 4, "days bits");
    case 5: return OneOf(word, 5, "gauge hours weeks yards miles");
    case 6: if (OneOf(word, 6, "inches pounds ounces")) return true; break;
    case 7: if (OneOf(word, 7, "counter summary minutes kelvins rankine")) return true; break;
    case 8: if (OneOf(word, 8, "calories")) return true; break;
    case 9: if (OneOf(word, 9, "histogram")) return true; break;
    case 10: if (OneOf(word, 10, "fahrenheit")) return true; break;
    default: break;
  }
  // A unit behind a prefix: at least seven letters ("exa" and "bits"), and
  // every unit ends in one of four.
  char last = word[length - 1];
  if (length < 7 || (last != 's' && last != 'n' && last != 't' && last != 'e')) return false;
  const char* prefixes;
  switch (word[0]) {
    case 'p': prefixes = "pico peta"; break;
    case 'n': prefixes = "nano"; break;
    case 'm': prefixes = "micro milli mega"; break;
    case 'c': prefixes = "centi"; break;
    case 'd': prefixes = "deci deca"; break;
    case 'h': prefixes = "hecto"; break;
    case 'k': prefixes = "kilos kilo"; break;
    case 'g': prefixes = "giga"; break;
    case 't': prefixes = "tera"; break;
    case 'e': prefixes = "exa"; break;
    case 'z': prefixes = "zetta"; break;
    case 'y': prefixes = "yotta"; break;
    default: return false;
  }
  for (const char* prefix = prefixes; *prefix;) {
    uint32_t n = 0;
    while (prefix[n] && prefix[n] != ' ') ++n;
    if (n < length && Same(prefix, word, n) && IsUnit(word + n, length - n)) return true;
    prefix += n + (prefix[n] ? 1 : 0);
  }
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

// FNV-1a.
uint64_t Hash(const char* text, uint32_t length) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < length; ++i)
    hash = (hash ^ static_cast<uint8_t>(text[i])) * 0x100000001B3ull;
  return hash;
}

// The suffixes of a table, made when a name first takes one: most tables
// never need them.
bool MakeSuffixes(NameTable* table) {
  if (table->suffixes) return true;
  table->suffixes = static_cast<uint32_t*>(calloc(table->mask + 1, sizeof(uint32_t)));
  table->lastSuffixes = static_cast<uint32_t*>(calloc(table->mask + 1, sizeof(uint32_t)));
  return table->suffixes && table->lastSuffixes;
}

bool Grow(NameTable* table, uint32_t slots) {
  NameSlot* grown = static_cast<NameSlot*>(calloc(slots, sizeof(NameSlot)));
  if (!grown) return false;
  // Each page written once now: its first touch would otherwise be a read,
  // which maps the zero page, and a write would fault on it again.
  for (size_t at = 0; at < slots * sizeof(NameSlot); at += 4096)
    reinterpret_cast<volatile char*>(grown)[at] = 0;
  uint32_t* suffixes = nullptr;
  uint32_t* lastSuffixes = nullptr;
  if (table->suffixes) {
    suffixes = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
    lastSuffixes = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
    if (!suffixes || !lastSuffixes) {
      free(grown), free(suffixes), free(lastSuffixes);
      return false;
    }
  }
  for (uint32_t i = 0; table->mask && i <= table->mask; ++i) {
    const NameSlot& slot = table->slots[i];
    if (slot.hash == 0) continue;
    uint32_t at = slot.hash & (slots - 1);
    while (grown[at].hash) at = (at + 1) & (slots - 1);
    grown[at] = slot;
    if (suffixes) suffixes[at] = table->suffixes[i], lastSuffixes[at] = table->lastSuffixes[i];
  }
  free(table->slots), free(table->suffixes), free(table->lastSuffixes);
  table->slots = grown;
  table->suffixes = suffixes;
  table->lastSuffixes = lastSuffixes;
  table->mask = slots - 1;
  return true;
}

// Room for one more name, the table at most three quarters full.
bool MakeRoom(NameTable* table) {
  if (table->mask && (table->count + 1) * 4ull <= (table->mask + 1) * 3ull) return true;
  return Grow(table, table->mask ? (table->mask + 1) * 2 : 1024);
}

// Writes "_N" behind text[0..length); the new length.
uint32_t AppendSuffix(char* text, uint32_t length, uint32_t suffix) {
  char reversed[12];
  uint32_t digits = 0;
  for (uint32_t u = suffix; u; u /= 10) reversed[digits++] = static_cast<char>('0' + u % 10);
  text[length++] = '_';
  while (digits) text[length++] = reversed[--digits];
  return length;
}

// Whether the name of slot at, its suffix included, is name[0..length).
bool SlotIs(NameTable* table, uint32_t at, const char* name, uint32_t length) {
  uint32_t spelledLength;
  const char* spelled = table->spell(table->context, table->slots[at].key, &spelledLength);
  uint32_t suffix = table->suffixes ? table->suffixes[at] : 0;
  if (suffix == 0) return spelledLength == length && memcmp(spelled, name, length) == 0;
  if (spelledLength >= length) return false;
  uint64_t room = spelledLength + 16ull;
  if (room > table->spelledRoom) {
    char* grown = static_cast<char*>(realloc(table->spelled, room));
    if (!grown) return false;
    table->spelled = grown;
    table->spelledRoom = room;
  }
  memcpy(table->spelled, spelled, spelledLength);
  uint32_t n = AppendSuffix(table->spelled, spelledLength, suffix);
  return n == length && memcmp(table->spelled, name, length) == 0;
}

// The slot of the name: its entry, or the free slot where it would go.
uint32_t Find(NameTable* table, const char* name, uint32_t length, uint32_t hash) {
  for (uint32_t at = hash & table->mask;; at = (at + 1) & table->mask) {
    const NameSlot& slot = table->slots[at];
    if (slot.hash == 0 || (slot.hash == hash && SlotIs(table, at, name, length))) return at;
  }
}

}  // namespace

uint32_t TextLength(const char* text, uint32_t length) {
  const char* nul = static_cast<const char*>(memchr(text, 0, length));
  return nul ? static_cast<uint32_t>(nul - text) : length;
}

uint32_t MapMetricName(const char* name, uint32_t length, char* out) {
  memcpy(out, "tarvex", 6);
  char* o = out + 6;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
  const uint8_t* end = p + length;
  bool first = true;
  while (p < end) {
    if (kBytes.kind[*p] == kNoWordByte) {
      ++p;
      continue;
    }
    // A word, lowercased as it is copied: a scrape maps every name. Upper-case
    // letters together stay in one word; a lower-case letter or a digit
    // behind them ends their run, and an upper-case letter behind those
    // begins the next word.
    *o = '_';
    char* start = ++o;
    while (p < end && kBytes.kind[*p] == kUpperByte) *o++ = kBytes.lower[*p++];
    while (p < end && kBytes.kind[*p] == kWordByte) *o++ = static_cast<char>(*p++);
    uint32_t wordLength = static_cast<uint32_t>(o - start);
    bool repeated = first && wordLength == 6 && memcmp(start, "tarvex", 6) == 0;
    first = false;
    if (repeated) {
      o = start - 1;  // the prefix already says it
      continue;
    }
    // Joined to the word in front, which may make a forbidden word again
    // ("k" and "b"); the prefix ends every such walk.
    while (start > out + 6 && Forbidden(start, static_cast<uint32_t>(o - start))) {
      memmove(start - 1, start, o - start);
      --o, --start;
      while (start > out && start[-1] != '_') --start;
    }
  }
  return static_cast<uint32_t>(o - out);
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

uint32_t NameHash(const char* text, uint32_t length) {
  uint64_t hash = Hash(text, length);
  uint32_t folded = static_cast<uint32_t>(hash ^ (hash >> 32));
  return folded ? folded : 1;  // 0 marks a free slot
}

bool NameTableInit(NameTable* table, uint32_t expected, SpellName spell, void* context) {
  memset(table, 0, sizeof *table);
  table->spell = spell;
  table->context = context;
  uint32_t slots = 1024;
  while (slots < 0x40000000u && slots / 4 * 3 < expected + 1) slots *= 2;
  return Grow(table, slots);
}

void NameTableFree(NameTable* table) {
  free(table->slots), free(table->suffixes), free(table->lastSuffixes);
  free(table->spelled);
  memset(table, 0, sizeof *table);
}

uint32_t TakeName(NameTable* table, uint32_t key, char* name, uint32_t length, uint32_t* suffix) {
  *suffix = 0;
  if (!MakeRoom(table)) return 0;
  uint32_t hash = NameHash(name, length);
  uint32_t base = Find(table, name, length, hash);
  if (table->slots[base].hash == 0) {
    table->slots[base] = {hash, key};
    ++table->count;
    return length;
  }
  // Every N up to the last one given for this name is taken, so the search
  // goes on from there.
  if (!MakeSuffixes(table)) return 0;
  uint32_t last = table->lastSuffixes[base];
  for (uint32_t n = (last ? last : 1) + 1;; ++n) {
    uint32_t total = AppendSuffix(name, length, n);
    uint32_t candidateHash = NameHash(name, total);
    uint32_t at = Find(table, name, total, candidateHash);
    if (table->slots[at].hash) continue;
    table->lastSuffixes[base] = n;
    table->slots[at] = {candidateHash, key};
    table->suffixes[at] = n;
    ++table->count;
    *suffix = n;
    return total;
  }
}

bool TakeFreeName(NameTable* table, uint32_t key, const char* name, uint32_t length,
                  uint32_t* holder, bool* failed) {
  *failed = !MakeRoom(table);
  if (*failed) return false;
  uint32_t hash = NameHash(name, length);
  NameSlot& slot = table->slots[Find(table, name, length, hash)];
  if (slot.hash) {
    *holder = slot.key;
    return false;
  }
  slot = {hash, key};
  ++table->count;
  return true;
}

bool NameHeld(NameTable* table, const char* name, uint32_t length, uint32_t* holder) {
  const NameSlot& slot = table->slots[Find(table, name, length, NameHash(name, length))];
  *holder = slot.key;
  return slot.hash != 0;
}

bool SeenBefore(NameTable* table, uint32_t key, const char* name, uint32_t length, bool* failed) {
  *failed = !MakeRoom(table);
  if (*failed) return false;
  uint32_t hash = NameHash(name, length);
  uint32_t at = Find(table, name, length, hash);
  if (table->slots[at].hash) return true;
  table->slots[at] = {hash, key};
  ++table->count;
  return false;
}
