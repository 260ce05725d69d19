// The server platform library's interface: every service the program takes
// from the server (start-up, statistics, texts, numbers, files, character
// sets, message texts). The program reaches the operating system only
// through here; ostrel_standin/ implements it where the library is absent.
#ifndef OSTREL_H
#define OSTREL_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

typedef uint16_t PlatformStatus;   // 0 is success; "%e" of FormatText gives the text
typedef uint32_t PlatformBlock;    // handle of a platform memory block
typedef int32_t PlatformFile;      // 2 is standard output
typedef struct PlatformCharset* PlatformConverter;

struct PlatformNumber {
  double value;  // touched only by the number operations below
};

// Statuses: a category in the high byte, the operating system's reason in
// the low byte (0 when there is none).
constexpr PlatformStatus kStatusStatisticsUnavailable = 0x0100;
constexpr PlatformStatus kStatusFileCreate = 0x0200;
constexpr PlatformStatus kStatusNoMemory = 0x0300;
constexpr PlatformStatus kStatusNotANumber = 0x0400;
constexpr PlatformStatus kStatusNumberTooLong = 0x0500;
constexpr PlatformStatus kStatusNameNotConvertible = 0x0600;
constexpr PlatformStatus kStatusCharsetUnknown = 0x0700;
constexpr PlatformStatus kStatusFileWrite = 0x0800;
constexpr PlatformStatus kStatusBadHandle = 0x0900;
constexpr PlatformStatus kStatusConfiguration = 0x0A00;  // the configuration file refused
constexpr PlatformStatus kStatusDataDirectory = 0x0B00;  // no data directory that fits
constexpr uint8_t kReasonNone = 0;
constexpr uint8_t kReasonNotFound = 1;
constexpr uint8_t kReasonAccessDenied = 2;
constexpr uint8_t kReasonIsDirectory = 3;
constexpr uint8_t kReasonNoSpace = 4;
constexpr uint8_t kReasonIoError = 5;
constexpr uint8_t kReasonInvalidPath = 6;
constexpr uint8_t kReasonTooManyOpen = 7;
constexpr uint8_t kReasonTooLarge = 8;
constexpr uint8_t kReasonPathTooLong = 9;
constexpr uint8_t kReasonNotRegularFile = 10;
constexpr uint8_t kReasonExists = 11;
constexpr uint8_t kReasonOther = 255;
inline PlatformStatus MakeStatus(PlatformStatus category, uint8_t reason) {
  return static_cast<PlatformStatus>(category | reason);
}

// Character-set ids of the converters.
enum : uint16_t { kCharsetResponse = 171, kCharsetPlatform = 256 };

// --- Run start and end --------------------------------------------------
PlatformStatus PlatformStartup(uint32_t flags);
PlatformStatus PlatformSelectKeyFile(const char* variable);
PlatformStatus PlatformInitWithArgs(int argc, char** argv);
void PlatformShutdown();
[[noreturn]] void PlatformExit();
// Writes the data directory into buffer (256 bytes); when the configuration
// gives none that can be used, an empty text and the status that says why.
PlatformStatus GetDataDirectory(char* buffer);
void PlatformPrint(const char* format, ...);

// --- Statistics -----------------------------------------------------------
PlatformStatus StatQuery(const char* facility, const char* name, uint32_t reserved1,
                         uint32_t reserved2, const char* separator, const char* terminator,
                         PlatformBlock* block, uint32_t* length);
PlatformStatus PrepareDiskStatistics();
// The block of a query for a whole facility may be the statistics' own
// bytes: a block is read, never written.
const char* LockBlock(PlatformBlock block);
void UnlockBlock(PlatformBlock block);
// Inline, as StringLength is: a listing looks for two bytes in each record.
inline const char* FindByte(const char* start, uint32_t length, uint8_t byte) {
  return static_cast<const char*>(memchr(start, byte, length));
}

// --- Texts ----------------------------------------------------------------
int32_t StringCompare(const char* a, const char* b);
int32_t StringCompareN(const char* a, const char* b, uint32_t n);
inline uint16_t StringLength(const char* text) {
  return static_cast<uint16_t>(strnlen(text, 0xFFFF));
}
void StringAppend(char* dest, uint32_t size, const char* src);
char* NextToken(char** cursor, const char* delimiter);
// printf-like, bounded by size (the NUL included): %s, %.*s, %d, %u, %e, %%.
void FormatText(char* buffer, uint32_t size, const char* format, ...);
// The program's own numbered string table (module 0), defined by the program.
struct PlatformMessage {
  uint32_t id;
  const char* text;
  uint32_t length;  // of the text, in bytes
};
extern const PlatformMessage MessageCatalogue[];
extern const uint32_t MessageCatalogueSize;
// Gives the length of the text copied, which callers may ignore.
uint32_t LoadMessage(uint32_t module, uint32_t id, char* buffer, uint32_t limit);
PlatformStatus TranslateToPlatform(const char* text, uint32_t sourceLength, char* buffer,
                                   uint32_t size);
PlatformStatus FormatNameForDisplay(uint32_t flags, uint32_t reserved, const char* name,
                                    char* buffer, uint32_t limit, uint32_t options);

// --- Numbers --------------------------------------------------------------
PlatformStatus TextToNumber(uint32_t flags, uint32_t reserved, const char** text,
                            uint16_t length, PlatformNumber* number);
PlatformStatus NumberToText(uint32_t flags, uint32_t reserved, const PlatformNumber* number,
                            char* buffer, uint16_t capacity, uint16_t* length);
PlatformStatus NumberToInteger(const PlatformNumber* number, int32_t* integer);
PlatformStatus IntegerToNumber(int32_t integer, PlatformNumber* number);
enum : uint16_t {
  kNumberAdd = 0,
  kNumberSubtract = 1,
  kNumberMultiply = 2,
  kNumberDivide = 3,
  kNumberMaximum = 4,
};
PlatformStatus NumberArithmetic(uint16_t code, const PlatformNumber* a, const PlatformNumber* b,
                                PlatformNumber* result);

// --- Files and paths --------------------------------------------------------
void PreparePathDirectory(char* path);
void PathJoin(const char* directory, const char* file, char* buffer);  // buffer of 256 bytes
PlatformStatus FileCreate(const char* path, uint16_t mode, PlatformFile* handle);
PlatformStatus FileWrite(PlatformFile handle, const void* bytes, uint32_t length);
PlatformStatus FileClose(PlatformFile handle);

// --- Character sets --------------------------------------------------------
int32_t CharsetOpen(PlatformConverter* converter, const char* from, const char* to, uint16_t id);
int32_t CharsetConvert(PlatformConverter target, PlatformConverter source, char* out,
                       uint32_t capacity, const char* text, uint32_t* length, void* options,
                       uint32_t* work, void* result);
void CharsetClose(PlatformConverter converter);

// === Offered by the stand-in alone ==========================================
// The server's platform library has none of what follows: the stand-in adds
// it for the front end's run-time needs, for the companion programs and for
// speed. The one hint (BlockHoldsNoNul) only lets a caller skip work: it
// answers the same when the hint says no.

// --- Run-time services ------------------------------------------------------
// Looks a variable up as the system does (exactly on POSIX, without regard
// to letter case on Windows); false when it is not set. The value is cut to size - 1 bytes.
bool GetEnvironmentText(const char* name, char* buffer, uint32_t size);
// Skips white space on standard input, then reads one word. *length is the
// word's whole length, which may exceed size - 1; the buffer holds its first
// size - 1 bytes. False when the input ends before a word begins.
bool ReadInputWord(char* buffer, uint32_t size, uint32_t* length);
// Reads and discards what is left of standard input. Both read no further
// than CONTENT_LENGTH bytes when it is set (nothing when it is not a decimal
// number), else up to a cap of 16 MiB.
void DiscardInput();
// Total physical memory and total page-file (swap) size, in bytes.
void GetMemoryStatus(uint64_t* totalPhysical, uint64_t* totalPageFile);

// --- Statistics ---------------------------------------------------------------
// Every statistic of every facility of the statistics file, in its order, as
// StatQuery gives records: "name TAB value LF". The file's own Disk facility
// is among them; once PrepareDiskStatistics ran, StatQuery gives the host's.
PlatformStatus StatQueryAll(PlatformBlock* block, uint32_t* length);
// When the statistics file was last written, in nanoseconds since
// 1970-01-01 UTC; the status of a query when there is no such file.
PlatformStatus GetStatisticsModifiedTime(int64_t* nanoseconds);
// Whether the block's bytes are known to hold no NUL, as the query of a
// whole facility learns while it gathers the records: a reader that stops
// at a NUL then need not look for one.
bool BlockHoldsNoNul(PlatformBlock block);

// --- Settings of the server's companion programs -----------------------------
// The path of the settings file of a companion program: the file that the
// environment variable `variable` names, else fileName in the folder of the
// configuration file; false when it does not fit in size bytes.
bool GetSettingsPath(const char* variable, const char* fileName, char* path, uint32_t size);
// Reads the file at path once, whole, as the configuration is read: only a
// regular file (a FIFO cannot hold the run up), of at most 256 KiB; then
// hands take its bytes, which stay valid only during the call. The status
// of the configuration's kind when it cannot be read (kReasonNotFound for a
// missing file), and take is not called.
typedef void (*SettingsTextTaker)(void* context, const char* text, uint64_t length);
PlatformStatus ReadSettingsText(const char* path, SettingsTextTaker take, void* context);
// Each Key=Value line of a settings text, read as the configuration file's
// are: blanks (and a CR) around the line, the key and the value dropped;
// empty lines, lines that begin with # or ; and lines without = skipped; a
// UTF-8 byte-order mark in front of the text, which Windows editors write,
// not part of the first line. number counts every line from 1; no text is
// NUL-terminated. The text is less than 4 GiB (a settings file is at most
// 256 KiB).
struct SettingLine {
  uint32_t number;
  const char* line;
  uint32_t lineLength;
  const char* key;
  uint32_t keyLength;
  const char* value;
  uint32_t valueLength;
};
typedef void (*SettingLineVisitor)(void* context, const SettingLine* line);
void ForEachSettingLine(const char* text, uint64_t length, SettingLineVisitor visit, void* context);

// --- Texts and numbers -----------------------------------------------------
// Copies src[0..n), or less when a NUL comes first, to dest, which holds n
// bytes; the bytes copied. No NUL is added.
uint32_t StringCopyN(char* dest, const char* src, uint32_t n);
// FormatTextV gives the length written, in front of the NUL.
uint32_t FormatTextV(char* buffer, uint32_t size, const char* format, va_list args);
// The entity that stands for c in a page ("&amp;" for "&", and "<", ">" and
// '"'), as the display form writes it; null for every other byte.
const char* HtmlEntity(char c);
// Longest prefix of text[0..length) of at most limit bytes that does not
// cut a UTF-8 character in two.
uint32_t Utf8PrefixLength(const char* text, uint32_t length, uint32_t limit);
// The length of the well-formed UTF-8 character at text, of which length
// bytes can be read (ASCII included); 0 when none begins there: an overlong
// form, a surrogate, past U+10FFFF, or cut short.
uint32_t Utf8CharacterLength(const char* text, uint32_t length);
// Whether a[0..length) is the text b, ASCII letters compared without regard
// to case.
bool SameTextIgnoringCase(const char* a, uint32_t length, const char* b);
PlatformStatus UnsignedToNumber(uint64_t integer, PlatformNumber* number);

#endif
