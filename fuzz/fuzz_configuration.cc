// The configuration file: whatever it holds, the data directory fits the
// paths built below it, and the page's path stays below it; a folder that
// does not fit gives no data directory at all, never another one.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

const size_t kDirectoryLimit = 200;

// The path of the page as the page writer builds it, below the directory.
void CheckPagePath(const char* directory) {
  char folder[256];
  strcpy(folder, directory);
  StringAppend(folder, sizeof folder, "\\tarvex\\html");
  PreparePathDirectory(folder);
  char path[256];
  PathJoin(folder, "srvnam.htm", path);
  std::string page = path, own = directory;
  FuzzCheck(page.compare(0, own.size(), own) == 0, "a page path not below the data directory");
  std::string rest = page.substr(own.size());
  FuzzCheck(rest == "/tarvex/html/srvnam.htm", "a page path that is not the folder's");
  // Room for the name of the file written beside the page.
  FuzzCheck(page.size() + 32 <= 1024, "no room beside the page path");
}

void Check(const char* iniPath, const uint8_t* data, size_t size, bool folderFits) {
  PlatformUseConfiguration(iniPath, reinterpret_cast<const char*>(data), size);
  char directory[256];
  memset(directory, 0x5A, sizeof directory);
  PlatformStatus status = GetDataDirectory(directory);
  FuzzCheck(memchr(directory, 0, kDirectoryLimit + 1) != nullptr,
            "data directory longer than 200 bytes");
  if (status != 0) {
    FuzzCheck(status == MakeStatus(kStatusDataDirectory, kReasonPathTooLong), "another refusal");
    FuzzCheck(directory[0] == 0, "a refused data directory that is not empty");
    FuzzCheck(!folderFits, "a refusal where the configuration's folder fits");
    return;
  }
  FuzzCheck(directory[0] != 0, "empty data directory");
  FuzzCheck(strcmp(directory, ".") != 0, "the working directory in place of a folder");
  char path[256];
  PathJoin(directory, "statistics.txt", path);
  FuzzCheck(path[0] != 0, "no statistics path below the data directory");
  CheckPagePath(directory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check("/srv/tarvex/ostrel.ini", data, size, true);
  // A folder of more than 200 bytes: the data directory is what the file
  // names, or there is none.
  static const std::string longFolder = "/srv/" + std::string(250, 'f') + "/ostrel.ini";
  Check(longFolder.c_str(), data, size, false);
  return 0;
}
