// The configuration file: whatever it holds, the data directory fits the
// paths built below it.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlatformUseConfiguration("/srv/tarvex/ostrel.ini", reinterpret_cast<const char*>(data), size);
  char directory[256];
  memset(directory, 0x5A, sizeof directory);
  GetDataDirectory(directory);
  FuzzCheck(memchr(directory, 0, 201) != nullptr, "data directory longer than 200 bytes");
  FuzzCheck(directory[0] != 0, "empty data directory");
  char path[256];
  PathJoin(directory, "statistics.txt", path);
  FuzzCheck(path[0] != 0, "no statistics path below the data directory");
  return 0;
}
