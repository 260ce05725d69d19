// The CGI shell: start, console rule, gate, refusal, end of a run.
#include "cgi/shell.h"

#include "ostrel.h"
#include "output/output.h"

// Brackets a run between the platform's startup and its shutdown. A console run hands its status
// back to main, whereas a request, refused or answered, leaves through FinishRun and never returns
// to its caller.
void StartRun() { PlatformStartup(0); }

bool RunFromConsole() {
  // Only the results of the three calls count; the text read is not used.
  char value[2];
  return !GetEnvironmentText("GATEWAY_INTERFACE", value, sizeof value) &&
         !GetEnvironmentText("REQUEST_METHOD", value, sizeof value) &&
         !GetEnvironmentText("QUERY_STRING", value, sizeof value);
}

int EndConsoleRun(int status) {
  PlatformShutdown();
  return status;
}

void StartRequest(int argc, char** argv) {
  PlatformSelectKeyFile("ServerKeyfilename");
  PlatformInitWithArgs(argc, argv);
}

bool CallerAuthenticated() {
  char user[256];
  return GetEnvironmentText("REMOTE_USER", user, sizeof user) && user[0] != 0;
}

void RefuseRequest(const char* header, uint32_t message, bool withBody) {
  PrintText(header);
  if (withBody) PrintMessage(message, "$");
  FinishRun();
}

void FinishRun() {
  PlatformShutdown();
  PlatformExit();
}
