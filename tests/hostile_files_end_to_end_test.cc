// Hostile files and folders around the built program: names planted beside
// the page, a full file system, names that are not UTF-8, paths that do not
// fit, FIFOs, devices and huge files, and mount points that the system
// escapes. Each case with the whole response it must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "request_fixture.h"

namespace {

const std::string kPageHead = "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\n";
const std::string kPageFoot = "\n</CENTER></H3>\n</BODY>\n</HTML>";

bool UnderARunner() {
  const char* runner = getenv("TVSTAT_RUNNER");
  return runner && *runner;
}

// What the folder holds, one name a line, sorted.
std::string Listing(const std::string& folder) {
  std::string list = folder + ".listing";
  std::string command = "ls -A '" + folder + "' > '" + list + "'";
  if (system(command.c_str()) != 0) return "(no listing)";
  std::ifstream file(list, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  remove(list.c_str());
  return text;
}

// A file of size bytes that takes no room: a hole.
bool MakeSparseFile(const std::string& path, off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool made = ftruncate(fd, size) == 0;
  close(fd);
  return made;
}

// Nested folders below base, made, whose path as the program names it is
// length bytes long.
std::string MakeFolders(const std::string& base, size_t length) {
  std::string folder = base;
  while (TargetPath(folder).size() < length) {
    size_t left = length - TargetPath(folder).size() - 1;
    // Each name at most 200 bytes; none shorter than 2 at the end.
    size_t n = left > 202 ? 200 : left;
    if (n == 0) return "";
    folder += "/" + std::string(n, 'c');
    if (mkdir(folder.c_str(), 0755) != 0) return "";
  }
  return folder;
}

// A tmpfs mounted for the test and unmounted when it ends. Only root may
// mount: otherwise the test is skipped, or fails under CI, which runs as root.
struct TmpfsMount {
  std::string point;
  bool mounted = false;
  std::string why;  // when not mounted
  TmpfsMount(const std::string& where, const std::string& options,
             const char* device = "tmpfs") : point(where) {
    if (geteuid() != 0) {
      why = "not running as root, who alone may mount a file system";
      return;
    }
    mounted = mount(device, point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted) why = std::string("mount failed: ") + strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted) umount2(point.c_str(), MNT_DETACH);
  }
};

#define REQUIRE_MOUNT(m)                                                    \
  do {                                                                      \
    if (!(m).mounted) {                                                     \
      if (InCi()) FAIL() << "no tmpfs under CI: " << (m).why;            \
      GTEST_SKIP() << "no tmpfs: " << (m).why;                              \
    }                                                                       \
  } while (0)

class HostileFiles : public RequestFixture {
 protected:
  void SetUp() override { data.WriteStatistics("Server.Name\tCN=Mail01/O=Acme\nMem.Free\t1024\n"); }



  // What argument mode prints with the configuration file at ini.
  std::string DataDirectoryLine(const std::string& ini) {
    RunOptions options;
    options.arguments = {"-d"};
    options.environment = {"OSTREL_INI=" + ini};
    options.closeInput = false;
    return Run("", options).output;
  }

  std::string Page() { return data.ReadFile("tarvex/html/srvnam.htm"); }
};

}  // namespace

// Anyone who may write into the HTML folder can plant something at the name
// beside the page. A run started through a shell keeps the shell's pid, so
// the name that a pid would give is known in advance and planted here.
TEST_F(HostileFiles, NothingPlantedBesideThePageTakesItsBytes) {
  if (UnderARunner()) GTEST_SKIP() << "the pid of a program under a runner is the runner's";
  std::string victim = data.root + "/victim", absent = data.root + "/created";
  struct Case {
    const char* what;
    std::string plant;  // shell command, with $T for the planted name
  } cases[] = {
      {"a link to a file", "ln -s '" + victim + "' \"$T\""},
      {"a hard link to a file", "ln '" + victim + "' \"$T\""},
      {"a dangling link", "ln -s '" + absent + "' \"$T\""},
      {"a folder", "mkdir \"$T\""},
      {"a file", "printf planted > \"$T\""},
  };
  for (const Case& c : cases) {
    WriteText(victim, "precious");
    remove((data.htmlFolder + "/srvnam.htm").c_str());
    std::string script = "T='" + data.htmlFolder + "/srvnam.htm.'$$'.tmp'; " + c.plant +
                         " && exec \"$0\"";
    RunOptions options;
    options.environment = RequestEnvironment(data);
    options.arguments = {"-c", script, ProgramPath()};
    options.input = "Server.Name";
    RunResult result = RunProgram("/bin/sh", options);
    EXPECT_FALSE(result.timedOut) << c.what;
    EXPECT_EQ(result.output, kHeader + "Server name found\n") << c.what;
    EXPECT_EQ(Page(), kPageHead + "Mail01/Acme" + kPageFoot) << c.what;
    struct stat info;
    ASSERT_EQ(lstat((data.htmlFolder + "/srvnam.htm").c_str(), &info), 0) << c.what;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what << ": the page is a link";
    EXPECT_EQ(ReadText(victim), "precious") << c.what;
    EXPECT_NE(access(absent.c_str(), F_OK), 0) << c.what << ": the link's target was made";
    // Only the page and the planted name are left.
    std::string listing = Listing(data.htmlFolder);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2) << c.what << ":\n" << listing;
    EXPECT_EQ(system(("rm -rf '" + data.htmlFolder + "'/srvnam.htm.*").c_str()), 0);
  }
}

TEST_F(HostileFiles, APageThatDoesNotFitKeepsTheOldOne) {
  TmpfsMount disk(data.htmlFolder, "size=8k,mode=0755");
  REQUIRE_MOUNT(disk);
  ExpectResponse("Server.Name", "Server name found\n");
  const std::string good = kPageHead + "Mail01/Acme" + kPageFoot;
  ASSERT_EQ(Page(), good);
  // Not UTF-8, so not cut to 255 bytes: a page of 20 KB, more than the disk holds.
  for (const std::string& second : {std::string(""), std::string("\nServer.Name\tSmall")}) {
    data.WriteStatistics("Server.Name\t" + std::string(20000, '\xFF') + second + "\n");
    // Reported as a page that cannot be created is, and the run ends there.
    ExpectResponse("Server.Name", "$ File cannot be written: no space left\n\n");
    EXPECT_EQ(Page(), good);
    EXPECT_EQ(Listing(data.htmlFolder), "srvnam.htm\n");
  }
  data.WriteStatistics("Server.Name\tCN=Next\n");
  ExpectResponse("Server.Name", "Server name found\n");
  EXPECT_EQ(Page(), kPageHead + "Next" + kPageFoot);
}

TEST_F(HostileFiles, NamesThatAreNotUtf8AreEscapedAllTheSame) {
  struct Case {
    std::string value;
    std::string shown;
  } cases[] = {
      {"CN=\xC3(<script>alert(1)</script>/O=A",
       "CN=\xC3(&lt;script&gt;alert(1)&lt;/script&gt;/O=A"},
      {"\xFF\"&'<>\x80", "\xFF&quot;&amp;'&lt;&gt;\x80"},
      {"\xFF&amp;", "\xFF&amp;amp;"},
      {std::string(3000, '<') + "\xFF", [] {
         std::string t;
         for (int i = 0; i < 3000; ++i) t += "&lt;";
         return t + "\xFF";
       }()},
      // Converted names are escaped by the conversion, and once only.
      {"CN=A&B/O=<x>\"", "A&amp;B/&lt;x&gt;&quot;"},
      {"CN=&amp;", "&amp;amp;"},
  };
  for (const Case& c : cases) {
    data.WriteStatistics("Server.Name\t" + c.value + "\n");
    ExpectResponse("Server.Name", "Server name found\n");
    EXPECT_EQ(Page(), kPageHead + c.shown + kPageFoot) << c.value.substr(0, 30);
  }
}

// The first 1,023 bytes of the variable name a configuration file that
// would give data; the whole of it names none.
TEST_F(HostileFiles, AConfigurationPathThatDoesNotFitIsRefused) {
  const size_t kWhole = 1023;
  std::string folder = data.root;
  while (TargetPath(folder).size() + 1 + 200 + 1 + 20 < kWhole) {
    folder += "/" + std::string(200, 'f');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  std::string ini = folder + "/";
  ini += std::string(kWhole - TargetPath(ini).size(), 'i');
  ASSERT_EQ(TargetPath(ini).size(), kWhole);
  WriteText(ini, "Directory=" + TargetPath(data.data) + "\n");
  RunOptions options;
  options.environment = {"OSTREL_INI=" + TargetPath(ini), "REMOTE_USER=admin"};
  ExpectResponse("Mem.Free", "Mem.Free=1024;Mem.Total=" + MemoryTotal() + ";", options);
  ASSERT_EQ(DataDirectoryLine(TargetPath(ini)), "Data directory is " + TargetPath(data.data) + "\n");
  for (const std::string& longer : {TargetPath(ini) + "x", TargetPath(ini) + std::string(5000, 'x')}) {
    options.environment = {"OSTREL_INI=" + longer, "REMOTE_USER=admin"};
    for (const char* token : {"Mem.Free", "Server.Name", "Tarvex.Command.*", "Disk.1"}) {
      std::string chart = token[0] == 'T' ? "# begin of file\n" : "";
      ExpectResponse(token, chart + "$ Configuration cannot be read: path too long\n", options);
    }
    EXPECT_EQ(DataDirectoryLine(longer), "Configuration cannot be read: path too long\n");
  }
}

// Without a Directory the data directory is the folder of the configuration
// file; one of more than 200 bytes is refused, not replaced by another.
TEST_F(HostileFiles, AConfigurationFolderThatDoesNotFitIsRefused) {
  for (size_t length : {200u, 201u, 300u}) {
    std::string base = data.root + "/" + std::to_string(length);
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    std::string folder = MakeFolders(base, length);
    ASSERT_EQ(TargetPath(folder).size(), length);
    WriteText(folder + "/statistics.txt", "Mem.Free\t7\n");
    for (const std::string& text : {std::string("; none\n"), "Directory=/" + std::string(200, 'd') + "\n"}) {
      WriteText(folder + "/ostrel.ini", text);
      std::string ini = TargetPath(folder + "/ostrel.ini");
      RunOptions options;
      options.environment = {"OSTREL_INI=" + ini, "REMOTE_USER=admin"};
      if (length <= 200) {
        ExpectResponse("Mem.Free", "Mem.Free=7;Mem.Total=" + MemoryTotal() + ";", options);
        EXPECT_EQ(DataDirectoryLine(ini), "Data directory is " + TargetPath(folder) + "\n");
      } else {
        ExpectResponse("Mem.Free", "$ Data directory cannot be used: path too long\n", options);
        ExpectResponse("Server.Name", "$ Data directory cannot be used: path too long\n", options);
        EXPECT_EQ(DataDirectoryLine(ini), "Data directory cannot be used: path too long\n");
      }
    }
  }
}

// Without OSTREL_INI the configuration is beside the program: a program in a
// folder too long for that path does not read another file instead.
TEST_F(HostileFiles, AProgramFolderThatDoesNotFitIsRefused) {
  if (WindowsTarget()) GTEST_SKIP() << "the program's own folder under Wine is the runner's";
  std::string folder = data.root;
  while (folder.size() < 1100) {
    folder += "/" + std::string(200, 'p');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  std::string copy = folder + "/tvstat";
  ASSERT_EQ(system(("cp '" + ProgramPath() + "' '" + copy + "'").c_str()), 0);
  RunOptions options;
  options.environment = {"REMOTE_USER=admin"};
  options.input = "Mem.Free";
  RunResult result = RunProgram(copy, options);
  EXPECT_EQ(result.output, kHeader + "$ Configuration cannot be read: path too long\n");
  EXPECT_EQ(result.exitStatus, 0);
}

// A backslash is a letter of a name here; only the separators of the
// "\tarvex\html" that the page writer appends are the program's own.
TEST(HostileFolders, ABackslashInTheDataDirectoryStaysInItsName) {
  if (WindowsTarget()) GTEST_SKIP() << "a backslash is a separator on Windows";
  DataDirectory data("a\\b");
  data.WriteStatistics("Server.Name\tCN=Mail01/O=Acme\n");
  RunOptions options;
  options.environment = RequestEnvironment(data);
  options.input = "Server.Name";
  RunResult result = RunProgram(ProgramPath(), options);
  EXPECT_EQ(result.output, kHeader + "Server name found\n");
  EXPECT_EQ(data.ReadFile("tarvex/html/srvnam.htm"), kPageHead + "Mail01/Acme" + kPageFoot);
  struct stat info;
  EXPECT_NE(stat((data.root + "/a").c_str(), &info), 0) << "a folder outside the data directory";
}

// Only regular files are read: a FIFO would block the run for ever, a device
// would be read without end.
TEST_F(HostileFiles, OnlyRegularFilesAreRead) {
  if (WindowsTarget()) {
    // The host's FIFOs and devices are not Windows'; its own device is.
    RunOptions options;
    options.environment = {"OSTREL_INI=NUL", "REMOTE_USER=admin"};
    ExpectResponse("Mem", "$ Configuration cannot be read: not a regular file\n", options);
    return;
  }
  std::string fifo = data.root + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string statistics = data.data + "/statistics.txt";
  const std::string notRegular = "$ Statistics are not available: not a regular file\n";
  for (const std::string& target : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    remove(statistics.c_str());
    ASSERT_EQ(symlink(target.c_str(), statistics.c_str()), 0);
    ExpectResponse("Mem", notRegular);
    ExpectResponse("Server.Name", notRegular);
    ExpectResponse("Tarvex.Requests.*", "# begin of file\n" + notRegular);
  }
  // A writer that holds the FIFO open loses nothing of what it wrote.
  int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "Mem.Free\t1\n", 11), 11);
  ExpectResponse("Mem", notRegular);
  char back[32];
  EXPECT_EQ(read(writer, back, sizeof back), 11);
  close(writer);

  remove(statistics.c_str());
  data.WriteStatistics("Mem.Free\t1024\n");
  for (const std::string& ini : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    RunOptions options;
    options.environment = {"OSTREL_INI=" + ini, "REMOTE_USER=admin"};
    ExpectResponse("Mem", "$ Configuration cannot be read: not a regular file\n", options);
    EXPECT_EQ(DataDirectoryLine(ini), "Configuration cannot be read: not a regular file\n");
  }
  // A configuration that is a folder is no file either.
  RunOptions options;
  options.environment = {"OSTREL_INI=" + TargetPath(data.data), "REMOTE_USER=admin"};
  ExpectResponse("Mem", "$ Configuration cannot be read: is a directory\n", options);
}

// A socket cannot even be opened for reading; it is refused as the other
// things that are not files are.
TEST_F(HostileFiles, SocketsAreNoFilesEither) {
  if (WindowsTarget()) GTEST_SKIP() << "the host's sockets are not Windows'";
  std::string socketPath = data.root + "/socket";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  std::string statistics = data.data + "/statistics.txt";
  remove(statistics.c_str());
  ASSERT_EQ(symlink(socketPath.c_str(), statistics.c_str()), 0);
  const std::string notRegular = "$ Statistics are not available: not a regular file\n";
  ExpectResponse("Mem", notRegular);
  ExpectResponse("Tarvex.Requests.*", "# begin of file\n" + notRegular);

  RunOptions options;
  options.environment = {"OSTREL_INI=" + socketPath, "REMOTE_USER=admin"};
  ExpectResponse("Mem", "$ Configuration cannot be read: not a regular file\n", options);
  EXPECT_EQ(DataDirectoryLine(socketPath), "Configuration cannot be read: not a regular file\n");
  close(listener);
}

// The configuration is read up to 256 KiB, the statistics up to 1 GiB; a
// larger one is refused before a byte of it is read.
TEST_F(HostileFiles, FilesBeyondTheirLimits) {
  const size_t kConfigurationLimit = 256 << 10;
  std::string line = "Directory=" + TargetPath(data.data) + "\n";
  for (size_t size : {kConfigurationLimit, kConfigurationLimit + 1}) {
    // The Directory line last, so that only a whole read finds it.
    WriteText(data.ini, std::string(size - line.size() - 1, '#') + "\n" + line);
    if (size <= kConfigurationLimit) {
      ExpectResponse("Mem.Free", "Mem.Free=1024;Mem.Total=" + MemoryTotal() + ";");
    } else {
      ExpectResponse("Mem.Free", "$ Configuration cannot be read: too large\n");
      EXPECT_EQ(DataDirectoryLine(TargetPath(data.ini)), "Configuration cannot be read: too large\n");
    }
  }
  ASSERT_TRUE(MakeSparseFile(data.ini, off_t(1) << 30));
  ExpectResponse("Mem.Free", "$ Configuration cannot be read: too large\n");

  WriteText(data.ini, line);
  std::string statistics = data.data + "/statistics.txt";
  for (off_t size : {(off_t(1) << 30) + 1, off_t(5) << 30}) {
    ASSERT_TRUE(MakeSparseFile(statistics, size));
    ExpectResponse("Mem.Free", "$ Statistics are not available: too large\n");
    ExpectResponse("Tarvex.Command.*", "# begin of file\n$ Statistics are not available: too large\n");
  }
  remove(statistics.c_str());
}

// /proc/self/mounts writes a blank, a TAB, a line feed and a backslash of a
// mount point as \040, \011, \012 and \134. Each such file system is listed
// under its own name; a TAB and a line feed, which a statistic's name cannot
// hold, keep the system's escape.
TEST_F(HostileFiles, MountPointsWithBlanksAndBackslashes) {
  if (WindowsTarget()) GTEST_SKIP() << "Disk.1 names drives on Windows";
  struct Case {
    std::string folder;  // the mount point's last name
    std::string shown;   // as the listing names it
  } cases[] = {
      {"with blank", "with blank"},
      {"with\ttab", "with\\011tab"},
      {"back\\slash", "back\\slash"},
      {"line\nfeed", "line\\012feed"},
      {"all \t\\\n\\134", "all \\011\\\\012\\134"},
  };
  std::vector<std::unique_ptr<TmpfsMount>> mounts;
  std::string expected;
  for (const Case& c : cases) {
    std::string point = data.root + "/" + c.folder;
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    // A device name under /dev/ makes it a local file system.
    mounts.emplace_back(new TmpfsMount(point, "size=1m", "/dev/tvstat-test"));
    REQUIRE_MOUNT(*mounts.back());
    std::string name = "Disk." + data.root + "/" + c.shown;
    expected += name + ".Size=1048576;" + name + ".Free=1048576;";
  }
  // Other file systems come first and change meanwhile: the tail is compared.
  std::string output = Run("Disk.1").output;
  ASSERT_GE(output.size(), expected.size()) << output;
  EXPECT_EQ(output.substr(output.size() - expected.size()), expected) << output;
}
