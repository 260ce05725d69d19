// Server name page: srvnam.htm in the server's HTML folder.
#include "cgi/shell.h"
#include "front/front.h"
#include "output/output.h"

namespace {

const char kPageHeader[] = "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\n";
const char kPageFooter[] = "\n</CENTER></H3>\n</BODY>\n</HTML>";

[[noreturn]] void ReportAndEnd(PlatformStatus status) {
  PrintLine("$ %e\n", status);
  FinishRun();
}

// The value with the four characters as entities and every other byte as it
// stands, written in pieces of a fixed buffer.
PlatformStatus WriteEscaped(PlatformFile file, const char* value, uint32_t length) {
  char piece[1024];
  uint32_t used = 0;
  PlatformStatus status = 0;
  for (uint32_t i = 0; i < length && status == 0; ++i) {
    const char* entity = HtmlEntity(value[i]);
    if (used + 6 > sizeof piece) {
      status = FileWrite(file, piece, used);
      used = 0;
    }
    if (!entity) piece[used++] = value[i];
    for (; entity && *entity; ++entity) piece[used++] = *entity;
  }
  if (status == 0 && used > 0) status = FileWrite(file, piece, used);
  return status;
}

// The page with value as its body, escaped when it is not in display form.
void WritePage(const char* value, uint32_t length, bool escape) {
  char folder[256];
  PlatformStatus status = GetDataDirectory(folder);
  if (status != 0) ReportAndEnd(status);
  StringAppend(folder, sizeof folder, "\\tarvex\\html");
  PreparePathDirectory(folder);
  char path[256];
  PathJoin(folder, "srvnam.htm", path);
  PlatformFile file;
  status = FileCreate(path, 1, &file);
  if (status != 0) ReportAndEnd(status);
  // The page takes the place of the old one only when every byte went in.
  status = FileWrite(file, kPageHeader, sizeof kPageHeader - 1);
  if (status == 0)
    status = escape ? WriteEscaped(file, value, length) : FileWrite(file, value, length);
  if (status == 0) status = FileWrite(file, kPageFooter, sizeof kPageFooter - 1);
  PlatformStatus closed = FileClose(file);
  if (status == 0) status = closed;
  if (status != 0) ReportAndEnd(status);
  PrintMessage(kMessageServerNameFound);
}

}  // namespace

void WriteServerNamePage(const char* value, uint32_t length) { WritePage(value, length, false); }

void WriteRawServerNamePage(const char* value, uint32_t length) { WritePage(value, length, true); }
