// Both chart data documents, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace {

// The request-rate document up to its first row ("# values" of "Total").
std::string RequestHead(const std::string& scale) {
  // The text stops right behind the line feed of "# values", so a caller can append a whole row
  // or, as the failed query test does, a row that breaks off.
  return "# begin of file\n"
         "# Scale\n" + scale + "\n"
         "\n"
         "# number of fields\n"
         "5\n"
         "\n"
         "# fields\n"
         "Per1Minute\n"
         "Per5Minute\n"
         "Per1Hour\n"
         "Per1Day\n"
         "Total\n"
         "\n"
         "# number of indexes\n"
         "2\n"
         "\n"
         "# name\n"
         "Total\n"
         "\n"
         "# color\n"
         "255,0,0\n"
         "\n"
         "\n"
         "# values\n";
}

// Both rows come without a line feed and hold five values in the order of the fields, the total
// last.
std::string RequestDocument(const std::string& scale, const std::string& totalRow,
                            const std::string& peakRow) {
  return RequestHead(scale) + totalRow + "\n"
         "\n"
         "# name\n"
         "Peak\n"
         "\n"
         "# color\n"
         "0,0,255\n"
         "\n"
         "\n"
         "# values\n" + peakRow + "\n"
         "# end of file\n";
}

// The row is used as given: the tests pass 23 values with a comma behind the last one too, unlike
// the rows of the request-rate document.
std::string CommandDocument(const std::string& scale, const std::string& row) {
  return "# begin of file\n"
         "# Scale\n" + scale + "\n"
         "\n"
         "# number of fields\n"
         "23\n"
         "\n"
         "# fields\n"
         "Total\nCreateDoc\nDeleteDoc\nEditDoc\nLogin\nNavigate\nOpenAbout\nOpenAgent\n"
         "OpenDb\nOpenDoc\nOpenElem\nOpenForm\nOpenHelp\nOpenIcon\nOpenNaviga\nOpenServer\n"
         "OpenView\nReadForm\nRequestCert\nSaveDoc\nSearcSite\nSearcView\nUnknown\n"
         "\n"
         "# number of indexes\n"
         "1\n"
         "\n"
         "# name\n"
         "Total\n"
         "\n"
         "# color\n"
         "0,230,0\n"
         "\n"
         "\n"
         "# values\n" + row + "\n"
         "# end of file\n";
}

// Requests.Total must stay the first line, because WithTheTotalMissing removes it by cutting up to
// the first line feed. Peak has no total record, and its "n/a" and "%s" are no numbers, so those
// three fields are expected as 0. The command counts 1 to 22 all differ, so that a swapped column
// shows.
const char kChartStatistics[] =
    "Tarvex.Requests.Total\t12345\n"
    "Tarvex.Requests.Per1Minute.Total\t11\n"
    "Tarvex.Requests.Per5Minute.Total\t52\n"
    "Tarvex.Requests.Per1Hour.Total\t640\n"
    "Tarvex.Requests.Per1Day.Total\t12000\n"
    "Tarvex.Requests.Per1Minute.Peak\t3.50\n"
    "Tarvex.Requests.Per5Minute.Peak\t9\n"
    "Tarvex.Requests.Per1Hour.Peak\tn/a\n"
    "Tarvex.Requests.Per1Day.Peak\t%s\n"
    "Tarvex.Command.Total\t5000\n"
    "Tarvex.Command.CreateDocument\t1\n"
    "Tarvex.Command.DeleteDocument\t2\n"
    "Tarvex.Command.EditDocument\t3\n"
    "Tarvex.Command.Login\t4\n"
    "Tarvex.Command.Navigate\t5\n"
    "Tarvex.Command.OpenAbout\t6\n"
    "Tarvex.Command.OpenAgent\t7\n"
    "Tarvex.Command.OpenDatabase\t8\n"
    "Tarvex.Command.OpenDocument\t9\n"
    "Tarvex.Command.OpenElement\t10\n"
    "Tarvex.Command.OpenForm\t11\n"
    "Tarvex.Command.OpenHelp\t12\n"
    "Tarvex.Command.OpenIcon\t13\n"
    "Tarvex.Command.OpenNavigator\t14\n"
    "Tarvex.Command.OpenServer\t15\n"
    "Tarvex.Command.OpenView\t16\n"
    "Tarvex.Command.ReadForm\t17\n"
    "Tarvex.Command.RequestCert\t18\n"
    "Tarvex.Command.SaveDocument\t19\n"
    "Tarvex.Command.SearchSite\t20\n"
    "Tarvex.Command.SearchView\t21\n"
    "Tarvex.Command.Unknown\t22\n"
    // The labels are short; these names are not read.
    "Tarvex.Command.OpenNaviga\t999\n"
    "Tarvex.Command.SearcSite\t999\n";

class ChartDocuments : public ::testing::Test {
 protected:
  // Runs the program once with the token as its standard input. A fault such as "StatQuery:5"
  // selects the fault build instead, and even then the exit status must be 0, since a failure is
  // reported in the response.
  std::string Request(const std::string& token, const std::string& fault = "") {
    RunOptions options;
    options.environment = RequestEnvironment(data);
    if (!fault.empty()) options.environment.push_back("TVSTAT_FAULT=" + fault);
    options.input = token;
    RunResult result = RunProgram(fault.empty() ? ProgramPath() : FaultProgramPath(), options);
    EXPECT_EQ(result.exitStatus, 0);
    return result.output;
  }
  // gtest builds a new fixture object for each test, so each one has to write its own statistics
  // before a request.
  DataDirectory data;
};

// Counts line feeds, so text behind the last one would not count; both documents end with one.
size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

TEST_F(ChartDocuments, WithAValueForEveryField) {
  data.WriteStatistics(kChartStatistics);
  // A quarter of 12345 is 3086, which becomes the scale 3000; below, 5000 gives 1250 and then
  // 1200. "3.50" loses its trailing zero.
  std::string request = RequestDocument("3000", "11,52,640,12000,12345", "3.5,9,0,0,0");
  EXPECT_EQ(Request("Tarvex.Requests.*"), kHeader + request);
  // The expected text comes from the helpers above, so the fixed count guards against a line lost
  // or added there.
  EXPECT_EQ(Lines(request), 37u);
  std::string command = CommandDocument(
      "1200", "5000,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,");
  EXPECT_EQ(Request("Tarvex.Command.*"), kHeader + command);
  EXPECT_EQ(Lines(command), 45u);
}

// Missing records are no error in a chart: each field becomes 0 and the scale falls back to 10.
TEST_F(ChartDocuments, WithNoStatisticsAtAll) {
  data.WriteStatistics("");
  EXPECT_EQ(Request("Tarvex.Requests.*"), kHeader + RequestDocument("10", "0,0,0,0,0", "0,0,0,0,0"));
  EXPECT_EQ(Request("Tarvex.Command.*"),
            kHeader + CommandDocument("10", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"));
}

TEST_F(ChartDocuments, WithTheTotalMissing) {
  std::string statistics = kChartStatistics;
  statistics.erase(0, statistics.find('\n') + 1);  // no Requests.Total
  data.WriteStatistics(statistics);
  // The scale follows the total alone: without it the scale is 10, although Per1Day still holds
  // 12000.
  EXPECT_EQ(Request("Tarvex.Requests.*"),
            kHeader + RequestDocument("10", "11,52,640,12000,0", "3.5,9,0,0,0"));
}

TEST_F(ChartDocuments, AFailedQueryEndsTheDocumentWhereItStood) {
  data.WriteStatistics(kChartStatistics);
  const std::string status = "$ Statistics are not available: input/output error\n";
  // The total is the first reading, Requests.Per1Day.Total the fifth.
  EXPECT_EQ(Request("Tarvex.Requests.*", "StatQuery:1"), kHeader + "# begin of file\n" + status);
  // The scale and three values are out before the fifth reading fails, so the status follows the
  // last comma on the same line. The sixth reading already belongs to Peak, so the Total column
  // takes no reading of its own.
  EXPECT_EQ(Request("Tarvex.Requests.*", "StatQuery:5"),
            kHeader + RequestHead("3000") + "11,52,640," + status);
  // The first value of the Peak row: the status begins the line behind "# values".
  std::string peak = Request("Tarvex.Requests.*", "StatQuery:6");
  // 9 is the length of "# values" with its line feed.
  EXPECT_EQ(peak.substr(peak.size() - 9 - status.size()), "# values\n" + status);
  EXPECT_EQ(peak.find("# end of file"), std::string::npos);
}

// Only the exact tokens with a bare "*" behind the facility's last dot give charts. "%2A" is not
// decoded and matches no record, while "T*" is an ordinary prefix that only Command.Total meets.
TEST_F(ChartDocuments, OtherTarvexNamesAreListings) {
  data.WriteStatistics(kChartStatistics);
  EXPECT_EQ(Request("Tarvex.Requests.Total"), kHeader + "Tarvex.Requests.Total=12345;");
  EXPECT_EQ(Request("Tarvex.Requests.%2A"), kHeader + "$ Error retrieving statistics\n");
  EXPECT_EQ(Request("Tarvex.Command.T*"), kHeader + "Tarvex.Command.Total=5000;");
}
