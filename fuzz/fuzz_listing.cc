// A statistics block walked by the listing: the first byte picks the
// server-name page, the memory total and a failing page creation.
#include <cstring>
#include <string>

#include "front/front.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (FuzzInstallDoubles(), true);
  (void)ready;
  if (size == 0) return 0;
  uint8_t flags = data[0];
  PlatformBlock block;
  uint32_t length = static_cast<uint32_t>(size - 1);
  if (PlatformNewBlock(data + 1, length, &block) != 0) return 0;
  FuzzBeginRun(flags & 4);
  try {
    ListStatistics(block, length, flags & 1, flags & 2);
  } catch (const FuzzRunEnded&) {
  }
  const std::string& response = FuzzResponse();
  if (!(flags & 1)) {
    // Pairs end in ";", a failure line in a line feed; nothing else ends it.
    FuzzCheck(response.empty() || response.back() == ';' || response.back() == '\n',
              "listing ends inside a piece");
  }
  if ((flags & 1) && !FuzzPage().empty()) {
    const std::string& page = FuzzPage();
    FuzzCheck(page.compare(0, 6, "<HTML>") == 0, "page without its head");
    FuzzCheck(page.size() >= 7 && page.compare(page.size() - 7, 7, "</HTML>") == 0,
              "page without its foot");
  }
  PlatformFreeBlocks();
  return 0;
}
