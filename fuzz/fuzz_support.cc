/*
 * Keeps a fuzz run in memory: doubles in the platform's call table gather what the code writes
 * into two strings, and the process's exit becomes an exception. A target installs the doubles
 * once, calls FuzzBeginRun before each run, catches FuzzRunEnded and then reads the strings. These
 * outlive a run, so without FuzzBeginRun a response would be added to the last one.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string gResponse, gPage;
bool gFailPageCreation;
// Must differ from 2, which CaptureWrite tests first and takes as the response.
const PlatformFile kPageHandle = 99;

PlatformStatus CaptureWrite(PlatformFile handle, const void* bytes, uint32_t length) {
  const char* text = static_cast<const char*>(bytes);
  if (handle == 2) {
    // Every print routine writes one piece of at most 255 bytes.
    FuzzCheck(length <= 255, "a response piece longer than 255 bytes");
    gResponse.append(text, length);
    return 0;
  }
  if (handle == kPageHandle) {
    gPage.append(text, length);
    return 0;
  }
  return kStatusBadHandle;
}

PlatformStatus FakeCreate(const char* path, uint16_t, PlatformFile* handle) {
  FuzzCheck(path[0] != 0, "an empty page path");
  // Fails before the clear and leaves *handle unset.
  if (gFailPageCreation) return MakeStatus(kStatusFileCreate, kReasonAccessDenied);
  gPage.clear();  // the page is replaced whole
  *handle = kPageHandle;
  return 0;
}

PlatformStatus FakeClose(PlatformFile handle) { return handle == kPageHandle ? 0 : kStatusBadHandle; }

}  // namespace

void FuzzThrowExit(int) { throw FuzzRunEnded(); }

// fuzz_token measures this with strlen, so a NUL inside would cut it short.
const char kFuzzStatistics[] =
    "# published by the server\n"
    "Server.Name\tCN=Mail01/O=Acme & <Co>\n"
    "Server.Version\t9.0.1\n"
    "Mem.Free\t1024\n"
    "Mem.Allocated\t2048\r\n"
    "Disk.Fixed\t2\n"
    "Disk.Remote\t0\n"
    "Disk.SwapDisk.Free\t1000\n"
    "Disk.C.Free\t5000\n"
    "Tarvex.Requests.Total\t12345\n"
    "Tarvex.Requests.Per1Minute.Total\t1.5\n"
    "Tarvex.Requests.Per1Day.Peak\tn/a\n"
    "Tarvex.Command.Total\t99\n"
    "Tarvex.Command.Login\t1e3\n"
    "Tarvex.Text\t%s%n%e%.*s\n"
    "a line without a tab\n";

void FuzzInstallDoubles() {
  gPlatformCalls.fileWrite = CaptureWrite;
  gPlatformCalls.fileCreate = FakeCreate;
  gPlatformCalls.processExit = FuzzThrowExit;
  gPlatformCalls.fileClose = FakeClose;
}

void FuzzBeginRun(bool failPageCreation) {
  gResponse.clear();
  gPage.clear();
  gFailPageCreation = failPageCreation;
}

const std::string& FuzzResponse() { return gResponse; }
const std::string& FuzzPage() { return gPage; }

// Aborts rather than throws, so a target's catch of FuzzRunEnded cannot swallow a broken property.
void FuzzCheck(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "fuzz property broken: %s\n", what);
  abort();
}
