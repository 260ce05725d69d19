// The naming rules and the choice of format of the metrics program.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "metrics/metrics.h"

namespace {

std::string MetricName(const std::string& name) {
  std::vector<char> out(NameRoom(static_cast<uint32_t>(name.size())));
  uint32_t n = MapMetricName(name.data(), static_cast<uint32_t>(name.size()), out.data());
  return std::string(out.data(), n);
}

std::string LabelName(const std::string& name) {
  std::vector<char> out(NameRoom(static_cast<uint32_t>(name.size())));
  uint32_t n = MapLabelName(name.data(), static_cast<uint32_t>(name.size()), out.data());
  return std::string(out.data(), n);
}

}  // namespace

TEST(MetricNames, FromTheFullName) {
  struct Case {
    const char* statistic;
    const char* metric;
  } cases[] = {
      {"Mem.Free", "tarvex_mem_free"},
      {"Tarvex.Requests.Total", "tarvex_requests_total"},     // the prefix is not repeated
      {"Tarvex.Tarvex", "tarvex_tarvex"},                     // only once
      {"Tarvex", "tarvex"},
      {"Server.Users", "tarvex_server_users"},
      {"Disk.SwapDisk.Free", "tarvex_disk_swap_disk_free"},  // a capital begins a word
      {"Tarvex.Requests.Per1Minute.Peak", "tarvex_requests_per1_minute_peak"},
      {"Net.HTTPServer", "tarvex_net_httpserver"},           // capitals together stay one word
      {"Mem.Gr\xC3\xB6\xC3\x9F" "e", "tarvex_mem_gr_e"},      // any other byte parts words
      {"Mem.\xFF\xFE", "tarvex_mem"},
      {"%%..  ..%%", "tarvex"},
      {"", "tarvex"},
      {"9lives.2", "tarvex_9lives_2"},
      // Forbidden parts are joined to the word in front of them.
      {"Pct.%s%n", "tarvex_pcts_n"},
      {"Tarvex.Uptime.Days", "tarvex_uptimedays"},
      {"Tarvex.Uptime.Day", "tarvex_uptime_day"},
      {"Size.K.B", "tarvex_sizekb"},  // "k" and "b" make "kb": joined again
      {"Net.KiloBytes", "tarvex_net_kilo_bytes"},
      {"Net.Kilobytes", "tarvex_netkilobytes"},
      {"Net.Bytes", "tarvex_net_bytes"},                       // a base unit
      {"Queue.Counter", "tarvex_queuecounter"},
      {"Tarvex.Gauge", "tarvexgauge"},                        // joined to the prefix
      {"S", "tarvexs"},
      {"Time.MilliSeconds", "tarvex_time_milli_seconds"},
      {"Time.Milliseconds.Histogram", "tarvex_timemillisecondshistogram"},
      {"A.ms.us.ns.sec.b.kb.mb.gb.tb.pb.m.h.d",
       "tarvex_amsusnssecbkbmbgbtbpbmhd"},
      {"Len.Inches.Yards.Miles.Pounds.Ounces.Calories.Bits.Weeks.Hours.Minutes",
       "tarvex_leninchesyardsmilespoundsouncescaloriesbitsweekshoursminutes"},
      {"T.Fahrenheit.Rankine.Kelvins.Kelvin", "tarvex_tfahrenheitrankinekelvins_kelvin"},
      {"X.Exabits.Yottavolts.Picometers", "tarvex_xexabitsyottavoltspicometers"},
      {"X.Summary.Untyped", "tarvex_xsummary_untyped"},
      // Runs of lower-case letters and digits of every length, read eight at a time.
      {"Mem.abcdefgh", "tarvex_mem_abcdefgh"},
      {"abcdefgh", "tarvex_abcdefgh"},
      {"abcdefghijklmnop", "tarvex_abcdefghijklmnop"},
      {"abcdefghijklmnopq.r", "tarvex_abcdefghijklmnopq_r"},
      {"Abcdefghijklmnop.Qrstuvwxyz0123456789", "tarvex_abcdefghijklmnop_qrstuvwxyz0123456789"},
      {"aaaaaaaaaaa\xC3\xA4" "bbbbbbbbbbbbCcc.e", "tarvex_aaaaaaaaaaa_bbbbbbbbbbbb_ccc_e"},
      {"x.Aaaaaaaaaa~", "tarvex_x_aaaaaaaaaa"},
      {"counter1234567", "tarvex_counter1234567"},
  };
  for (const Case& c : cases) EXPECT_EQ(MetricName(c.statistic), c.metric) << c.statistic;
}

TEST(MetricNames, LabelsOfTheServerFacility) {
  struct Case {
    const char* name;  // behind "Server."
    const char* label;
  } cases[] = {
      {"Name", "name"},
      {"Version", "version"},
      {"ServerName", "server_name"},
      {"1st.Boot", "server_1st_boot"},
      {"", "server"},
      {"%%", "server"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "gr_e"},
      {"le", "le"},  // taken, not mapped away: the table of names renames it
  };
  for (const Case& c : cases) EXPECT_EQ(LabelName(c.name), c.label) << c.name;
}

namespace {

std::vector<std::string> gSpelled;
const char* Spell(void*, uint32_t key, uint32_t* length) {
  *length = static_cast<uint32_t>(gSpelled[key].size());
  return gSpelled[key].data();
}

}  // namespace

TEST(MetricNames, ATakenNameGetsTheLeastFreeSuffix) {
  NameTable table;
  ASSERT_TRUE(NameTableInit(&table, 4, Spell, nullptr));
  gSpelled = {"a", "a", "a_2", "a", "a_3", "b", "a"};
  std::vector<std::string> taken;
  for (uint32_t key = 0; key < gSpelled.size(); ++key) {
    std::vector<char> name(NameRoom(8));
    std::copy(gSpelled[key].begin(), gSpelled[key].end(), name.begin());
    uint32_t suffix;
    uint32_t n =
        TakeName(&table, key, name.data(), static_cast<uint32_t>(gSpelled[key].size()), &suffix);
    taken.push_back(std::string(name.data(), n));
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"a", "a_2", "a_2_2", "a_3", "a_3_2", "b", "a_4"}));
  NameTableFree(&table);

  // Thousands of one name, and a table that grows: every one unique.
  ASSERT_TRUE(NameTableInit(&table, 1, Spell, nullptr));
  gSpelled.assign(5000, "x");
  std::set<std::string> names;
  for (uint32_t key = 0; key < gSpelled.size(); ++key) {
    char name[64] = "x";
    uint32_t suffix;
    names.insert(std::string(name, TakeName(&table, key, name, 1, &suffix)));
    EXPECT_EQ(suffix, key ? key + 1 : 0);
  }
  EXPECT_EQ(names.size(), 5000u);
  EXPECT_TRUE(names.count("x_5000"));
  NameTableFree(&table);
}

TEST(Format, TheAcceptHeaderChooses) {
  struct Case {
    const char* accept;
    MetricsFormat format;
  } cases[] = {
      {"", kFormatText},
      {"*/*", kFormatText},
      {"text/plain", kFormatText},
      // What Prometheus sends.
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
       "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       kFormatOpenMetrics},
      {"application/openmetrics-text", kFormatOpenMetrics},
      {"Application/OpenMetrics-Text; Version=\"1.0.0\"", kFormatOpenMetrics},
      {"application/openmetrics-text; version=0.0.1", kFormatText},  // a version not written
      {"text/plain;q=0.9, application/openmetrics-text;q=0.5", kFormatText},
      {"text/plain;q=0.5, application/openmetrics-text;q=0.5", kFormatOpenMetrics},
      {"application/openmetrics-text;q=0", kFormatText},
      {"application/openmetrics-text;q=nonsense", kFormatText},
      {"text/html, application/openmetrics-text;q=0.2", kFormatOpenMetrics},
      {",,;;,", kFormatText},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseFormat(c.accept), c.format) << c.accept;
}

#include "exposition_check.h"

// The tests' reader of the formats must refuse what a scraper refuses, or
// its silence would prove nothing.
TEST(ExpositionCheck, RefusesWhatTheFormatsForbid) {
  const std::string good = "# HELP a x\n# TYPE a gauge\na{l=\"v\"} 1\nb 2.5e3\n";
  EXPECT_EQ(CheckExposition(good, false), "");
  EXPECT_EQ(CheckExposition(good + "# EOF\n", true), "");
  struct Case {
    std::string body;
    bool openMetrics;
  } cases[] = {
      {good, true},                                          // no # EOF
      {"a 1\na 2\n", false},                                 // one series twice
      {"a{l=\"v\",m=\"w\"} 1\na{m=\"w\",l=\"v\"} 2\n", false},
      {"a 1\nb 1\na 2\n# EOF\n", true},                      // a family apart
      {"# HELP a x\\q\na 1\n", false},                       // an escape the format lacks
      {"# HELP a \"x\"\na 1\n# EOF\n", true},                // a raw quote in OpenMetrics
      {"a{l=\"\xFF\"} 1\n", false},                          // not UTF-8
      {"a{l=\"v\"\n", false},
      {"a{__l=\"v\"} 1\n", false},
      {"a{l=\"v\",l=\"w\"} 1\n", false},
      {"a 1,5\n", false},
      {"1a 1\n", false},
      {"# TYPE a untyped\na 1\n# EOF\n", true},              // a type of the text format
      {"# TYPE a info\na 1\n# EOF\n", true},                 // an info sample without _info
      {"# TYPE a info\na_info 2\n# EOF\n", true},
      {"# TYPE a info\na_info 1\n# HELP a_info x\na_info 1\n# EOF\n", true},
      {"a 1\n\n# EOF\n", true},
      {"a 1\n# HELP a x\n", false},                          // a descriptor behind the samples
  };
  for (const Case& c : cases)
    EXPECT_NE(CheckExposition(c.body, c.openMetrics), "") << c.body;
}
