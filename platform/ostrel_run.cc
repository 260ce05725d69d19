// The run: start-up and end, the configuration file, the environment,
// standard input and output, files and paths.
#include <cstdlib>
#include <cstring>

#include "platform/calls.h"
#include "platform/os.h"
#include "platform/ostrel.h"
#include "platform/ostrel_internal.h"

const PlatformCalls kDefaultPlatformCalls = {StatQueryDefault, FileCreateDefault,
                                             FileWriteDefault, ConvertCharsetDefault,
                                             ProcessExitDefault};
PlatformCalls gPlatformCalls = kDefaultPlatformCalls;

namespace {

// --- Configuration -------------------------------------------------------------

struct Configuration {
  bool loaded;
  char folder[PlatformPathSize];     // folder of the configuration file
  char directory[PlatformPathSize];  // the server's data directory
  char keyFile[PlatformPathSize];    // what ServerKeyfilename names, if anything
};
Configuration gConfig;
const size_t kDirectoryLimit = 200;

bool SameKey(const char* a, uint32_t length, const char* b) {
  if (strlen(b) != length) return false;
  for (uint32_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void Trim(const char** start, const char** end) {
  while (*start < *end && (**start == ' ' || **start == '\t')) ++*start;
  while (*end > *start && ((*end)[-1] == ' ' || (*end)[-1] == '\t' || (*end)[-1] == '\r')) --*end;
}

void CopyText(char* dest, uint32_t size, const char* start, const char* end) {
  uint32_t n = static_cast<uint32_t>(end - start);
  if (n >= size) n = 0;  // a cut path would name another place
  memcpy(dest, start, n);
  dest[n] = 0;
}

// A relative path in the file is taken from the folder of the file.
void ResolvePath(char* dest, uint32_t size, const char* start, const char* end) {
  char value[PlatformPathSize];
  CopyText(value, sizeof value, start, end);
  if (value[0] == 0 || os::IsAbsolutePath(value)) {
    CopyText(dest, size, value, value + strlen(value));
    return;
  }
  char joined[PlatformPathSize * 2];
  size_t folder = strlen(gConfig.folder);
  memcpy(joined, gConfig.folder, folder);
  joined[folder] = os::PathSeparator();
  memcpy(joined + folder + 1, value, strlen(value) + 1);
  CopyText(dest, size, joined, joined + strlen(joined));
}

void ParseConfiguration(const char* data, uint64_t length) {
  const char* end = data + length;
  for (const char* line = data; line < end;) {
    const char* lineEnd = static_cast<const char*>(memchr(line, '\n', end - line));
    if (!lineEnd) lineEnd = end;
    const char* start = line;
    const char* stop = lineEnd;
    line = lineEnd + 1;
    Trim(&start, &stop);
    if (start == stop || *start == '#' || *start == ';') continue;
    const char* equals = static_cast<const char*>(memchr(start, '=', stop - start));
    if (!equals) continue;
    const char* keyEnd = equals;
    const char* value = equals + 1;
    Trim(&start, &keyEnd);
    Trim(&value, &stop);
    uint32_t keyLength = static_cast<uint32_t>(keyEnd - start);
    if (SameKey(start, keyLength, "Directory"))
      ResolvePath(gConfig.directory, sizeof gConfig.directory, value, stop);
    else if (SameKey(start, keyLength, "ServerKeyfilename"))
      ResolvePath(gConfig.keyFile, sizeof gConfig.keyFile, value, stop);
  }
}

// The configuration from the text of the file at path (none when data is null).
void Configure(const char* path, const char* data, uint64_t length) {
  // The folder of the file: everything in front of its last separator.
  const char* slash = strrchr(path, os::PathSeparator());
  if (os::PathSeparator() != '/' && strrchr(path, '/') > slash) slash = strrchr(path, '/');
  if (slash)
    CopyText(gConfig.folder, sizeof gConfig.folder, path, slash == path ? slash + 1 : slash);
  if (gConfig.folder[0] == 0) strcpy(gConfig.folder, ".");
  if (data) ParseConfiguration(data, length);
  // The data directory must leave room for the paths built below it.
  if (gConfig.directory[0] == 0 || strlen(gConfig.directory) > kDirectoryLimit)
    strcpy(gConfig.directory, gConfig.folder);
  if (strlen(gConfig.directory) > kDirectoryLimit) strcpy(gConfig.directory, ".");
}

void LoadConfiguration() {
  if (gConfig.loaded) return;
  gConfig.loaded = true;
  char path[PlatformPathSize];
  if (!os::Environment("OSTREL_INI", path, sizeof path) || path[0] == 0) {
    char folder[PlatformPathSize];
    if (!os::ExecutableDirectory(folder, sizeof folder - 16)) folder[0] = 0;
    size_t n = strlen(folder);
    folder[n] = os::PathSeparator();
    memcpy(folder + n + 1, "ostrel.ini", 11);
    memcpy(path, folder, n + 12);
  }
  char* data = nullptr;
  uint64_t length = 0;
  bool read = LoadFile(path, &data, &length) == kReasonNone;
  Configure(path, read ? data : nullptr, read ? length : 0);
  free(data);
}

}  // namespace

void PlatformUseConfiguration(const char* path, const char* data, uint64_t length) {
  memset(&gConfig, 0, sizeof gConfig);
  gConfig.loaded = true;
  Configure(path, data, length);
}

namespace {

// --- Standard output -----------------------------------------------------------

// Output is gathered here and written in large pieces; every way a run ends
// flushes it (PlatformShutdown, PlatformExit, a return from main).
char gOutput[1 << 16];
uint32_t gOutputUsed;
bool gOutputFailed;

void FlushOutput() {
  if (gOutputUsed && !gOutputFailed) gOutputFailed = !os::WriteOutput(gOutput, gOutputUsed);
  gOutputUsed = 0;
}

// A piece that does not fit beside what is gathered. Kept out of the short
// way, which then needs no registers saved.
[[gnu::noinline]] void WriteStandardOutputFull(const void* bytes, uint32_t length) {
  if (length > sizeof gOutput - gOutputUsed) FlushOutput();
  if (length >= sizeof gOutput) {
    if (!gOutputFailed) gOutputFailed = !os::WriteOutput(bytes, length);
    return;
  }
  memcpy(gOutput + gOutputUsed, bytes, length);
  gOutputUsed += length;
}

// Nearly every piece fits: that case alone is kept short, a piece per call.
inline void WriteStandardOutput(const void* bytes, uint32_t length) {
  uint32_t used = gOutputUsed;
  if (length < sizeof gOutput - used) {
    CopyBytes(gOutput + used, bytes, length);
    gOutputUsed = used + length;
    return;
  }
  WriteStandardOutputFull(bytes, length);
}

// --- Files ---------------------------------------------------------------------

// A created file is written beside its place and renamed into place when it
// is closed, so that a reader never sees half a file.
struct OpenFile {
  bool used;
  os::File file;
  char temporary[PlatformPathSize];
  char path[PlatformPathSize];
};
OpenFile gFiles[4];
const PlatformFile kFirstFileHandle = 16;

OpenFile* FileOf(PlatformFile handle) {
  int32_t index = handle - kFirstFileHandle;
  if (index < 0 || index >= 4 || !gFiles[index].used) return nullptr;
  return &gFiles[index];
}

}  // namespace

uint8_t LoadFile(const char* path, char** data, uint64_t* length) {
  os::File file;
  uint64_t size;
  uint8_t reason = os::OpenFileForReading(path, &file, &size);
  if (reason) return reason;
  // The server replaces the file whole by rename, so its size holds while it
  // is open; a file that still grows is read to its end.
  uint64_t capacity = size + 1;
  char* buffer = capacity <= 0xFFFFFFFFull ? static_cast<char*>(malloc(capacity)) : nullptr;
  if (!buffer) {
    os::CloseFile(file);
    return kReasonTooLarge;
  }
  uint64_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity > 0x7FFFFFFFull) break;
      char* grown = static_cast<char*>(realloc(buffer, capacity * 2));
      if (!grown) break;
      buffer = grown;
      capacity *= 2;
    }
    uint32_t count = 0;
    reason = os::ReadFromFile(file, buffer + used, static_cast<uint32_t>(capacity - used), &count);
    if (reason) {
      os::CloseFile(file);
      free(buffer);
      return reason;
    }
    if (count == 0) break;
    used += count;
  }
  os::CloseFile(file);
  *data = buffer;
  *length = used;
  return kReasonNone;
}

void StatisticsPath(char* buffer) {
  LoadConfiguration();
  PathJoin(gConfig.directory, "statistics.txt", buffer);
}

PlatformStatus PlatformStartup(uint32_t flags) {
  (void)flags;
  os::StartProcess();
  atexit(FlushOutput);
  LoadConfiguration();
  return 0;
}

// The stand-in runs under no server identity: it keeps the name of the key
// file that the configuration gives for the variable and opens nothing.
PlatformStatus PlatformSelectKeyFile(const char* variable) {
  (void)variable;
  LoadConfiguration();
  return 0;
}

PlatformStatus PlatformInitWithArgs(int argc, char** argv) {
  (void)argc, (void)argv;
  return 0;
}

void PlatformShutdown() { FlushOutput(); }

void PlatformExit() {
  FlushOutput();
  gPlatformCalls.processExit(0);
  os::ExitProcess(0);  // a test double of processExit returned
}

void ProcessExitDefault(int status) { os::ExitProcess(status); }

void GetDataDirectory(char* buffer) {
  LoadConfiguration();
  strcpy(buffer, gConfig.directory);  // at most kDirectoryLimit bytes
}

void PlatformPrint(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  FormatTextV(line, sizeof line, format, args);
  va_end(args);
  WriteStandardOutput(line, static_cast<uint32_t>(strlen(line)));
}

bool GetEnvironmentText(const char* name, char* buffer, uint32_t size) {
  return os::Environment(name, buffer, size);
}

namespace {

char gInput[1 << 14];
uint32_t gInputUsed, gInputLength;
bool gInputEnded;
bool gInputBoundKnown;
uint64_t gInputLeft;  // bytes that the run may still read
const uint64_t kInputCap = 16u << 20;  // what a run reads when nothing bounds it

// The web server need not end standard input after the request body (it may
// be the client's socket), and bytes behind the body are not the request's:
// CONTENT_LENGTH, when set, bounds every read. Empty is no body. A value that
// is not a decimal number leaves the body's end unknown, so nothing is read
// at all. Without the variable (a token piped in by hand) the input is read
// to its end, up to the cap.
uint64_t InputBound() {
  char text[256];
  if (!GetEnvironmentText("CONTENT_LENGTH", text, sizeof text)) return kInputCap;
  if (strlen(text) >= sizeof text - 1) return 0;  // cut: its end is unknown
  uint64_t bound = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    bound = bound > (UINT64_MAX - digit) / 10 ? UINT64_MAX : bound * 10 + digit;
  }
  return bound;
}

// Next byte of standard input, or -1 at its end (or at its bound).
int NextInputByte() {
  if (gInputUsed == gInputLength) {
    if (!gInputBoundKnown) {
      gInputLeft = InputBound();
      gInputBoundKnown = true;
    }
    if (gInputEnded || gInputLeft == 0) return -1;
    uint32_t size = gInputLeft < sizeof gInput ? static_cast<uint32_t>(gInputLeft) : sizeof gInput;
    int32_t n = os::ReadInput(gInput, size);
    if (n <= 0) {
      gInputEnded = true;
      return -1;
    }
    gInputUsed = 0;
    gInputLength = static_cast<uint32_t>(n);
    gInputLeft -= static_cast<uint32_t>(n);
  }
  return static_cast<uint8_t>(gInput[gInputUsed++]);
}

}  // namespace

void PlatformResetInput() {
  gInputUsed = gInputLength = 0;
  gInputEnded = false;
  gInputBoundKnown = false;
  gInputLeft = 0;
}

namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

bool ReadInputWord(char* buffer, uint32_t size, uint32_t* length) {
  int c = NextInputByte();
  while (c >= 0 && IsSpace(c)) c = NextInputByte();
  *length = 0;
  if (size) buffer[0] = 0;
  if (c < 0) return false;
  uint32_t n = 0;
  for (; c >= 0 && !IsSpace(c); c = NextInputByte()) {
    if (n + 1 < size) buffer[n] = static_cast<char>(c);
    if (n < 0xFFFFFFFFu) ++n;
  }
  if (size) buffer[n < size ? n : size - 1] = 0;
  *length = n;
  return true;
}

void DiscardInput() {
  // A web server may wait for the whole request body to be read before it
  // sends the response: a body that CONTENT_LENGTH bounds is read whole,
  // however long.
  gInputUsed = gInputLength;
  while (NextInputByte() >= 0) gInputUsed = gInputLength;
}

void GetMemoryStatus(uint64_t* totalPhysical, uint64_t* totalPageFile) {
  os::MemoryStatus(totalPhysical, totalPageFile);
}

// --- Paths and files --------------------------------------------------------------

void PreparePathDirectory(char* path) {
  char separator = os::PathSeparator();
  for (char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') *p = separator;
}

void PathJoin(const char* directory, const char* file, char* buffer) {
  size_t d = strlen(directory), f = strlen(file);
  bool separated = d > 0 && (directory[d - 1] == '/' || directory[d - 1] == os::PathSeparator());
  size_t total = d + (separated ? 0 : 1) + f;
  if (d == 0 || total > 255) {
    buffer[0] = 0;  // no path rather than a cut one that names another place
    return;
  }
  memcpy(buffer, directory, d);
  if (!separated) buffer[d++] = os::PathSeparator();
  memcpy(buffer + d, file, f + 1);
}

PlatformStatus FileCreate(const char* path, uint16_t mode, PlatformFile* handle) {
  return gPlatformCalls.fileCreate(path, mode, handle);
}

// Mode 1: create the file for writing, replacing one that exists.
PlatformStatus FileCreateDefault(const char* path, uint16_t mode, PlatformFile* handle) {
  (void)mode;
  size_t length = strlen(path);
  if (length == 0 || length > PlatformPathSize - 32)
    return MakeStatus(kStatusFileCreate, kReasonInvalidPath);
  if (os::IsDirectory(path)) return MakeStatus(kStatusFileCreate, kReasonIsDirectory);
  OpenFile* slot = nullptr;
  for (OpenFile& file : gFiles)
    if (!file.used && !slot) slot = &file;
  if (!slot) return MakeStatus(kStatusFileCreate, kReasonTooManyOpen);
  memcpy(slot->path, path, length + 1);
  FormatText(slot->temporary, sizeof slot->temporary, "%s.%u.tmp", path, os::ProcessId());
  uint8_t reason = os::CreateFile(slot->temporary, &slot->file);
  if (reason) return MakeStatus(kStatusFileCreate, reason);
  slot->used = true;
  *handle = kFirstFileHandle + static_cast<PlatformFile>(slot - gFiles);
  return 0;
}

namespace {

// Apart from the response's pieces, which are written far more often.
[[gnu::noinline]] PlatformStatus WriteOpenFile(PlatformFile handle, const void* bytes,
                                               uint32_t length) {
  OpenFile* file = FileOf(handle);
  if (!file) return kStatusBadHandle;
  uint8_t reason = os::WriteFile(file->file, bytes, length);
  return reason ? MakeStatus(kStatusFileWrite, reason) : 0;
}

// A piece of the response takes the short way to what is gathered, inline
// where it is called; a file of the program's own takes the call.
inline PlatformStatus WriteGathered(PlatformFile handle, const void* bytes, uint32_t length) {
  if (handle != 2) return WriteOpenFile(handle, bytes, length);
  WriteStandardOutput(bytes, length);
  return gOutputFailed ? MakeStatus(kStatusFileWrite, kReasonIoError) : 0;
}

}  // namespace

PlatformStatus FileWriteDefault(PlatformFile handle, const void* bytes, uint32_t length) {
  return WriteGathered(handle, bytes, length);
}

// Outside the tests the table holds the default: asked for by name, it is
// written inline rather than reached through the table, since a response
// writes a piece per statistic.
PlatformStatus FileWrite(PlatformFile handle, const void* bytes, uint32_t length) {
  if (gPlatformCalls.fileWrite == FileWriteDefault) return WriteGathered(handle, bytes, length);
  return gPlatformCalls.fileWrite(handle, bytes, length);
}

PlatformStatus FileClose(PlatformFile handle) {
  OpenFile* file = FileOf(handle);
  if (!file) return kStatusBadHandle;
  file->used = false;
  uint8_t reason = os::CloseFile(file->file);
  if (!reason) reason = os::ReplaceFile(file->temporary, file->path);
  if (reason) os::RemoveFile(file->temporary);
  return reason ? MakeStatus(kStatusFileWrite, reason) : 0;
}
