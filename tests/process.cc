/*
 * Starts a program as a child process with chosen arguments, environment and input, and collects
 * its output, exit status and run time under one deadline. RunProgram repeats a run where an
 * emulator failed, around RunOnce, which does the pipes, the polling and the reaping. Environment
 * variables choose the programs and the target system, and paths handed to the program go through
 * TargetPath, while the suite itself uses host paths. DataDirectory makes the scratch tree that a
 * run reads and removes it when it goes out of scope.
 */
#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A steady clock, so a change of the system time cannot stretch or end a timeout; only differences
// of its values mean anything.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The path is put between single quotes for the shell, so it must contain none. A failed removal
// is ignored and does not fail the test.
void RemoveTree(const std::string& path) {
  std::string command = "rm -rf '" + path + "'";
  if (system(command.c_str()) != 0) {}
}

RunResult RunOnce(const std::string& executable, const RunOptions& options) {
  int in[2], out[2];
  // In either form in[0] becomes the child's standard input and in[1] stays here for writing.
  if (options.socketInput ? socketpair(AF_UNIX, SOCK_STREAM, 0, in) != 0 : pipe(in) != 0) abort();
  if (pipe(out) != 0) abort();
  std::vector<std::string> argumentTexts;
  if (const char* runner = getenv("TVSTAT_RUNNER"); runner && *runner)
    argumentTexts.push_back(runner);
  argumentTexts.push_back(executable);
  for (const std::string& a : options.arguments) argumentTexts.push_back(a);
  std::vector<char*> argv, envp;
  // The pointers lead into the strings, so argumentTexts must be complete before this loop and
  // unchanged until execve.
  for (std::string& a : argumentTexts) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> environment = options.environment;
  // A runner (such as an emulator) needs its own settings.
  if (getenv("TVSTAT_RUNNER"))
    // Wine names host files in the host's character set: the locale too.
    for (const char* name :
         {"PATH", "HOME", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "LANG", "LC_ALL"})
      if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
  // A sanitizer build reports through these: a report in the program must
  // reach the suite (its exit status and log) even with a cleared environment.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  // Taken before the fork, so the time to start the program counts towards the timeout.
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    if (options.closeOutput)
      close(1);
    else
      dup2(out[1], 1);
    // The child must not keep in[1]: holding the writing end of its own input, it would never see
    // the end of it.
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    // execve does not search PATH, so a runner given by bare name is looked for in /usr/bin.
    execve(argv[0][0] == '/' ? argv[0] : ("/usr/bin/" + argumentTexts[0]).c_str(), argv.data(),
           envp.data());
    // _exit leaves out the exit handlers and the stdio buffers inherited from the suite, which
    // would otherwise be written twice.
    _exit(127);
  }
  if (!options.keepInputReader) close(in[0]);
  // While this side held a writing end, the read below would never report the end of the output.
  close(out[1]);
  if (!options.readOutput) close(out[0]);
  // A program may exit without reading its input. The write then fails with EPIPE, handled below,
  // instead of ending the suite by a signal.
  signal(SIGPIPE, SIG_IGN);
  // With a blocking write, a program that fills its output before it reads its input would leave
  // both sides waiting for each other.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  size_t written = 0;
  bool inputOpen = true, outputOpen = options.readOutput;
  // The loop polls the input only while bytes remain, so an empty one has to be closed here.
  if (options.input.empty() && options.closeInput) close(in[1]), inputOpen = false;
  while (outputOpen || inputOpen) {
    double left = options.timeoutSeconds - (Now() - start);
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd fds[2];
    int count = 0;
    if (outputOpen) fds[count++] = {out[0], POLLIN, 0};
    if (inputOpen && written < options.input.size()) fds[count++] = {in[1], POLLOUT, 0};
    // Reached when the output is done or not read and the bytes are all sent, but closeInput keeps
    // the input open.
    if (count == 0) break;
    // The added millisecond keeps a rest below 1 ms from becoming a timeout of 0, which would make
    // the loop spin: 0.0004 s gives 1, not 0.
    poll(fds, count, static_cast<int>(left * 1000) + 1);
    for (int i = 0; i < count; ++i) {
      if (fds[i].fd == out[0] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[65536];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0)
          result.output.append(buffer, n);
        else
          outputOpen = false;
      } else if (fds[i].fd == in[1] && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t n = write(in[1], options.input.data() + written, options.input.size() - written);
        if (n > 0) written += n;
        // A full pipe is tried again after the next poll. After another error the rest counts as
        // sent, so that the loop can end.
        if (n < 0 && errno != EAGAIN) written = options.input.size();
        if (written == options.input.size() && options.closeInput) close(in[1]), inputOpen = false;
      }
    }
  }
  // Still open after a timeout or with closeInput false; closing it lets a program that waits for
  // the end of its input finish.
  if (inputOpen) close(in[1]);
  if (options.readOutput) close(out[0]);
  {
    int status = 0;
    while (true) {
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      // The deadline is the one of the loop above, not a new one. The second waitpid blocks, which
      // is short after SIGKILL, and leaves no zombie.
      if (Now() - start > options.timeoutSeconds) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(1000);
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The writing end here is closed by now, so the read returns what the program left and then
  // ends; non-blocking mode covers the case that another process still holds that end.
  if (options.keepInputReader) {
    fcntl(in[0], F_SETFL, O_NONBLOCK);
    char buffer[65536];
    ssize_t n;
    while ((n = read(in[0], buffer, sizeof buffer)) > 0) result.unreadInput.append(buffer, n);
    close(in[0]);
  }
  result.seconds = Now() - start;
  return result;
}

}  // namespace

// Each try has the full timeout and the same input, and only the last result is returned.
RunResult RunProgram(const std::string& executable, const RunOptions& options) {
  RunResult result = RunOnce(executable, options);
  // Under heavy load the emulator itself now and then fails: it does not
  // start the program (a failed exit and not a byte written), or its own
  // loader stops at the end of the run (status 127, behind a whole
  // response). The program never exits either way, and a fault of its own
  // would repeat, so those cases are tried again, twice at the most.
  bool emulated = getenv("TVSTAT_RUNNER") && *getenv("TVSTAT_RUNNER");
  // A timeout is not tried again, and an empty output counts as a failure only with a non-zero
  // exit status.
  auto emulatorFailed = [](const RunResult& r) {
    return !r.timedOut && ((r.exitStatus != 0 && r.output.empty()) || r.exitStatus == 127);
  };
  for (int retry = 0; emulated && retry < 2 && emulatorFailed(result); ++retry)
    result = RunOnce(executable, options);
  return result;
}

std::string ProgramPath() {
  const char* path = getenv("TVSTAT_EXE");
  return path ? path : TVSTAT_PROGRAM;
}

std::string FaultProgramPath() {
  const char* path = getenv("TVSTAT_FAULT_EXE");
  return path ? path : TVSTAT_FAULT_PROGRAM;
}

std::string MetricsPath() {
  const char* path = getenv("TVSTAT_METRICS_EXE");
  return path ? path : METRICS_PROGRAM;
}

bool InCi() {
  const char* ci = getenv("CI");
  return ci && strcmp(ci, "true") == 0;
}

bool WindowsTarget() {
  const char* target = getenv("TVSTAT_TARGET");
  return target && strcmp(target, "windows") == 0;
}

// A new Wine prefix maps its drive Z to this machine's root.
std::string TargetPath(const std::string& hostPath) {
  if (!WindowsTarget()) return hostPath;
  std::string path = "Z:" + hostPath;
  // For example, /tmp/a becomes Z:\tmp\a.
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string MemoryTotal() {
  unsigned long long physical = 0, pageFile = 0;
  if (WindowsTarget()) {
    // Wine makes its own counts from the host's (its page-file total holds
    // the memory as well), so the system under the program is asked.
    RunResult probe = RunProgram(MemoryProbePath(), RunOptions());
    // Both numbers are required; the text returned otherwise can equal no string of digits, so a
    // comparison with the program's answer fails visibly.
    if (sscanf(probe.output.c_str(), "%llu %llu", &physical, &pageFile) != 2) return "no memory probe";
  } else {
    struct sysinfo info;
    sysinfo(&info);
    // The kernel counts in blocks of mem_unit bytes, and a unit of 0 is taken as single bytes. The
    // counts are widened before the multiplication so that it cannot overflow a 32-bit long.
    unsigned long long unit = info.mem_unit ? info.mem_unit : 1;
    physical = static_cast<unsigned long long>(info.totalram) * unit;
    pageFile = static_cast<unsigned long long>(info.totalswap) * unit;
  }
  return std::to_string(physical + pageFile);
}

std::string MemoryProbePath() {
  const char* path = getenv("TVSTAT_MEMORY_PROBE_EXE");
  return path ? path : "";
}

DataDirectory::DataDirectory(const std::string& dataName) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
  char pattern[] = "/tmp/tvstat-test-XXXXXX";
  root = mkdtemp(pattern);
  data = root + "/" + dataName;
  ini = root + "/ostrel.ini";
  htmlFolder = data + "/tarvex/html";
  std::string command = "mkdir -p '" + htmlFolder + "'";
  if (system(command.c_str()) != 0) abort();
  // This has to follow mkdir: the path goes through the data directory and back by "..", which
  // resolves only once that directory exists.
  WriteFile("../ostrel.ini", "# test configuration\nDirectory=" + TargetPath(data) + "\n");
}

DataDirectory::~DataDirectory() {
  // A test may have taken the write permission from this folder, and rm could not empty it then.
  chmod(htmlFolder.c_str(), 0755);
  RemoveTree(root);
}

void DataDirectory::WriteStatistics(const std::string& text) const {
  WriteFile("statistics.txt", text);
}

void DataDirectory::WriteFile(const std::string& relative, const std::string& text) const {
  WriteText(data + "/" + relative, text);
}

// A missing file reads as "", like an empty one; Exists tells them apart.
std::string DataDirectory::ReadFile(const std::string& relative) const {
  return ReadText(data + "/" + relative);
}

bool DataDirectory::Exists(const std::string& relative) const {
  struct stat info;
  return stat((data + "/" + relative).c_str(), &info) == 0;
}

const std::string kHeader = "Content-type: text/plain\n\n";
const std::string kMetricsHeader = "Content-Type: text/plain; version=0.0.4; charset=utf-8\n\n";

bool HaveMetrics() { return !WindowsTarget() || getenv("TVSTAT_METRICS_EXE"); }

// Binary mode keeps line ends as given. The stream is closed on return, so a program started next
// finds the whole text.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The literal is split before the "e" because the hexadecimal escape would otherwise take that
// letter as another digit.
std::string HostileStatistics() {
  return "Server.Name\tCN=Mail01/O=Acme\n"
         "Server.Version\t9.0.1\n"
         "Mem.Free\t1024\n"
         "Mem." + std::string(79, 'L') + "\tlong\n"
         "Mem.Gr\xC3\xB6\xC3\x9F" "e\t5\n"
         "Mem.\xFF\xFE\t7\n"
         "Pct.%s%n\t%e%.*s\n"
         "Pct.%.*s\t%n%s\n"
         "Tarvex.Requests.Total\t12345\n";
}

// The assertion leaves only this function, so a caller goes on after a failure, though the test is
// marked as failed.
void SetModifiedTime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 250000000}, {seconds, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool RunningAsRoot() { return geteuid() == 0; }

std::vector<std::string> RequestEnvironment(const DataDirectory& directory,
                                            const std::string& user) {
  std::vector<std::string> environment = {"OSTREL_INI=" + TargetPath(directory.ini)};
  if (!user.empty()) environment.push_back("REMOTE_USER=" + user);
  return environment;
}
