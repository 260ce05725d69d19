// Runs the built program as a web server would: a chosen environment, bytes
// on standard input, standard output and the exit status collected.
#ifndef TVSTAT_TESTS_PROCESS_H
#define TVSTAT_TESTS_PROCESS_H

#include <ctime>
#include <string>
#include <vector>

// What tvstat writes first in request mode, and tvstat-metrics in a scrape
// that asks for the text format.
extern const std::string kHeader;
extern const std::string kMetricsHeader;

struct RunResult {
  std::string output;
  int exitStatus = -1;  // -1 when the program did not exit by itself
  bool timedOut = false;
  double seconds = 0;
  std::string unreadInput;  // with keepInputReader: what the program left of its input
};

struct RunOptions {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=value, nothing else is passed
  std::string input;
  bool closeInput = true;   // end of input after the bytes
  bool socketInput = false; // standard input one end of a socket pair, not a pipe
  bool keepInputReader = false; // the reading end stays open here too, read after the run
  bool closeOutput = false; // standard output closed before the program starts
  bool readOutput = true;   // false: the reader goes away at once (broken pipe)
  double timeoutSeconds = 10;
};

RunResult RunProgram(const std::string& executable, const RunOptions& options);

// The program under test: TVSTAT_EXE, or TVSTAT_FAULT_EXE for the fault seam.
std::string ProgramPath();
std::string FaultProgramPath();
// tvstat-metrics: TVSTAT_METRICS_EXE, or the build's.
std::string MetricsPath();
// Whether there is a tvstat-metrics to run: a Windows suite names one only
// through TVSTAT_METRICS_EXE.
bool HaveMetrics();
// Whether CI is true: then a missing tool fails a test rather than skip it.
bool InCi();

// The Windows program under Wine (TVSTAT_TARGET=windows): it names this
// machine's files by Wine's drive Z, and TVSTAT_MEMORY_PROBE_EXE tells what
// the system reports of its memory.
bool WindowsTarget();
std::string TargetPath(const std::string& hostPath);  // a path as the program names it
std::string MemoryProbePath();
// The memory total that the program under test reports, as digits.
std::string MemoryTotal();

// A scratch folder with a configuration file and a data directory.
struct DataDirectory {
  explicit DataDirectory(const std::string& dataName = "data");
  ~DataDirectory();
  void WriteStatistics(const std::string& text) const;
  void WriteFile(const std::string& relative, const std::string& text) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  std::string root;       // holds ostrel.ini
  std::string data;       // the data directory
  std::string ini;        // path of ostrel.ini
  std::string htmlFolder; // data/tarvex/html, made
};

// A file of this machine's, written or read whole, as bytes.
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

// The statistics that the hostile tests of both programs read: a name as
// long as a token may be, bytes outside ASCII and outside UTF-8, and
// conversions of a format in names and values.
std::string HostileStatistics();

// Sets a file's modification time to seconds and a quarter (a test fails where it cannot).
void SetModifiedTime(const std::string& path, time_t seconds);
// Whether the tests run as root, who reads files whatever their permissions.
bool RunningAsRoot();

// The environment of a request: OSTREL_INI and, unless empty, REMOTE_USER.
std::vector<std::string> RequestEnvironment(const DataDirectory& directory,
                                            const std::string& user = "admin");

#endif
