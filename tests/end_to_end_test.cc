// The built program run as a web server runs it, whole responses compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "process.h"

namespace {

const char kStatistics[] =
    "# published by the server\n"
    "Server.Name\tCN=Mail01/O=Acme\n"
    "Server.Version\t9.0.1\n"
    "Mem.Free\t1024\n"
    "Mem.Allocated\t2048\r\n"
    "\n"
    "Disk.Fixed\t2\n"
    "Disk.Remote\t0\n"
    "Disk.SwapDisk.Free\t1000\n"
    "Disk.C.Free\t5000\n"
    "Disk.C.Size\t9000\n"
    "Tarvex.Requests.Total\t12345\n"
    "Tarvex.Uptime\t3 days\n"
    "a line without a tab\n"
    "Tarvex.Text\t%s%n%e\n";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { data.WriteStatistics(kStatistics); }

  RunResult Request(const std::string& input, const std::string& user = "admin") {
    RunOptions options;
    options.environment = RequestEnvironment(data, user);
    options.input = input;
    RunResult result = RunProgram(ProgramPath(), options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    return result;
  }

  DataDirectory data;
};

}  // namespace

TEST_F(EndToEnd, TheGateNeedsANonEmptyUser) {
  const std::string refused = kHeader + "$ You are not authenticated!\n";
  EXPECT_EQ(Request("Mem.Free", "").output, refused);

  RunOptions options;
  options.environment = RequestEnvironment(data, "");
  options.environment.push_back("REMOTE_USER=");
  options.input = "Mem.Free";
  EXPECT_EQ(RunProgram(ProgramPath(), options).output, refused);

  // Variable names are told apart by letter case where the system does so.
  options.environment = RequestEnvironment(data, "");
  options.environment.push_back("remote_user=admin");
  EXPECT_EQ(RunProgram(ProgramPath(), options).output,
            WindowsTarget() ? kHeader + "Mem.Free=1024;Mem.Total=" + MemoryTotal() + ";"
                            : refused);
}

TEST_F(EndToEnd, TheGateComesBeforeTheRead) {
  RunOptions options;
  options.environment = RequestEnvironment(data, "");
  options.closeInput = false;  // a read would wait for ever
  options.timeoutSeconds = 5;
  RunResult result = RunProgram(ProgramPath(), options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.output, kHeader + "$ You are not authenticated!\n");
}

TEST_F(EndToEnd, NoTokenIsAProtocolError) {
  const std::string error = kHeader + "$ Web Administration protocol error\n";
  for (const std::string& input : std::vector<std::string>{"", "   \n\n \t\r\n", std::string(84, 'A'),
                                  std::string(100000, 'B') + " Mem", std::string("\0Mem", 4)})
    EXPECT_EQ(Request(input).output, error) << input.size();
}

TEST_F(EndToEnd, ArgumentModePrintsTheDataDirectory) {
  for (const char* argument : {"x", "", "--help"}) {
    RunOptions options;
    options.arguments = {argument};
    options.environment = {"OSTREL_INI=" + TargetPath(data.ini)};
    options.closeInput = false;  // standard input is not read
    options.timeoutSeconds = 5;
    RunResult result = RunProgram(ProgramPath(), options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "Data directory is " + TargetPath(data.data) + "\n");
  }
}

TEST_F(EndToEnd, ReadsOneTokenAndSplitsIt) {
  const std::string total = "Mem.Total=" + MemoryTotal() + ";";
  struct Case {
    std::string input;
    std::string response;
  } cases[] = {
      {"  Mem.Free\nServer.Version\n", "Mem.Free=1024;" + total},
      {"Mem", "Mem.Free=1024;Mem.Allocated=2048;" + total},
      {"Mem.", "Mem.Free=1024;Mem.Allocated=2048;" + total},
      {"Server.Version+more", "Server.Version=9.0.1;"},
      {"Mem+Free", "$ Error retrieving statistics\n"},          // the facility "Mem Free"
      {"Tarvex.Requests.%2A", "$ Error retrieving statistics\n"},  // no decoding
      {"Tarvex.Requests.Total", "Tarvex.Requests.Total=12345;"},
      {"Tarvex.Text", "Tarvex.Text=%s%n%e;"},
      {"Tarvex.U*", "Tarvex.Uptime=3 days;"},
      {"Server.Nothing", "$ Error retrieving statistics\n"},
      {std::string(83, 'F'), "$ Error retrieving statistics\n"},
      {"Mem.%s%n%e", "$ Error retrieving statistics\n" + total},
  };
  for (const Case& c : cases) EXPECT_EQ(Request(c.input).output, kHeader + c.response) << c.input;
}

TEST_F(EndToEnd, ListingLeavesOutTheDiskCounts) {
  EXPECT_EQ(Request("Disk").output, kHeader + "Disk.C.Free=5000;Disk.C.Size=9000;");
  EXPECT_EQ(Request("Disk.C.Free").output, kHeader + "Disk.C.Free=5000;Disk.C.Size=9000;");
}

TEST_F(EndToEnd, HostDiskStatisticsReplaceTheFileForTheRun) {
  std::string response = Request("Disk.1").output;
  ASSERT_EQ(response.compare(0, kHeader.size(), kHeader), 0);
  std::string body = response.substr(kHeader.size());
  // The root file system is local: it has a size and free bytes; the counts are left out.
  // Under Wine the root is drive Z, and the prefix's drive C is one of the
  // host's drives too: there only the file's values of C must be gone.
  const std::string root = WindowsTarget() ? "Z" : "/";
  EXPECT_NE(body.find("Disk." + root + ".Size="), std::string::npos) << body;
  EXPECT_NE(body.find("Disk." + root + ".Free="), std::string::npos) << body;
  if (WindowsTarget()) {
    EXPECT_EQ(body.find("Disk.C.Free=5000;"), std::string::npos) << body;
    EXPECT_EQ(body.find("Disk.C.Size=9000;"), std::string::npos) << body;
  } else {
    EXPECT_EQ(body.find("Disk.C."), std::string::npos) << body;
  }
  EXPECT_EQ(body.find("Disk.Fixed"), std::string::npos) << body;
  EXPECT_EQ(body.back(), ';');
}

TEST_F(EndToEnd, TheServerNamePage) {
  EXPECT_EQ(Request("Server.Name").output, kHeader + "Server name found\n");
  EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm"),
            "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\nMail01/Acme\n"
            "</CENTER></H3>\n</BODY>\n</HTML>");
}

TEST_F(EndToEnd, TheServerNamePageOfEachRecord) {
  data.WriteStatistics("Server.Name\tFirst\nServer.Name\t\nServer.Name\tbad\xFF<\n");
  EXPECT_EQ(Request("Server.Name").output,
            kHeader + "Server name found\nServer name found\nServer name found\n");
  // The last record wins; a name that cannot be converted keeps its bytes,
  // but for the characters that HTML gives a meaning.
  EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm"),
            "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\nbad\xFF&lt;\n"
            "</CENTER></H3>\n</BODY>\n</HTML>");
  data.WriteStatistics("Server.Name\t\n");
  Request("Server.Name");
  EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm").size(), 75u);
}

TEST_F(EndToEnd, APageThatCannotBeCreatedEndsTheRun) {
  std::string command = "rm -rf '" + data.htmlFolder + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(Request("Server.Name").output, kHeader + "$ File cannot be created: not found\n\n");
  ASSERT_EQ(mkdir(data.htmlFolder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((data.htmlFolder + "/srvnam.htm").c_str(), 0755), 0);
  EXPECT_EQ(Request("Server.Name").output,
            kHeader + "$ File cannot be created: is a directory\n\n");
}

TEST_F(EndToEnd, AMissingStatisticsSourceIsReported) {
  std::string path = data.data + "/statistics.txt";
  ASSERT_EQ(remove(path.c_str()), 0);
  EXPECT_EQ(Request("Mem").output, kHeader + "$ Statistics are not available: not found\n");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(Request("Server.Version").output,
            kHeader + "$ Statistics are not available: is a directory\n");
}

// Every request reads the source, so a missing one is reported alike, even for
// a facility that no line can hold.
TEST_F(EndToEnd, AMissingSourceFailsEveryQueryAlike) {
  std::string path = data.data + "/statistics.txt";
  ASSERT_EQ(remove(path.c_str()), 0);
  const std::string missing = kHeader + "$ Statistics are not available: not found\n";
  for (const char* token : {"x", "#x", "#x.y", "x.#y", "#", "Disk.1", "Server.Name"})
    EXPECT_EQ(Request(token).output, missing) << token;
  EXPECT_EQ(Request("Tarvex.Command.*").output,
            kHeader + "# begin of file\n$ Statistics are not available: not found\n");
}

TEST_F(EndToEnd, ConfigurationFileAndItsDefaults) {
  // Without Directory the data directory is the folder of the configuration file.
  data.WriteFile("../ostrel.ini", "; no directory here\n");
  data.WriteFile("../statistics.txt", "Server.Version\t1\n");
  EXPECT_EQ(Request("Server.Version").output, kHeader + "Server.Version=1;");
  // Keys without regard to case, blanks around them, a relative directory.
  data.WriteFile("../ostrel.ini", "  dIrEcToRy =  data  \r\nServerKeyfilename=server.id\n");
  EXPECT_EQ(Request("Server.Version").output, kHeader + "Server.Version=9.0.1;");
}

// Notepad and other Windows editors save UTF-8 with a byte-order mark in front
// of the first line and end lines with CR LF. Read as part of the first key,
// the mark would leave the data directory to the default without a word.
TEST_F(EndToEnd, AConfigurationSavedByAWindowsEditor) {
  const std::string bom = "\xEF\xBB\xBF";
  data.WriteFile("../statistics.txt", "Server.Version\t1\n");  // the folder of the file
  struct Case {
    std::string text;
    std::string version;
  } cases[] = {
      {bom + "Directory=data\r\n", "9.0.1"},
      {bom + "Directory=data", "9.0.1"},
      {bom + "  dIrEcToRy = data \r\nServerKeyfilename=server.id\r\n", "9.0.1"},
      {bom + "; a comment, then the key\r\nDirectory=data\r\n", "9.0.1"},
      {bom + "# Directory=data\r\n", "1"},
      {bom, "1"},
      // Only the first bytes of the file can be a mark: elsewhere it is text.
      {"\r\n" + bom + "Directory=data\r\n", "1"},
      {bom + bom + "Directory=data\r\n", "1"},
  };
  for (const Case& c : cases) {
    data.WriteFile("../ostrel.ini", c.text);
    EXPECT_EQ(Request("Server.Version").output, kHeader + "Server.Version=" + c.version + ";")
        << c.text;
  }
  data.WriteFile("../ostrel.ini", bom + "Directory=data\r\n");
  RunOptions options;
  options.arguments = {"x"};
  options.environment = {"OSTREL_INI=" + TargetPath(data.ini)};
  options.closeInput = false;  // standard input is not read
  options.timeoutSeconds = 5;
  EXPECT_EQ(RunProgram(ProgramPath(), options).output,
            "Data directory is " + TargetPath(data.data) + "\n");
}

TEST_F(EndToEnd, WithoutOstrelIniTheFileBesideTheProgram) {
  std::string program = ProgramPath();
  std::string copy = data.root + "/" + program.substr(program.rfind('/') + 1);
  {
    std::ifstream from(program, std::ios::binary);
    std::ofstream to(copy, std::ios::binary);
    to << from.rdbuf();
  }
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  RunOptions options;
  options.arguments = {"x"};
  options.closeInput = false;  // standard input is not read
  options.timeoutSeconds = 5;
  EXPECT_EQ(RunProgram(copy, options).output, "Data directory is " + TargetPath(data.data) + "\n");
  options = RunOptions();
  options.environment = {"REMOTE_USER=admin"};
  options.input = "Server.Version";
  EXPECT_EQ(RunProgram(copy, options).output, kHeader + "Server.Version=9.0.1;");
}

TEST_F(EndToEnd, AFailedConversionDropsOnePiece) {
  RunOptions options;
  options.environment = RequestEnvironment(data);
  options.environment.push_back("TVSTAT_FAULT=CharsetConvert:2");
  options.input = "Mem";
  // The header is the first piece; the second, "Mem.Free=1024;", is lost.
  EXPECT_EQ(RunProgram(FaultProgramPath(), options).output,
            kHeader + "Mem.Allocated=2048;Mem.Total=" + MemoryTotal() + ";");
}

TEST(EndToEndOutsideAscii, PathsAndTheEnvironment) {
  DataDirectory data("d\xC3\xA4t\xC3\xA4 \xE2\x82\xAC \xE6\x97\xA5");  // "dätä € 日"
  data.WriteStatistics("Server.Name\tCN=J\xC3\xB6rg/O=Acme & Co\n");
  // Named by the environment, the configuration file without a Directory
  // makes its own folder the data directory.
  data.WriteFile("ostrel.ini", "ServerKeyfilename=server.id\n");
  RunOptions options;
  options.environment = {"OSTREL_INI=" + TargetPath(data.data + "/ostrel.ini"),
                         "REMOTE_USER=j\xC3\xB6rg"};
  options.input = "Server.Name";
  EXPECT_EQ(RunProgram(ProgramPath(), options).output, kHeader + "Server name found\n");
  EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm"),
            "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\nJ\xC3\xB6rg/Acme &amp; Co\n"
            "</CENTER></H3>\n</BODY>\n</HTML>");
  options.arguments = {"-d"};
  EXPECT_EQ(RunProgram(ProgramPath(), options).output,
            "Data directory is " + TargetPath(data.data) + "\n");
}

TEST_F(EndToEnd, AFacilityIsFoundWhereverItsRecordsLie) {
  // Records of one facility apart and between others (whose lines hold its
  // first byte), in CRLF lines, behind a comment, without a final line feed;
  // a facility of many records in one run.
  std::string many, manyPairs, pairs29;
  for (int i = 0; i < 300; ++i) {
    std::string name = "Big.n" + std::to_string(i), value = std::to_string(i);
    many += name + "\t" + value + "\n";
    manyPairs += name + "=" + value + ";";
    if (name.compare(0, 7, "Big.n29") == 0) pairs29 += name + "=" + value + ";";
  }
  data.WriteStatistics("A.x\t1\nB.y\t2\nB.xA\tA.v\n# A.z\t3\nA.w\t4\r\nA\t5\nA.tab\tv\tw\nAx.q\t6\nA.notab\n" +
                       many + "B.z\t7\nA.last\t8");
  struct Case {
    std::string input, response;
  } cases[] = {
      {"A", "A.x=1;A.w=4;A=5;A.tab=v\tw;A.last=8;"},
      {"A.w", "A.w=4;"},
      {"A.t*", "A.tab=v\tw;"},
      {"B", "B.y=2;B.xA=A.v;B.z=7;"},
      {"Ax", "Ax.q=6;"},
      {"Big", manyPairs},
      {"Big.n29*", pairs29},
      {"Big.n7", "Big.n7=7;"},
      {"Bi", "$ Error retrieving statistics\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Request(c.input).output, kHeader + c.response) << c.input;
}
