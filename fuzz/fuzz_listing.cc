// A statistics block walked by the listing: the first byte picks the
// server-name page, the memory total and a failing page creation. A plain
// listing is held to a walk of the block a byte at a time.
#include <cstring>
#include <string>

#include "front/front.h"
#include "fuzz/fuzz_support.h"

namespace {

// The listing as a plain walk of the block makes it: each record's TAB and
// line feed found a byte at a time, a pair cut to 255 bytes as the listing
// cuts it, and its name and value each ended by a NUL, as "%.*s" ends them.
std::string PlainListing(const char* block, uint32_t length) {
  const std::string failure = "$ Error retrieving statistics\n";
  if (length == 0) return failure;
  std::string out;
  for (uint32_t at = 0; at < length;) {
    uint32_t tab = at;
    while (tab < length && block[tab] != '\t') ++tab;
    uint32_t lineFeed = tab + 1;
    while (lineFeed < length && block[lineFeed] != '\n') ++lineFeed;
    if (lineFeed >= length) return out + failure;
    std::string name(block + at, tab - at), value(block + tab + 1, lineFeed - tab - 1);
    at = lineFeed + 1;
    bool filtered = name.empty() || name[0] == 'D';
    if (filtered) {
      filtered = false;
      for (const char* literal : {"Disk.Fixed", "Disk.Remote", "Disk.SwapDisk.Free"})
        filtered = filtered || strncmp(literal, name.c_str(), name.size()) == 0;
    }
    if (filtered) continue;
    if (name.size() > 253) {
      name.resize(Utf8PrefixLength(name.data(), static_cast<uint32_t>(name.size()), 253));
      value.clear();
    } else if (name.size() + value.size() > 253) {
      value.resize(Utf8PrefixLength(value.data(), static_cast<uint32_t>(value.size()),
                                    static_cast<uint32_t>(253 - name.size())));
    }
    out += name.c_str();
    out += "=";
    out += value.c_str();
    out += ";";
  }
  return out;
}

}  // namespace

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
  if (!(flags & 3))
    FuzzCheck(response == PlainListing(reinterpret_cast<const char*>(data + 1), length),
              "listing differs from a plain walk of the block");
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
