// The request token: read from standard input (a pipe on descriptor 0),
// split as the entry splits it and answered over a fixed statistics text.
#include <cstring>
#include <string>
#include <unistd.h>

#include "front/front.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// What ReadRequestToken must give for the bytes.
bool ExpectedToken(const uint8_t* data, size_t size, std::string* token) {
  size_t i = 0;
  while (i < size && IsSpace(static_cast<char>(data[i]))) ++i;
  size_t start = i;
  while (i < size && !IsSpace(static_cast<char>(data[i]))) ++i;
  std::string word(reinterpret_cast<const char*>(data) + start, i - start);
  if (word.empty() || word.size() > 83 || word[0] == 0) return false;
  word = word.substr(0, strlen(word.c_str()));  // a C text ends at a NUL
  for (char& c : word)
    if (c == '+') c = ' ';
  *token = word;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (FuzzInstallDoubles(), true);
  (void)ready;
  if (size > 65536) return 0;  // what one pipe holds without a reader
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 0;
  if (size && write(pipeEnds[1], data, size) != static_cast<ssize_t>(size)) abort();
  close(pipeEnds[1]);
  dup2(pipeEnds[0], 0);
  close(pipeEnds[0]);
  PlatformResetInput();
  PlatformUseStatistics(kFuzzStatistics, strlen(kFuzzStatistics));

  char token[84];
  memset(token, 0x5A, sizeof token);
  std::string expected;
  bool found = ReadRequestToken(token);
  FuzzCheck(found == ExpectedToken(data, size, &expected), "token found or refused wrongly");
  char rest;
  FuzzCheck(read(0, &rest, 1) == 0, "input left unread");
  if (!found) return 0;
  FuzzCheck(memchr(token, 0, sizeof token) != nullptr, "token without its NUL");
  FuzzCheck(expected == token, "token differs from the word read");

  char* cursor = token;
  char* facility = NextToken(&cursor, ".");
  char* name = NextToken(&cursor, " ");
  FuzzCheck(facility && strchr(facility, '.') == nullptr, "facility holds a dot");
  FuzzBeginRun(size > 0 && data[size - 1] == '!');
  try {
    DispatchRequest(facility, name);
  } catch (const FuzzRunEnded&) {
  }
  PlatformFreeBlocks();
  return 0;
}
