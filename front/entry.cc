// Entry and request reading: the two modes, the gate, the token.
#include "cgi/shell.h"
#include "front/front.h"
#include "output/output.h"

namespace {

const char kHeader[] = "Content-type: text/plain\n\n";
const uint32_t kTokenSize = 84;

}  // namespace

bool ReadRequestToken(char* token) {
  uint32_t length = 0;
  bool found = ReadInputWord(token, kTokenSize, &length);
  DiscardInput();
  // A token that does not fit is refused whole: cut, it could name another
  // request. One that begins with a NUL byte is no text at all.
  if (!found || length > kTokenSize - 1 || token[0] == 0) return false;
  for (char* p = token; *p; ++p)
    if (*p == '+') *p = ' ';
  return true;
}

int TvstatMain(int argc, char** argv) {
  StartRun();
  // Under CGI, arguments are the search words of a query without '=', which
  // a request ignores: argument mode answers without the gate.
  if (argc > 1 && RunFromConsole()) {
    char directory[256];
    PlatformStatus status = GetDataDirectory(directory);
    if (status != 0)
      PlatformPrint("%e\n", status);  // what keeps the configuration from naming one
    else
      PlatformPrint("Data directory is %s\n", directory);
    return EndConsoleRun(0);
  }
  StartRequest(argc, argv);

  if (!CallerAuthenticated()) RefuseRequest(kHeader, kMessageNotAuthenticated, true);
  char token[kTokenSize];
  if (!ReadRequestToken(token)) RefuseRequest(kHeader, kMessageProtocolError, true);

  char* cursor = token;
  char* facility = NextToken(&cursor, ".");
  char* name = NextToken(&cursor, " ");
  PrintText(kHeader);
  DispatchRequest(facility, name);
  FinishRun();
}
