// Every platform call of every kind of request failed in turn: for n = 1,
// 2, ... the fault build fails the n-th call, whatever its entry, until a run
// makes fewer calls than n. Each response must be whole: the right answer,
// the right answer with the one piece that a failed conversion or write lost,
// or the answer up to the failure followed by that failure's line; never a
// crash, a hang or a page that is claimed and not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

#include "process.h"

namespace {

const std::string kOldPage = "the page before the run";

const char kStatistics[] =
    "# published by the server\n"
    "Server.Name\tCN=Mail01/O=Acme & <Co>\n"
    "Server.Version\t9.0.1\n"
    "Mem.Free\t1024\n"
    "Mem.Allocated\t2048\r\n"
    "Disk.Fixed\t2\n"
    "Disk.C.Free\t5000\n"
    "Tarvex.Requests.Total\t12345\n"
    "Tarvex.Requests.Per1Minute.Total\t15\n"
    "Tarvex.Requests.Per1Day.Peak\t1.5\n"
    "Tarvex.Command.Total\t99\n"
    "Tarvex.Command.Login\t7\n";

struct Request {
  const char* name;
  std::string input;
  std::string user;
  std::vector<std::string> arguments;
  bool hostFigures = false;  // the host's disks, whose free space moves between runs
};

// The text with each run of digits as one "N".
std::string WithoutFigures(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (!digit) out += text[i];
    else if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9') out += 'N';
  }
  return out;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names in a folder, one a line, sorted.
std::string Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// The expected response with one run of bytes left out.
bool OnePieceLost(const std::string& response, const std::string& expected) {
  if (response.size() >= expected.size()) return false;
  size_t front = 0;
  while (front < response.size() && response[front] == expected[front]) ++front;
  size_t back = 0;
  while (back < response.size() - front &&
         response[response.size() - 1 - back] == expected[expected.size() - 1 - back])
    ++back;
  return front + back == response.size();
}

// The expected response up to a point, then the line of the failure.
bool EndsInFailure(const std::string& response, const std::string& expected,
                   const std::string& line) {
  return EndsWith(response, line) &&
         StartsWith(expected, response.substr(0, response.size() - line.size()));
}

// Whether the response is one that a failure of entry may give.
bool Listed(const std::string& entry, const std::string& response, const std::string& expected) {
  const std::string statistics = "$ Statistics are not available: input/output error\n";
  const std::string create = "$ File cannot be created: access denied\n\n";
  const std::string write = "$ File cannot be written: input/output error\n\n";
  if (response == expected) return true;  // a failure that nothing sees, or a process end
  if (entry == "StatQuery" || entry == "StatQueryAll")
    return EndsInFailure(response, expected, statistics);
  if (entry == "FileCreate") return EndsInFailure(response, expected, create);
  if (entry == "FileClose") return EndsInFailure(response, expected, write);
  if (entry == "FileWrite")
    return OnePieceLost(response, expected) || EndsInFailure(response, expected, write);
  if (entry == "CharsetConvert") return OnePieceLost(response, expected);
  return false;
}

class FaultLoop : public ::testing::Test {
 protected:
  void SetUp() override { data.WriteStatistics(kStatistics); }

  RunResult Run(const Request& request, const std::string& fault) {
    data.WriteFile("tarvex/html/srvnam.htm", kOldPage);
    remove(report.c_str());
    RunOptions options;
    options.arguments = request.arguments;
    options.environment = RequestEnvironment(data, request.user);
    if (!request.arguments.empty()) options.environment = {"OSTREL_INI=" + TargetPath(data.ini)};
    options.environment.push_back("TVSTAT_FAULT=" + fault);
    options.environment.push_back("TVSTAT_FAULT_REPORT=" + TargetPath(report));
    options.input = request.input;
    RunResult result = RunProgram(FaultProgramPath(), options);
    EXPECT_FALSE(result.timedOut) << request.name << " " << fault;
    EXPECT_EQ(result.exitStatus, 0) << request.name << " " << fault;
    if (request.hostFigures) result.output = WithoutFigures(result.output);
    return result;
  }

  // The entry that the last run failed, or "" when no fault fired.
  std::string Fired() {
    FILE* file = fopen(report.c_str(), "rb");
    if (!file) return "";
    char entry[64] = {};
    size_t n = fread(entry, 1, sizeof entry - 1, file);
    fclose(file);
    return std::string(entry, n);
  }

  DataDirectory data;
  std::string report = data.root + "/fault-report";
};

}  // namespace

TEST_F(FaultLoop, EveryCallOfEveryRequestFailsWithAWholeResponse) {
  const std::vector<Request> requests = {
      {"listing with the memory total", "Mem", "admin", {}},
      {"a whole facility", "Tarvex", "admin", {}},
      {"an exact name", "Server.Version", "admin", {}},
      {"a prefix", "Tarvex.Requests.Per*", "admin", {}},
      {"the host's disks", "Disk.1", "admin", {}, true},
      {"the server-name page", "Server.Name", "admin", {}},
      {"the request-rate chart", "Tarvex.Requests.*", "admin", {}},
      {"the command-count chart", "Tarvex.Command.*", "admin", {}},
      {"a facility with no records", "Nothing", "admin", {}},
      {"the gate", "Mem", "", {}},
      {"no token", "", "admin", {}},
      {"argument mode", "", "", {"x"}},
  };
  for (const Request& request : requests) {
    RunResult clean = Run(request, "None:0");
    ASSERT_EQ(Fired(), "") << request.name;
    const std::string expected = clean.output;
    const std::string page = data.ReadFile("tarvex/html/srvnam.htm");
    unsigned n = 1;
    for (; n <= 1000; ++n) {
      RunResult run = Run(request, "Any:" + std::to_string(n));
      std::string entry = Fired();
      if (entry.empty()) {
        EXPECT_EQ(run.output, expected) << request.name << ": no fault at call " << n;
        break;
      }
      EXPECT_TRUE(Listed(entry, run.output, expected))
          << request.name << ": " << entry << " failed as call " << n << "\n"
          << run.output;
      // The page is the old one or the new one, never a part of either, and
      // a confirmed page is there.
      std::string after = data.ReadFile("tarvex/html/srvnam.htm");
      EXPECT_TRUE(after == kOldPage || after == page)
          << request.name << ": " << entry << " failed as call " << n << "\n"
          << after;
      if (run.output.find("Server name found") != std::string::npos) {
        EXPECT_EQ(after, page) << request.name << " " << n;
      }
      EXPECT_EQ(Names(data.htmlFolder), "srvnam.htm\n") << request.name << " " << n;
    }
    EXPECT_LT(n, 1000u) << request.name << ": the loop did not end";
    EXPECT_GT(n, 1u) << request.name << ": no call could be failed";
  }
}
