// Bad input and faults around the built program: each case with the whole
// response it must give, the header once, and an exit of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "request_fixture.h"

namespace {

// Carries the header itself because ClosedStandardDescriptors compares it with the raw output of
// RunProgram; the bodies handed to ExpectResponse leave the header out.
const std::string kProtocolError = kHeader + "$ Web Administration protocol error\n";
const std::string kNoStatistics = "$ Error retrieving statistics\n";
const std::string kPageHead = "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\n";
const std::string kPageFoot = "\n</CENTER></H3>\n</BODY>\n</HTML>";

// Expected at the end of each answer to a Mem token once the statistics file could be read, even
// where no record matched: it then follows the kNoStatistics line.
std::string MemoryTotalPair() { return "Mem.Total=" + MemoryTotal() + ";"; }

// A pair as the listing prints it: at most 255 bytes, "=" and ";" kept.
std::string Pair(const std::string& name, const std::string& value) {
  // A longer name leaves no room for a value: 253 bytes of name plus "=;" make 255. Without this
  // branch, 253 - name.size() below would wrap around to a huge length and keep the whole value.
  // In the normal case "Long.v" takes 6 bytes, so at most 247 bytes of value stay: 6 + 1 + 247 + 1
  // = 255.
  if (name.size() > 253) return name.substr(0, 253) + "=;";
  return name + "=" + value.substr(0, 253 - name.size()) + ";";
}

// Writes the same statistics before each test, since gtest builds a new fixture object for each. A
// test that calls WriteStatistics itself replaces them.
class Hostile : public RequestFixture {
 protected:
  void SetUp() override { data.WriteStatistics(HostileStatistics()); }
};

}  // namespace

// 83 bytes is the longest token that is looked up, and 84 the first length that is refused
// outright. A token of 83 bytes that matches nothing gets the statistics error, not the protocol
// error.
TEST_F(Hostile, TokensOfEveryLength) {
  const std::string name83 = "Mem." + std::string(79, 'L');
  ASSERT_EQ(name83.size(), 83u);
  ExpectResponse(name83, "Mem." + std::string(79, 'L') + "=long;" + MemoryTotalPair());
  ExpectResponse(std::string(83, 'F'), kNoStatistics);
  for (size_t length : {84u, 85u, 255u, 256u, 65536u, 1000000u}) {
    ExpectResponse(std::string(length, 'M'), "$ Web Administration protocol error\n");
    // This token begins with the 83 bytes of a name that exists. A program that cut it to fit
    // would answer "=long;" and fail here, which the row of M's alone would not show.
    ExpectResponse(name83 + std::string(length - 83, 'L'),
                   "$ Web Administration protocol error\n");
  }
}

TEST_F(Hostile, InputPastWhatARunReads) {
  // 16 MiB are read at most; the rest stays unread and nothing waits for it.
  ExpectResponse("Server.Version " + std::string(20u << 20, 'x'), "Server.Version=9.0.1;");
  // Without a blank the whole input is one token, far too long. In the case above the blank ends
  // the token after "Server.Version", so the 20 MiB behind it change nothing.
  ExpectResponse(std::string(20u << 20, 'x'), "$ Web Administration protocol error\n");
}

TEST_F(Hostile, BytesInTheToken) {
  // Tokens that hold a NUL are built with an explicit length, since a plain literal would stop at
  // the first NUL: "Mem.Free", the NUL and "Server" are 8 + 1 + 6 = 15 bytes. A leading NUL leaves
  // an empty token, hence the protocol error. Bytes that are not UTF-8 are still compared as they
  // are, so "Mem.\xFF\xFE" finds its record.
  struct Case {
    std::string token;
    std::string body;
  } cases[] = {
      {std::string("\0Mem", 4), "$ Web Administration protocol error\n"},
      {std::string("\0\0\0\0", 4), "$ Web Administration protocol error\n"},
      // A NUL ends the text of the token.
      {std::string("Mem.Free\0Server", 15), "Mem.Free=1024;" + MemoryTotalPair()},
      {std::string("Server.Version\0", 15), "Server.Version=9.0.1;"},
      {"Mem.Gr\xC3\xB6\xC3\x9F" "e", "Mem.Gr\xC3\xB6\xC3\x9F" "e=5;" + MemoryTotalPair()},
      {"Mem.\xFF\xFE", "Mem.\xFF\xFE=7;" + MemoryTotalPair()},
      {"Mem.\xC3", kNoStatistics + MemoryTotalPair()},
      {"Mem.\xED\xA0\x80", kNoStatistics + MemoryTotalPair()},
      {"\x80\x81\x82", kNoStatistics},
      {"\xFF", kNoStatistics},
      {"Server.\x7F", kNoStatistics},
  };
  for (const Case& c : cases) ExpectResponse(c.token, c.body);
}

TEST_F(Hostile, PercentConversionsAreNeverFormats) {
  // Conversions stand in the token, in the stored names and in the stored values. Taken as a
  // printf format, "%s" or "%n" would go through arguments that were not passed; here each must
  // come back byte for byte. The star that ends "Pct.%*" is a wildcard, so that token lists both
  // Pct records.
  struct Case {
    std::string token;
    std::string body;
  } cases[] = {
      {"%s", kNoStatistics},
      {"%n%n%n%n", kNoStatistics},
      {"%e.%e", kNoStatistics},
      {"%.*s", kNoStatistics},
      {"Mem.%.*s%s", kNoStatistics + MemoryTotalPair()},
      {"Pct", "Pct.%s%n=%e%.*s;Pct.%.*s=%n%s;"},
      {"Pct.%s%n", "Pct.%s%n=%e%.*s;"},
      {"Pct.%.*s", "Pct.%.*s=%n%s;"},
      {"Pct.%*", "Pct.%s%n=%e%.*s;Pct.%.*s=%n%s;"},
  };
  for (const Case& c : cases) ExpectResponse(c.token, c.body);
}

TEST_F(Hostile, NamesAndValuesOfEveryLength) {
  // The lengths lie on both sides of the 255-byte limit of a pair and of 65536, where a 16-bit
  // length would wrap to 0.
  for (size_t length : {253u, 254u, 255u, 256u, 65535u, 65536u, 70000u}) {
    // "Long." is 5 bytes, so the name is exactly length bytes long.
    std::string name = "Long." + std::string(length - 5, 'n');
    std::string value(length, 'v');
    data.WriteStatistics("Long.a\t1\n" + name + "\tx\n" + "Long.v\t" + value + "\n" + name +
                         "\t" + value + "\nLong.z\t2\n");
    // At length 253 the name fills the pair and even the value "x" is dropped: 253 + "=" + ";" =
    // 255. From 254 on the name itself loses bytes.
    ExpectResponse("Long", Pair("Long.a", "1") + Pair(name, "x") + Pair("Long.v", value) +
                               Pair(name, value) + Pair("Long.z", "2"));
    ExpectResponse("Long.v", Pair("Long.v", value));
    ExpectResponse("Long.z", "Long.z=2;");  // stepped over by their true length
  }
}

TEST_F(Hostile, LongChartValuesAreCutToNumbers) {
  data.WriteStatistics("Tarvex.Requests.Total\t" + std::string(65536, '9') + "\n" +
                       "Tarvex.Requests.Per1Minute.Total\t%s%n%e%.*s\n");
  // Only parts of this chart are compared, so the test uses Run and checks the single header
  // itself.
  std::string output = Run("Tarvex.Requests.*").output;
  EXPECT_EQ(Count(output, "Content-type:"), 1u);
  // "# begin of file\n" is 16 bytes and "# Scale\n" is 8, together 24. An ASSERT, because the last
  // check subtracts 14 from the size and needs output at least that long.
  ASSERT_EQ(output.compare(0, kHeader.size() + 24, kHeader + "# begin of file\n# Scale\n"), 0)
      << output;
  // 255 nines: 1e255, written in five characters; the saturated quarter in thousands.
  EXPECT_NE(output.find("# Scale\n536870000\n"), std::string::npos) << output;
  EXPECT_NE(output.find("# values\n0,0,0,0,1e255\n"), std::string::npos) << output;
  // The second record's value is all conversions, so a single percent sign would mean that its
  // text reached the chart instead of a number.
  EXPECT_EQ(output.find('%'), std::string::npos);
  EXPECT_EQ(output.substr(output.size() - 14), "# end of file\n");
}

TEST_F(Hostile, StatisticsFilesOfEveryShape) {
  // The last record has no line feed and must still be listed.
  data.WriteStatistics("Mem.Free\t1024\nMem.Last\tno line feed");
  ExpectResponse("Mem", "Mem.Free=1024;Mem.Last=no line feed;" + MemoryTotalPair());
  // Only Mem.Used is a record of this group: the first line has a blank where the TAB belongs,
  // Mem.Tabless has no TAB at all, and "#Mem.Hidden" does not begin with "Mem".
  data.WriteStatistics("Mem.Free 1024\nMem.Used\t5\nMem.Tabless\n\n\r\n#Mem.Hidden\t1\n");
  ExpectResponse("Mem", "Mem.Used=5;" + MemoryTotalPair());
  // An empty file counts as read: the answer is the statistics error followed by the memory total,
  // not "not available".
  data.WriteStatistics("");
  ExpectResponse("Mem", kNoStatistics + MemoryTotalPair());
  ExpectResponse("Server.Name", kNoStatistics);
  std::string path = data.data + "/statistics.txt";

  ASSERT_EQ(remove(path.c_str()), 0);
  // A folder now stands at the file's name. The rmdir below must succeed, or the file could not be
  // written there again.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ExpectResponse("Mem", "$ Statistics are not available: is a directory\n");
  ASSERT_EQ(rmdir(path.c_str()), 0);

  data.WriteStatistics("Mem.Free\t1\n");
  // Root is not held back by mode bits, so the case cannot be provoked. A printed note is used
  // because GTEST_SKIP would mark the whole test as skipped although the checks above ran.
  if (RunningAsRoot()) {
    printf("[ SKIPPED  ] unreadable statistics: running as root, who reads any file\n");
  } else {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ExpectResponse("Mem", "$ Statistics are not available: access denied\n");
    chmod(path.c_str(), 0644);
  }
}

TEST_F(Hostile, AnEmptyStatisticsFileGivesAChartOfZeros) {
  data.WriteStatistics("");
  std::string output = Run("Tarvex.Command.*").output;
  EXPECT_EQ(Count(output, "Content-type:"), 1u);
  // The scale does not fall below 10 here although all values are 0.
  EXPECT_NE(output.find("# Scale\n10\n"), std::string::npos) << output;
  // Unlike the Requests chart, this list of values ends with a comma before its line feed.
  EXPECT_NE(output.find("# values\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.substr(output.size() - 14), "# end of file\n");
}

TEST_F(Hostile, AHundredMegabyteStatisticsFile) {
  {
    // The inner block closes the stream, and so flushes it, before the program reads the file.
    std::ofstream file(data.data + "/statistics.txt", std::ios::binary);
    std::string filler;
    for (int i = 0; i < 10000; ++i) filler += "Filler.F" + std::to_string(i % 10) + "\t0123456789\n";
    // One filler is 10,000 records of 21 bytes, 210,000 bytes. The loop ends after 500 of them, at
    // 105,000,000 bytes, the first total not below 100 MiB.
    for (size_t written = 0; written < 100u << 20; written += filler.size()) file << filler;
    // The wanted records come last, and the final one lacks a line feed, so the answers below need
    // the whole file to be searched.
    file << "Mem.Free\t1024\nServer.Version\t9.0.1";
  }
  ExpectResponse("Mem", "Mem.Free=1024;" + MemoryTotalPair());
  ExpectResponse("Server.Version", "Server.Version=9.0.1;");
}

TEST_F(Hostile, HtmlFoldersThatTakeNoPage) {
  std::string command = "rm -rf '" + data.htmlFolder + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  ExpectResponse("Server.Name", "$ File cannot be created: not found\n\n");

  ASSERT_EQ(mkdir(data.htmlFolder.c_str(), 0755), 0);
  // A folder takes the very name of the page, so the page cannot be put there.
  ASSERT_EQ(mkdir((data.htmlFolder + "/srvnam.htm").c_str(), 0755), 0);
  ExpectResponse("Server.Name", "$ File cannot be created: is a directory\n\n");
  ASSERT_EQ(rmdir((data.htmlFolder + "/srvnam.htm").c_str()), 0);

  if (RunningAsRoot()) {
    printf("[ SKIPPED  ] read-only HTML folder: running as root, who writes anywhere\n");
  } else {
    // Without write permission on the folder no new name can be made in it.
    ASSERT_EQ(chmod(data.htmlFolder.c_str(), 0555), 0);
    ExpectResponse("Server.Name", "$ File cannot be created: access denied\n\n");
    chmod(data.htmlFolder.c_str(), 0755);
    EXPECT_FALSE(data.Exists("tarvex/html/srvnam.htm"));
  }
  // The same folder takes the page once the obstacles are gone, so the earlier failures left
  // nothing that blocks a later run.
  ExpectResponse("Server.Name", "Server name found\n");
  // Nothing is left beside the page.
  std::string listing = "ls -A '" + data.htmlFolder + "' > '" + data.root + "/listing'";
  // The listing is written to data.root, outside the folder, so that it does not list itself; -A
  // shows dot files too.
  ASSERT_EQ(system(listing.c_str()), 0);
  EXPECT_EQ(data.ReadFile("../listing"), "srvnam.htm\n");
}

TEST_F(Hostile, ServerNamesOfEveryShape) {
  std::string e = "\xC3\xA9";
  std::string many;
  // 200 characters of 2 bytes make 400. Byte 255 is the first half of character 128, so only 127
  // characters, 254 bytes, are shown.
  for (int i = 0; i < 200; ++i) many += e;
  // The limit counts bytes after escaping: each "&" becomes the 5 bytes of "&amp;", so 51 of the
  // 100 fit exactly into 255.
  struct Case {
    std::string value;
    std::string shown;
  } cases[] = {
      {"CN=%s%n%e%.*s/O=%d", "%s%n%e%.*s/%d"},
      {"CN=" + many, many.substr(0, 254)},              // cut at 255 bytes, between characters
      {std::string(100, '&'), [] { std::string t; for (int i = 0; i < 51; ++i) t += "&amp;"; return t; }()},
      {std::string(65536, '\xFF'), std::string(65536, '\xFF')},  // not UTF-8: written as it is
      {"a\xC3", "a\xC3"},
      {"", ""},
  };
  for (const Case& c : cases) {
    data.WriteStatistics("Server.Name\t" + c.value + "\n");
    ExpectResponse("Server.Name", "Server name found\n");
    EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm"), kPageHead + c.shown + kPageFoot)
        << c.value.substr(0, 20);
  }
}

TEST_F(Hostile, ConfigurationFilesThatNameNoData) {
  RunOptions options;
  options.environment = {"OSTREL_INI=" + data.root + "/missing/ostrel.ini", "REMOTE_USER=admin"};
  ExpectResponse("Mem", "$ Statistics are not available: not found\n", options);
  ExpectResponse("Server.Name", "$ Statistics are not available: not found\n", options);

  data.WriteFile("../ostrel.ini", "");  // the data directory is the folder of the file
  ExpectResponse("Server.Version", "$ Statistics are not available: not found\n");
  // The version differs from the 9.0.1 of the usual statistics, which proves that the file beside
  // ostrel.ini is the one read.
  data.WriteFile("../statistics.txt", "Server.Version\t1\n");
  ExpectResponse("Server.Version", "Server.Version=1;");

  data.WriteFile("../ostrel.ini", "Directory=" + data.root + "/no/such/folder\n");
  ExpectResponse("Tarvex.Requests.Total", "$ Statistics are not available: not found\n");
  // The chart prints its opening line before the statistics are opened, so the error follows that
  // line.
  ExpectResponse("Tarvex.Requests.*", "# begin of file\n$ Statistics are not available: not found\n");

  // Directory names a regular file here, and a path that leads through a file is reported as not
  // found.
  data.WriteFile("../ostrel.ini", "Directory=" + data.data + "/statistics.txt\n");
  ExpectResponse("Mem", "$ Statistics are not available: not found\n");

  // Argument mode shows the directory as it is, conversions and all; one too
  // long for the paths below it is not used.
  RunOptions arguments;
  arguments.arguments = {"-d"};
  arguments.environment = {"OSTREL_INI=" + data.ini};
  arguments.closeInput = false;
  data.WriteFile("../ostrel.ini", "Directory=/srv/%s%n%e%.*s\n");
  EXPECT_EQ(Run("", arguments).output, "Data directory is /srv/%s%n%e%.*s\n");
  // "/" and 200 letters are 201 bytes, one more than a data directory may have. The folder of the
  // configuration file is used instead.
  data.WriteFile("../ostrel.ini", "Directory=/" + std::string(200, 'd') + "\n");
  EXPECT_EQ(Run("", arguments).output, "Data directory is " + data.root + "\n");
}

TEST_F(Hostile, OutputClosedOrAbandoned) {
  for (bool closed : {true, false}) {
    RunOptions options;
    options.closeOutput = closed;   // standard output closed before the start
    options.readOutput = closed;    // else a pipe whose reader has gone
    // The tokens cover a listing, a chart, the page writer and a refused token, since each writes
    // its output in its own way.
    for (const std::string& token :
         std::vector<std::string>{"Mem", "Tarvex.Command.*", "Server.Name", std::string(84, 'x')}) {
      RunResult result = Run(token, options);
      EXPECT_EQ(result.output, "");
    }
    // The run is not stopped halfway: the page is written all the same.
    EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm"), kPageHead + "Mail01/Acme" + kPageFoot);
    // Removed so that the second pass must write the page itself and cannot pass on the first
    // one's.
    remove((data.htmlFolder + "/srvnam.htm").c_str());
  }
}

TEST_F(Hostile, ABrokenPipeInTheMiddleOfALargeResponse) {
  std::string text;
  // 3000 pairs of more than 200 bytes exceed 600,000 bytes, far beyond the 64 KiB that a Linux
  // pipe holds by default.
  for (int i = 0; i < 3000; ++i) text += "Big.N" + std::to_string(i) + "\t" + std::string(200, 'v') + "\n";
  text += "Server.Name\tLast\n";
  data.WriteStatistics(text);
  RunOptions options;
  options.readOutput = false;
  // The result is not looked at: whatever could be written is lost with the reader. The next run
  // must still find the last record and write its page.
  Run("Big", options);
  Run("Server.Name", options);
  EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm"), kPageHead + "Last" + kPageFoot);
}

// A descriptor 0, 1 or 2 left closed must not become the page file.
TEST_F(Hostile, ClosedStandardDescriptors) {
  struct Case {
    const char* redirection;
    std::string output;
  } cases[] = {
      {"<&-", kProtocolError},
      {">&-", ""},
      {"2>&-", kHeader + "Server name found\n"},
      {"<&- >&- 2>&-", ""},
  };
  if (const char* runner = getenv("TVSTAT_RUNNER"); runner && *runner)
    GTEST_SKIP() << "the standard descriptors of a program under a runner are the runner's";
  for (const Case& c : cases) {
    remove((data.htmlFolder + "/srvnam.htm").c_str());
    RunOptions options;
    options.environment = RequestEnvironment(data);
    // After -c and the script, sh takes the next argument as $0, so the program's path needs no
    // quoting of its own. exec replaces the shell, so the exit status is the program's and the
    // redirection applies to it.
    options.arguments = {"-c", std::string("exec \"$0\" ") + c.redirection, ProgramPath()};
    options.input = "Server.Name";
    RunResult result = RunProgram("/bin/sh", options);
    EXPECT_FALSE(result.timedOut) << c.redirection;
    EXPECT_EQ(result.exitStatus, 0) << c.redirection;
    EXPECT_EQ(result.output, c.output) << c.redirection;
    // Only a redirection with "<" closes the input. With output or errors closed the token is
    // still read, and the page must be written.
    bool read = std::string(c.redirection).find('<') == std::string::npos;
    EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm"),
              read ? kPageHead + "Mail01/Acme" + kPageFoot : "")
        << c.redirection;
  }
}

// Many runs write the server-name page at once, each its own name many times,
// while a reader polls the page: every read and the page left are one whole page.
TEST(PageRace, ConcurrentRunsNeverShowAMixedOrHalfPage) {
  const int kRuns = 24, kRecords = 40;
  DataDirectory shared;  // its tarvex/ folder holds the one page
  std::vector<std::unique_ptr<DataDirectory>> runs;
  std::set<std::string> pages;
  std::string program = ProgramPath();
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back(new DataDirectory);
    DataDirectory& run = *runs.back();
    // Names differ in length and in letter, so a mixture or a cut page cannot equal a whole one.
    // The longest, for run 23, is 6 + 2 + 215 = 223 bytes and stays below the 255-byte cut.
    std::string name = "Server" + std::to_string(i) + std::string(100 + i * 5, 'a' + i % 26);
    std::string text;
    for (int r = 0; r < kRecords; ++r) text += "Server.Name\t" + name + "\n";
    run.WriteStatistics(text);
    pages.insert(kPageHead + name + kPageFoot);
    // Each run has its own statistics, but its tarvex folder is a link to the shared one, so all
    // runs write the same page.
    std::string link = "rm -rf '" + run.data + "/tarvex' && ln -s '" + shared.data + "/tarvex' '" +
                       run.data + "/tarvex' && printf Server.Name > '" + run.root + "/token'";
    ASSERT_EQ(system(link.c_str()), 0);
  }
  // Started by hand, not by RunProgram: its pipes, inherited by runs started
  // at the same time, would keep one run's input open in another.
  std::vector<std::string> command = {program};
  std::vector<std::string> settings;
  if (const char* runner = getenv("TVSTAT_RUNNER"); runner && *runner) {
    // execve does not search PATH, so a bare runner name is taken from /usr/bin. The program's
    // path becomes the runner's first argument.
    command.insert(command.begin(), runner[0] == '/' ? runner : std::string("/usr/bin/") + runner);
    for (const char* name : {"PATH", "HOME", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"})
      if (const char* value = getenv(name)) settings.push_back(std::string(name) + "=" + value);
  }
  // The child gets only what is in envp, so settings it needs must be copied by name.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = getenv(name)) settings.push_back(std::string(name) + "=" + value);
  for (int i = 0; i < kRuns; ++i) {
    std::vector<std::string> environment = settings;
    environment.push_back("OSTREL_INI=" + runs[i]->ini);
    environment.push_back("REMOTE_USER=admin");
    std::vector<char*> argv, envp;
    // argv and envp point into the strings of command and environment, which must not change or go
    // away before the fork. execve needs the closing null pointer in both.
    for (std::string& a : command) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string token = runs[i]->root + "/token", out = runs[i]->root + "/response";
    pid_t pid = fork();
    if (pid == 0) {
      int in = open(token.c_str(), O_RDONLY), response = open(out.c_str(), O_WRONLY | O_CREAT, 0644);
      dup2(in, 0), dup2(response, 1);
      execve(argv[0], argv.data(), envp.data());
      // Reached only if execve fails. _exit leaves the stdio buffers copied from the parent
      // unflushed, and 127 fails the status check below.
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  std::string page = shared.htmlFolder + "/srvnam.htm";
  size_t reads = 0, broken = 0;
  std::string brokenExample;
  auto readPage = [&] {
    std::ifstream file(page, std::ios::binary);
    // Before the first run has put the page in place there is nothing to judge, so this is not
    // counted as a read.
    if (!file) return;
    std::stringstream text;
    text << file.rdbuf();
    ++reads;
    if (!pages.count(text.str())) {
      // Keeps only the first broken page as the example; later ones are just counted.
      if (!broken++) brokenExample = text.str();
    }
  };
  int left = kRuns;
  std::vector<int> statuses;
  // Bounded in time only to prove that no run hangs; the runs take well under a second.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    readPage();
    for (pid_t& pid : children) {
      int status;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        // The reference sets the entry to 0 in the vector itself. Such entries must be skipped
        // from then on, because 0 means a whole process group to both waitpid and kill.
        pid = 0, --left;
      }
    }
  }
  for (pid_t pid : children)
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  EXPECT_EQ(left, 0);
  for (int status : statuses) EXPECT_EQ(status, 0);
  // With all runs over the page must exist, so at least one read is counted even if the polling
  // met none.
  readPage();
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(broken, 0u) << reads << " reads; one was: " << brokenExample.substr(0, 300);
  std::ifstream last(page, std::ios::binary);
  std::stringstream lastText;
  lastText << last.rdbuf();
  // Which run wrote last is open; the page left must merely be one of the whole ones.
  EXPECT_EQ(pages.count(lastText.str()), 1u);
  std::string expected;
  for (int r = 0; r < kRecords; ++r) expected += "Server name found\n";
  // Each run has its own response file: one header and a line for each of its 40 records.
  for (auto& run : runs) EXPECT_EQ(run->ReadFile("../response"), kHeader + expected);
  printf("[   INFO   ] %zu reads of the page while %d runs wrote it %d times each\n", reads, kRuns,
         kRecords);
}
