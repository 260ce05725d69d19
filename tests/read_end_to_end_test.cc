// How the stand-in finds and reads its files, run as the programs run: the
// configuration file that the build names, memory that runs out, the time of
// the file that was read, and a read that ends short of the file's size.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_options.h"
#include "process.h"

namespace {

std::string MetricsFaultProgram() {
  const char* path = getenv("TVSTAT_METRICS_FAULT_EXE");
  return path ? path : METRICS_FAULT_PROGRAM;
}

// A run of one of the programs: tvstat with input as its request, or
// tvstat-metrics with input as its query string.
struct Request {
  std::string program;
  bool metrics;
  std::string input;
  std::vector<std::string> environment;  // beside the request's own
};

RunOptions RequestOptions(const DataDirectory& data, const Request& run) {
  RunOptions options;
  options.environment = RequestEnvironment(data);
  if (run.metrics)
    options.environment.push_back("QUERY_STRING=" + run.input);
  else
    options.input = run.input;
  for (const std::string& e : run.environment) options.environment.push_back(e);
  options.timeoutSeconds = 20;
  return options;
}

RunResult RunRequest(const DataDirectory& data, const Request& run) {
  return RunProgram(run.program, RequestOptions(data, run));
}

// The value of the sample line that begins with name and a blank, or -1.
double Sample(const std::string& exposition, const std::string& name) {
  size_t at = exposition.find("\n" + name + " ");
  return at == std::string::npos ? -1 : atof(exposition.c_str() + at + name.size() + 2);
}

// Whether the suite has a tvstat-metrics of the target it runs against.
#define SKIP_WITHOUT_METRICS() \
  if (!HaveMetrics()) GTEST_SKIP() << "this suite names no Windows tvstat-metrics"

}  // namespace

// A build that names its configuration file (as the package's names
// /etc/tvstat/ostrel.ini) reads that file when OSTREL_INI is unset; the
// variable still comes first. Both programs read it alike.
TEST(BuiltInConfigurationFile, ReadWhenOstrelIniIsUnset) {
  if (WindowsTarget()) GTEST_SKIP() << "a build of this machine's";
  const std::string builtIn = TVSTAT_CONFIG_FILE_TEST;
  const std::string folder = builtIn.substr(0, builtIn.rfind('/'));
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  DataDirectory data;
  data.WriteStatistics("Server.Version\t7\n");
  DataDirectory other;
  other.WriteStatistics("Server.Version\t8\n");

  struct Case {
    const char* what;
    std::string builtInText;  // empty: no file at the built-in place
    std::vector<std::string> environment;
    std::string argumentMode, request;
    std::string metricsIni;  // the file that tvstat-metrics must read as its configuration
  } cases[] = {
      {"the built-in file", "Directory=" + data.data + "\n", {},
       "Data directory is " + data.data + "\n", kHeader + "Server.Version=7;", builtIn},
      {"OSTREL_INI before it", "Directory=" + data.data + "\n", {"OSTREL_INI=" + other.ini},
       "Data directory is " + other.data + "\n", kHeader + "Server.Version=8;", other.ini},
      // A missing file is an empty one: the data directory is its folder.
      {"no file there", "", {}, "Data directory is " + folder + "\n",
       kHeader + "$ Statistics are not available: not found\n", builtIn},
  };
  for (const Case& c : cases) {
    remove(builtIn.c_str());
    if (!c.builtInText.empty()) WriteText(builtIn, c.builtInText);
    RunOptions options;
    options.environment = c.environment;
    options.arguments = {"x"};
    options.timeoutSeconds = 5;
    EXPECT_EQ(RunProgram(TVSTAT_CONFIG_FILE_PROGRAM, options).output, c.argumentMode) << c.what;
    options.arguments.clear();
    options.environment.push_back("REMOTE_USER=admin");
    options.input = "Server.Version";
    EXPECT_EQ(RunProgram(TVSTAT_CONFIG_FILE_PROGRAM, options).output, c.request) << c.what;

    // tvstat-metrics so built scrapes what the plain build scrapes with
    // OSTREL_INI naming the file that must be read.
    options.input.clear();
    options.environment.push_back("QUERY_STRING=collect[]=Server");
    RunResult scrape = RunProgram(METRICS_CONFIG_FILE_PROGRAM, options);
    RunOptions plain;
    plain.environment = {"REMOTE_USER=admin", "QUERY_STRING=collect[]=Server",
                         "OSTREL_INI=" + c.metricsIni};
    plain.timeoutSeconds = 5;
    std::string expected = RunProgram(MetricsPath(), plain).output;
    EXPECT_NE(expected.find("tarvex_statistics_up"), std::string::npos) << expected;
    EXPECT_EQ(scrape.output, expected) << c.what;
  }
  remove(builtIn.c_str());
}

// tvstat-metrics so built reads its settings beside the built-in file, and
// names that file and its line in what it refuses.
TEST(BuiltInConfigurationFile, RefusedSettingsNameTheFileBesideIt) {
  if (WindowsTarget()) GTEST_SKIP() << "a build of this machine's";
  const std::string builtIn = TVSTAT_CONFIG_FILE_TEST;
  const std::string folder = builtIn.substr(0, builtIn.rfind('/'));
  const std::string ini = folder + "/tvstat-metrics.ini";
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteText(ini, "SampleLimit=5\nColour=blue\n");
  RunOptions options;
  options.arguments = {"--check"};
  options.timeoutSeconds = 5;
  RunResult result = RunProgram(METRICS_CONFIG_FILE_PROGRAM, options);
  EXPECT_EQ(result.output, "tvstat-metrics: " + ini +
                               ":2: Colour=blue: refused: a key that tvstat-metrics does not know\n");
  EXPECT_EQ(result.exitStatus, 1);
  remove(ini.c_str());
}

// The programs of this build look where the build says: beside themselves
// when it names no file (a copy of each in a folder of its own reads the
// ostrel.ini there), else the file named, which a missing one makes the
// data directory's folder.
TEST(BuiltInConfigurationFile, TheProgramsOfThisBuild) {
  if (WindowsTarget()) GTEST_SKIP() << "the program's own folder under Wine is the runner's";
  const std::string builtIn = TVSTAT_BUILT_IN_CONFIG_FILE;
  RunOptions options;
  options.arguments = {"x"};
  options.timeoutSeconds = 5;
  if (!builtIn.empty()) {
    struct stat info;
    if (stat(builtIn.c_str(), &info) == 0) GTEST_SKIP() << builtIn << " is this machine's";
    EXPECT_EQ(RunProgram(ProgramPath(), options).output,
              "Data directory is " + builtIn.substr(0, builtIn.rfind('/')) + "\n");
    return;
  }
  DataDirectory data;
  data.WriteStatistics("Server.Version\t7\n");
  const std::string tvstat = data.root + "/tvstat", metrics = data.root + "/tvstat-metrics";
  ASSERT_EQ(system(("cp '" + ProgramPath() + "' '" + tvstat + "' && cp '" + MetricsPath() +
                    "' '" + metrics + "'").c_str()),
            0);
  EXPECT_EQ(RunProgram(tvstat, options).output, "Data directory is " + data.data + "\n");
  options.arguments.clear();
  options.environment = {"REMOTE_USER=admin", "QUERY_STRING=collect[]=Server"};
  RunResult scrape = RunProgram(metrics, options);
  options.environment.push_back("OSTREL_INI=" + data.ini);
  std::string expected = RunProgram(MetricsPath(), options).output;
  EXPECT_NE(expected.find("tarvex_server_info{version=\"7\"} 1\n"), std::string::npos) << expected;
  EXPECT_EQ(scrape.output, expected);
}

// The server puts a new statistics file in place by rename while requests
// read: each answer holds one file's samples, and tvstat-metrics gives that
// file's time with them. Each file holds its number n in every value and was
// last written at kBase + n seconds.
TEST(OneFileOneTime, NewFilesRenamedIntoPlaceWhileRequestsRead) {
  SKIP_WITHOUT_METRICS();
  const time_t kBase = 1000000000;
  DataDirectory data;
  const std::string path = data.data + "/statistics.txt";
  const std::string next = data.data + "/statistics.txt.new";
  auto fileText = [](int n) {
    std::string value = std::to_string(n);
    std::string text = "Tarvex.Requests.Total\t" + value + "\n";
    // Large enough that a read takes a while: the rename falls into it.
    for (int i = 0; i < 20000; ++i)
      text += "Tarvex.Pad." + std::to_string(i) + "\t" + value + "\n";
    return text;
  };
  WriteText(path, fileText(0));
  SetModifiedTime(path, kBase);

  // The writer: a process of its own, stopped by its pid, at most 30 s.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    auto start = std::chrono::steady_clock::now();
    for (int n = 1; std::chrono::steady_clock::now() - start < std::chrono::seconds(30); ++n) {
      std::string text = fileText(n);
      int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(1);
      struct timespec times[2] = {{kBase + n, 250000000}, {kBase + n, 250000000}};
      if (futimens(fd, times) != 0 || close(fd) != 0 || rename(next.c_str(), path.c_str()) != 0)
        _exit(1);
      usleep(200);
    }
    _exit(0);
  }

  // Requests, bounded in count and in time.
  int scrapes = 0, mismatches = 0, mixed = 0;
  std::set<int> files;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20);
       ++i) {
    RunResult scrape = RunRequest(data, {MetricsPath(), true, "collect[]=Tarvex", {}});
    double n = Sample(scrape.output, "tarvex_requests_total");
    double modified = Sample(scrape.output, "tarvex_statistics_modified_timestamp_seconds");
    ASSERT_GE(n, 0) << scrape.output.substr(0, 2000);
    ++scrapes;
    files.insert(static_cast<int>(n));
    if (modified != static_cast<double>(kBase + static_cast<time_t>(n)) + 0.25) {
      if (++mismatches <= 5)
        ADD_FAILURE() << "samples of file " << n << ", time " << std::fixed << modified;
    }
    // tvstat: one file's values alone.
    RunResult answer = RunRequest(data, {ProgramPath(), false, "Tarvex.Pad.*", {}});
    ASSERT_EQ(answer.output.compare(0, kHeader.size(), kHeader), 0) << answer.output;
    std::set<std::string> values;
    for (size_t at = answer.output.find('='); at != std::string::npos;
         at = answer.output.find('=', at + 1))
      values.insert(answer.output.substr(at + 1, answer.output.find(';', at) - at - 1));
    if (values.size() != 1) ++mixed;
  }
  kill(writer, SIGTERM);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
  EXPECT_EQ(mismatches, 0) << "of " << scrapes << " scrapes";
  EXPECT_EQ(mixed, 0) << "of " << scrapes << " requests";
  // The race was run: the scrapes saw many files.
  EXPECT_GT(files.size(), 10u) << scrapes << " scrapes";
}

// A file truncated in place while it is read: the read ends short of the
// size the open file had, and is done once more from the start. The fault
// build cuts the file at a chosen read, deterministically, keeping its time.
// Read again whole, the answer is that of the file as it now stands (its last
// value cut, as the file's is); cut again during the second reading, the
// request fails rather than give a part said to be good.
TEST(ShortRead, AFileCutWhileReadIsReadAgainOrRefused) {
  const time_t kModified = 1000000000;
  const std::string head = "Server.Version\t9.0.1\nMem.Allocated\t2048\n";
  std::string small = head + "Mem.Free\t102230054\n";
  // Larger than a piece (64 KiB): the records of the first piece (here
  // Mem.Allocated) were handed over before the file ended short.
  std::string large = head;
  for (int i = 0; large.size() < 100000; ++i)
    large += "Pad.p" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
  large += "Mem.Free\t102230054\n";
  const uint64_t cutValue = 4;  // "054\n": the last value read as 102230
  // A build that reads the file in one piece (its plain road) has no second
  // piece to cut at: its prefix cases cut where the whole facility's do.
  const bool inPieces = (TVSTAT_PLAIN_MEASURES & kMeasurePieces) == 0;
  const std::string secondPiece = inPieces ? "2" : "1", piecesTwice = inPieces ? "2,5" : "1,3";

  struct Case {
    const char* what;
    bool metrics;
    std::string request;
    std::string file;
    std::string fault;  // reads of StatisticsRead that cut the file
    uint64_t first, second;  // the sizes it is cut to
    bool refused;  // else the answer of the file cut to its last size
  } cases[] = {
      {"a whole facility, cut once", false, "Mem", small, "1", small.size() - cutValue, 0, false},
      {"an exact name, cut once", false, "Mem.Free", small, "1", small.size() - cutValue, 0,
       false},
      {"a whole facility, cut twice", false, "Mem", small, "1,3", small.size() - cutValue,
       head.size(), true},
      {"a prefix, cut at the second piece", false, "Mem.*", large, secondPiece,
       large.size() - cutValue, 0, false},
      {"a prefix, cut twice in pieces", false, "Mem.*", large, piecesTwice,
       large.size() - cutValue, large.size() / 2, true},
      {"a scrape, cut once", true, "collect[]=Mem", small, "1", small.size() - cutValue, 0, false},
      {"a scrape, cut twice", true, "collect[]=Mem", small, "1,3", small.size() - cutValue,
       head.size(), true},
      {"a large scrape, cut once", true, "collect[]=Mem", large, "1", large.size() - cutValue, 0,
       false},
  };
  for (const Case& c : cases) {
    if (c.metrics && !HaveMetrics()) continue;
    DataDirectory data;
    const std::string path = data.data + "/statistics.txt";
    std::string report = data.root + "/fault-report";
    WriteText(path, c.file);
    SetModifiedTime(path, kModified);
    Request run = {c.metrics ? MetricsFaultProgram() : FaultProgramPath(), c.metrics, c.request,
                   {"TVSTAT_FAULT=StatisticsRead:" + c.fault,
                    "TVSTAT_FAULT_CUT_FILE=" + TargetPath(path),
                    "TVSTAT_FAULT_CUT=" + std::to_string(c.first) + "," + std::to_string(c.second),
                    "TVSTAT_FAULT_REPORT=" + TargetPath(report)}};
    RunResult result = RunRequest(data, run);
    EXPECT_EQ(result.exitStatus, 0) << c.what;
    std::ifstream fired(report);
    EXPECT_TRUE(fired.good()) << c.what << ": the file was never cut";
    uint64_t last = c.refused ? c.second : c.first;
    EXPECT_EQ(data.ReadFile("statistics.txt"), c.file.substr(0, last)) << c.what;

    // What the program answers for the file as it stands, read in peace;
    // for a refusal, for a read that failed outright (its reason replaced).
    Request plain = run;
    plain.environment = {c.refused ? "TVSTAT_FAULT=" + std::string(c.metrics ? "StatQueryAll:1"
                                                                             : "StatQuery:1")
                                   : "TVSTAT_FAULT=None:0"};
    std::string expected = RunRequest(data, plain).output;
    if (c.refused) {
      const std::string from = "Statistics are not available: input/output error";
      size_t at = expected.find(from);
      ASSERT_NE(at, std::string::npos) << expected;
      expected.replace(at, from.size(), "Statistics are not available: changed while read");
    } else {
      EXPECT_NE(expected.find("102230"), std::string::npos) << expected;
      EXPECT_EQ(expected.find("102230054"), std::string::npos) << expected;
    }
    EXPECT_EQ(result.output, expected) << c.what;
  }
}

// Memory that runs out anywhere in a run, from where the program starts at
// all to where it has all it needs, says so in its own words: never "too
// large", which is for a file over 1 GiB alone.
TEST(MemoryRunningOut, SaysNotEnoughMemoryInBothPrograms) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  if (WindowsTarget()) GTEST_SKIP() << "an address-space limit of this machine's";
  const char* prlimit = "/usr/bin/prlimit";
  if (access(prlimit, X_OK) != 0) {
    if (InCi()) FAIL() << "prlimit is not installed";
    GTEST_SKIP() << "prlimit is not installed";
  }
  DataDirectory data;
  std::string statistics = "Server.Version\t9.0.1\n";
  for (int i = 0; i < 150000; ++i)
    statistics += "Tarvex.Database.db" + std::to_string(i) + ".Size\t" + std::to_string(i) + "\n";
  data.WriteStatistics(statistics);
  SetModifiedTime(data.data + "/statistics.txt", 1000000000);

  struct Case {
    const char* what;
    bool metrics;
    std::string request;
  } cases[] = {
      {"tvstat, a whole facility", false, "Tarvex"},
      {"tvstat, a prefix", false, "Tarvex.Database.db1*"},
      {"tvstat-metrics", true, "collect[]=Tarvex"},
  };
  for (const Case& c : cases) {
    const Request run = {c.metrics ? MetricsPath() : ProgramPath(), c.metrics, c.request, {}};
    std::string whole = RunRequest(data, run).output;
    // The failure as each program words it: tvstat's line, or the
    // exposition of a read that failed with that reason.
    std::string failure = "$ Not enough memory\n";
    if (c.metrics) {
      failure = RunRequest(data, {MetricsFaultProgram(), true, c.request,
                                  {"TVSTAT_FAULT=StatQueryAll:1"}}).output;
      const std::string from = "Statistics are not available: input/output error";
      size_t at = failure.find(from);
      ASSERT_NE(at, std::string::npos) << failure;
      failure.replace(at, from.size(), "Not enough memory");
    }
    int wholes = 0, short_ = 0;
    for (int mebibytes = 1; mebibytes <= 300 && wholes == 0; ++mebibytes) {
      RunOptions options = RequestOptions(data, run);
      options.arguments = {"--as=" + std::to_string(mebibytes << 20), run.program};
      RunResult result = RunProgram(prlimit, options);
      if (result.output.empty()) continue;  // too little to start
      EXPECT_EQ(result.output.find("too large"), std::string::npos)
          << c.what << ", " << mebibytes << " MiB";
      if (result.output == whole) {
        ++wholes;
      } else if (c.metrics) {
        EXPECT_EQ(result.output, failure) << c.what << ", " << mebibytes << " MiB";
        ++short_;
      } else {
        // The answer up to the failure, then its line.
        const std::string& out = result.output;
        bool endsInFailure = out.size() >= failure.size() &&
                             out.compare(out.size() - failure.size(), failure.size(), failure) == 0;
        EXPECT_TRUE(endsInFailure && whole.compare(0, out.size() - failure.size(), out, 0,
                                                   out.size() - failure.size()) == 0)
            << c.what << ", " << mebibytes << " MiB:\n"
            << out.substr(0, 300);
        ++short_;
      }
    }
    EXPECT_EQ(wholes, 1) << c.what;
    EXPECT_GT(short_, 0) << c.what;
  }
}
