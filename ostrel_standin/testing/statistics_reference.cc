#include "statistics_reference.h"

namespace {

// Calls take(name, value) for each record of the file, in its order: a line
// with its one CR at the end dropped, not empty, not a comment, with a TAB
// between the name and the value.
template <typename Take>
void ForEachRecord(const std::string& file, Take take) {
  size_t at = 0;
  while (at < file.size()) {
    size_t lineFeed = file.find('\n', at);
    size_t end = lineFeed == std::string::npos ? file.size() : lineFeed;
    std::string line = file.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    take(line.substr(0, tab), line.substr(tab + 1));
  }
}

}  // namespace

std::string ReferenceQuery(const std::string& file, const std::string& facility,
                           const char* name, const std::string& separator,
                           const std::string& terminator) {
  std::string wanted = name ? name : "";
  bool prefix = !wanted.empty() && wanted.back() == '*';
  if (prefix) wanted.pop_back();
  std::string answer;
  ForEachRecord(file, [&](const std::string& full, const std::string& value) {
    size_t dot = full.find('.');
    if (full.substr(0, dot) != facility) return;
    std::string own = dot == std::string::npos ? "" : full.substr(dot + 1);
    if (name && (prefix ? own.compare(0, wanted.size(), wanted) != 0 || own.size() < wanted.size()
                        : own != wanted))
      return;
    answer += full + separator + value + terminator;
  });
  return answer;
}

std::string ReferenceQueryAll(const std::string& file) {
  std::string answer;
  ForEachRecord(file, [&](const std::string& full, const std::string& value) {
    answer += full + "\t" + value + "\n";
  });
  return answer;
}
