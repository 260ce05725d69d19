// The built tvstat-metrics run as a web server runs it: whole responses
// compared, every exposition read by the strict reader and, where it is
// installed, by promtool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "exposition_check.h"
#include "process.h"
#include "tvstat_version.h"

namespace {

const std::string kTextHeader = "Content-Type: text/plain; version=0.0.4; charset=utf-8\n\n";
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
  struct timespec times[2] = {{kModifiedSeconds, 250000000}, {kModifiedSeconds, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (data.data + "/statistics.txt").c_str(), times, 0), 0);
}

std::string BuildInfo(bool openMetrics) {
  std::string family = openMetrics ? "tvstat_build" : "tvstat_build_info";
  return "# HELP " + family + " The version of tvstat-metrics and its commit\n# TYPE " + family +
         (openMetrics ? " info\n" : " gauge\n") + "tvstat_build_info{version=\"" TVSTAT_VERSION
         "\",revision=\"" TVSTAT_REVISION "\"} 1\n";
}

const std::string kUpHead =
    "# HELP tarvex_statistics_up Whether the statistics could be read: 1, else 0\n"
    "# TYPE tarvex_statistics_up gauge\n";

std::string Modified() {
  return std::string(
             "# HELP tarvex_statistics_modified_timestamp_seconds When the server last wrote its "
             "statistics file, in seconds since 1970-01-01 UTC\n"
             "# TYPE tarvex_statistics_modified_timestamp_seconds gauge\n"
             "tarvex_statistics_modified_timestamp_seconds ") +
         kModifiedText + "\n";
}

// What every exposition of a readable file begins with.
std::string Up(bool openMetrics = false) {
  return BuildInfo(openMetrics) + kUpHead + "tarvex_statistics_up 1\n" + Modified();
}

// The same for statistics that cannot be read, and why.
std::string Down(bool openMetrics, const std::string& reason) {
  std::string family = openMetrics ? "tarvex_statistics_error" : "tarvex_statistics_error_info";
  return BuildInfo(openMetrics) + kUpHead + "tarvex_statistics_up 0\n# HELP " + family +
         " Why the statistics could not be read, while they cannot\n# TYPE " + family +
         (openMetrics ? " info\n" : " gauge\n") +
         "tarvex_statistics_error_info{reason=\"Statistics are not available: " + reason +
         "\"} 1\n";
}

std::string Memory() {
  return "# HELP tarvex_mem_total_bytes Mem.Total: the host's physical memory and swap, in "
         "bytes\n# TYPE tarvex_mem_total_bytes gauge\ntarvex_mem_total_bytes " +
         MemoryTotal() + "\n";
}

std::string MetricsPath() {
  const char* path = getenv("TVSTAT_METRICS_EXE");
  return path ? path : METRICS_PROGRAM;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether a line belongs to the families of the host's disks, whose values
// move while the tests run; they are checked against tvstat's Disk.1 apart.
bool HostDiskLine(const std::string& line) {
  for (const char* head : {"# HELP tarvex_disk_", "# TYPE tarvex_disk_", "tarvex_disk_"})
    if (line.compare(0, strlen(head), head) == 0) return true;
  return false;
}

struct Scrape {
  std::string output;  // the whole response
  std::string body;    // behind the header, without the host's disks
  std::string disks;   // the lines of the host's disks
};

Scrape ScrapeOf(const DataDirectory& data, const std::string& accept = "",
           const std::string& user = "admin") {
  RunOptions options;
  options.environment = RequestEnvironment(data, user);
  if (!accept.empty()) options.environment.push_back("HTTP_ACCEPT=" + accept);
  RunResult result = RunProgram(MetricsPath(), options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  Scrape scrape;
  scrape.output = result.output;
  size_t header = result.output.find("\n\n");
  std::string body = header == std::string::npos ? "" : result.output.substr(header + 2);
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);)
    (HostDiskLine(line) ? scrape.disks : scrape.body) += line + "\n";
  return scrape;
}

// A whole response in the text format, the host's disks left out.
void ExpectText(const DataDirectory& data, const std::string& body) {
  Scrape scrape = ScrapeOf(data);
  EXPECT_EQ(scrape.output.substr(0, kTextHeader.size()), kTextHeader);
  EXPECT_EQ(scrape.body, body);
  EXPECT_EQ(CheckExposition(scrape.output.substr(kTextHeader.size()), false), "");
}

std::string SampleBody(bool openMetrics) {
  std::string body = Up(openMetrics) +
                     "# HELP tarvex_server_users Statistic Server.Users\n"
                     "tarvex_server_users 42\n"
                     "# HELP tarvex_mem_free Statistic Mem.Free\n"
                     "tarvex_mem_free 536870912\n"
                     "# HELP tarvex_mem_allocated Statistic Mem.Allocated\n"
                     "tarvex_mem_allocated 1073741824\n"
                     "# HELP tarvex_requests_total Statistic Tarvex.Requests.Total\n"
                     "tarvex_requests_total 12345\n";
  std::string info = openMetrics ? "tarvex_server" : "tarvex_server_info";
  body += "# HELP " + info +
          " Statistics of the Server facility that are not numbers, as labels: Server.Name as "
          "name, Server.Version as version\n"
          "# TYPE " + info + (openMetrics ? " info\n" : " gauge\n") +
          "tarvex_server_info{name=\"CN=Mail01/O=Acme\",version=\"9.0.1\"} 1\n";
  body += "# HELP tarvex_requests Statistics Tarvex.Requests.<window>.<series>\n";
  const char* windows[] = {"Per1Minute", "Per5Minute", "Per1Hour", "Per1Day"};
  const char* totals[] = {"11", "52", "640", "12000"};
  const char* peaks[] = {"3", "9", "80", "700"};
  for (int i = 0; i < 4; ++i)
    body += std::string("tarvex_requests{window=\"") + windows[i] + "\",series=\"Total\"} " +
            totals[i] + "\n";
  for (int i = 0; i < 4; ++i)
    body += std::string("tarvex_requests{window=\"") + windows[i] + "\",series=\"Peak\"} " +
            peaks[i] + "\n";
  body += "# HELP tarvex_command Statistics Tarvex.Command.<command>\n";
  const char* commands[][2] = {
      {"Total", "5000"},        {"CreateDocument", "410"}, {"DeleteDocument", "25"},
      {"EditDocument", "380"},  {"Login", "150"},          {"Navigate", "300"},
      {"OpenAbout", "2"},       {"OpenAgent", "12"},       {"OpenDatabase", "520"},
      {"OpenDocument", "1400"}, {"OpenElement", "60"},     {"OpenForm", "220"},
      {"OpenHelp", "8"},        {"OpenIcon", "30"},        {"OpenNavigator", "95"},
      {"OpenServer", "40"},     {"OpenView", "610"},       {"ReadForm", "190"},
      {"RequestCert", "3"},     {"SaveDocument", "330"},   {"SearchSite", "70"},
      {"SearchView", "140"},    {"Unknown", "5"}};
  for (const auto& command : commands)
    body += std::string("tarvex_command{command=\"") + command[0] + "\"} " + command[1] + "\n";
  body += Memory();
  if (openMetrics) body += "# EOF\n";
  return body;
}

bool RunningAsRoot() { return geteuid() == 0; }

// The statistics tables that the tests throw at the program: the hostile
// tests' own and ones made to break the naming rules and the formats.
std::vector<std::string> HostileTables() {
  std::vector<std::string> tables;
  tables.push_back(
      "Server.Name\tCN=Mail01/O=Acme\n"
      "Server.Version\t9.0.1\n"
      "Mem.Free\t1024\n"
      "Mem." + std::string(79, 'L') + "\tlong\n"
      "Mem.Gr\xC3\xB6\xC3\x9F" "e\t5\n"
      "Mem.\xFF\xFE\t7\n"
      "Pct.%s%n\t%e%.*s\n"
      "Pct.%.*s\t%n%s\n"
      "Tarvex.Requests.Total\t12345\n");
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

}  // namespace

TEST_F(Metrics, TheSampleData) {
  WriteStatistics(data, ReadText(SAMPLE_STATISTICS));
  ExpectText(data, SampleBody(false));

  for (const std::string& accept :
       {kPrometheusAccept, std::string("application/openmetrics-text; version=1.0.0")}) {
    Scrape scrape = ScrapeOf(data, accept);
    EXPECT_EQ(scrape.output.substr(0, kOpenMetricsHeader.size()), kOpenMetricsHeader);
    EXPECT_EQ(scrape.body, SampleBody(true));
    EXPECT_EQ(CheckExposition(scrape.output.substr(kOpenMetricsHeader.size()), true), "");
  }
}

TEST_F(Metrics, NamesLabelsAndCollisions) {
  struct Case {
    const char* what;
    std::string statistics;
    std::string body;  // behind the line of tarvex_statistics_up, in front of the memory
  } cases[] = {
      {"names by the rule",
       "Mem.SwapDisk\t3\nTarvex.Uptime.Days\t2\nPct.%s%n\t6\nMem.Total\t5\n",
       "# HELP tarvex_mem_swap_disk Statistic Mem.SwapDisk\ntarvex_mem_swap_disk 3\n"
       "# HELP tarvex_uptimedays Statistic Tarvex.Uptime.Days\ntarvex_uptimedays 2\n"
       "# HELP tarvex_pcts_n Statistic Pct.%s%n\ntarvex_pcts_n 6\n"
       "# HELP tarvex_mem_total Statistic Mem.Total\ntarvex_mem_total 5\n"},
      {"collisions: the later name takes the least free suffix; a repeated name is left out",
       "Mem.Free\t1024\nMem.free\t1\nMem.Free\t999\nMem.Free.2\t2\nMem.FREE\t3\n",
       "# HELP tarvex_mem_free Statistic Mem.Free\ntarvex_mem_free 1024\n"
       "# HELP tarvex_mem_free_2 Statistic Mem.free\ntarvex_mem_free_2 1\n"
       "# HELP tarvex_mem_free_2_2 Statistic Mem.Free.2\ntarvex_mem_free_2_2 2\n"
       "# HELP tarvex_mem_free_3 Statistic Mem.FREE\ntarvex_mem_free_3 3\n"},
      {"a repeated name is left out however its first line was named or valued",
       "Mem.Free\t1\nMem.free\t2\nMem.free\t3\nMem.X\ttext\nMem.X\t4\nServer.Y\t5\n"
       "Server.Y\ttext\nServer.Z\ttext\nServer.Z\t6\nTarvex.Command.\xFF\t7\n"
       "Tarvex.Command.\xFE\t8\nTarvex.Command.\xFE\t9\nMem.Free\t10\n",
       "# HELP tarvex_mem_free Statistic Mem.Free\ntarvex_mem_free 1\n"
       "# HELP tarvex_mem_free_2 Statistic Mem.free\ntarvex_mem_free_2 2\n"
       "# HELP tarvex_server_y Statistic Server.Y\ntarvex_server_y 5\n"
       "# HELP tarvex_server_info Statistics of the Server facility that are not numbers, as "
       "labels: Server.Z as z\n# TYPE tarvex_server_info gauge\ntarvex_server_info{z=\"text\"} 1\n"
       "# HELP tarvex_command Statistics Tarvex.Command.<command>\n"
       "tarvex_command{command=\"\xEF\xBF\xBD\"} 7\n"
       "tarvex_command{command=\"\xEF\xBF\xBD_2\"} 8\n"},
      {"the program's own names are taken first",
       "Tarvex.Command\t7\nTarvex.Command.\t8\nServer.Info\t3\nServer\t4\n"
       "Statistics.Up\t5\nMem.Total.Bytes\t6\n",
       "# HELP tarvex_command_2 Statistic Tarvex.Command\ntarvex_command_2 7\n"
       "# HELP tarvex_command_3 Statistic Tarvex.Command.\ntarvex_command_3 8\n"
       "# HELP tarvex_server_info_2 Statistic Server.Info\ntarvex_server_info_2 3\n"
       "# HELP tarvex_server_2 Statistic Server\ntarvex_server_2 4\n"
       "# HELP tarvex_statistics_up_2 Statistic Statistics.Up\ntarvex_statistics_up_2 5\n"
       "# HELP tarvex_mem_total_bytes_2 Statistic Mem.Total.Bytes\ntarvex_mem_total_bytes_2 6\n"},
      {"values: numbers as the platform reads them, texts left out",
       "N.Lead\t0012\nN.Blanks\t 7 \nN.Plus\t+5\nN.Frac\t1.50\nN.Exp\t1e3\nN.Neg\t-7\n"
       "N.NegZero\t-0\nN.Big\t1e300\nN.Tiny\t0.0001\nN.Comma\t1,000\nN.Hex\t0x10\n"
       "N.Empty\t\nN.Text\t3 days\nN.Crlf\t42\r\n" + std::string("N.Nul\t12\0x\n", 11),
       "# HELP tarvex_n_lead Statistic N.Lead\ntarvex_n_lead 12\n"
       "# HELP tarvex_n_blanks Statistic N.Blanks\ntarvex_n_blanks 7\n"
       "# HELP tarvex_n_plus Statistic N.Plus\ntarvex_n_plus 5\n"
       "# HELP tarvex_n_frac Statistic N.Frac\ntarvex_n_frac 1.5\n"
       "# HELP tarvex_n_exp Statistic N.Exp\ntarvex_n_exp 1000\n"
       "# HELP tarvex_n_neg Statistic N.Neg\ntarvex_n_neg -7\n"
       "# HELP tarvex_n_neg_zero Statistic N.NegZero\ntarvex_n_neg_zero 0\n"
       "# HELP tarvex_n_big Statistic N.Big\ntarvex_n_big 1e300\n"
       "# HELP tarvex_n_tiny Statistic N.Tiny\ntarvex_n_tiny 0.0001\n"
       "# HELP tarvex_n_crlf Statistic N.Crlf\ntarvex_n_crlf 42\n"
       "# HELP tarvex_n_nul Statistic N.Nul\ntarvex_n_nul 12\n"},
      {"the texts of the Server facility as labels, their names unique and escaped",
       "Server.Name\tCN=A \"quoted\" \\back\\slash\nServer.name\tsecond\nServer.Job\tx\n"
       "Server.1st\tfirst\nServer.Bad\t\xFF\xC3(\xED\xA0\x80\nServer.Empty\t\n"
       "Server.Users\t42\nServer.Name\trepeated\n",
       "# HELP tarvex_server_users Statistic Server.Users\ntarvex_server_users 42\n"
       "# HELP tarvex_server_info Statistics of the Server facility that are not numbers, as "
       "labels: Server.Name as name, Server.name as name_2, Server.Job as job_2, Server.1st as "
       "server_1st, Server.Bad as bad, Server.Empty as empty\n"
       "# TYPE tarvex_server_info gauge\n"
       "tarvex_server_info{name=\"CN=A \\\"quoted\\\" \\\\back\\\\slash\",name_2=\"second\","
       "job_2=\"x\",server_1st=\"first\","
       "bad=\"\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",empty=\"\"} 1\n"},
      {"the chart families as labels, escaped, each series once",
       "Tarvex.Requests.Per1Minute.Total\t11\nTarvex.Requests.Odd \"x\".Total\t1\n"
       "Tarvex.Requests.A.B.C\t2\nTarvex.Requests..Total\t3\nTarvex.Requests.Per1Day.\t4\n"
       "Tarvex.Command.Open\\Doc\t5\nTarvex.Command.Gr\xC3\xBC\xC3\x9F\t6\n"
       "Tarvex.Command.\xFF\t7\nTarvex.Command.\xFE\t8\nTarvex.Command.Total\tmany\n"
       "Tarvex.Command.Login\t9\nTarvex.Command.Login\t10\n",
       "# HELP tarvex_requests_total Statistic Tarvex.Requests..Total\n"
       "tarvex_requests_total 3\n"
       "# HELP tarvex_requests_per1_day Statistic Tarvex.Requests.Per1Day.\n"
       "tarvex_requests_per1_day 4\n"
       "# HELP tarvex_requests Statistics Tarvex.Requests.<window>.<series>\n"
       "tarvex_requests{window=\"Per1Minute\",series=\"Total\"} 11\n"
       "tarvex_requests{window=\"Odd \\\"x\\\"\",series=\"Total\"} 1\n"
       "tarvex_requests{window=\"A\",series=\"B.C\"} 2\n"
       "# HELP tarvex_command Statistics Tarvex.Command.<command>\n"
       "tarvex_command{command=\"Open\\\\Doc\"} 5\n"
       "tarvex_command{command=\"Gr\xC3\xBC\xC3\x9F\"} 6\n"
       "tarvex_command{command=\"\xEF\xBF\xBD\"} 7\n"
       "tarvex_command{command=\"\xEF\xBF\xBD_2\"} 8\n"
       "tarvex_command{command=\"Login\"} 9\n"},
      {"HELP texts escaped",
       "Help.\\back\\slash\t1\nHelp.\"quote\"\t2\nHelp.A\xFF\t3\n",
       "# HELP tarvex_help_back_slash Statistic Help.\\\\back\\\\slash\n"
       "tarvex_help_back_slash 1\n"
       "# HELP tarvex_help_quote Statistic Help.\"quote\"\ntarvex_help_quote 2\n"
       "# HELP tarvex_help_a Statistic Help.A\xEF\xBF\xBD\ntarvex_help_a 3\n"},
      {"lines that hold no statistic, and the file's own disks",
       "# a comment\n\nno tab here\nDisk.C.Size\t100\nDisk.Fixed\t7\nDisk\t1\n", ""},
      {"an empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteStatistics(data, c.statistics);
    ExpectText(data, Up() + c.body + Memory());
  }
}

TEST_F(Metrics, TheHostsDisksAsDisk1ReadsThem) {
  WriteStatistics(data, "Disk.C.Size\t1\nDisk.C.Free\t2\nDisk.Fixed\t3\nDisk.Remote\t4\n");
  RunOptions options;
  options.environment = RequestEnvironment(data);
  options.input = "Disk.1";
  std::string listing = RunProgram(ProgramPath(), options).output;
  std::string disks = ScrapeOf(data).disks;
  std::string sizes, frees;
  size_t fixed = 0;
  for (size_t at = listing.find("Disk."); at != std::string::npos; at = listing.find("Disk.", at)) {
    size_t equals = listing.find('=', at), end = listing.find(';', at);
    std::string name = listing.substr(at + 5, equals - at - 5);
    std::string value = listing.substr(equals + 1, end - equals - 1);
    at = end;
    std::string mount = name.substr(0, name.size() - 5);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".Size") == 0) {
      sizes += "tarvex_disk_size_bytes{mountpoint=\"" + mount + "\"} " + value + "\n";
      ++fixed;
    } else {
      frees += "tarvex_disk_free_bytes{mountpoint=\"" + mount + "\"} \n";  // the value moves
    }
  }
  ASSERT_GT(fixed, 0u) << listing;
  // The free bytes move while the tests run: their values are left out here.
  std::string shown;
  std::istringstream lines(disks);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 23, "tarvex_disk_free_bytes{") == 0) {
      std::string value = line.substr(line.rfind(' ') + 1);
      EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << line;
      line = line.substr(0, line.rfind(' ') + 1);
    }
    if (line.compare(0, 19, "tarvex_disk_remote ") == 0) {
      EXPECT_EQ(line.find_first_not_of("0123456789", 19), std::string::npos) << line;
      line = "tarvex_disk_remote";
    }
    shown += line + "\n";
  }
  EXPECT_EQ(shown,
            "# HELP tarvex_disk_fixed Statistic Disk.Fixed\ntarvex_disk_fixed " +
                std::to_string(fixed) +
                "\n# HELP tarvex_disk_remote Statistic Disk.Remote\ntarvex_disk_remote\n"
                "# HELP tarvex_disk_size_bytes Statistics Disk.<mountpoint>.Size of the host, in "
                "bytes\n# TYPE tarvex_disk_size_bytes gauge\n" +
                sizes +
                "# HELP tarvex_disk_free_bytes Statistics Disk.<mountpoint>.Free of the host: "
                "bytes free to unprivileged users\n# TYPE tarvex_disk_free_bytes gauge\n" +
                frees);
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

TEST_F(Metrics, AStatisticsFileThatCannotBeRead) {
  std::string path = data.data + "/statistics.txt";
  // No file at all, for every format.
  Scrape scrape = ScrapeOf(data);
  EXPECT_EQ(scrape.output, kTextHeader + Down(false, "not found") + Memory());
  EXPECT_EQ(ScrapeOf(data, kPrometheusAccept).output,
            kOpenMetricsHeader + Down(true, "not found") + Memory() + "# EOF\n");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(ScrapeOf(data).output, kTextHeader + Down(false, "is a directory") + Memory());
  ASSERT_EQ(rmdir(path.c_str()), 0);

  data.WriteFile("../ostrel.ini", "Directory=" + data.root + "/no/such/folder\n");
  EXPECT_EQ(ScrapeOf(data).output, kTextHeader + Down(false, "not found") + Memory());
  data.WriteFile("../ostrel.ini", "Directory=" + data.data + "\n");

  WriteStatistics(data, "Mem.Free\t1\n");
  if (RunningAsRoot()) {
    printf("[ SKIPPED  ] unreadable statistics: running as root, who reads any file\n");
  } else {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(ScrapeOf(data).output, kTextHeader + Down(false, "access denied") + Memory());
    chmod(path.c_str(), 0644);
  }
}

TEST_F(Metrics, HostileTablesKeepBothFormats) {
  for (const std::string& table : HostileTables()) {
    WriteStatistics(data, table);
    for (bool openMetrics : {false, true}) {
      Scrape scrape = ScrapeOf(data, openMetrics ? kPrometheusAccept : "");
      const std::string& header = openMetrics ? kOpenMetricsHeader : kTextHeader;
      ASSERT_EQ(scrape.output.compare(0, header.size(), header), 0) << table.substr(0, 60);
      EXPECT_EQ(CheckExposition(scrape.output.substr(header.size()), openMetrics), "")
          << (openMetrics ? "OpenMetrics" : "text") << " of " << table.substr(0, 60);
      EXPECT_EQ(scrape.body.compare(0, Up(openMetrics).size(), Up(openMetrics)), 0);
    }
  }
}

// promtool check metrics, the monitoring system's own linter, finds nothing
// in the text exposition of the sample data and of every hostile table.
TEST_F(Metrics, PromtoolFindsNothing) {
  std::string promtool;
  const char* path = getenv("PATH");
  std::string folders = std::string(path ? path : "") + ":/usr/bin:/usr/local/bin";
  for (size_t start = 0; promtool.empty() && start < folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/promtool";
    if (access(candidate.c_str(), X_OK) == 0) promtool = candidate;
    start = end + 1;
  }
  if (promtool.empty()) {
    const char* ci = getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "promtool (Debian's prometheus) is not installed";
    GTEST_SKIP() << "promtool (Debian's prometheus) is not installed";
  }
  std::vector<std::string> tables = HostileTables();
  tables.insert(tables.begin(), ReadText(SAMPLE_STATISTICS));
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
