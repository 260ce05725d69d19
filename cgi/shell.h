// The CGI shell of tvstat and tvstat-metrics: how a run starts, whether it
// comes from a console, the gate, a refused request and how a run ends.
#ifndef TVSTAT_CGI_SHELL_H
#define TVSTAT_CGI_SHELL_H

#include <cstdint>

// Starts the platform: the first call of every run.
void StartRun();
// Whether the run comes from a console rather than from a web server. A web
// server sets GATEWAY_INTERFACE, REQUEST_METHOD and QUERY_STRING for every
// request and may pass the words of a query as arguments; a console sets
// none of them. One of the three, even empty, makes the run a request, so
// that no web server's arguments reach a mode that answers without the gate.
bool RunFromConsole();
// Ends a run from a console; main returns what it gives, status.
int EndConsoleRun(int status);
// Readies the platform for a request: the server's key file, the command line.
void StartRequest(int argc, char** argv);
// The gate: whether the web server authenticated the caller (REMOTE_USER set
// and not empty). The caller is not looked at further.
bool CallerAuthenticated();
// Answers a request, through the print routines, with header (the empty
// line that ends it included, no "%" in it) and, when withBody, the
// catalogue's message, its "%s" filled with "$"; then ends the run.
[[noreturn]] void RefuseRequest(const char* header, uint32_t message, bool withBody);
// Ends a request's run: the platform's shutdown, then its exit.
[[noreturn]] void FinishRun();

#endif
