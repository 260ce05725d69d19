// Statistics files larger than the program's reading buffer: records that
// span its pieces, a line longer than the buffer, CRLF lines, no line feed at
// the end. Each answer is compared with a plain reading of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "process.h"

namespace {

// The pairs that a listing of facility gives for text, read line by line.
std::string ExpectedListing(const std::string& text, const std::string& facility,
                            const std::string& prefix) {
  std::string pairs;
  for (size_t at = 0; at < text.size();) {
    size_t lineFeed = text.find('\n', at);
    std::string line = text.substr(at, lineFeed == std::string::npos ? std::string::npos
                                                                      : lineFeed - at);
    at = lineFeed == std::string::npos ? text.size() : lineFeed + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    std::string name = line.substr(0, tab), value = line.substr(tab + 1);
    if (name.compare(0, facility.size() + 1, facility + ".") != 0) continue;
    if (name.compare(facility.size() + 1, prefix.size(), prefix) != 0) continue;
    pairs += name + "=" + value.substr(0, 253 - name.size()) + ";";  // ASCII: cut anywhere
  }
  return pairs;
}

// A file of about 3 MiB: lines of many lengths, CRLF and LF, comments, other
// facilities, one line of 1.5 MiB, and a last line without its line feed.
std::string LargeFile() {
  std::string text;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int i = 0; text.size() < (3u << 20); ++i) {
    uint32_t kind = next() % 10;
    std::string value(next() % 300, static_cast<char>('a' + i % 26));
    if (kind == 0) text += "# comment " + value + "\n";
    else if (kind == 1) text += "Other.K" + std::to_string(i) + "\t" + value + "\n";
    else if (kind == 2) text += "Big.K" + std::to_string(i) + "\t" + value + "\r\n";
    else if (kind == 3) text += "Bigger.K" + std::to_string(i) + "\t" + value + "\n";
    else text += "Big.K" + std::to_string(i) + "\t" + value + "\n";
    if (i == 5000) text += "Big.Long\t" + std::string(3u << 19, 'L') + "\n";
  }
  return text + "Big.Last\tend";
}

}  // namespace

TEST(LargeFile, AnswersEqualAPlainReading) {
  DataDirectory data;
  std::string text = LargeFile();
  data.WriteStatistics(text);
  struct Case {
    std::string token, prefix;
  } cases[] = {{"Big", ""}, {"Big.K12*", "K12"}, {"Big.Long", "Long"}, {"Big.Last", "Last"}};
  for (const Case& c : cases) {
    RunOptions options;
    options.environment = RequestEnvironment(data);
    options.input = c.token;
    RunResult result = RunProgram(ProgramPath(), options);
    EXPECT_EQ(result.exitStatus, 0) << c.token;
    std::string expected = ExpectedListing(text, "Big", c.prefix);
    if (c.token == "Big.Long" || c.token == "Big.Last") {
      // An exact name: the records of that name only.
      expected = ExpectedListing(text, "Big", c.prefix);
      std::string exact;
      for (size_t at = 0; at < expected.size();) {
        size_t end = expected.find(';', at) + 1;
        std::string pair = expected.substr(at, end - at);
        if (pair.compare(0, c.token.size() + 1, c.token + "=") == 0) exact += pair;
        at = end;
      }
      expected = exact;
    }
    EXPECT_EQ(result.output, kHeader + expected) << c.token;
  }
}
