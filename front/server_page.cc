// Server name page: srvnam.htm in the server's HTML folder.
#include "front/front.h"
#include "output/output.h"

namespace {

const char kPageHeader[] = "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\n";
const char kPageFooter[] = "\n</CENTER></H3>\n</BODY>\n</HTML>";

[[noreturn]] void ReportAndEnd(PlatformStatus status) {
  PrintLine("$ %e\n", status);
  PlatformShutdown();
  PlatformExit();
}

const char* HtmlEntity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

bool StartsWith(const char* text, uint32_t length, const char* literal) {
  uint32_t n = StringLength(literal);
  return n <= length && StringCompareN(text, literal, n) == 0;
}

// Length of the well-formed UTF-8 character at text[0..length), or 0.
uint32_t Utf8CharLength(const uint8_t* text, uint32_t length) {
  uint8_t c = text[0];
  uint32_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (n > length) return 0;
  for (uint32_t i = 1; i < n; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  if (n == 3 && ((c == 0xE0 && text[1] < 0xA0) || (c == 0xED && text[1] >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && text[1] < 0x90) || (c == 0xF4 && text[1] >= 0x90))) return 0;
  return n;
}

// The display form, as a successful conversion gives it: UTF-8 in which the
// four characters stand only as their entities. A name that the conversion
// refused (it is not UTF-8) is not in that form and is escaped here, so that
// nothing is escaped twice and nothing not at all.
bool IsDisplayForm(const char* value, uint32_t length) {
  for (uint32_t i = 0; i < length;) {
    char c = value[i];
    if (c == '<' || c == '>' || c == '"') return false;
    if (c == '&' && !StartsWith(value + i, length - i, "&amp;") &&
        !StartsWith(value + i, length - i, "&lt;") && !StartsWith(value + i, length - i, "&gt;") &&
        !StartsWith(value + i, length - i, "&quot;"))
      return false;
    uint32_t n = Utf8CharLength(reinterpret_cast<const uint8_t*>(value) + i, length - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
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

}  // namespace

void WriteServerNamePage(const char* value, uint32_t length) {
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
    status = IsDisplayForm(value, length) ? FileWrite(file, value, length)
                                          : WriteEscaped(file, value, length);
  if (status == 0) status = FileWrite(file, kPageFooter, sizeof kPageFooter - 1);
  PlatformStatus closed = FileClose(file);
  if (status == 0) status = closed;
  if (status != 0) ReportAndEnd(status);
  PrintMessage(kMessageServerNameFound);
}
