// The operating-system layer for Windows. Texts are UTF-8 everywhere else;
// they meet the system here, through its wide-character calls.
// rand_s, the system's source of random numbers, is declared only when asked for.
#define _CRT_RAND_S
#include "os.h"

#include <cstdlib>
#include <cstring>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "internal.h"
#include "ostrel.h"

namespace os {
namespace {

// Codes that the MinGW headers lack.
const DWORD kErrorDirectoryNotSupported = 336;
const DWORD kErrorDiskQuotaExceeded = 1295;

// The same reasons as the POSIX layer gives, so that status texts read alike.
uint8_t ReasonOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return kReasonNone;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME: case ERROR_DIRECTORY:
      return kReasonNotFound;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: case ERROR_PRIVILEGE_NOT_HELD:
      return kReasonAccessDenied;
    case kErrorDirectoryNotSupported: return kReasonIsDirectory;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: case kErrorDiskQuotaExceeded:
      return kReasonNoSpace;
    case ERROR_CRC: case ERROR_READ_FAULT: case ERROR_WRITE_FAULT: case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: case ERROR_SEEK: case ERROR_SECTOR_NOT_FOUND: case ERROR_NOT_READY:
      return kReasonIoError;
    case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER: case ERROR_NO_UNICODE_TRANSLATION:
      return kReasonInvalidPath;
    case ERROR_FILENAME_EXCED_RANGE: return kReasonPathTooLong;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return kReasonExists;
    case ERROR_TOO_MANY_OPEN_FILES: return kReasonTooManyOpen;
    case ERROR_FILE_TOO_LARGE: case ERROR_ARITHMETIC_OVERFLOW: return kReasonTooLarge;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return kReasonNoMemory;
    default: return kReasonOther;
  }
}

// Room for any path that the platform forms (at most 1024 bytes of UTF-8).
const int kWidePathSize = 2048;

// A UTF-8 path as the system's wide text; false when it is not UTF-8 or too long.
bool WidePath(const char* path, wchar_t* wide) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kWidePathSize);
  return n > 0;
}

// Wide text of count characters as UTF-8 into buffer (size bytes, NUL
// included); gives the length, or -1 when it does not fit.
int Utf8Text(const wchar_t* wide, int count, char* buffer, int size) {
  if (count == 0) {
    if (size < 1) return -1;
    buffer[0] = 0;
    return 0;
  }
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, count, buffer, size - 1, nullptr, nullptr);
  if (n <= 0) return -1;
  buffer[n] = 0;
  return n;
}

HANDLE HandleOf(File file) { return reinterpret_cast<HANDLE>(file); }

bool WriteAll(HANDLE handle, const void* bytes, uint32_t length, DWORD* error) {
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, p, length, &written, nullptr)) {
      *error = GetLastError();
      return false;
    }
    if (written == 0) {
      *error = ERROR_WRITE_FAULT;
      return false;
    }
    p += written;
    length -= written;
  }
  return true;
}

}  // namespace

void StartProcess() {
  // A drive without its medium must fail quietly, not ask the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void ExitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

bool Environment(const char* name, char* buffer, uint32_t size, uint32_t* length) {
  size_t nameLength = strlen(name);
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return false;
  bool found = false;
  for (const wchar_t* entry = block; *entry && !found; entry += wcslen(entry) + 1) {
    // Hidden entries such as "=C:=C:\work" begin with their '='.
    const wchar_t* equals = wcschr(entry + 1, L'=');
    if (!equals) continue;
    char own[1024];
    int ownLength = Utf8Text(entry, static_cast<int>(equals - entry), own, sizeof own);
    if (ownLength < 0 || static_cast<size_t>(ownLength) != nameLength ||
        !SameTextIgnoringCase(own, static_cast<uint32_t>(nameLength), name))
      continue;
    found = true;
    const wchar_t* value = equals + 1;
    int valueCount = static_cast<int>(wcslen(value));
    int needed = valueCount ? WideCharToMultiByte(CP_UTF8, 0, value, valueCount, nullptr, 0,
                                                  nullptr, nullptr)
                            : 0;
    *length = needed > 0 ? static_cast<uint32_t>(needed) : 0;
    if (size == 0) break;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(needed) + 1));
    int n = text ? Utf8Text(value, valueCount, text, needed + 1) : -1;
    if (n < 0) n = 0;
    if (static_cast<uint32_t>(n) > size - 1) n = static_cast<int>(size - 1);
    if (n) memcpy(buffer, text, static_cast<size_t>(n));
    buffer[n] = 0;
    free(text);
  }
  FreeEnvironmentStringsW(block);
  return found;
}

uint8_t ExecutableDirectory(char* buffer, uint32_t size) {
  static wchar_t path[32768];
  DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
  if (n == 0) return kReasonNotFound;
  if (n >= sizeof path / sizeof path[0]) return kReasonPathTooLong;
  while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
  if (n == 0) return kReasonNotFound;
  --n;  // the separator
  if (n == 0 || path[n - 1] == L':') ++n;  // a root keeps its separator
  if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
  return Utf8Text(path, static_cast<int>(n), buffer, static_cast<int>(size)) >= 0
             ? kReasonNone
             : kReasonPathTooLong;
}

char PathSeparator() { return '\\'; }

// Absolute: a drive ("C:\data"), a share ("\\server\share"), or the root of
// the current drive ("\data"). "C:data" is taken as it stands too: joined to
// another folder it would name nothing.
bool IsAbsolutePath(const char* path) {
  if (path[0] == '\\' || path[0] == '/') return true;
  bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  return letter && path[1] == ':';
}

int32_t ReadInput(void* buffer, uint32_t size) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
  DWORD n = 0;
  if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
  if (ReadFile(input, buffer, size, &n, nullptr)) return static_cast<int32_t>(n);
  DWORD error = GetLastError();
  // The writer of a pipe closing its end is the end of the input.
  return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
}

bool WriteOutput(const void* bytes, uint32_t length) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
  DWORD error = 0;
  return WriteAll(output, bytes, length, &error);
}

// The file is read whole instead: its size is what a server
// publishes, and a mapping would keep the file from being replaced.
uint8_t OpenFileForReading(const char* path, File* file, uint64_t* size, int64_t* modified) {
  wchar_t wide[kWidePathSize];
  if (!WidePath(path, wide)) return kReasonInvalidPath;
  // The server replaces the file by rename while readers may hold it open.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = CreateFileW(wide, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return kReasonIsDirectory;
    return ReasonOf(error);
  }
  // A pipe, a console or a device such as NUL is no file to read whole.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return kReasonNotRegularFile;
  }
  LARGE_INTEGER fileSize;
  FILETIME written;
  if (!GetFileSizeEx(handle, &fileSize) || !GetFileTime(handle, nullptr, nullptr, &written)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    return ReasonOf(error);
  }
  *file = reinterpret_cast<File>(handle);
  *size = static_cast<uint64_t>(fileSize.QuadPart);
  // 100-nanosecond ticks since 1601-01-01, 11,644,473,600 seconds before 1970.
  uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  *modified = (static_cast<int64_t>(ticks) - 116444736000000000LL) * 100;
  return kReasonNone;
}

uint8_t ReadFromFile(File file, void* buffer, uint32_t size, uint32_t* count) {
  DWORD n = 0;
  if (!::ReadFile(HandleOf(file), buffer, size, &n, nullptr))
    return ReasonOf(GetLastError());
  *count = n;
  return kReasonNone;
}

uint8_t WriteFile(File file, const void* bytes, uint32_t length) {
  DWORD error = 0;
  return WriteAll(HandleOf(file), bytes, length, &error) ? kReasonNone : ReasonOf(error);
}

uint8_t CloseFile(File file) {
  return CloseHandle(HandleOf(file)) ? kReasonNone : ReasonOf(GetLastError());
}

namespace {

// The folders held open: the handle that keeps each in its place and the
// path that then keeps naming it. A run writes one file at a time.
struct HeldFolder {
  bool used;
  HANDLE handle;
  wchar_t path[kWidePathSize];
};
HeldFolder gFolders[4];

HeldFolder* FolderOf(Folder folder) {
  intptr_t index = folder - 1;
  if (index < 0 || index >= 4 || !gFolders[index].used) return nullptr;
  return &gFolders[index];
}

// The path of name in the folder; false when it does not fit or is not UTF-8.
bool PathIn(Folder folder, const char* name, wchar_t* wide) {
  HeldFolder* held = FolderOf(folder);
  wchar_t wideName[kWidePathSize];
  if (!held || !WidePath(name, wideName)) return false;
  size_t length = wcslen(held->path), nameLength = wcslen(wideName);
  bool separated = length > 0 && (held->path[length - 1] == L'\\' || held->path[length - 1] == L'/');
  if (length + 1 + nameLength + 1 > static_cast<size_t>(kWidePathSize)) return false;
  memcpy(wide, held->path, length * sizeof(wchar_t));
  if (!separated) wide[length++] = L'\\';
  memcpy(wide + length, wideName, (nameLength + 1) * sizeof(wchar_t));
  return true;
}

}  // namespace

uint8_t OpenFolder(const char* path, Folder* folder) {
  HeldFolder* slot = nullptr;
  for (HeldFolder& held : gFolders)
    if (!held.used && !slot) slot = &held;
  if (!slot) return kReasonTooManyOpen;
  if (!WidePath(path, slot->path)) return kReasonInvalidPath;
  // Without FILE_SHARE_DELETE no one can rename, move or remove the folder
  // while it is held, so its path names this folder until it is closed.
  HANDLE handle = CreateFileW(slot->path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ReasonOf(GetLastError());
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information) ||
      !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return kReasonNotFound;
  }
  slot->used = true;
  slot->handle = handle;
  *folder = static_cast<Folder>(slot - gFolders) + 1;
  return kReasonNone;
}

void CloseFolder(Folder folder) {
  HeldFolder* held = FolderOf(folder);
  if (!held) return;
  CloseHandle(held->handle);
  held->used = false;
}

bool IsFolderIn(Folder folder, const char* name) {
  wchar_t wide[kWidePathSize];
  if (!PathIn(folder, name, wide)) return false;
  DWORD attributes = GetFileAttributesW(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint8_t CreateFileIn(Folder folder, const char* name, File* file) {
  wchar_t wide[kWidePathSize];
  if (!PathIn(folder, name, wide)) return kReasonInvalidPath;
  // CREATE_NEW fails on any name that exists, a link among them.
  HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ReasonOf(GetLastError());
  *file = reinterpret_cast<File>(handle);
  return kReasonNone;
}

uint8_t ReplaceFileIn(Folder folder, const char* from, const char* to) {
  wchar_t wideFrom[kWidePathSize], wideTo[kWidePathSize];
  if (!PathIn(folder, from, wideFrom) || !PathIn(folder, to, wideTo)) return kReasonInvalidPath;
  // While another run puts its own file in the same place, the system refuses
  // the name for a moment: tried again for up to about a second.
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING)) return kReasonNone;
    error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    Sleep(5);
  }
  return ReasonOf(error);
}

void RemoveFileIn(Folder folder, const char* name) {
  wchar_t wide[kWidePathSize];
  if (PathIn(folder, name, wide)) DeleteFileW(wide);
}

uint8_t MemoryFile(const void* bytes, uint64_t length, char* path, uint32_t size) {
  static wchar_t previous[MAX_PATH];
  if (previous[0]) DeleteFileW(previous);
  wchar_t folder[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"tvs", 0, previous))
    return ReasonOf(GetLastError());
  HANDLE handle = CreateFileW(previous, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ReasonOf(GetLastError());
  DWORD error = ERROR_SUCCESS;
  const char* p = static_cast<const char*>(bytes);
  bool written = true;
  for (; written && length > 0; length -= length < (1u << 30) ? length : (1u << 30)) {
    uint32_t piece = length < (1u << 30) ? static_cast<uint32_t>(length) : 1u << 30;
    written = WriteAll(handle, p, piece, &error);
    p += piece;
  }
  CloseHandle(handle);
  if (!written) return ReasonOf(error);
  return Utf8Text(previous, static_cast<int>(wcslen(previous)), path, static_cast<int>(size)) >= 0
             ? kReasonNone
             : kReasonPathTooLong;
}

uint32_t RandomBytes(void* buffer, uint32_t size) {
  char* out = static_cast<char*>(buffer);
  uint32_t given = 0;
  unsigned int value = 0;
  while (given < size && rand_s(&value) == 0) out[given++] = static_cast<char>(value);
  return given;
}

uint64_t ClockAndProcess() {
  uint64_t state = GetTickCount64() ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
  LARGE_INTEGER counter;
  if (QueryPerformanceCounter(&counter)) state ^= static_cast<uint64_t>(counter.QuadPart) << 7;
  return state;
}

void MemoryStatus(uint64_t* totalPhysical, uint64_t* totalPageFile) {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) {
    *totalPhysical = *totalPageFile = 0;
    return;
  }
  *totalPhysical = status.ullTotalPhys;
  *totalPageFile = status.ullTotalPageFile;
}

void ForEachFileSystem(FileSystemVisitor visit, void* context) {
  DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i))) continue;
    wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
    char label[] = {static_cast<char>('A' + i), 0};
    UINT type = GetDriveTypeW(root);
    if (type == DRIVE_REMOTE) {
      visit(context, label, true, 0, 0);
      continue;
    }
    if (type != DRIVE_FIXED) continue;
    ULARGE_INTEGER available, size, totalFree;
    if (!GetDiskFreeSpaceExW(root, &available, &size, &totalFree)) continue;
    visit(context, label, false, size.QuadPart, available.QuadPart);
  }
}

}  // namespace os
