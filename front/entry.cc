// Entry and request reading: the two modes, the gate, the token.
#include "front/front.h"
#include "output/output.h"

namespace {

const char kHeader[] = "Content-type: text/plain\n\n";
const uint32_t kTokenSize = 84;

[[noreturn]] void Refuse(uint32_t message) {
  PrintText(kHeader);
  PrintMessage(message, "$");
  FinishRun();
}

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
  PlatformStartup(0);
  // A web server may pass the words of a query without '=' as arguments:
  // under CGI they are search words, which a request ignores. Argument mode
  // is for the console only, since it answers without the gate.
  char gateway[64];
  bool underWebServer = GetEnvironmentText("GATEWAY_INTERFACE", gateway, sizeof gateway);
  if (argc > 1 && !underWebServer) {
    char directory[256];
    PlatformStatus status = GetDataDirectory(directory);
    if (status != 0)
      PlatformPrint("%e\n", status);  // what keeps the configuration from naming one
    else
      PlatformPrint("Data directory is %s\n", directory);
    PlatformShutdown();
    return 0;
  }
  PlatformSelectKeyFile("ServerKeyfilename");
  PlatformInitWithArgs(argc, argv);

  char user[256];
  if (!GetEnvironmentText("REMOTE_USER", user, sizeof user) || user[0] == 0)
    Refuse(kMessageNotAuthenticated);
  char token[kTokenSize];
  if (!ReadRequestToken(token)) Refuse(kMessageProtocolError);

  char* cursor = token;
  char* facility = NextToken(&cursor, ".");
  char* name = NextToken(&cursor, " ");
  PrintText(kHeader);
  DispatchRequest(facility, name);
  FinishRun();
}
