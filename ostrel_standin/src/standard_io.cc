// Standard input and output: the request body, read by CGI's rules, and the
// response, gathered and written in large pieces.
#include <cstring>

#include "internal.h"
#include "os.h"
#include "platform_calls.h"

namespace {

// Output is gathered here and written in large pieces; every way a run ends
// flushes it (PlatformShutdown, PlatformExit, a return from main).
char gOutput[1 << 16];
uint32_t gOutputUsed;
bool gOutputFailed;

}  // namespace

void FlushOutput() {
  if (gOutputUsed && !gOutputFailed) gOutputFailed = !os::WriteOutput(gOutput, gOutputUsed);
  gOutputUsed = 0;
}

namespace {

// A piece that fills the buffer or more: what is gathered goes first.
bool WriteLargeOutput(const void* bytes, uint32_t length) {
  FlushOutput();
  if (length >= sizeof gOutput) {
    if (!gOutputFailed) gOutputFailed = !os::WriteOutput(bytes, length);
    return !gOutputFailed;
  }
  memcpy(gOutput, bytes, length);
  gOutputUsed = length;
  return !gOutputFailed;
}

}  // namespace

PlatformStatus FileWriteDefault(PlatformFile handle, const void* bytes, uint32_t length) {
  if (handle != 2) return WriteOpenFile(handle, bytes, length);
  return WriteStandardOutput(bytes, length) ? 0 : MakeStatus(kStatusFileWrite, kReasonIoError);
}

bool WriteStandardOutput(const void* bytes, uint32_t length) {
  if (length >= sizeof gOutput - gOutputUsed) return WriteLargeOutput(bytes, length);
  memcpy(gOutput + gOutputUsed, bytes, length);
  gOutputUsed += length;
  return !gOutputFailed;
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
