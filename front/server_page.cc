// Server name page: srvnam.htm in the server's HTML folder.
#include "front/front.h"
#include "output/output.h"

namespace {

const char kPageHeader[] = "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\n";
const char kPageFooter[] = "\n</CENTER></H3>\n</BODY>\n</HTML>";

}  // namespace

void WriteServerNamePage(const char* value, uint32_t length) {
  char folder[256];
  GetDataDirectory(folder);
  StringAppend(folder, sizeof folder, "\\tarvex\\html");
  PreparePathDirectory(folder);
  char path[256];
  PathJoin(folder, "srvnam.htm", path);
  PlatformFile file;
  PlatformStatus status = FileCreate(path, 1, &file);
  if (status != 0) {
    PrintLine("$ %e\n", status);
    PlatformShutdown();
    PlatformExit();
  }
  FileWrite(file, kPageHeader, StringLength(kPageHeader));
  FileWrite(file, value, length);
  FileWrite(file, kPageFooter, StringLength(kPageFooter));
  FileClose(file);
  PrintMessage(kMessageServerNameFound);
}
