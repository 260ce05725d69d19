// Prints the two counts that Mem.Total adds, as the system reports them:
// "<total physical> <total page file>". The end-to-end suite runs it beside
// the Windows program, since under Wine those counts are Wine's own reading
// of the host and not what the host's sysinfo gives.
#include <cstdio>

#include <windows.h>

int main() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 1;
  printf("%llu %llu\n", static_cast<unsigned long long>(status.ullTotalPhys),
         static_cast<unsigned long long>(status.ullTotalPageFile));
  return 0;
}
