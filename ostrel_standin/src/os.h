// The operating-system layer under the stand-in: one implementation per
// system (os_posix.cc, os_win32.cc), picked by the build. Only the stand-in's
// own files see this header.
#ifndef OSTREL_STANDIN_OS_H
#define OSTREL_STANDIN_OS_H

#include <cstdint>

namespace os {

typedef intptr_t File;

void StartProcess();
[[noreturn]] void ExitProcess(int status);

// Environment variable, its name matched as the system matches it: exactly
// on POSIX, without regard to letter case on Windows.
// The value is cut to size - 1 bytes; *length is its whole length, so that a
// caller can refuse a cut one.
bool Environment(const char* name, char* buffer, uint32_t size, uint32_t* length);
// Folder of the running executable, without a trailing separator; a reason,
// kReasonPathTooLong when it does not fit.
uint8_t ExecutableDirectory(char* buffer, uint32_t size);
char PathSeparator();
bool IsAbsolutePath(const char* path);

// Standard input and output. ReadInput gives the bytes read, 0 at the end,
// -1 on an error. WriteOutput writes all bytes or gives up on an error.
int32_t ReadInput(void* buffer, uint32_t size);
bool WriteOutput(const void* bytes, uint32_t length);

// Files. Each returns a platform reason (kReason...), 0 on success.
// Opens a regular file for reading and gives its size and its last
// modification (nanoseconds since 1970-01-01 UTC), both of the file opened;
// kReasonIsDirectory for a folder, kReasonNotRegularFile for anything else
// (a FIFO, a device), told from the open descriptor, and opened so that a
// FIFO cannot block the run.
uint8_t OpenFileForReading(const char* path, File* file, uint64_t* size, int64_t* modified);
// Reads at most size bytes; *count is 0 at the end of the file.
uint8_t ReadFromFile(File file, void* buffer, uint32_t size, uint32_t* count);
uint8_t WriteFile(File file, const void* bytes, uint32_t length);
uint8_t CloseFile(File file);

// A folder held open while files are made in it. The operations below name
// files in it by their names alone, and all reach the folder that was opened,
// wherever it is moved meanwhile and whatever takes its old path: on POSIX
// through the open descriptor (openat, renameat, unlinkat); on Windows the
// folder is held open without delete sharing, so it cannot be renamed,
// moved or removed while it is held, and its path keeps naming it.
typedef intptr_t Folder;
uint8_t OpenFolder(const char* path, Folder* folder);
void CloseFolder(Folder folder);
// Whether name in the folder is a folder (a link to one included).
bool IsFolderIn(Folder folder, const char* name);
// Creates a new file for writing, mode 0644: kReasonExists when anything
// stands at the name already (a file, a folder, a link, even a dangling one),
// so that nothing planted there can take the bytes.
uint8_t CreateFileIn(Folder folder, const char* name, File* file);
// Renames from to to, replacing what is there.
uint8_t ReplaceFileIn(Folder folder, const char* from, const char* to);
void RemoveFileIn(Folder folder, const char* name);
// A file that holds bytes, for a test that hands a run its statistics: its
// path into buffer (size bytes). The file made by the call before is gone.
uint8_t MemoryFile(const void* bytes, uint64_t length, char* path, uint32_t size);
// Bytes that cannot be guessed, for names that others must not foresee,
// from the system's source: how many it gave (fewer than size when it has
// none to give).
uint32_t RandomBytes(void* buffer, uint32_t size);
// What differs from one process and one moment to the next (the clock, the
// process id), for names when the system's source gives nothing.
uint64_t ClockAndProcess();

void MemoryStatus(uint64_t* totalPhysical, uint64_t* totalPageFile);

// Calls visit for each file system that the host reports: its label (mount
// point or drive), whether it is remote, its size and free bytes.
typedef void (*FileSystemVisitor)(void* context, const char* label, bool remote,
                                  uint64_t size, uint64_t available);
void ForEachFileSystem(FileSystemVisitor visit, void* context);

}  // namespace os

#endif
