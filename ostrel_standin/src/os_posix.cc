// The operating-system layer for POSIX systems (Linux first).
#include "os.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include "internal.h"
#include "ostrel.h"

extern char** environ;

namespace os {
namespace {

uint8_t ReasonOf(int error) {
  switch (error) {
    case 0: return kReasonNone;
    case ENOENT: case ENOTDIR: return kReasonNotFound;
    case EACCES: case EPERM: case EROFS: return kReasonAccessDenied;
    case EISDIR: return kReasonIsDirectory;
    case ENOSPC: case EDQUOT: return kReasonNoSpace;
    case EIO: return kReasonIoError;
    case ENAMETOOLONG: return kReasonPathTooLong;
    case EINVAL: return kReasonInvalidPath;
    case EEXIST: return kReasonExists;
    case EMFILE: case ENFILE: return kReasonTooManyOpen;
    case EFBIG: case EOVERFLOW: return kReasonTooLarge;
    case ENOMEM: return kReasonNoMemory;
    default: return kReasonOther;
  }
}

}  // namespace

void StartProcess() {
  // A standard descriptor left closed by the caller would be handed to the
  // next file opened, and bytes meant for the response or for errors would
  // go into that file. /dev/null takes each closed one first. One poll asks
  // after all three: a closed one comes back as POLLNVAL.
  pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  bool asked = poll(standard, 3, 0) >= 0;
  for (int fd = 0; fd <= 2; ++fd) {
    bool closed = asked ? (standard[fd].revents & POLLNVAL) != 0
                        : fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    if (!closed) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  // A client that goes away must not kill the run halfway; writes then fail
  // quietly and the run ends as usual.
  signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
  // A run is short, and its memory goes back with the process: a large
  // block freed halfway stays in the heap for the next, where the C library
  // would unmap it at once, page by page (the row "Memory kept for the run"
  // in docs/performance.md). 32 MiB is the most it takes for the first.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

void ExitProcess(int status) { _exit(status); }

bool Environment(const char* name, char* buffer, uint32_t size, uint32_t* length) {
  size_t nameLength = strlen(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    if (strncmp(*entry, name, nameLength) == 0 && (*entry)[nameLength] == '=') {
      const char* value = *entry + nameLength + 1;
      size_t whole = strlen(value);
      *length = whole > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(whole);
      if (size > 0) {
        size_t n = strnlen(value, size - 1);
        memcpy(buffer, value, n);
        buffer[n] = 0;
      }
      return true;
    }
  }
  return false;
}

uint8_t ExecutableDirectory(char* buffer, uint32_t size) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0) return kReasonNotFound;
  if (n == static_cast<ssize_t>(sizeof path)) return kReasonPathTooLong;
  path[n] = 0;
  char* slash = strrchr(path, '/');
  if (!slash) return kReasonNotFound;
  *slash = 0;
  if (path[0] == 0) strcpy(path, "/");
  size_t length = strlen(path);
  if (length + 1 > size) return kReasonPathTooLong;
  memcpy(buffer, path, length + 1);
  return kReasonNone;
}

char PathSeparator() { return '/'; }

bool IsAbsolutePath(const char* path) { return path[0] == '/'; }

int32_t ReadInput(void* buffer, uint32_t size) {
  for (;;) {
    ssize_t n = read(0, buffer, size);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) return -1;
  }
}

bool WriteOutput(const void* bytes, uint32_t length) {
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = write(1, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<uint32_t>(n);
  }
  return true;
}

namespace {

// Opened without waiting: a FIFO with no writer would block a plain open for
// ever. Only a regular file is kept; O_NONBLOCK does not change how a
// regular file is read, so it stays set.
uint8_t OpenRegularFile(const char* path, int* descriptor, uint64_t* size, int64_t* modified) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // A socket (or a device without its driver) cannot be opened at all.
  if (fd < 0) return errno == ENXIO ? kReasonNotRegularFile : ReasonOf(errno);
  struct stat info;
  uint8_t reason = fstat(fd, &info) != 0 ? ReasonOf(errno)
                   : S_ISDIR(info.st_mode) ? kReasonIsDirectory
                   : !S_ISREG(info.st_mode) ? kReasonNotRegularFile
                                            : kReasonNone;
  if (reason) {
    close(fd);
    return reason;
  }
  *descriptor = fd;
  *size = static_cast<uint64_t>(info.st_size);
  *modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return kReasonNone;
}

}  // namespace

uint8_t OpenFileForReading(const char* path, File* file, uint64_t* size, int64_t* modified) {
  int fd;
  uint8_t reason = OpenRegularFile(path, &fd, size, modified);
  if (!reason) *file = fd;
  return reason;
}

uint8_t ReadFromFile(File file, void* buffer, uint32_t size, uint32_t* count) {
  for (;;) {
    ssize_t n = read(static_cast<int>(file), buffer, size);
    if (n >= 0) {
      *count = static_cast<uint32_t>(n);
      return kReasonNone;
    }
    if (errno != EINTR) return ReasonOf(errno);
  }
}

uint8_t WriteFile(File file, const void* bytes, uint32_t length) {
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = write(static_cast<int>(file), p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? ReasonOf(errno) : kReasonIoError;
    p += n;
    length -= static_cast<uint32_t>(n);
  }
  return kReasonNone;
}

uint8_t CloseFile(File file) {
  return close(static_cast<int>(file)) == 0 ? kReasonNone : ReasonOf(errno);
}

// O_PATH: the folder is only named, never read, so one that its owner may
// write into but not list still opens.
#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

uint8_t OpenFolder(const char* path, Folder* folder) {
  int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ReasonOf(errno);
  *folder = fd;
  return kReasonNone;
}

void CloseFolder(Folder folder) { close(static_cast<int>(folder)); }

bool IsFolderIn(Folder folder, const char* name) {
  struct stat info;
  return fstatat(static_cast<int>(folder), name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

uint8_t CreateFileIn(Folder folder, const char* name, File* file) {
  int fd = openat(static_cast<int>(folder), name,
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return ReasonOf(errno);
  *file = fd;
  return kReasonNone;
}

uint8_t ReplaceFileIn(Folder folder, const char* from, const char* to) {
  int fd = static_cast<int>(folder);
  return renameat(fd, from, fd, to) == 0 ? kReasonNone : ReasonOf(errno);
}

void RemoveFileIn(Folder folder, const char* name) { unlinkat(static_cast<int>(folder), name, 0); }

uint8_t MemoryFile(const void* bytes, uint64_t length, char* path, uint32_t size) {
  static int previous = -1;
  if (previous >= 0) close(previous);
  previous = memfd_create("statistics", MFD_CLOEXEC);
  if (previous < 0) return ReasonOf(errno);
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = write(previous, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kReasonIoError;
    p += n;
    length -= static_cast<uint64_t>(n);
  }
  snprintf(path, size, "/proc/self/fd/%d", previous);
  return kReasonNone;
}

uint32_t RandomBytes(void* buffer, uint32_t size) {
  char* out = static_cast<char*>(buffer);
  uint32_t given = 0;
  while (given < size) {
    ssize_t n = getrandom(out + given, size - given, 0);
    if (n > 0) {
      given += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return given;
}

uint64_t ClockAndProcess() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000007u ^ static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(getpid()) << 32);
}

void MemoryStatus(uint64_t* totalPhysical, uint64_t* totalPageFile) {
  struct sysinfo info;
  if (sysinfo(&info) != 0) {
    *totalPhysical = *totalPageFile = 0;
    return;
  }
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  *totalPhysical = static_cast<uint64_t>(info.totalram) * unit;
  *totalPageFile = static_cast<uint64_t>(info.totalswap) * unit;
}

namespace {

bool TypeIn(const char* type, const char* const* list) {
  for (; *list; ++list)
    if (strcmp(type, *list) == 0) return true;
  return false;
}

const char* const kRemoteTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "glusterfs",
                                    "afs", "9p", "fuse.sshfs", "davfs", nullptr};
const char* const kLocalVirtualTypes[] = {"overlay", "zfs", "btrfs", nullptr};

}  // namespace

namespace {

// One field of a line of /proc/self/mounts, decoded as getmntent decodes it:
// the system writes a blank, a TAB, a line feed and a backslash in a field
// as \040, \011, \012 and \134. With keepBreaks a TAB and a line feed keep
// their escapes, for a label that becomes part of a statistic's name, which
// can hold neither.
void DecodeField(const char* in, char* out, bool keepBreaks) {
  while (*in) {
    char c = 0;
    if (in[0] == '\\') {
      if (strncmp(in + 1, "040", 3) == 0) c = ' ';
      else if (strncmp(in + 1, "134", 3) == 0) c = '\\';
      else if (!keepBreaks && strncmp(in + 1, "011", 3) == 0) c = '\t';
      else if (!keepBreaks && strncmp(in + 1, "012", 3) == 0) c = '\n';
    }
    if (c) {
      *out++ = c;
      in += 4;
    } else if (in[0] == '\\' && in[1] == '\\') {
      *out++ = '\\';
      in += 2;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}

// The next field of a line, ended by a blank; null when none is left.
char* NextField(char** cursor) {
  char* start = *cursor;
  while (*start == ' ') ++start;
  if (*start == 0 || *start == '\n') return nullptr;
  char* end = start;
  while (*end && *end != ' ' && *end != '\n') ++end;
  *cursor = *end ? end + 1 : end;
  *end = 0;
  return start;
}

}  // namespace

void ForEachFileSystem(FileSystemVisitor visit, void* context) {
  FILE* mounts = fopen("/proc/self/mounts", "re");
  if (!mounts) return;
  // Bind mounts show one device many times; each is counted once.
  dev_t seen[64];
  uint32_t seenCount = 0;
  // A field escaped by the system takes up to four bytes for each of its own.
  static char line[1 << 16], point[1 << 16], label[1 << 16], type[256];
  while (fgets(line, sizeof line, mounts)) {
    if (!strchr(line, '\n') && !feof(mounts)) {
      // Longer than any line the system writes: stepped over whole, so that
      // its end is not read as a line of its own.
      int c;
      while ((c = getc(mounts)) != EOF && c != '\n') {
      }
      continue;
    }
    char* cursor = line;
    char* device = NextField(&cursor);
    char* rawPoint = NextField(&cursor);
    char* rawType = NextField(&cursor);
    if (!device || !rawPoint || !rawType || strlen(rawType) >= sizeof type) continue;
    DecodeField(rawType, type, false);
    DecodeField(device, device, false);
    DecodeField(rawPoint, point, false);
    DecodeField(rawPoint, label, true);
    bool remote = TypeIn(type, kRemoteTypes);
    bool local = strncmp(device, "/dev/", 5) == 0 || TypeIn(type, kLocalVirtualTypes);
    if (!remote && !local) continue;
    uint64_t size = 0, available = 0;
    if (!remote) {
      struct stat info;
      if (stat(point, &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      bool repeated = false;
      for (uint32_t i = 0; i < seenCount; ++i) repeated = repeated || seen[i] == info.st_dev;
      if (repeated) continue;
      if (seenCount < 64) seen[seenCount++] = info.st_dev;
      struct statvfs fs;
      if (statvfs(point, &fs) != 0) continue;
      size = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
      available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    }
    visit(context, label, remote, size, available);
  }
  fclose(mounts);
}

}  // namespace os
