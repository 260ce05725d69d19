// The run: start-up and end, the configuration file, the environment,
// standard input and output, files and paths.
#include <cstdlib>
#include <cstring>

#include "ostrel_testing.h"
#include "os.h"
#include "ostrel.h"
#include "internal.h"

const PlatformCalls kDefaultPlatformCalls = {StatQueryDefault, FileCreateDefault,
                                             FileWriteDefault, ConvertCharsetDefault,
                                             ProcessExitDefault, FileCloseDefault};
PlatformCalls gPlatformCalls = kDefaultPlatformCalls;

namespace {

// --- Configuration -------------------------------------------------------------

struct Configuration {
  bool loaded;
  PlatformStatus refused;            // why there is no data directory; 0 when there is one
  char folder[PlatformPathSize];     // folder of the configuration file
  char directory[PlatformPathSize];  // the server's data directory
  char keyFile[PlatformPathSize];    // what ServerKeyfilename names, if anything
};
Configuration gConfig;
const size_t kDirectoryLimit = 200;
// Far more than any configuration needs, so that a device or a huge file
// named as the configuration costs a run nothing.
const uint64_t kConfigurationLimit = 256u << 10;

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
  // No other folder stands in for one that does not fit.
  if (strlen(gConfig.directory) > kDirectoryLimit) {
    gConfig.directory[0] = 0;
    gConfig.refused = MakeStatus(kStatusDataDirectory, kReasonPathTooLong);
  }
}

void RefuseConfiguration(uint8_t reason) {
  gConfig.directory[0] = 0;
  gConfig.refused = MakeStatus(kStatusConfiguration, reason);
}

void LoadConfiguration() {
  if (gConfig.loaded) return;
  gConfig.loaded = true;
  char path[PlatformPathSize];
  uint32_t length = 0;
  if (os::Environment("OSTREL_INI", path, sizeof path, &length) && path[0] != 0) {
    // Cut, it would name another file.
    if (length >= sizeof path) return RefuseConfiguration(kReasonPathTooLong);
  } else {
    // Room for the separator, "ostrel.ini" and the NUL.
    uint8_t reason = os::ExecutableDirectory(path, sizeof path - 11);
    if (reason) return RefuseConfiguration(reason);
    size_t n = strlen(path);
    path[n] = os::PathSeparator();
    memcpy(path + n + 1, "ostrel.ini", 11);
  }
  char* data = nullptr;
  uint64_t size = 0;
  uint8_t reason = LoadFile(path, &data, &size, kConfigurationLimit);
  // A missing file is an empty one; one that is there but cannot be read
  // would leave the data directory to a guess.
  if (reason && reason != kReasonNotFound) return RefuseConfiguration(reason);
  Configure(path, reason ? nullptr : data, reason ? 0 : size);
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

void WriteStandardOutput(const void* bytes, uint32_t length) {
  if (length > sizeof gOutput - gOutputUsed) FlushOutput();
  if (length >= sizeof gOutput) {
    if (!gOutputFailed) gOutputFailed = !os::WriteOutput(bytes, length);
    return;
  }
  memcpy(gOutput + gOutputUsed, bytes, length);
  gOutputUsed += length;
}

// --- Files ---------------------------------------------------------------------

// A created file is written beside its place and renamed into place when it
// is closed, so that a reader never sees half a file; after a failed write it
// is removed instead, and the file in its place stays as it was.
struct OpenFile {
  bool used;
  PlatformStatus failure;  // of the first write that failed, 0 while none did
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

uint8_t LoadFile(const char* path, char** data, uint64_t* length, uint64_t limit) {
  os::File file;
  uint64_t size;
  uint8_t reason = os::OpenFileForReading(path, &file, &size);
  if (reason) return reason;
  // The server replaces the file whole by rename, so its size holds while it
  // is open; a file that still grows is read to its end, up to the limit. A
  // byte past the limit tells a file just too large from one that fits.
  uint64_t capacity = size < limit ? size + 1 : limit + 1;
  char* buffer = size <= limit && capacity <= 0xFFFFFFFFull ? static_cast<char*>(malloc(capacity))
                                                            : nullptr;
  uint64_t used = 0;
  while (buffer && reason == kReasonNone) {
    if (used == capacity) {
      if (used > limit) break;
      uint64_t grown = capacity * 2 < limit + 1 ? capacity * 2 : limit + 1;
      char* larger = static_cast<char*>(realloc(buffer, grown));
      if (!larger) break;
      buffer = larger;
      capacity = grown;
    }
    uint64_t room = capacity - used;
    uint32_t count = 0;
    reason = os::ReadFromFile(file, buffer + used, room < (1u << 30) ? static_cast<uint32_t>(room)
                                                                     : 1u << 30, &count);
    if (!reason && count == 0) break;
    used += count;
  }
  os::CloseFile(file);
  if (!reason && (!buffer || used == capacity)) reason = kReasonTooLarge;
  if (reason) {
    free(buffer);
    return reason;
  }
  *data = buffer;
  *length = used;
  return kReasonNone;
}

PlatformStatus StatisticsPath(char* buffer) {
  LoadConfiguration();
  buffer[0] = 0;
  if (gConfig.refused) return gConfig.refused;
  PathJoin(gConfig.directory, "statistics.txt", buffer);
  return buffer[0] ? 0 : MakeStatus(kStatusStatisticsUnavailable, kReasonPathTooLong);
}

PlatformStatus PlatformStartup(uint32_t flags) {
  (void)flags;
  os::StartProcess();
  // Once, for a process that runs many requests (a fuzz target).
  static bool flushedAtExit = atexit(FlushOutput) == 0;
  (void)flushedAtExit;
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

PlatformStatus GetDataDirectory(char* buffer) {
  LoadConfiguration();
  strcpy(buffer, gConfig.directory);  // at most kDirectoryLimit bytes, empty when refused
  return gConfig.refused;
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
  uint32_t length;
  return os::Environment(name, buffer, size, &length);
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

// The data directory is named as the system names it and may hold either
// character in its names: only what the program put behind it is translated.
void PreparePathDirectory(char* path) {
  LoadConfiguration();
  size_t own = strlen(gConfig.directory);
  char* p = path;
  if (own > 0 && strncmp(path, gConfig.directory, own) == 0) p += own;
  char separator = os::PathSeparator();
  for (; *p; ++p)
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

namespace {

// A name of 12 letters and digits (71 bits) that no one can foresee.
void RandomName(char* name) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[12];
  os::RandomBytes(bytes, sizeof bytes);
  for (uint32_t i = 0; i < sizeof bytes; ++i) name[i] = kLetters[bytes[i] % 62];
  name[sizeof bytes] = 0;
}

}  // namespace

// Mode 1: create the file for writing; it replaces one that exists when it is
// closed.
PlatformStatus FileCreateDefault(const char* path, uint16_t mode, PlatformFile* handle) {
  (void)mode;
  size_t length = strlen(path);
  if (length == 0) return MakeStatus(kStatusFileCreate, kReasonInvalidPath);
  if (length > PlatformPathSize - 32) return MakeStatus(kStatusFileCreate, kReasonPathTooLong);
  if (os::IsDirectory(path)) return MakeStatus(kStatusFileCreate, kReasonIsDirectory);
  OpenFile* slot = nullptr;
  for (OpenFile& file : gFiles)
    if (!file.used && !slot) slot = &file;
  if (!slot) return MakeStatus(kStatusFileCreate, kReasonTooManyOpen);
  memcpy(slot->path, path, length + 1);
  // Anyone who may write into the folder could plant a link, a file or a
  // folder at a name known in advance: the name is random and the file is
  // created new, a name taken meanwhile is passed over for another.
  uint8_t reason = kReasonExists;
  for (int attempt = 0; attempt < 16 && reason == kReasonExists; ++attempt) {
    char name[13];
    RandomName(name);
    FormatText(slot->temporary, sizeof slot->temporary, "%s.%s.tmp", path, name);
    reason = os::CreateFile(slot->temporary, &slot->file);
  }
  if (reason) return MakeStatus(kStatusFileCreate, reason);
  slot->used = true;
  slot->failure = 0;
  *handle = kFirstFileHandle + static_cast<PlatformFile>(slot - gFiles);
  return 0;
}

namespace {

PlatformStatus WriteOpenFile(PlatformFile handle, const void* bytes, uint32_t length) {
  OpenFile* file = FileOf(handle);
  if (!file) return kStatusBadHandle;
  if (file->failure) return file->failure;  // the file is given up: nothing more goes in
  uint8_t reason = os::WriteFile(file->file, bytes, length);
  if (reason) file->failure = MakeStatus(kStatusFileWrite, reason);
  return file->failure;
}

}  // namespace

PlatformStatus FileWriteDefault(PlatformFile handle, const void* bytes, uint32_t length) {
  if (handle != 2) return WriteOpenFile(handle, bytes, length);
  WriteStandardOutput(bytes, length);
  return gOutputFailed ? MakeStatus(kStatusFileWrite, kReasonIoError) : 0;
}

PlatformStatus FileWrite(PlatformFile handle, const void* bytes, uint32_t length) {
  return gPlatformCalls.fileWrite(handle, bytes, length);
}

PlatformStatus FileClose(PlatformFile handle) { return gPlatformCalls.fileClose(handle); }

PlatformStatus FileCloseDefault(PlatformFile handle) {
  OpenFile* file = FileOf(handle);
  if (!file) return kStatusBadHandle;
  file->used = false;
  uint8_t reason = os::CloseFile(file->file);
  PlatformStatus status = file->failure ? file->failure
                          : reason      ? MakeStatus(kStatusFileWrite, reason)
                                        : 0;
  if (!status) {
    reason = os::ReplaceFile(file->temporary, file->path);
    if (reason) status = MakeStatus(kStatusFileWrite, reason);
  }
  if (status) os::RemoveFile(file->temporary);
  return status;
}
