// Files: whole files read with a bound, and the files that the program
// creates, written beside their place and renamed into it.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "os.h"
#include "platform_calls.h"

namespace {

// A created file is written beside its place and renamed into place when it
// is closed, so that a reader never sees half a file; after a failed write it
// is removed instead, and the file in its place stays as it was. Its folder
// is held open from the creation to the rename or the removal, and every step
// names the file in that folder: a folder moved or replaced by a link
// meanwhile cannot leave the file behind, nor take it elsewhere.
struct OpenFile {
  bool used;
  PlatformStatus failure;  // of the first write that failed, 0 while none did
  os::File file;
  os::Folder folder;
  char temporary[PlatformPathSize];  // names in the folder
  char name[PlatformPathSize];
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
  int64_t modified;
  uint8_t reason = os::OpenFileForReading(path, &file, &size, &modified);
  if (reason) return reason;
  // The server replaces the file whole by rename, so its size holds while it
  // is open; a file that still grows is read to its end, up to the limit. A
  // byte past the limit tells a file just too large from one that fits.
  uint64_t first = size < limit ? size + 1 : limit + 1;
  if (size > limit || first > kBufferLimit) reason = kReasonTooLarge;
  GrowingBuffer buffer = {};
  buffer.limit = limit + 1;
  if (!reason && !BufferReserve(&buffer, first, first)) reason = kReasonNoMemory;
  while (reason == kReasonNone) {
    if (buffer.length == buffer.capacity) {
      if (buffer.length > limit) break;
      if (!BufferReserve(&buffer, buffer.length + 1, first)) {
        reason = kReasonNoMemory;
        break;
      }
    }
    uint64_t room = buffer.capacity - buffer.length;
    uint32_t count = 0;
    reason = os::ReadFromFile(file, buffer.data + buffer.length,
                              room < (1u << 30) ? static_cast<uint32_t>(room) : 1u << 30, &count);
    if (!reason && count == 0) break;
    buffer.length += count;
  }
  os::CloseFile(file);
  if (!reason && buffer.length == buffer.capacity) reason = kReasonTooLarge;
  if (reason) {
    free(buffer.data);
    return reason;
  }
  *data = buffer.data;
  *length = buffer.length;
  return kReasonNone;
}

namespace {
// As the configuration's: far more than any settings file needs.
const uint64_t kSettingsLimit = 256u << 10;
}  // namespace

PlatformStatus ReadSettingsText(const char* path, SettingsTextTaker take, void* context) {
  char* data = nullptr;
  uint64_t size = 0;
  uint8_t reason = LoadFile(path, &data, &size, kSettingsLimit);
  if (reason) return StatusOf(kStatusConfiguration, reason);
  take(context, data, size);
  free(data);
  return 0;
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
  uint32_t given = os::RandomBytes(bytes, sizeof bytes);
  if (given < sizeof bytes) {
    // No source of the system's: the clock and the process, mixed. The file
    // is still created exclusively; only its name is easier to foresee.
    static uint64_t counter;
    uint64_t state = os::ClockAndProcess() ^ (++counter * 0x9E3779B97F4A7C15ull);
    for (uint32_t i = given; i < sizeof bytes; ++i) {
      state += 0x9E3779B97F4A7C15ull;
      uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      bytes[i] = static_cast<uint8_t>(z ^ (z >> 31));
    }
  }
  for (uint32_t i = 0; i < sizeof bytes; ++i) name[i] = kLetters[bytes[i] % 62];
  name[sizeof bytes] = 0;
}

// The folder of path and the file's name in it: in front of the last
// separator and behind it.
void SplitPath(const char* path, char* folder, char* name) {
  const char* slash = strrchr(path, '/');
  const char* own = strrchr(path, os::PathSeparator());
  if (own > slash) slash = own;
  if (!slash) {
    strcpy(folder, ".");
    strcpy(name, path);
    return;
  }
  size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (path[length - 1] == ':') ++length;  // a drive's root keeps its separator
  memcpy(folder, path, length);
  folder[length] = 0;
  strcpy(name, slash + 1);
}

}  // namespace

// Mode 1: create the file for writing; it replaces one that exists when it is
// closed.
PlatformStatus FileCreateDefault(const char* path, uint16_t mode, PlatformFile* handle) {
  (void)mode;
  size_t length = strlen(path);
  if (length == 0) return MakeStatus(kStatusFileCreate, kReasonInvalidPath);
  if (length > PlatformPathSize - 32) return MakeStatus(kStatusFileCreate, kReasonPathTooLong);
  OpenFile* slot = nullptr;
  for (OpenFile& file : gFiles)
    if (!file.used && !slot) slot = &file;
  if (!slot) return MakeStatus(kStatusFileCreate, kReasonTooManyOpen);
  char folder[PlatformPathSize];
  SplitPath(path, folder, slot->name);
  if (slot->name[0] == 0) return MakeStatus(kStatusFileCreate, kReasonInvalidPath);
  uint8_t reason = os::OpenFolder(folder, &slot->folder);
  if (reason) return StatusOf(kStatusFileCreate, reason);
  if (os::IsFolderIn(slot->folder, slot->name)) reason = kReasonIsDirectory;
  // Anyone who may write into the folder could plant a link, a file or a
  // folder at a name known in advance: the name is random and the file is
  // created new, a name taken meanwhile is passed over for another.
  if (!reason) reason = kReasonExists;
  for (int attempt = 0; attempt < 16 && reason == kReasonExists; ++attempt) {
    char random[13];
    RandomName(random);
    FormatText(slot->temporary, sizeof slot->temporary, "%s.%s.tmp", slot->name, random);
    reason = os::CreateFileIn(slot->folder, slot->temporary, &slot->file);
  }
  if (reason) {
    os::CloseFolder(slot->folder);
    return StatusOf(kStatusFileCreate, reason);
  }
  slot->used = true;
  slot->failure = 0;
  *handle = kFirstFileHandle + static_cast<PlatformFile>(slot - gFiles);
  return 0;
}

PlatformStatus WriteOpenFile(PlatformFile handle, const void* bytes, uint32_t length) {
  OpenFile* file = FileOf(handle);
  if (!file) return kStatusBadHandle;
  if (file->failure) return file->failure;  // the file is given up: nothing more goes in
  uint8_t reason = os::WriteFile(file->file, bytes, length);
  if (reason) file->failure = StatusOf(kStatusFileWrite, reason);
  return file->failure;
}

PlatformStatus FileWrite(PlatformFile handle, const void* bytes, uint32_t length) {
  PlatformStatus status = gPlatformCalls.fileWrite(handle, bytes, length);
  // Whichever layer failed the write, the file must not take its place.
  OpenFile* file = status ? FileOf(handle) : nullptr;
  if (file && !file->failure) file->failure = status;
  return status;
}

PlatformStatus FileClose(PlatformFile handle) { return gPlatformCalls.fileClose(handle); }

PlatformStatus FileCloseDefault(PlatformFile handle) {
  OpenFile* file = FileOf(handle);
  if (!file) return kStatusBadHandle;
  file->used = false;
  uint8_t reason = os::CloseFile(file->file);
  PlatformStatus status = file->failure ? file->failure
                          : reason      ? StatusOf(kStatusFileWrite, reason)
                                        : 0;
  if (!status) {
    reason = os::ReplaceFileIn(file->folder, file->temporary, file->name);
    if (reason) status = StatusOf(kStatusFileWrite, reason);
  }
  if (status) os::RemoveFileIn(file->folder, file->temporary);
  os::CloseFolder(file->folder);
  return status;
}
