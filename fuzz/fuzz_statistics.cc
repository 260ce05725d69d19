// The statistics file and the query over it. The first line of the input is
// the query ("facility" or "facility.name", a name may end in "*"), the rest
// is the file.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "stats/statistics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const char* lineFeed = static_cast<const char*>(memchr(text, '\n', size));
  if (!lineFeed) return 0;
  std::string query(text, lineFeed - text);
  query = query.substr(0, strlen(query.c_str()));
  if (query.empty() || query.size() > 83) return 0;
  size_t dot = query.find('.');
  std::string facility = query.substr(0, dot);
  std::string name = dot == std::string::npos ? std::string() : query.substr(dot + 1);
  bool hasName = dot != std::string::npos;
  if (facility.empty()) return 0;

  const char* file = lineFeed + 1;
  PlatformUseStatistics(file, size - (file - text));
  PlatformBlock block = 0;
  uint32_t length = 0;
  PlatformStatus status = StatQuery(facility.c_str(), hasName ? name.c_str() : nullptr, 0, 0, "\t",
                                    "\n", &block, &length);
  FuzzCheck(status == 0, "query over contents failed");
  bool prefix = !name.empty() && name.back() == '*';
  std::string wanted = prefix ? name.substr(0, name.size() - 1) : name;
  // The result is whole records, each of the facility asked for.
  const char* start = LockBlock(block);
  uint32_t offset = 0;
  while (offset < length) {
    StatRecord record;
    FuzzCheck(NextStatRecord(start, length, &offset, &record), "a record that does not parse");
    std::string own(record.name, record.nameLength);
    size_t ownDot = own.find('.');
    FuzzCheck(own.substr(0, ownDot) == facility, "a record of another facility");
    FuzzCheck(memchr(record.value, '\n', record.valueLength) == nullptr, "a line feed in a value");
    if (hasName) {
      std::string ownName = ownDot == std::string::npos ? std::string() : own.substr(ownDot + 1);
      FuzzCheck(prefix ? ownName.compare(0, wanted.size(), wanted) == 0 : ownName == wanted,
                "a record of another name");
    }
  }
  FuzzCheck(offset == length, "a record past the block");

  // And exactly the records of the file that match, in its order: each line
  // with its CR dropped, a TAB in it, no comment, of the facility and name.
  std::string expected, contents(file, size - (file - text));
  for (size_t at = 0; at < contents.size();) {
    size_t lineFeed = contents.find('\n', at);
    std::string line = contents.substr(at, lineFeed == std::string::npos ? std::string::npos
                                                                          : lineFeed - at);
    at = lineFeed == std::string::npos ? contents.size() : lineFeed + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    std::string own = line.substr(0, tab);
    size_t ownDot = own.find('.');
    if (own.substr(0, ownDot) != facility) continue;
    std::string ownName = ownDot == std::string::npos ? std::string() : own.substr(ownDot + 1);
    if (hasName && !(prefix ? ownName.compare(0, wanted.size(), wanted) == 0 &&
                                  ownName.size() >= wanted.size()
                            : ownName == wanted))
      continue;
    expected += line + "\n";
  }
  FuzzCheck(std::string(start, length) == expected, "not the records of the file");
  UnlockBlock(block);
  PlatformFreeBlocks();
  return 0;
}
