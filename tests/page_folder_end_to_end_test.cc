// The server-name page written while its folder is moved away and a link to
// another folder put in its place, again and again, as a hostile or careless
// administrator might: each run's temporary file is renamed into place, or
// removed, in the folder that the run opened, so none is left anywhere, and a
// reader finds a whole page or none, never a part of one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "process.h"

namespace {

std::string Page(const std::string& name) {
  return "<HTML>\n<BODY BGCOLOR=\"silver\">\n<H3><CENTER>\n" + name +
         "\n</CENTER></H3>\n</BODY>\n</HTML>";
}

// The names in folder that end in ".tmp"; none when there is no folder.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (!listing) return names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  closedir(listing);
  return names;
}

// The file's bytes, "" when it cannot be opened.
std::string ReadWhole(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

}  // namespace

TEST(PageFolder, MovedAndReplacedByALinkWhileWritten) {
  if (WindowsTarget())
    GTEST_SKIP() << "the system holds the folder open there, and Wine does not hold it "
                    "against this machine's own calls";
  DataDirectory data;
  const std::string html = data.htmlFolder;
  const std::string moved = data.root + "/html-moved";
  const std::string elsewhere = data.root + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  const std::string pages[] = {Page("Alpha"), Page("Beta")};

  std::atomic<bool> stop(false);
  std::atomic<int> swaps(0), partial(0);
  std::string partialSeen;
  // The folder moved away and a link to another put in its place, then
  // moved back: bounded in count, and stopped when the requests end.
  std::thread mover([&] {
    for (int i = 0; i < 100000 && !stop; ++i) {
      if (rename(html.c_str(), moved.c_str()) != 0) break;
      if (symlink(elsewhere.c_str(), html.c_str()) != 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      if (unlink(html.c_str()) != 0 || rename(moved.c_str(), html.c_str()) != 0) break;
      ++swaps;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  // Every page that can be read, wherever it stands, is a whole one.
  std::thread reader([&] {
    while (!stop) {
      for (const std::string& folder : {html, moved, elsewhere}) {
        std::string text = ReadWhole(folder + "/srvnam.htm");
        if (text.empty() || text == pages[0] || text == pages[1]) continue;
        if (partial++ == 0) partialSeen = text;
      }
    }
  });

  int runs = 0, written = 0, refused = 0, other = 0;
  std::string otherSeen;
  auto start = std::chrono::steady_clock::now();
  for (; runs < 400 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60); ++runs) {
    data.WriteStatistics(std::string("Server.Name\t") + (runs % 2 ? "Beta" : "Alpha") + "\n");
    RunOptions options;
    options.environment = RequestEnvironment(data);
    options.input = "Server.Name";
    RunResult result = RunProgram(ProgramPath(), options);
    // The answers stay what they are: the page confirmed, or its folder not
    // found at the moment the run looked for it.
    if (result.output == kHeader + "Server name found\n")
      ++written;
    else if (result.output == kHeader + "$ File cannot be created: not found\n\n")
      ++refused;
    else if (other++ == 0)
      otherSeen = result.output;
  }
  stop = true;
  mover.join();
  reader.join();

  std::vector<std::string> left = Temporaries(html), there = Temporaries(elsewhere),
                           away = Temporaries(moved);
  printf("%d runs beside %d swaps of the folder: %d pages written, %d folders not found; "
         "%zu temporary files left in the folder, %zu where the link pointed, %zu in the "
         "moved folder\n",
         runs, swaps.load(), written, refused, left.size(), there.size(), away.size());
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(written, 0);
  EXPECT_EQ(other, 0) << otherSeen;
  EXPECT_EQ(left, std::vector<std::string>());
  EXPECT_EQ(there, std::vector<std::string>());
  EXPECT_EQ(away, std::vector<std::string>());
  EXPECT_EQ(partial.load(), 0) << partialSeen;
}
