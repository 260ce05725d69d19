// The statistics file and the queries over it, held to the plain reading of
// the file. The first line of the input is one or more queries, TAB between
// them ("facility" or "facility.name", a name may end in "*"; an empty one is
// the query of all statistics; one that begins with "~" asks for "=" and
// ";" in place of TAB and line feed); the rest is the file. The file is
// handed to the query as a memory file, read as the real one is, and the
// queries run one after another in one run, so the later ones meet the
// facility index that the earlier ones left.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "statistics_reference.h"

namespace {

void CheckQuery(const std::string& file, std::string query) {
  std::string separator = "\t", terminator = "\n";
  if (!query.empty() && query[0] == '~') {
    query.erase(0, 1);
    separator = "=", terminator = ";";
  }
  PlatformBlock block = 0;
  uint32_t length = 0;
  std::string expected;
  if (query.empty()) {
    FuzzCheck(StatQueryAll(&block, &length) == 0, "the query of all statistics failed");
    expected = ReferenceQueryAll(file);
  } else {
    size_t dot = query.find('.');
    std::string facility = query.substr(0, dot);
    std::string name = dot == std::string::npos ? std::string() : query.substr(dot + 1);
    const char* wanted = dot == std::string::npos ? nullptr : name.c_str();
    FuzzCheck(StatQuery(facility.c_str(), wanted, 0, 0, separator.c_str(), terminator.c_str(),
                        &block, &length) == 0,
              "a query over a file that can be read failed");
    expected = ReferenceQuery(file, facility, wanted, separator, terminator);
  }
  FuzzCheck(std::string(LockBlock(block), length) == expected, "not the records of the file");
  FuzzCheck(!BlockHoldsNoNul(block) || expected.find('\0') == std::string::npos,
            "a block said to hold no NUL holds one");
  UnlockBlock(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const char* lineFeed = static_cast<const char*>(memchr(text, '\n', size));
  if (!lineFeed) return 0;
  std::string queries(text, lineFeed - text);
  if (queries.find('\0') != std::string::npos || queries.size() > 8 * 84) return 0;
  std::string file(lineFeed + 1, size - (lineFeed + 1 - text));
  PlatformUseStatistics(file.data(), file.size());
  for (size_t at = 0; at <= queries.size();) {
    size_t tab = queries.find('\t', at);
    if (tab == std::string::npos) tab = queries.size();
    // A query is a token: at most 83 bytes.
    if (tab - at <= 83) CheckQuery(file, queries.substr(at, tab - at));
    at = tab + 1;
  }
  PlatformFreeBlocks();
  return 0;
}
