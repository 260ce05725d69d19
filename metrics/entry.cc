// Entry of the metrics program: the console's options, the method and its
// body, the format that the scraper asks for, the settings, the answer.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cgi/shell.h"
#include "metrics/metrics.h"
#include "metrics/text.h"
#include "output/output.h"
#include "tvstat_version.h"

namespace {

const char kTextHeader[] = "Content-Type: text/plain; version=0.0.4; charset=utf-8\n\n";
const char kOpenMetricsHeader[] =
    "Content-Type: application/openmetrics-text; version=1.0.0; charset=utf-8\n\n";
const char kRefusedHeader[] = "Status: 403 Forbidden\nContent-Type: text/plain; charset=utf-8\n\n";

// Whether the answer has a body: not for HEAD, whose answer is the header
// that a GET would get.
bool gWithBody = true;

// A query string is read whole or not at all: cut, its last collect[]
// ("Mem2" become "Mem") would name another facility.
constexpr uint32_t kQueryRoom = 4096;
const char kQueryRefusedHeader[] =
    "Status: 400 Bad Request\nContent-Type: text/plain; charset=utf-8\n\n"
    "$ The query string is longer than 4095 bytes: refused, not cut\n";

// A whole answer; for HEAD its header alone, up to the empty line.
void WriteAnswer(const char* answer, uint32_t length) {
  if (!gWithBody) length = static_cast<uint32_t>(strstr(answer, "\n\n") + 2 - answer);
  FileWrite(2, answer, length);
}

[[noreturn]] void RefuseQuery() {
  WriteAnswer(kQueryRefusedHeader, sizeof kQueryRefusedHeader - 1);
  FinishRun();
}

// A scrape reads; any other method is refused, its body read all the same.
const char kMethodRefused[] =
    "Status: 405 Method Not Allowed\nAllow: GET, HEAD\nContent-Type: text/plain; charset=utf-8\n\n"
    "$ Only GET and HEAD are answered here\n";

[[noreturn]] void RefuseMethod() {
  FileWrite(2, kMethodRefused, sizeof kMethodRefused - 1);
  FinishRun();
}

// The request's body, read and dropped before a byte of the answer is
// written: a web server that passes the body while the answer comes (Apache's
// mod_cgid, fcgiwrap) otherwise loses the answer or the connection. Read as
// tvstat reads its own: as far as CONTENT_LENGTH says, else to the end of
// the input (at most 16 MiB). A GET or HEAD without CONTENT_LENGTH has none,
// and a run from a console (no method) reads nothing.
void DiscardBody(const char* method) {
  char length[2];
  bool bodiless = method[0] == 0 || strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0;
  if (!bodiless || GetEnvironmentText("CONTENT_LENGTH", length, sizeof length)) DiscardInput();
}

// Whether text[0..length), blanks around it dropped, is literal, letter case
// aside; quotes around a parameter value are dropped too.
bool Names(const char* text, uint32_t length, const char* literal) {
  std::string_view word = Trimmed(std::string_view(text, length));
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
  return SameIgnoringCase(word, literal);
}

// A quality value in thousandths ("1", "0.5", "0.125"); -1 when it is none.
int32_t Quality(const char* untrimmed, uint32_t untrimmedLength) {
  std::string_view word = Trimmed(std::string_view(untrimmed, untrimmedLength));
  const char* text = word.data();
  uint32_t length = static_cast<uint32_t>(word.size());
  if (length == 0 || (text[0] != '0' && text[0] != '1')) return -1;
  int32_t value = (text[0] - '0') * 1000;
  if (length == 1) return value;
  if (text[1] != '.' || length > 5) return -1;
  int32_t scale = 100;
  for (uint32_t i = 2; i < length; ++i, scale /= 10) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value += (text[i] - '0') * scale;
  }
  return value <= 1000 ? value : -1;
}

// One media range of an Accept header and its parameters.
void RankRange(const char* range, uint32_t length, int32_t* openMetrics, int32_t* text) {
  const char* end = range + length;
  const char* semicolon = static_cast<const char*>(memchr(range, ';', length));
  const char* typeEnd = semicolon ? semicolon : end;
  int32_t quality = 1000;
  const char* version = nullptr;
  uint32_t versionLength = 0;
  for (const char* p = semicolon; p && p < end;) {
    const char* start = p + 1;
    const char* next = static_cast<const char*>(memchr(start, ';', end - start));
    const char* stop = next ? next : end;
    const char* equals = static_cast<const char*>(memchr(start, '=', stop - start));
    if (equals) {
      uint32_t valueLength = static_cast<uint32_t>(stop - equals - 1);
      if (Names(start, static_cast<uint32_t>(equals - start), "q"))
        quality = Quality(equals + 1, valueLength);
      else if (Names(start, static_cast<uint32_t>(equals - start), "version"))
        version = equals + 1, versionLength = valueLength;
    }
    p = next;
  }
  if (quality <= 0) return;
  uint32_t typeLength = static_cast<uint32_t>(typeEnd - range);
  if (Names(range, typeLength, "application/openmetrics-text")) {
    if (!version || Names(version, versionLength, "1.0.0"))
      if (quality > *openMetrics) *openMetrics = quality;
  } else if (Names(range, typeLength, "text/plain")) {
    if (!version || Names(version, versionLength, "0.0.4"))
      if (quality > *text) *text = quality;
  } else if (Names(range, typeLength, "text/*") || Names(range, typeLength, "*/*")) {
    if (quality > *text) *text = quality;
  }
}

}  // namespace

MetricsFormat ChooseFormat(const char* accept) {
  int32_t openMetrics = 0, text = 0;
  const char* end = accept + strlen(accept);
  for (const char* p = accept; p < end;) {
    const char* comma = static_cast<const char*>(memchr(p, ',', end - p));
    const char* stop = comma ? comma : end;
    RankRange(p, static_cast<uint32_t>(stop - p), &openMetrics, &text);
    if (!comma) break;
    p = comma + 1;
  }
  return openMetrics > 0 && openMetrics >= text ? kFormatOpenMetrics : kFormatText;
}

namespace {

const char kSettingsName[] = "tvstat-metrics.ini";

// The settings file's path, as the platform finds it; empty when it does not fit.
std::string SettingsPath() {
  char path[1024];
  return GetSettingsPath("TVSTAT_METRICS_INI", kSettingsName, path, sizeof path) ? path : "";
}

// The settings file as a report names it.
std::string FileNamed(const std::string& path) { return path.empty() ? kSettingsName : path; }

void TakeText(void* context, const char* text, uint64_t length) {
  auto* taken = static_cast<std::pair<std::string*, bool>*>(context);
  try {
    taken->first->assign(text, length);
  } catch (const std::bad_alloc&) {
    taken->second = false;
  }
}

// The text of the settings file at path, read once by the platform, which
// refuses what is not a regular file or is larger than it reads one: a cut
// text would misrepresent the file.
PlatformStatus ReadText(const std::string& path, std::string* text) {
  if (path.empty()) return MakeStatus(kStatusConfiguration, kReasonPathTooLong);
  std::pair<std::string*, bool> taken(text, true);
  PlatformStatus status = ReadSettingsText(path.c_str(), TakeText, &taken);
  return status ? status : taken.second ? 0 : kStatusNoMemory;
}

bool Missing(PlatformStatus status) {
  return status == MakeStatus(kStatusConfiguration, kReasonNotFound);
}

// A report for each refused line, the file named.
std::string RefusalReports(const Settings& settings, const std::string& path) {
  std::string reports, file = FileNamed(path);
  for (const Refusal& refusal : settings.refusals) reports += RefusalReport(file, refusal);
  if (settings.refused > settings.refusals.size())
    reports += "tvstat-metrics: " + file + ": " +
               std::to_string(settings.refused - settings.refusals.size()) +
               " more lines refused\n";
  return reports;
}

// Refused lines go to standard error, which the web server keeps in its
// log: once a scrape, each line a line.
void LogRefusals(const Settings& settings, const std::string& path) {
  if (settings.refused == 0) return;
  try {
    std::string reports = RefusalReports(settings, path);
    fwrite(reports.data(), 1, reports.size(), stderr);
    fflush(stderr);
  } catch (const std::bad_alloc&) {
  }
}

// text on standard output (the platform's handle 2), in pieces it takes.
void Print(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(text.size() - at, 1u << 20));
    FileWrite(2, text.data() + at, piece);
    at += piece;
  }
}

// --check [FILE]: the file's refused lines, as a scrape logs them; 1 when
// there is one, 2 when the file cannot be read, and why. Without FILE, the
// file a scrape reads, read as a scrape reads it (a missing one has no lines).
int CheckSettings(const char* given) {
  std::string path = given ? given : SettingsPath();
  Settings settings;
  std::string text;
  PlatformStatus status = ReadText(path, &text);
  if (status && !(Missing(status) && !given)) {
    char reason[256];
    FormatText(reason, sizeof reason, "%e", status);
    Print("tvstat-metrics: " + FileNamed(path) + ": " + reason + "\n");
    return 2;
  }
  ApplySettingsText(&settings, text);
  Print(RefusalReports(settings, path));
  if (settings.refused) return 1;
  Print("tvstat-metrics: " + FileNamed(path) + ": every line understood\n");
  return 0;
}

const char kUsage[] =
    "Usage: tvstat-metrics [--check [FILE] | --version | --help]\n"
    "Run by a web server as a CGI program, it answers a scrape with the server's\n"
    "statistics in Prometheus's text format (or OpenMetrics, as the scraper asks).\n"
    "\n"
    "  --check [FILE]  report each line of the settings that is not understood:\n"
    "                  FILE, else the tvstat-metrics.ini that a scrape reads;\n"
    "                  exit 0 when every line is understood, 1 when one is\n"
    "                  refused, 2 when the file cannot be read\n"
    "  --version       print the version and the commit\n"
    "  --help          print this text\n";

// The console's options; -1 when the arguments are none of them. Under a
// web server they are a query's words, which must not reach a mode that
// reads a file.
int ConsoleMode(int argc, char** argv) {
  if (argc < 2 || !RunFromConsole()) return -1;
  if (strcmp(argv[1], "--help") == 0 && argc == 2) {
    Print(kUsage);
    return 0;
  }
  if (strcmp(argv[1], "--version") == 0 && argc == 2) {
    Print("tvstat-metrics " TVSTAT_VERSION " (commit " TVSTAT_REVISION ")\n");
    return 0;
  }
  if (strcmp(argv[1], "--check") == 0 && argc <= 3) {
    try {
      return CheckSettings(argc == 3 ? argv[2] : nullptr);
    } catch (const std::bad_alloc&) {
      Print("tvstat-metrics: Not enough memory\n");
      return 2;
    }
  }
  return -1;
}

// The settings, narrowed by the scrape's URL (null without one); the
// status of reading them. A missing file has no lines.
PlatformStatus LoadSettings(Settings* settings, const std::string& path, const char* query) {
  try {
    std::string text;
    PlatformStatus status = ReadText(path, &text);
    if (Missing(status)) status = 0;
    if (status == 0) ApplySettingsText(settings, text);
    if (query) NarrowFacilities(settings, query);
    return status;
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
}

// The platform's blocks behind the sources, held while the exposition is made.
struct Blocks {
  PlatformBlock file = 0, disks = 0;
  bool fileLocked = false, disksLocked = false;
  ~Blocks() {
    if (fileLocked) UnlockBlock(file);
    if (disksLocked) UnlockBlock(disks);
  }
};

// Everything a scrape reads besides the settings; the host's memory text in memory.
void ReadSources(const Settings& settings, Sources* sources, Blocks* blocks, char* memory,
                 size_t memoryRoom) {
  uint32_t length = 0;
  PlatformStatus status = StatQueryAll(&blocks->file, &length);
  if (status == 0) {
    blocks->fileLocked = true;
    sources->records = std::string_view(LockBlock(blocks->file), length);
    sources->recordsHoldNoNul = BlockHoldsNoNul(blocks->file);
  }
  if (status == 0 && FacilityExposed(settings, "Disk")) {
    PrepareDiskStatistics();
    status = StatQuery("Disk", nullptr, 0, 0, "\t", "\n", &blocks->disks, &length);
    if (status == 0) {
      blocks->disksLocked = true;
      sources->hostDisks = std::string_view(LockBlock(blocks->disks), length);
    }
  }
  if (sources->status == 0) sources->status = status;
  sources->hasModifiedTime = GetStatisticsModifiedTime(&sources->modifiedNanoseconds) == 0;
  uint64_t physical = 0, swap = 0;
  GetMemoryStatus(&physical, &swap);
  char* end = memory + memoryRoom;
  char* p = std::to_chars(memory + strlen(strcpy(memory, "Physical\t")), end, physical).ptr;
  p = std::to_chars(p + strlen(strcpy(p, "\nSwap\t")), end, swap).ptr;
  *p++ = '\n';
  sources->hostMemory = std::string_view(memory, p - memory);
}

}  // namespace

int MetricsMain(int argc, char** argv) {
  StartRun();
  int console = ConsoleMode(argc, argv);
  if (console >= 0) return EndConsoleRun(console);
  StartRequest(argc, argv);
  // Arguments are not looked at under a web server, which may pass a query
  // string as them.
  char method[16];
  if (!GetEnvironmentText("REQUEST_METHOD", method, sizeof method)) method[0] = 0;
  DiscardBody(method);
  gWithBody = strcmp(method, "HEAD") != 0;
  // The line that tvstat answers the same caller, behind a status of its own.
  if (!CallerAuthenticated()) RefuseRequest(kRefusedHeader, kMessageNotAuthenticated, gWithBody);
  if (method[0] != 0 && strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0) RefuseMethod();
  char accept[2048];
  if (!GetEnvironmentText("HTTP_ACCEPT", accept, sizeof accept)) accept[0] = 0;
  MetricsFormat format = ChooseFormat(accept);
  // One byte more than a query may have tells one that fits from one cut.
  char query[kQueryRoom + 1];
  bool hasQuery = GetEnvironmentText("QUERY_STRING", query, sizeof query);
  if (hasQuery && strlen(query) >= kQueryRoom) RefuseQuery();
  TextBuffer body;
  body.reserve(kFallbackRoom);
  {
    Settings settings;
    Sources sources;
    std::string path = SettingsPath();
    sources.status = LoadSettings(&settings, path, hasQuery ? query : nullptr);
    LogRefusals(settings, path);
    Blocks blocks;
    char memory[64];
    ReadSources(settings, &sources, &blocks, memory, sizeof memory);
    BuildExposition(format, settings, sources, &body);
  }
  if (format == kFormatOpenMetrics)
    FileWrite(2, kOpenMetricsHeader, sizeof kOpenMetricsHeader - 1);
  else
    FileWrite(2, kTextHeader, sizeof kTextHeader - 1);
  if (gWithBody) Print(body.view());
  FinishRun();
}
