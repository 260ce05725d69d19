// Texts: comparisons, bounded copies and formats, status texts, the message
// table, display names and the character-set converters. All texts are UTF-8.
#include <cstring>

#include "internal.h"
#include "platform_calls.h"
#include "ostrel.h"

// Compares, copies, cuts and formats NUL-terminated UTF-8 text in buffers that the caller owns,
// allocating nothing. Where a text may have to be cut at a character, the cut comes from
// Utf8PrefixLength, which reads the byte at the limit and so looks only when the text is longer
// than that. Formatted text runs from FormatTextV through Put into a Sink, which closes at its
// first cut; display names use the same Sink after a full check of their UTF-8. Converters are
// slots of one shared table: a conversion needs both of its slots open, and closing one frees it
// for the next CharsetOpen.
uint32_t Utf8PrefixLength(const char* text, uint32_t length, uint32_t limit) {
  if (length <= limit) return length;
  // The limit itself is the first byte left out, so a continuation byte there means a split
  // character. With the two bytes C3 A9 and a limit of 1, n steps from 1 to 0 and nothing is kept.
  uint32_t n = limit;
  // Step back over at most three continuation bytes to the start of the
  // character that the limit would cut.
  for (int step = 0; step < 3 && n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80; ++step)
    --n;
  if ((static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) n = limit;  // not UTF-8: cut at the limit
  return n;
}

// Writes no NUL and returns the count of digits. out needs room for up to 20, the length of the
// largest 64-bit value.
uint32_t DecimalDigits(uint64_t value, char* out) {
  char reversed[20];
  uint32_t n = 0;
  // The body runs before the test so that 0 still gives one digit. 407 is collected as 7, 0, 4 and
  // turned round below.
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (uint32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

// Only a is bounded by length; b must end in a NUL. Only ASCII letters are folded, so other
// characters must match byte for byte.
bool SameTextIgnoringCase(const char* a, uint32_t length, const char* b) {
  for (uint32_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    // a may hold a NUL of its own: b's end is told by b alone.
    if (y == 0) return false;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // b must end where a does: "disk" with length 4 does not match "disks".
  return b[length] == 0;
}

// strcmp promises only the sign of its result, so it is brought down to -1, 0 or 1 for callers
// that compare with these values.
int32_t StringCompare(const char* a, const char* b) {
  int r = strcmp(a, b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int32_t StringCompareN(const char* a, const char* b, uint32_t n) {
  int r = strncmp(a, b, n);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// size is that of the whole dest, its NUL included, not of the room left behind the present text.
void StringAppend(char* dest, uint32_t size, const char* src) {
  if (size == 0) return;
  // When no NUL is found in the first size - 1 bytes, used becomes size - 1: nothing is appended
  // and the last byte becomes the NUL.
  uint32_t used = static_cast<uint32_t>(strnlen(dest, size - 1));
  // Bounded by size, not by the room left, so that a text that is too long still measures longer
  // than the room and gets cut at a character. With size 8 and "abc" in dest, "defgh" measures 5
  // against a room of 4 and leaves "abcdefg".
  uint32_t n = static_cast<uint32_t>(strnlen(src, size));
  n = Utf8PrefixLength(src, n, size - 1 - used);
  memcpy(dest + used, src, n);
  dest[used + n] = 0;
}

// Writes no NUL: the caller must use the returned count. n counts bytes, not characters.
uint32_t StringCopyN(char* dest, const char* src, uint32_t n) {
  n = static_cast<uint32_t>(strnlen(src, n));
  memcpy(dest, src, n);
  return n;
}

// Cuts the text in place, so it must be writable, and the token points into it. Empty tokens
// between delimiters are returned: "a,,b" gives "a", "" and "b". A delimiter at the very end adds
// no empty token.
char* NextToken(char** cursor, const char* delimiter) {
  char* start = *cursor;
  if (!start || !*start) return nullptr;  // no text left: absent
  char* end = strpbrk(start, delimiter);
  if (end) {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = start + strlen(start);
  }
  return start;
}

// --- Status texts -----------------------------------------------------------

namespace {

// Null for an unknown category makes PutStatus write the number instead.
const char* CategoryText(PlatformStatus category) {
  switch (category) {
    case kStatusStatisticsUnavailable: return "Statistics are not available";
    case kStatusFileCreate: return "File cannot be created";
    case kStatusNoMemory: return "Not enough memory";
    case kStatusNotANumber: return "Not a number";
    case kStatusNumberTooLong: return "Number does not fit";
    case kStatusNameNotConvertible: return "Name cannot be converted";
    case kStatusCharsetUnknown: return "Character set not supported";
    case kStatusFileWrite: return "File cannot be written";
    case kStatusBadHandle: return "Invalid handle";
    case kStatusConfiguration: return "Configuration cannot be read";
    case kStatusDataDirectory: return "Data directory cannot be used";
    default: return nullptr;
  }
}

const char* ReasonText(uint8_t reason) {
  switch (reason) {
    case kReasonNotFound: return "not found";
    case kReasonAccessDenied: return "access denied";
    case kReasonIsDirectory: return "is a directory";
    case kReasonNoSpace: return "no space left";
    case kReasonIoError: return "input/output error";
    case kReasonInvalidPath: return "invalid path";
    case kReasonTooManyOpen: return "too many open files";
    case kReasonTooLarge: return "too large";
    case kReasonPathTooLong: return "path too long";
    case kReasonNotRegularFile: return "not a regular file";
    case kReasonExists: return "already exists";
    case kReasonChangedWhileRead: return "changed while read";
    case kReasonNoMemory: return "not enough memory";
    default: return "system error";
  }
}

// Until the first cut, used + room stays the same, and the byte behind them is kept for the NUL
// that the formatter writes last. A sink filled exactly has no room but is not yet full; the next
// piece that isn't empty makes it so.
struct Sink {
  char* buffer;
  uint32_t room;  // bytes left in front of the NUL
  uint32_t used;
  bool full;
};

// The last piece that fits, cut before a character that would not.
void PutCut(Sink* sink, const char* text, uint32_t length) {
  if (sink->full) return;
  length = Utf8PrefixLength(text, length, sink->room);
  memcpy(sink->buffer + sink->used, text, length);
  sink->used += length;
  sink->room = 0;
  sink->full = true;  // once cut, nothing more: a later piece must not follow a cut one
}

// A full sink has no room left, so one test covers both.
void Put(Sink* sink, const char* text, uint32_t length) {
  if (length > sink->room) return PutCut(sink, text, length);
  memcpy(sink->buffer + sink->used, text, length);
  sink->used += length;
  sink->room -= length;
}

void PutUnsigned(Sink* sink, unsigned long long value, bool negative) {
  // The sign stands in front in advance and is skipped for other values: -42 is the three bytes
  // from digits, 42 the two from digits + 1.
  char digits[24] = "-";
  uint32_t n = DecimalDigits(value, digits + 1);
  Put(sink, negative ? digits : digits + 1, negative ? n + 1 : n);
}

void PutStatus(Sink* sink, PlatformStatus status) {
  // The high byte of a status is its category, the low byte its reason; a reason of 0 adds no
  // text.
  const char* category = CategoryText(status & 0xFF00);
  if (!category) {
    Put(sink, "Unknown status ", 15);
    PutUnsigned(sink, status, false);
    return;
  }
  Put(sink, category, static_cast<uint32_t>(strlen(category)));
  uint8_t reason = status & 0xFF;
  if (reason) {
    const char* text = ReasonText(reason);
    Put(sink, ": ", 2);
    Put(sink, text, static_cast<uint32_t>(strlen(text)));
  }
}

}  // namespace

// Returns the bytes written without the NUL, after any cut. A size of 0 leaves the buffer
// untouched, as there is no room even for the NUL.
uint32_t FormatTextV(char* buffer, uint32_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  Sink sink = {buffer, size - 1, 0, false};
  const char* p = format;
  while (*p && !sink.full) {
    const char* percent = p + strcspn(p, "%");
    if (percent > p) Put(&sink, p, static_cast<uint32_t>(percent - p));
    if (!*percent) break;
    p = percent + 1;
    if (*p == 's') {
      const char* text = va_arg(args, const char*);
      // A null text writes nothing, but its argument has been taken, so those that follow stay in
      // step.
      if (text) Put(&sink, text, static_cast<uint32_t>(strnlen(text, 0xFFFFFFFFu)));
      ++p;
    } else if (p[0] == '.' && p[1] == '*' && p[2] == 's') {
      int precision = va_arg(args, int);
      const char* text = va_arg(args, const char*);
      if (text) {
        // A negative precision means no limit. Otherwise at most that many bytes are looked at, so
        // the text needs no NUL within them.
        size_t limit = precision < 0 ? 0xFFFFFFFFu : static_cast<size_t>(precision);
        Put(&sink, text, static_cast<uint32_t>(strnlen(text, limit)));
      }
      p += 3;
    } else if (*p == 'd') {
      int value = va_arg(args, int);
      // Widened before the sign is turned, since the smallest int has no positive counterpart of
      // its own type: -2147483648 becomes 2147483648 here.
      long long wide = value;
      PutUnsigned(&sink, static_cast<unsigned long long>(wide < 0 ? -wide : wide), wide < 0);
      ++p;
    } else if (*p == 'u') {
      PutUnsigned(&sink, va_arg(args, unsigned), false);
      ++p;
    } else if (*p == 'e') {
      PutStatus(&sink, static_cast<PlatformStatus>(va_arg(args, unsigned) & 0xFFFF));
      ++p;
    } else if (*p == '%') {
      Put(&sink, "%", 1);
      ++p;
    } else {
      // p already stands behind the percent sign, so the next round writes what follows as plain
      // text: "%x" comes out as "%x".
      Put(&sink, "%", 1);  // not a conversion of ours: written as it stands
    }
  }
  buffer[sink.used] = 0;
  return sink.used;
}

void FormatText(char* buffer, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatTextV(buffer, size, format, args);
  va_end(args);
}

// --- Messages ---------------------------------------------------------------

uint32_t LoadMessage(uint32_t module, uint32_t id, char* buffer, uint32_t limit) {
  (void)module;  // only the program's own table exists
  // An id that the table lacks gives this empty text and a return of 0. limit leaves out the NUL,
  // so the buffer needs limit + 1 bytes.
  const char* text = "";
  uint32_t length = 0;
  // The table is in order of its numbers (a unit test holds it to that) and
  // has few gaps: the entry of id lies at most id - first places in, and a
  // step back per gap in front of it finds it.
  uint32_t first = MessageCatalogue[0].id;
  if (id >= first) {
    // For ids 100, 101, 103 and 104, id 103 starts at place 3, sees 104 and steps back to place 2.
    // Id 102 starts at place 2, steps back to 101 and is then found missing by the test for
    // equality.
    uint32_t at = id - first < MessageCatalogueSize ? id - first : MessageCatalogueSize - 1;
    while (at > 0 && MessageCatalogue[at].id > id) --at;
    if (MessageCatalogue[at].id == id) {
      text = MessageCatalogue[at].text;
      length = MessageCatalogue[at].length;
    }
  }
  uint32_t n = Utf8PrefixLength(text, length, limit);
  memcpy(buffer, text, n);
  buffer[n] = 0;
  return n;
}

const char* HtmlEntity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

// --- Conversions --------------------------------------------------------------

PlatformStatus TranslateToPlatform(const char* text, uint32_t sourceLength, char* buffer,
                                   uint32_t size) {
  // Without room for the NUL not even an empty text can be handed over.
  if (size == 0) return kStatusNameNotConvertible;
  uint32_t length = static_cast<uint32_t>(strnlen(text, sourceLength));
  uint32_t n = Utf8PrefixLength(text, length, size - 1);
  memcpy(buffer, text, n);
  buffer[n] = 0;
  // A cut name is reported as a failure, though the buffer then holds its whole characters and a
  // NUL.
  return n == length ? 0 : kStatusNameNotConvertible;
}

// Returns 1 to 4, or 0 when the bytes are no valid character or end within one. length must be at
// least 1, as the first byte is read before it is checked.
uint32_t Utf8CharacterLength(const char* text, uint32_t length) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  uint8_t c = bytes[0];
  uint32_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (n == 0 || n > length) return 0;
  for (uint32_t i = 1; i < n; ++i)
    if ((bytes[i] & 0xC0) != 0x80) return 0;
  // E0 followed by less than A0 would be a longer spelling of a shorter character; ED followed by
  // A0 or more would be a surrogate, as ED A0 80 is U+D800.
  if (n == 3 && ((c == 0xE0 && bytes[1] < 0xA0) || (c == 0xED && bytes[1] >= 0xA0))) return 0;
  // Likewise F0 followed by less than 90 is too long a spelling, and F4 followed by 90 or more
  // lies above U+10FFFF.
  if (n == 4 && ((c == 0xF0 && bytes[1] < 0x90) || (c == 0xF4 && bytes[1] >= 0x90))) return 0;
  return n;
}

namespace {

// A component such as "CN=Mail01" shows as "Mail01".
const char* SkipComponentKey(const char* start, const char* end) {
  const char* p = start;
  while (p < end && p - start < 4 && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))) ++p;
  // A key is one to four letters right before the equals sign. "Owner=x" stops after four letters
  // at "r" and stays whole, and so does "=x".
  return p > start && p < end && *p == '=' ? p + 1 : start;
}

}  // namespace

PlatformStatus FormatNameForDisplay(uint32_t flags, uint32_t reserved, const char* name,
                                    char* buffer, uint32_t limit, uint32_t options) {
  (void)flags, (void)reserved, (void)options;
  uint32_t nameLength = static_cast<uint32_t>(strlen(name));
  // The whole name is checked before anything is written, so a refused name leaves the buffer
  // alone. The loop below relies on it: a length of 0 there would never move c on.
  for (uint32_t i = 0; i < nameLength;) {
    uint32_t n = Utf8CharacterLength(name + i, nameLength - i);
    if (n == 0) return kStatusNameNotConvertible;
    i += n;
  }
  // limit leaves out the NUL, so the buffer needs limit + 1 bytes.
  Sink sink = {buffer, limit, 0, false};
  const char* p = name;
  for (;;) {
    const char* end = strchr(p, '/');
    if (!end) end = p + strlen(p);
    for (const char* c = SkipComponentKey(p, end); c < end && !sink.full;) {
      const char* entity = HtmlEntity(*c);
      uint32_t n = entity ? static_cast<uint32_t>(strlen(entity))
                          : Utf8CharacterLength(c, static_cast<uint32_t>(end - c));
      // Tested before Put, which would cut an entity in the middle: with 4 bytes left, "&amp;" is
      // left out whole.
      if (n > sink.room) break;
      Put(&sink, entity ? entity : c, n);
      // An entity stands for one byte of the name, however many bytes it writes.
      c += entity ? 1 : n;
    }
    if (!*end) break;
    Put(&sink, "/", 1);
    p = end + 1;
  }
  buffer[sink.used] = 0;
  return 0;
}

// --- Character-set converters --------------------------------------------------

struct PlatformCharset {
  uint16_t id;
  bool open;
};

namespace {
// A converter is a pointer to one of these slots, so it needs no freeing, and after CharsetClose
// the same pointer may be given out again.
PlatformCharset gConverters[8];
}

int32_t CharsetOpen(PlatformConverter* converter, const char* from, const char* to, uint16_t id) {
  (void)from, (void)to;
  if (id != kCharsetPlatform && id != kCharsetResponse) return kStatusCharsetUnknown;
  for (PlatformCharset& slot : gConverters) {
    if (!slot.open) {
      slot.open = true;
      slot.id = id;
      *converter = &slot;
      return 0;
    }
  }
  // All slots are taken: a ninth converter has to wait until one is closed.
  return kStatusNoMemory;
}

void CharsetClose(PlatformConverter converter) {
  if (converter) converter->open = false;
}

// Both sets are UTF-8: the conversion is a copy that keeps whole characters.
int32_t ConvertCharsetDefault(PlatformConverter target, PlatformConverter source, char* out,
                              uint32_t capacity, const char* text, uint32_t* length,
                              void* options, uint32_t* work, void* result) {
  (void)options;
  if (!target || !source || !target->open || !source->open) return kStatusBadHandle;
  // *length is only read. A caller sees a text that did not fit by the count in fields[2], which
  // is then smaller.
  uint32_t n = Utf8PrefixLength(text, *length, capacity);
  memcpy(out, text, n);
  *work = 0;
  uint32_t* fields = static_cast<uint32_t*>(result);
  // result must have room for at least three 32-bit fields; the first two are left as they were.
  fields[2] = n;
  return 0;
}

int32_t CharsetConvert(PlatformConverter target, PlatformConverter source, char* out,
                       uint32_t capacity, const char* text, uint32_t* length, void* options,
                       uint32_t* work, void* result) {
  // Goes through the table of platform calls, so the entry set there decides which converter runs.
  return gPlatformCalls.charsetConvert(target, source, out, capacity, text, length, options,
                                       work, result);
}
