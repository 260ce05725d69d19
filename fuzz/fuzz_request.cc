// A whole request: the first line of the input is what the web server sends
// on standard input, the rest is the statistics file. The program's own entry
// runs it through the query, the listing, the chart or the page and the
// output, all as a run does; only the end of the process is replaced. The
// response is written to descriptor 1, here a file in memory, and the page
// to a real data directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "front/front.h"
#include "fuzz/fuzz_support.h"

namespace {

const std::string kHeader = "Content-type: text/plain\n\n";
const std::string kPageHead = "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\n";
const std::string kPageFoot = "\n</CENTER></H3>\n</BODY>\n</HTML>";

std::string gData, gHtmlFolder, gPage;
int gResponse = -1;

void RemoveDataDirectory() {
  unlink(gPage.c_str());
  rmdir(gHtmlFolder.c_str());
  rmdir((gData + "/tarvex").c_str());
  rmdir(gData.c_str());
}

void Prepare() {
  char pattern[] = "/tmp/tvstat-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  gData = pattern;
  gHtmlFolder = gData + "/tarvex/html";
  if (mkdir((gData + "/tarvex").c_str(), 0755) != 0 || mkdir(gHtmlFolder.c_str(), 0755) != 0)
    abort();
  gPage = gHtmlFolder + "/srvnam.htm";
  atexit(RemoveDataDirectory);
  std::string text = "Directory=" + gData + "\n";
  PlatformUseConfiguration((gData + "/ostrel.ini").c_str(), text.c_str(), text.size());
  gResponse = memfd_create("response", 0);
  if (gResponse < 0) abort();
  setenv("REMOTE_USER", "admin", 1);
  gPlatformCalls.processExit = FuzzThrowExit;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// Only the page is left in the HTML folder: no file beside it.
bool OnlyThePage() {
  DIR* folder = opendir(gHtmlFolder.c_str());
  if (!folder) return false;
  bool only = true;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "srvnam.htm") only = false;
  }
  closedir(folder);
  return only;
}

// The body of a page in HTML: the four characters only as entities.
// The library's search steps over the other bytes: this code is instrumented
// for coverage, and a byte-by-byte loop over a long name would cost more than
// the request.
bool SafeInHtml(const std::string& body) {
  for (size_t i = body.find_first_of("<>\"&"); i != std::string::npos;
       i = body.find_first_of("<>\"&", i + 1)) {
    if (body[i] != '&') return false;
    if (body.compare(i, 5, "&amp;") != 0 && body.compare(i, 4, "&lt;") != 0 &&
        body.compare(i, 4, "&gt;") != 0 && body.compare(i, 6, "&quot;") != 0)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Prepare(), true);
  (void)ready;
  const char* text = reinterpret_cast<const char*>(data);
  const char* lineFeed = static_cast<const char*>(memchr(text, '\n', size));
  size_t inputLength = lineFeed ? static_cast<size_t>(lineFeed - text) : size;
  if (inputLength > 65536) return 0;  // what one pipe holds without a reader
  const char* file = lineFeed ? lineFeed + 1 : text + size;
  PlatformUseStatistics(file, size - (file - text));

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 0;
  if (inputLength && write(pipeEnds[1], text, inputLength) != static_cast<ssize_t>(inputLength))
    abort();
  close(pipeEnds[1]);
  dup2(pipeEnds[0], 0);
  close(pipeEnds[0]);
  PlatformResetInput();
  unlink(gPage.c_str());
  if (ftruncate(gResponse, 0) != 0) abort();
  lseek(gResponse, 0, SEEK_SET);
  int savedOutput = dup(1);
  dup2(gResponse, 1);

  char program[] = "tvstat";
  char* argv[] = {program, nullptr};
  bool ended = false;
  try {
    TvstatMain(1, argv);
  } catch (const FuzzRunEnded&) {
    ended = true;
  }
  dup2(savedOutput, 1);
  close(savedOutput);
  PlatformFreeBlocks();

  FuzzCheck(ended, "a request that does not end the run");
  std::string response = ReadAll(gResponse);
  FuzzCheck(response.compare(0, kHeader.size(), kHeader) == 0, "a response without its header");
  std::string body = response.substr(kHeader.size());
  FuzzCheck(body.empty() || body.back() == ';' || body.back() == '\n',
            "a response that ends inside a piece");
  FuzzCheck(OnlyThePage(), "a file left beside the page");
  FILE* page = fopen(gPage.c_str(), "rb");
  if (page) {
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, page)) > 0;) bytes.append(buffer, n);
    fclose(page);
    FuzzCheck(body.find("Server name found\n") != std::string::npos, "a page not confirmed");
    FuzzCheck(bytes.size() >= kPageHead.size() + kPageFoot.size() &&
                  bytes.compare(0, kPageHead.size(), kPageHead) == 0 &&
                  bytes.compare(bytes.size() - kPageFoot.size(), kPageFoot.size(), kPageFoot) == 0,
              "a page without its head or foot");
    FuzzCheck(SafeInHtml(bytes.substr(kPageHead.size(),
                                      bytes.size() - kPageHead.size() - kPageFoot.size())),
              "a page whose name is not escaped");
  } else {
    FuzzCheck(errno == ENOENT, "a page that cannot be read");
    FuzzCheck(body.find("Server name found\n") == std::string::npos, "a confirmed page not written");
  }
  return 0;
}
