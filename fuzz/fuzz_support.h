// Shared by the fuzz targets: the platform calls that would end the process
// or write files are swapped for doubles, and the response is gathered and
// checked piece by piece.
#ifndef TVSTAT_FUZZ_FUZZ_SUPPORT_H
#define TVSTAT_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_testing.h"

// Thrown in place of the end of the process, by FuzzThrowExit, which stands
// in the table of platform calls for the process's exit.
struct FuzzRunEnded {};
[[noreturn]] void FuzzThrowExit(int status);

// Swaps the doubles in; idempotent.
void FuzzInstallDoubles();
// Clears what the last run wrote; the next page creation fails when fail is set.
void FuzzBeginRun(bool failPageCreation = false);
// Everything written to the response, and to the page file, since FuzzBeginRun.
const std::string& FuzzResponse();
const std::string& FuzzPage();
// Reports a broken property and aborts, so that libFuzzer keeps the input.
void FuzzCheck(bool condition, const char* what);

// A fixed statistics text that reaches every kind of request.
extern const char kFuzzStatistics[];

#endif
