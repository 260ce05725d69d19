// The built tvstat-metrics run as a web server runs it: whole responses
// compared, every exposition read by the strict reader and by promtool, the
// settings file and the scrape's URL, and files that make memory run out.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

#include "exposition_check.h"
#include "process.h"
#include "tvstat_version.h"

namespace {

const std::string& kTextHeader = kMetricsHeader;
const std::string kOpenMetricsHeader =
    "Content-Type: application/openmetrics-text; version=1.0.0; charset=utf-8\n\n";
const std::string kRefused =
    "Status: 403 Forbidden\nContent-Type: text/plain; charset=utf-8\n\n"
    "$ You are not authenticated!\n";
// What Prometheus sends.
const std::string kPrometheusAccept =
    "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
    "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1";

// The statistics file's time in every test that writes one, so that the
// freshness sample is known to the byte.
const int64_t kModifiedSeconds = 1767225600;
const char kModifiedText[] = "1767225600.25";


void WriteStatistics(const DataDirectory& data, const std::string& text) {
  data.WriteStatistics(text);
  SetModifiedTime(data.data + "/statistics.txt", kModifiedSeconds);
}

// The HELP and TYPE lines of a family whose samples are named name.
std::string Family(bool openMetrics, const std::string& name, const std::string& type,
                   const std::string& help) {
  std::string family = name;
  if (openMetrics && type == "counter") family = name.substr(0, name.size() - 6);
  if (openMetrics && type == "info") family = name.substr(0, name.size() - 5);
  std::string shown = type == "info" && !openMetrics ? "gauge" : type;
  return "# HELP " + family + " " + help + "\n# TYPE " + family + " " + shown + "\n";
}

std::string BuildInfo(bool openMetrics) {
  return Family(openMetrics, "tvstat_build_info", "info",
                "The version of tvstat-metrics and its commit") +
         "tvstat_build_info{version=\"" TVSTAT_VERSION "\",revision=\"" TVSTAT_REVISION "\"} 1\n";
}

std::string Modified() {
  return Family(false, "tarvex_statistics_modified_timestamp_seconds", "gauge",
                "When the server last wrote its statistics file, in seconds since 1970-01-01 "
                "UTC") +
         "tarvex_statistics_modified_timestamp_seconds " + kModifiedText + "\n";
}

// not_a_number, filtered, over_limit, name_taken, too_long
std::string LeftOut(std::array<int, 5> counts, int refused) {
  const char* reasons[] = {"not_a_number", "filtered", "over_limit", "name_taken", "too_long"};
  std::string text = Family(false, "tarvex_statistics_left_out", "gauge",
                            "Statistics of the file not exposed, by reason");
  for (int i = 0; i < 5; ++i)
    text += std::string("tarvex_statistics_left_out{reason=\"") + reasons[i] + "\"} " +
            std::to_string(counts[i]) + "\n";
  return text +
         Family(false, "tvstat_settings_refused", "gauge",
                "Lines of tvstat-metrics.ini not understood, whose settings keep their defaults") +
         "tvstat_settings_refused " + std::to_string(refused) + "\n";
}

const std::string kUpFamily = Family(false, "tarvex_statistics_up", "gauge",
                                     "Whether the statistics could be read: 1, else 0");

// What every exposition of a readable file begins with.
std::string Up(bool openMetrics = false, std::array<int, 5> leftOut = {}, int refused = 0) {
  return BuildInfo(openMetrics) + kUpFamily + "tarvex_statistics_up 1\n" + Modified() +
         LeftOut(leftOut, refused);
}

// The whole exposition of statistics that cannot be read, and why.
std::string Down(bool openMetrics, const std::string& reason, bool modified = false,
                 int refused = 0) {
  return BuildInfo(openMetrics) + kUpFamily + "tarvex_statistics_up 0\n" +
         Family(openMetrics, "tarvex_statistics_error_info", "info",
                "Why the statistics could not be read, while they cannot") +
         "tarvex_statistics_error_info{reason=\"" + reason + "\"} 1\n" +
         (modified ? Modified() : "") + LeftOut({}, refused) + (openMetrics ? "# EOF\n" : "");
}

// Whether a line belongs to the families of the host, whose values are the
// machine's: they are checked apart.
bool HostLine(const std::string& line) {
  for (const char* head : {"# HELP tarvex_host_", "# TYPE tarvex_host_", "tarvex_host_"})
    if (line.compare(0, strlen(head), head) == 0) return true;
  return false;
}

struct Scrape {
  std::string output;  // the whole response
  std::string body;    // behind the header, without the host's families
  std::string host;    // the lines of the host's families
};

struct Request {
  std::string accept = "";
  std::string query = "";
  std::vector<std::string> environment = {};
  std::string wrapper = "";  // a program that runs the metrics program, with its arguments
};

// A response apart: the host's lines, whose values move, from the rest.
Scrape Split(const std::string& output) {
  Scrape scrape;
  scrape.output = output;
  size_t header = output.find("\n\n");
  std::string body = header == std::string::npos ? "" : output.substr(header + 2);
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);)
    (HostLine(line) ? scrape.host : scrape.body) += line + "\n";
  return scrape;
}

Scrape ScrapeOf(const DataDirectory& data, const Request& request = Request()) {
  RunOptions options;
  options.environment = RequestEnvironment(data, "admin");
  if (!request.accept.empty()) options.environment.push_back("HTTP_ACCEPT=" + request.accept);
  if (!request.query.empty()) options.environment.push_back("QUERY_STRING=" + request.query);
  for (const std::string& variable : request.environment) options.environment.push_back(variable);
  options.timeoutSeconds = 60;
  std::string program = MetricsPath();
  if (!request.wrapper.empty()) {
    options.arguments = {"-c", request.wrapper + " \"$0\"", program};
    program = "/bin/sh";
  }
  RunResult result = RunProgram(program, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  return Split(result.output);
}

// The body of a scrape, checked by the strict reader of its format.
std::string CheckedBody(const DataDirectory& data, const Request& request = Request()) {
  Scrape scrape = ScrapeOf(data, request);
  bool openMetrics = !request.accept.empty();
  const std::string& header = openMetrics ? kOpenMetricsHeader : kTextHeader;
  EXPECT_EQ(scrape.output.substr(0, header.size()), header);
  EXPECT_EQ(CheckExposition(scrape.output.substr(header.size()), openMetrics), "");
  return scrape.body;
}

std::string SampleBody(bool openMetrics) {
  std::string body =
      Up(openMetrics, {0, 1, 0, 0}) +
      Family(openMetrics, "tarvex_server_info", "info",
             "Texts of the Server facility as labels: Server.Name as name, Server.Version as "
             "version") +
      "tarvex_server_info{name=\"CN=Mail01/O=Acme\",version=\"9.0.1\"} 1\n" +
      Family(openMetrics, "tarvex_server_users", "gauge", "Users of the server now (Server.Users)") +
      "tarvex_server_users 42\n" +
      Family(openMetrics, "tarvex_requests_total", "counter",
             "Requests answered since the server started (Tarvex.Requests.Total)") +
      "tarvex_requests_total 12345\n" +
      Family(openMetrics, "tarvex_requests_in_window", "gauge",
             "Requests in the last window of the length given (Tarvex.Requests.Per<window>.Total)") +
      "tarvex_requests_in_window{window=\"1m\"} 11\ntarvex_requests_in_window{window=\"5m\"} 52\n"
      "tarvex_requests_in_window{window=\"1h\"} 640\n"
      "tarvex_requests_in_window{window=\"1d\"} 12000\n" +
      Family(openMetrics, "tarvex_requests_in_window_peak", "gauge",
             "The most requests in one window of the length given "
             "(Tarvex.Requests.Per<window>.Peak)") +
      "tarvex_requests_in_window_peak{window=\"1m\"} 3\n"
      "tarvex_requests_in_window_peak{window=\"5m\"} 9\n"
      "tarvex_requests_in_window_peak{window=\"1h\"} 80\n"
      "tarvex_requests_in_window_peak{window=\"1d\"} 700\n" +
      Family(openMetrics, "tarvex_commands_total", "counter",
             "Commands run since the server started, by command (Tarvex.Command.<command>)");
  const char* commands[][2] = {
      {"CreateDocument", "410"}, {"DeleteDocument", "25"}, {"EditDocument", "380"},
      {"Login", "150"},          {"Navigate", "300"},      {"OpenAbout", "2"},
      {"OpenAgent", "12"},       {"OpenDatabase", "520"},  {"OpenDocument", "1400"},
      {"OpenElement", "60"},     {"OpenForm", "220"},      {"OpenHelp", "8"},
      {"OpenIcon", "30"},        {"OpenNavigator", "95"},  {"OpenServer", "40"},
      {"OpenView", "610"},       {"ReadForm", "190"},      {"RequestCert", "3"},
      {"SaveDocument", "330"},   {"SearchSite", "70"},     {"SearchView", "140"},
      {"Unknown", "5"}};
  for (const auto& command : commands)
    body += std::string("tarvex_commands_total{command=\"") + command[0] + "\"} " + command[1] + "\n";
  body += Family(openMetrics, "tarvex_memory_free_bytes", "gauge",
                 "Memory free to the server, in bytes (Mem.Free)") +
          "tarvex_memory_free_bytes 536870912\n" +
          Family(openMetrics, "tarvex_memory_allocated_bytes", "gauge",
                 "Memory the server has allocated, in bytes (Mem.Allocated)") +
          "tarvex_memory_allocated_bytes 1073741824\n" +
          Family(openMetrics, "tarvex_drive_size_bytes", "gauge",
                 "Size of a drive that the statistics file names, in bytes (Disk.<drive>.Size)") +
          "tarvex_drive_size_bytes{drive=\"C\"} 107374182400\n" +
          Family(openMetrics, "tarvex_drive_free_bytes", "gauge",
                 "Free space of a drive that the statistics file names, in bytes "
                 "(Disk.<drive>.Free)") +
          "tarvex_drive_free_bytes{drive=\"SwapDisk\"} 2147483648\n"
          "tarvex_drive_free_bytes{drive=\"C\"} 21474836480\n"
          "# HELP tarvex_disk_fixed Statistic Disk.Fixed\ntarvex_disk_fixed 1\n"
          "# HELP tarvex_disk_remote Statistic Disk.Remote\ntarvex_disk_remote 0\n";
  if (openMetrics) body += "# EOF\n";
  return body;
}

// The host's memory families, as the system tells them.
std::string HostMemory() {
  struct sysinfo info;
  sysinfo(&info);
  unsigned long long unit = info.mem_unit ? info.mem_unit : 1;
  return Family(false, "tarvex_host_memory_bytes", "gauge", "The host's physical memory, in bytes") +
         "tarvex_host_memory_bytes " + std::to_string(info.totalram * unit) + "\n" +
         Family(false, "tarvex_host_swap_bytes", "gauge", "The host's swap or page file, in bytes") +
         "tarvex_host_swap_bytes " + std::to_string(info.totalswap * unit) + "\n";
}

// A program that the test needs: its path, or "" and a skip (a failure under CI).
std::string Tool(const std::string& name) {
  const char* path = getenv("PATH");
  std::string folders = std::string(path ? path : "") + ":/usr/bin:/usr/local/bin";
  for (size_t start = 0; start < folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The statistics tables that the tests throw at the program: the hostile
// tests' own and ones made to break the naming rules and the formats.
std::vector<std::string> HostileTables() {
  std::vector<std::string> tables;
  tables.push_back(HostileStatistics());
  std::string words;
  for (const char* word :
       {"counter", "gauge", "histogram", "summary", "untyped", "s", "ms", "us", "ns", "sec", "b",
        "kb", "mb", "gb", "tb", "pb", "m", "h", "d", "minutes", "hours", "days", "weeks",
        "kelvins", "fahrenheit", "rankine", "inches", "yards", "miles", "bits", "calories",
        "pounds", "ounces", "kilobytes", "Megabits", "milliSeconds", "nanoseconds", "total",
        "count", "sum", "bucket", "info", "created", "_bucket", "le", "quantile"}) {
    words += std::string("Units.") + word + "\t1\n";
    words += std::string("Units.X.") + word + ".Y\t2\n";
    words += std::string(word) + "\t3\n";
    words += std::string("Server.") + word + "\ttext\n";
  }
  tables.push_back(words);
  tables.push_back(
      "\t5\n"
      "Server\tno name\n"
      "Server.\tempty name\n"
      "Server.Info\t3\n"
      "Server\t4\n"
      "Server.Job\tj\nServer.Instance\ti\nServer.Le\tl\nServer.Quantile\tq\n"
      "Server.Quote\t\"quoted\" \\back\\slash\\n\n"
      "Server.Bytes\t\xFF\xC3(\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF\r\x01\x7F end\n"
      "Server.Cr\tmiddle\rcr\r\n"
      "Mem.Free\t1\nMem.free\t2\nMem.Free.2\t3\nMem.Free\t4\nMem_Free\t5\n"
      "Tarvex.Command\t1\nTarvex.Command.\t2\nTarvex.Requests.\t3\nTarvex.Requests..x\t4\n"
      "Tarvex.Requests.x.\t5\nTarvex.Requests.x\t6\n"
      "Tarvex.Command.\"\\\t7\nTarvex.Command.\xFF\t8\nTarvex.Command.\xFE\t9\n"
      "Tarvex.Command.\xEF\xBF\xBD\t10\nTarvex.Command.\xEF\xBF\xBD_2\t11\n"
      "Tarvex.Requests.\xFF.\xFE\t12\nTarvex.Requests.\xFE.\xFF\t13\n"
      "Disk.C.Size\t1\nDisk.Fixed\t9\n"  // left out: the host's disks take their place
      "Help.\\back\\slash\t1\nHelp.\"quote\"\t2\nHelp.A\xFF\t3\n" +
      std::string("Nul.A\0B\t1\nNul.A\0C\t2\nNul.V\t1\0x\n", 30) +
      "Values.Big\t1e300\nValues.Small\t-1.5e-300\nValues.Zero\t-0\nValues.Lead\t007\n"
      "Values.Blanks\t  8  \nValues.Plus\t+9\nValues.Max\t1.7976931348623157e308\n"
      "Values.Long\t" + std::string(70000, '1') + "\n"
      "Values.NotNumbers\t1,000\nValues.Hex\t0x10\nValues.Inf\tInf\nValues.NaN\tNaN\n");
  std::string lengths;
  for (size_t length : {253u, 256u, 65535u, 65536u, 70000u}) {
    lengths += "Long." + std::string(length, 'n') + "\t1\n";
    lengths += "Server.Long" + std::to_string(length) + "\t" + std::string(length, 'v') + "\n";
    lengths += "Tarvex.Command." + std::string(length, 'c') + "\t2\n";
  }
  tables.push_back(lengths);
  // Thousands of names that make one metric name, and of labels that make one.
  std::string many;
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = {static_cast<char>(0x80 + i % 64), static_cast<char>(0x80 + i / 64)};
    many += "Mem." + bytes + "\t" + std::to_string(i) + "\n";
    many += "Tarvex.Command." + bytes + "\t" + std::to_string(i) + "\n";
  }
  tables.push_back(many);
  return tables;
}

class Metrics : public ::testing::Test {
 protected:
  DataDirectory data;
};

#define NEED_TOOL(variable, name)                                                 \
  std::string variable = Tool(name);                                              \
  if (variable.empty()) {                                                         \
    if (InCi()) FAIL() << name << " is not installed";                            \
    GTEST_SKIP() << name << " is not installed";                                  \
  }

}  // namespace

TEST_F(Metrics, TheSampleData) {
  WriteStatistics(data, ReadText(SAMPLE_STATISTICS));
  data.WriteFile("../tvstat-metrics.ini", ReadText(SAMPLE_SETTINGS));  // as it is installed
  EXPECT_EQ(CheckedBody(data), SampleBody(false));
  for (const std::string& accept :
       {kPrometheusAccept, std::string("application/openmetrics-text; version=1.0.0")})
    EXPECT_EQ(CheckedBody(data, {accept}), SampleBody(true));
  Scrape scrape = ScrapeOf(data);
  EXPECT_EQ(scrape.host.substr(0, HostMemory().size()), HostMemory());
}

// The page's question on every refresh: the program's own metrics and the
// server's texts, nothing else, however many statistics the file holds.
TEST_F(Metrics, TheScrapeOfThePage) {
  std::string statistics = ReadText(SAMPLE_STATISTICS);
  for (int i = 0; i < 2000; ++i) statistics += "Database.db" + std::to_string(i) + ".Size\t1\n";
  WriteStatistics(data, statistics);
  Scrape scrape = ScrapeOf(data, {"", "collect[]=Server"});
  EXPECT_EQ(scrape.body,
            Up(false, {0, 2039, 0, 0}) +
                Family(false, "tarvex_server_info", "info",
                       "Texts of the Server facility as labels: Server.Name as name, "
                       "Server.Version as version") +
                "tarvex_server_info{name=\"CN=Mail01/O=Acme\",version=\"9.0.1\"} 1\n" +
                Family(false, "tarvex_server_users", "gauge",
                       "Users of the server now (Server.Users)") +
                "tarvex_server_users 42\n");
  EXPECT_EQ(scrape.host, "");
}

TEST_F(Metrics, TheSettingsFileAndTheScrapesFacilities) {
  WriteStatistics(data,
                  "Server.Name\tS\nServer.Build\t7\nDatabase.mail/names.nsf.Size\t1024\n"
                  "Database.log.nsf.Size\t2048\nDatabase.log.nsf.Used\t3\nMem.Free\t1\n"
                  "Queue.x\t1\nQueue.y\t2\nQueue.z\t3\n");
  const std::string settings =
      "# as an administrator writes it\n"
      "Facilities = Server, Database, Queue\n"
      "ServerLabels = Build\n"
      "SampleLimit = 2\n"
      "Map = Database.*.Size tarvex_database_size_bytes{database=\"$1\"} gauge bytes\n"
      "Colour = blue\n";
  std::string mapped =
      Family(false, "tarvex_database_size_bytes", "gauge", "Statistics Database.*.Size, in bytes") +
      "tarvex_database_size_bytes{database=\"mail/names.nsf\"} 1024\n"
      "tarvex_database_size_bytes{database=\"log.nsf\"} 2048\n";
  std::string info = Family(false, "tarvex_server_info", "info",
                            "Texts of the Server facility as labels: Server.Build as build") +
                     "tarvex_server_info{build=\"7\"} 1\n";
  std::string all = Up(false, {1, 1, 2, 0}, 1) + info + mapped +
                    "# HELP tarvex_database_log_nsf_used Statistic Database.log.nsf.Used\n"
                    "tarvex_database_log_nsf_used 3\n"
                    "# HELP tarvex_queuex Statistic Queue.x\ntarvex_queuex 1\n";
  // Beside the configuration file, and where the variable says.
  data.WriteFile("../tvstat-metrics.ini", settings);
  EXPECT_EQ(CheckedBody(data), all);
  data.WriteFile("../elsewhere.ini", "Facilities=Queue\n");
  EXPECT_EQ(CheckedBody(data, {"", "", {"TVSTAT_METRICS_INI=" + data.root + "/elsewhere.ini"}}),
            Up(false, {0, 6, 0, 0}) +
                "# HELP tarvex_queuex Statistic Queue.x\ntarvex_queuex 1\n"
                "# HELP tarvex_queuey Statistic Queue.y\ntarvex_queuey 2\n"
                "# HELP tarvex_queuez Statistic Queue.z\ntarvex_queuez 3\n");
  // The scrape narrows what the settings expose, never widens it.
  EXPECT_EQ(CheckedBody(data, {"", "collect%5B%5D=Database&collect[]=Mem"}),
            Up(false, {0, 6, 0, 0}, 1) + mapped +
                "# HELP tarvex_database_log_nsf_used Statistic Database.log.nsf.Used\n"
                "tarvex_database_log_nsf_used 3\n");
  // A settings file that cannot be read: nothing is exposed as though it had been.
  ASSERT_EQ(unlink((data.root + "/tvstat-metrics.ini").c_str()), 0);
  ASSERT_EQ(mkdir((data.root + "/tvstat-metrics.ini").c_str(), 0755), 0);
  EXPECT_EQ(ScrapeOf(data).output,
            kTextHeader + Down(false, "Configuration cannot be read: is a directory", true));
}

TEST_F(Metrics, TheHostsFileSystemsAsDisk1ReadsThem) {
  WriteStatistics(data, "Disk.C.Size\t1\nDisk.C.Free\t2\n");
  // The host's file systems and memory as the listing of Disk.1 shows them,
  // and as the scrape shows them; free space is compared by its form alone,
  // since it moves while the tests run.
  auto listed = [&] {
    RunOptions options;
    options.environment = RequestEnvironment(data);
    options.input = "Disk.1";
    std::string listing = RunProgram(ProgramPath(), options).output;
    std::string sizes, frees;
    for (size_t at = listing.find("Disk."); at != std::string::npos; at = listing.find("Disk.", at)) {
      size_t equals = listing.find('=', at), end = listing.find(';', at);
      std::string name = listing.substr(at + 5, equals - at - 5);
      std::string value = listing.substr(equals + 1, end - equals - 1);
      at = end;
      if (name.size() < 5) continue;
      std::string mount = name.substr(0, name.size() - 5);
      if (name.compare(name.size() - 5, 5, ".Size") == 0)
        sizes += "tarvex_host_filesystem_size_bytes{mountpoint=\"" + mount + "\"} " + value + "\n";
      if (name.compare(name.size() - 5, 5, ".Free") == 0)
        frees += "tarvex_host_filesystem_avail_bytes{mountpoint=\"" + mount + "\"} \n";
    }
    EXPECT_NE(sizes, "") << listing;
    return HostMemory() +
           Family(false, "tarvex_host_filesystem_size_bytes", "gauge",
                  "Size of a file system of the host, in bytes") +
           sizes +
           Family(false, "tarvex_host_filesystem_avail_bytes", "gauge",
                  "Space of a file system of the host free to unprivileged users, in bytes") +
           frees;
  };
  auto scraped = [&](Scrape* scrape) {
    *scrape = ScrapeOf(data);
    std::string shown;
    std::istringstream lines(scrape->host);
    for (std::string line; std::getline(lines, line);) {
      if (line.compare(0, 35, "tarvex_host_filesystem_avail_bytes{") == 0) {
        std::string value = line.substr(line.rfind(' ') + 1);
        EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << line;
        line = line.substr(0, line.rfind(' ') + 1);
      }
      shown += line + "\n";
    }
    return shown;
  };
  // No test mounts while this one runs (the host_file_systems lock).
  Scrape scrape;
  std::string expected = listed(), shown = scraped(&scrape);
  EXPECT_EQ(shown, expected);
  // The file's own drives stay apart from the host's.
  EXPECT_NE(scrape.body.find("tarvex_drive_size_bytes{drive=\"C\"} 1\n"), std::string::npos);
}

TEST_F(Metrics, TheGate) {
  WriteStatistics(data, "Mem.Free\t1\n");
  for (bool withVariable : {false, true}) {
    RunOptions options;
    options.environment = RequestEnvironment(data, "");
    if (withVariable) options.environment.push_back("REMOTE_USER=");
    options.closeInput = false;  // a read would wait for ever
    options.timeoutSeconds = 5;
    RunResult result = RunProgram(MetricsPath(), options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, kRefused);
  }
  // Nothing but the gate is read: not even a configuration that names no data.
  RunOptions options;
  options.environment = {"OSTREL_INI=" + data.root + "/missing/ostrel.ini"};
  EXPECT_EQ(RunProgram(MetricsPath(), options).output, kRefused);
  // Let in, the program does not read its input either: a scrape is a GET.
  options.environment = RequestEnvironment(data);
  options.closeInput = false;
  options.timeoutSeconds = 5;
  RunResult result = RunProgram(MetricsPath(), options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.output.substr(0, kTextHeader.size()), kTextHeader);
}

// The request's body is read before the answer is written, as far as
// CONTENT_LENGTH says and no further (the input stays open behind it, as a
// web server may leave it); GET and HEAD are answered, HEAD without a body,
// and every other method refused with the methods allowed.
TEST_F(Metrics, MethodsAndTheirBodies) {
  WriteStatistics(data, "Mem.Free\t1\n");
  const std::string scrape = kTextHeader + Up(false, {0, 0, 0, 0}) +
                             "# HELP tarvex_memory_free_bytes Memory free to the server, in bytes "
                             "(Mem.Free)\n# TYPE tarvex_memory_free_bytes gauge\n"
                             "tarvex_memory_free_bytes 1\n";
  const std::string refused =
      "Status: 405 Method Not Allowed\nAllow: GET, HEAD\nContent-Type: text/plain; "
      "charset=utf-8\n\n$ Only GET and HEAD are answered here\n";
  const std::string refusedHead = kRefused.substr(0, kRefused.find("\n\n") + 2);
  const std::string longQuery = "QUERY_STRING=" + std::string(5000, 'q');
  struct Case {
    std::string method, contentLength, input;  // "-": the variable is not set
    std::vector<std::string> environment;
    std::string response, unread;
  } cases[] = {
      {"GET", "-", "behind", {}, scrape, "behind"},
      {"GET", "", "behind", {}, scrape, "behind"},
      {"GET", "6", "123456behind", {}, scrape, "behind"},
      {"HEAD", "-", "behind", {}, kTextHeader, "behind"},
      {"-", "-", "behind", {}, scrape, "behind"},  // from a console
      {"POST", "0", "behind", {}, refused, "behind"},
      {"POST", "6", "Serverbehind", {}, refused, "behind"},
      {"POST", std::to_string(100 << 10), std::string(100 << 10, 'x') + "behind", {}, refused,
       "behind"},
      {"PUT", "6", "123456behind", {}, refused, "behind"},
      {"DELETE", "", "behind", {}, refused, "behind"},
      {"OPTIONS", "0", "behind", {}, refused, "behind"},
      {"get", "", "behind", {}, refused, "behind"},  // methods are named in capitals
      // Refused by the gate or for its query, the body is read all the same.
      {"POST", "6", "123456behind", {"REMOTE_USER="}, kRefused, "behind"},
      {"HEAD", "-", "behind", {"REMOTE_USER="}, refusedHead, "behind"},
      {"HEAD", "-", "behind", {longQuery},
       "Status: 400 Bad Request\nContent-Type: text/plain; charset=utf-8\n\n", "behind"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    bool gated = !c.environment.empty() && c.environment[0] == "REMOTE_USER=";
    options.environment = RequestEnvironment(data, gated ? "" : "admin");
    options.environment.push_back("GATEWAY_INTERFACE=CGI/1.1");
    if (c.method != "-") options.environment.push_back("REQUEST_METHOD=" + c.method);
    if (c.contentLength != "-") options.environment.push_back("CONTENT_LENGTH=" + c.contentLength);
    for (const std::string& variable : c.environment) options.environment.push_back(variable);
    options.input = c.input;
    options.closeInput = false;
    options.keepInputReader = true;
    options.timeoutSeconds = 10;
    RunResult result = RunProgram(MetricsPath(), options);
    SCOPED_TRACE(c.method + ", CONTENT_LENGTH " + c.contentLength);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    std::string output = result.output;
    if (output.compare(0, kTextHeader.size(), kTextHeader) == 0 && output.size() > kTextHeader.size())
      output = kTextHeader + Split(output).body;
    EXPECT_EQ(output, c.response);
    EXPECT_EQ(result.unreadInput, c.unread);
  }
  // Without CONTENT_LENGTH, the body of any other method is what the input
  // holds to its end, as for tvstat.
  for (const char* method : {"POST", "DELETE"}) {
    RunOptions options;
    options.environment = RequestEnvironment(data, "admin");
    options.environment.push_back(std::string("REQUEST_METHOD=") + method);
    options.input = std::string(1 << 20, 'x');
    options.keepInputReader = true;
    RunResult result = RunProgram(MetricsPath(), options);
    EXPECT_EQ(result.output, refused) << method;
    EXPECT_EQ(result.unreadInput, "") << method;
  }
}

// Each refused line of the settings, once a scrape on standard error (the
// web server's log) and on the console with --check: the file, the line's
// number, the line and why.
TEST_F(Metrics, RefusedSettingsSayWhereAndWhy) {
  WriteStatistics(data, "Mem.Free\t1\n");
  const std::string ini = data.root + "/tvstat-metrics.ini";
  data.WriteFile("../tvstat-metrics.ini",
                 "# settings\nSampleLimit=5\n\nMap=Q.* foo_total gauge\n  Colour = blue \r\n");
  const std::string reports =
      "tvstat-metrics: " + ini +
      ":4: Map=Q.* foo_total gauge: refused: a gauge named *_total, the suffix of a counter\n"
      "tvstat-metrics: " + ini + ":5: Colour = blue: refused: a key that tvstat-metrics does not know\n";
  data.WriteFile("../good.ini", "# understood\nSampleLimit=5\nTextLimit = 256\n");
  data.WriteFile("../large.ini", std::string(256 << 10, '#') + "\nColour=blue\n");
  const std::string log = data.root + "/error.log";
  Scrape scrape = ScrapeOf(data, {"", "", {}, "2>" + log});
  EXPECT_EQ(ReadText(log), reports);
  EXPECT_NE(scrape.body.find("\ntvstat_settings_refused 2\n"), std::string::npos) << scrape.body;

  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string output;
    int exitStatus;
  } cases[] = {
      {{"--check"}, {"OSTREL_INI=" + data.ini}, reports, 1},
      {{"--check", ini}, {}, reports, 1},
      {{"--check"}, {"TVSTAT_METRICS_INI=" + ini}, reports, 1},
      {{"--check", data.root + "/good.ini"}, {},
       "tvstat-metrics: " + data.root + "/good.ini: every line understood\n", 0},
      {{"--check", data.root + "/missing.ini"}, {},
       "tvstat-metrics: " + data.root + "/missing.ini: Configuration cannot be read: not found\n",
       2},
      {{"--check", data.root + "/large.ini"}, {},
       "tvstat-metrics: " + data.root + "/large.ini: Configuration cannot be read: too large\n",
       2},
      {{"--version"}, {}, "tvstat-metrics " TVSTAT_VERSION " (commit " TVSTAT_REVISION ")\n", 0},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.arguments = c.arguments;
    options.environment = c.environment;
    RunResult result = RunProgram(MetricsPath(), options);
    EXPECT_EQ(result.output, c.output) << c.arguments[0];
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.arguments[0];
  }
  // Under a web server, arguments are a query string's, and read no file.
  RunOptions options;
  options.arguments = {"--check", data.root + "/tvstat-metrics.ini"};
  options.environment = RequestEnvironment(data, "admin");
  options.environment.push_back("GATEWAY_INTERFACE=CGI/1.1");
  RunResult result = RunProgram(MetricsPath(), options);
  EXPECT_EQ(result.output.substr(0, kTextHeader.size()), kTextHeader);
  options.environment = RequestEnvironment(data, "");
  options.environment.push_back("GATEWAY_INTERFACE=CGI/1.1");
  options.arguments = {"--version"};
  EXPECT_EQ(RunProgram(MetricsPath(), options).output, kRefused);
}

// The settings file is read once, by the platform's reader, which refuses at
// once what is not a regular file: --check on a FIFO, a folder or a device
// says why and exits 2, with the file named or found as a scrape finds it.
TEST_F(Metrics, CheckRefusesWhatIsNoRegularFile) {
  const std::string fifo = data.root + "/fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = data.root + "/folder.ini";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string reading = "Configuration cannot be read: ";
  struct Case {
    std::string path, reason;
  } cases[] = {
      {fifo, "not a regular file"},
      {folder, "is a directory"},
      {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"},
  };
  for (const Case& c : cases)
    for (bool named : {true, false}) {
      RunOptions options;
      options.arguments = {"--check"};
      if (named)
        options.arguments.push_back(c.path);
      else
        options.environment = {"TVSTAT_METRICS_INI=" + c.path};
      options.timeoutSeconds = 5;
      RunResult result = RunProgram(MetricsPath(), options);
      SCOPED_TRACE(c.path + (named ? " named" : " by TVSTAT_METRICS_INI"));
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.output, "tvstat-metrics: " + c.path + ": " + reading + c.reason + "\n");
      EXPECT_EQ(result.exitStatus, 2);
    }
}

// One read of the settings file gives both what is applied and the refused
// lines' numbers, in a scrape and in --check: the system's own trace counts
// the opens of the file.
TEST_F(Metrics, TheSettingsFileIsOpenedOnce) {
  NEED_TOOL(strace, "strace");
  WriteStatistics(data, "Mem.Free\t1\n");
  const std::string ini = data.root + "/tvstat-metrics.ini";
  data.WriteFile("../tvstat-metrics.ini", "SampleLimit=5\nColour=blue\n");
  const std::string trace = data.root + "/trace";
  for (bool check : {false, true}) {
    RunOptions options;
    options.environment = RequestEnvironment(data, "admin");
    // The leak check cannot run under a tracer, and says so as a fatal
    // error: off here, in front of the suite's own options, which come later.
    const char* asan = getenv("ASAN_OPTIONS");
    options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                  (asan && *asan ? ":" : "") + "detect_leaks=0");
    options.arguments = {"-f", "-qq", "-e", "trace=open,openat,openat2", "-o", trace, MetricsPath()};
    if (check) options.arguments.push_back("--check");
    options.timeoutSeconds = 30;
    RunResult result = RunProgram(strace, options);
    SCOPED_TRACE(check ? "--check" : "a scrape");
    EXPECT_EQ(result.exitStatus, check ? 1 : 0);
    std::istringstream lines(ReadText(trace));
    int opens = 0;
    for (std::string line; std::getline(lines, line);)
      opens += line.find("\"" + ini + "\"") != std::string::npos;
    EXPECT_EQ(opens, 1) << ReadText(trace);
  }
}

// From a console, --help prints the usage and exits 0; under a web server
// it is a query's word like any other.
TEST_F(Metrics, HelpFromAConsole) {
  RunOptions options;
  options.arguments = {"--help"};
  RunResult result = RunProgram(MetricsPath(), options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output.compare(0, 22, "Usage: tvstat-metrics "), 0) << result.output;
  for (const char* option : {"--check [FILE]", "--version", "--help"})
    EXPECT_NE(result.output.find(option), std::string::npos) << option;
  options.environment = {"GATEWAY_INTERFACE=CGI/1.1"};
  EXPECT_EQ(RunProgram(MetricsPath(), options).output, kRefused);
}

// A query string is read whole or refused whole: cut, its last collect[]
// would name another facility.
TEST_F(Metrics, AQueryStringWholeOrRefused) {
  WriteStatistics(data, "Mem.Free\t1\nMem2.X\t2\n");
  auto query = [](size_t length) {
    std::string tail = "&collect[]=Mem2";
    return "x=" + std::string(length - 2 - tail.size(), 'a') + tail;
  };
  EXPECT_EQ(ScrapeOf(data, {"", query(4095)}).body,
            Up(false, {0, 1, 0, 0}) + "# HELP tarvex_mem2x Statistic Mem2.X\ntarvex_mem2x 2\n");
  for (size_t length : {4096, 4097, 100000}) {
    RunOptions options;
    options.environment = RequestEnvironment(data, "admin");
    options.environment.push_back("QUERY_STRING=" + query(length));
    RunResult result = RunProgram(MetricsPath(), options);
    EXPECT_EQ(result.output,
              "Status: 400 Bad Request\nContent-Type: text/plain; charset=utf-8\n\n"
              "$ The query string is longer than 4095 bytes: refused, not cut\n")
        << length;
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_F(Metrics, AStatisticsFileThatCannotBeRead) {
  const std::string unavailable = "Statistics are not available: ";
  std::string path = data.data + "/statistics.txt";
  EXPECT_EQ(ScrapeOf(data).output, kTextHeader + Down(false, unavailable + "not found"));
  EXPECT_EQ(ScrapeOf(data, {kPrometheusAccept}).output,
            kOpenMetricsHeader + Down(true, unavailable + "not found"));
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(ScrapeOf(data).output, kTextHeader + Down(false, unavailable + "is a directory"));
  ASSERT_EQ(rmdir(path.c_str()), 0);

  data.WriteFile("../ostrel.ini", "Directory=" + data.root + "/no/such/folder\n");
  EXPECT_EQ(ScrapeOf(data).output, kTextHeader + Down(false, unavailable + "not found"));
  data.WriteFile("../ostrel.ini", "Directory=" + data.data + "\n");

  WriteStatistics(data, "Mem.Free\t1\n");
  if (RunningAsRoot()) {
    printf("[ SKIPPED  ] unreadable statistics: running as root, who reads any file\n");
  } else {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(ScrapeOf(data).output, kTextHeader + Down(false, unavailable + "access denied", true));
    chmod(path.c_str(), 0644);
  }
}

TEST_F(Metrics, HostileTablesKeepBothFormats) {
  for (const std::string& table : HostileTables()) {
    WriteStatistics(data, table);
    for (bool openMetrics : {false, true}) {
      Scrape scrape = ScrapeOf(data, {openMetrics ? kPrometheusAccept : ""});
      const std::string& header = openMetrics ? kOpenMetricsHeader : kTextHeader;
      ASSERT_EQ(scrape.output.compare(0, header.size(), header), 0) << table.substr(0, 60);
      EXPECT_EQ(CheckExposition(scrape.output.substr(header.size()), openMetrics), "")
          << (openMetrics ? "OpenMetrics" : "text") << " of " << table.substr(0, 60);
      std::string up = BuildInfo(openMetrics) + kUpFamily + "tarvex_statistics_up 1\n";
      EXPECT_EQ(scrape.body.compare(0, up.size(), up), 0);
    }
  }
}

// promtool check metrics, the monitoring system's own linter, finds nothing
// in the text exposition of the sample data and of every hostile table,
// with the example settings' mapping too.
TEST_F(Metrics, PromtoolFindsNothing) {
  NEED_TOOL(promtool, "promtool");
  std::vector<std::string> tables = HostileTables();
  tables.insert(tables.begin(), ReadText(SAMPLE_STATISTICS) + "Database.a.nsf.Size\t12\n");
  data.WriteFile("../tvstat-metrics.ini",
                 ReadText(SAMPLE_SETTINGS) +
                     "Map=Database.*.Size tarvex_database_size_bytes{database=\"$1\"} gauge\n");
  for (const std::string& table : tables) {
    WriteStatistics(data, table);
    std::string output = ScrapeOf(data).output;
    ASSERT_EQ(output.compare(0, kTextHeader.size(), kTextHeader), 0);
    RunOptions options;
    options.arguments = {"-c", "exec \"$0\" check metrics 2>&1", promtool};
    options.input = output.substr(kTextHeader.size());
    options.timeoutSeconds = 60;
    RunResult result = RunProgram("/bin/sh", options);
    EXPECT_EQ(result.exitStatus, 0) << table.substr(0, 60);
    EXPECT_EQ(result.output, "") << table.substr(0, 60);
  }
}

// Memory that runs out at any point of a scrape gives the whole exposition
// or the short one that says so, never a cut one that says 1.
TEST_F(Metrics, MemoryRunningOutAnywhere) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  NEED_TOOL(prlimit, "prlimit");
  std::string statistics = ReadText(SAMPLE_STATISTICS);
  for (int i = 0; i < 20000; ++i) {
    statistics += "Database.db" + std::to_string(i) + ".Size\t" + std::to_string(i) + "\n";
    statistics += "Queue.q" + std::to_string(i) + ".Depth\t" + std::to_string(i) + "\n";
  }
  WriteStatistics(data, statistics);
  data.WriteFile("../tvstat-metrics.ini",
                 "Map=Database.*.Size tarvex_database_size_bytes{database=\"$1\"} gauge bytes\n");
  std::string whole = ScrapeOf(data).body;
  // Memory that runs out while the platform reads the file is not "too large".
  const std::string down = Down(false, "Not enough memory", true);
  int wholes = 0, downs = 0;
  // From where the program starts at all up to where it has all it needs.
  for (int mebibytes = 1; mebibytes <= 200 && wholes == 0; ++mebibytes) {
    RunOptions options;
    options.environment = RequestEnvironment(data);
    options.arguments = {"--as=" + std::to_string(mebibytes << 20), MetricsPath()};
    RunResult result = RunProgram(prlimit, options);
    if (result.output.empty()) continue;  // too little to start
    ASSERT_EQ(result.output.compare(0, kTextHeader.size(), kTextHeader), 0);
    std::string body = Split(result.output).body;
    if (body == whole) {
      ++wholes;
    } else {
      EXPECT_EQ(body, down) << mebibytes << " MiB";
      ++downs;
    }
  }
  EXPECT_GT(downs, 0);
  EXPECT_EQ(wholes, 1);
}

// Files of the size the platform still reads that make a name or a count
// that the exposition must not let wrap, nor grow with the lines.
TEST_F(Metrics, AHugeNameAndManyEmptyLines) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  NEED_TOOL(prlimit, "prlimit");
  std::string path = data.data + "/statistics.txt";
  auto write = [&](const std::string& head, uint64_t count, const std::string& piece,
                   const std::string& tail) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(head.data(), 1, head.size(), file);
    std::string block;
    for (int i = 0; i < 65536 / static_cast<int>(piece.size()); ++i) block += piece;
    uint64_t perBlock = block.size() / piece.size();
    for (uint64_t done = 0; done < count; done += perBlock)
      fwrite(block.data(), piece.size(), std::min(perBlock, count - done), file);
    fwrite(tail.data(), 1, tail.size(), file);
    ASSERT_EQ(fclose(file), 0);
    SetModifiedTime(path, kModifiedSeconds);
  };
  auto scrape = [&](uint64_t limit) {
    return ScrapeOf(data, {"", "", {}, prlimit + " --as=" + std::to_string(limit)});
  };
  // 2^29 lines of TAB LF: each a statistic without a name or a number, one
  // gigabyte, in memory of the file's size and a few megabytes.
  write("", 1ull << 29, "\t\n", "");
  Scrape lines = scrape((1ull << 30) + (64ull << 20));
  EXPECT_EQ(lines.body, Up(false, {1 << 29, 0, 0, 0}));
  // A name whose room, reckoned in 32 bits, would wrap: past the texts'
  // limit, it is left out, in memory of the file's size and a few megabytes.
  write("", 715827876, "n", "\t1\n");
  Scrape name = scrape(715827876 + (64ull << 20));
  EXPECT_EQ(name.body, Up(false, {0, 0, 0, 0, 1}));
}
