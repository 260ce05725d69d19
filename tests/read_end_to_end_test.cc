// How the stand-in finds and reads its files, run as the programs run: the
// configuration file that the build names, memory that runs out, the time of
// the file that was read, and a read that ends short of the file's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "process.h"

namespace {

const std::string kHeader = "Content-type: text/plain\n\n";

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

}  // namespace

// A build that names its configuration file (as the package's names
// /etc/tvstat/ostrel.ini) reads that file when OSTREL_INI is unset; the
// variable still comes first.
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
  } cases[] = {
      {"the built-in file", "Directory=" + data.data + "\n", {},
       "Data directory is " + data.data + "\n", kHeader + "Server.Version=7;"},
      {"OSTREL_INI before it", "Directory=" + data.data + "\n", {"OSTREL_INI=" + other.ini},
       "Data directory is " + other.data + "\n", kHeader + "Server.Version=8;"},
      // A missing file is an empty one: the data directory is its folder.
      {"no file there", "", {}, "Data directory is " + folder + "\n",
       kHeader + "$ Statistics are not available: not found\n"},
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
  }
  remove(builtIn.c_str());
}
