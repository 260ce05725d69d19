// The metrics program in process: its naming rule, its settings and mapping
// rules, the choice of format, and whole expositions of small files.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exposition_check.h"
#include "rule_reference.h"
#include "metrics/metrics.h"
#include "tvstat_version.h"

namespace {

// Folds the metric name and its base unit into one string, so that a single comparison checks
// both: Cpu.Pct gives "tarvex_cpu_ratio (ratio)", Mem.Cached just "tarvex_mem_cached". A null
// unit.base means that the name carries no unit. The factor of the unit does not show here; the
// exposition tests check it through the converted values.
std::string Rule(const std::string& name) {
  Unit unit;
  std::string metric = RuleName(name, &unit);
  return unit.base ? metric + " (" + unit.base + ")" : metric;
}

// A settings text applied as the settings file is, narrowed by a query.
Settings SettingsOf(const std::string& text, const std::string& query = "") {
  // The order matters: the text sets which facilities are permitted, and the query then chooses
  // among them. With Facilities=Server,Disk, a query for Mem and Disk leaves Disk alone.
  Settings settings;
  ApplySettingsText(&settings, text);
  NarrowFacilities(&settings, query);
  return settings;
}

// Input of one exposition. The members have defaults and are filled by position, so a case names
// only the leading ones it needs; a case with a query but no settings has to pass "" for the
// settings.
struct Exposed {
  std::string records;
  std::string settings = "";
  std::string query = "";
  std::string hostMemory = "";
};

// Takes a case along the whole way from settings text and records to the finished text, and has
// the format checker read the result before the caller compares it. The status of the sources is
// left at its default, under which the statistics count as read: tarvex_statistics_up is 1.
std::string Expose(const Exposed& what, MetricsFormat format = kFormatText) {
  Settings settings = SettingsOf(what.settings, what.query);
  Sources sources;
  sources.records = what.records;
  sources.hostMemory = what.hostMemory;
  TextBuffer buffer;
  buffer.reserve(kFallbackRoom);
  BuildExposition(format, settings, sources, &buffer);
  // Copied into a string of its own, because the buffer ends with this function.
  std::string out(buffer.view());
  // CheckExposition returns an empty string for a text it accepts and a complaint otherwise.
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so cannot stand
  // in a function that returns a string.
  EXPECT_EQ(CheckExposition(out, format == kFormatOpenMetrics), "") << out;
  return out;
}

// The program's own metrics in front of the statistics: not_a_number,
// filtered, over_limit, name_taken, too_long.
std::string Self(std::array<int, 5> leftOut = {}, int refused = 0) {
  // The position in this list ties a name to its count: leftOut[1] is the count of "filtered". A
  // shorter initializer leaves the rest at zero, so Self({0, 1, 0, 0}) means one filtered and
  // nothing else. The order is also that of the exposition, which is compared as a whole.
  const char* reasons[] = {"not_a_number", "filtered", "over_limit", "name_taken", "too_long"};
  // TVSTAT_VERSION and TVSTAT_REVISION must be macros that expand to string literals: they are
  // joined to their neighbours at compile time, with no operator between them.
  std::string self =
      "# HELP tvstat_build_info The version of tvstat-metrics and its commit\n"
      "# TYPE tvstat_build_info gauge\n"
      "tvstat_build_info{version=\"" TVSTAT_VERSION "\",revision=\"" TVSTAT_REVISION "\"} 1\n"
      "# HELP tarvex_statistics_up Whether the statistics could be read: 1, else 0\n"
      "# TYPE tarvex_statistics_up gauge\n"
      "tarvex_statistics_up 1\n"
      "# HELP tarvex_statistics_left_out Statistics of the file not exposed, by reason\n"
      "# TYPE tarvex_statistics_left_out gauge\n";
  // All five reasons are written, those with a count of 0 too, so a new reason needs a new entry
  // in both arrays and a new bound here.
  for (int i = 0; i < 5; ++i)
    self += std::string("tarvex_statistics_left_out{reason=\"") + reasons[i] + "\"} " +
            std::to_string(leftOut[i]) + "\n";
  // The refused settings come last of the program's own metrics in a normal exposition; whatever a
  // test expects of the statistics is appended behind this text.
  return self +
         "# HELP tvstat_settings_refused Lines of tvstat-metrics.ini not understood, whose "
         "settings keep their defaults\n# TYPE tvstat_settings_refused gauge\n"
         "tvstat_settings_refused " + std::to_string(refused) + "\n";
}

}  // namespace

// Checks the name that the rule makes by itself, with no table or mapping in play. Several
// statistics may end in one name here, as Queue.Wait.Hours and Queue.Wait.Minutes do; telling them
// apart is not the rule's work but that of the exposition, which the collision test covers.
TEST(MetricNames, TheRuleForOtherStatistics) {
  // Literals such as "\x9F" "e" are split on purpose: a hex escape takes in all hex digits behind
  // it, so the e would otherwise become part of the byte's number.
  struct Case {
    // A std::string and not a C string, so that a case can hold a NUL: "Nul.A\0B" is passed with
    // its length of 7, and the B behind the NUL must not reach the name.
    std::string statistic;
    const char* metric;
  } cases[] = {
      {"Mem.Cached", "tarvex_mem_cached"},
      {"Tarvex.Requests.Total", "tarvex_requests_total"},  // the prefix is not repeated
      {"Tarvex.Tarvex", "tarvex_tarvex"},                  // only once
      {"Tarvex", "tarvex"},
      {"", "tarvex"},
      {"%%..  ..", "tarvex"},
      {"Disk.SwapDisk.Count", "tarvex_disk_swap_disk_count"},  // a capital begins a word
      {"Net.HTTPServer", "tarvex_net_httpserver"},             // capitals together stay one word
      {"Mem.Gr\xC3\xB6\xC3\x9F" "e", "tarvex_mem_gre"},         // any other byte parts words
      {"9lives.2", "tarvex_9lives_2"},
      {std::string("Nul.A\0B", 7), "tarvex_nula"},
      // A last word that names a unit gives way to the base unit.
      {"Tarvex.Uptime.Days", "tarvex_uptime_seconds (seconds)"},
      {"Server.Uptime.Day", "tarvex_server_uptime_seconds (seconds)"},
      {"Queue.Wait.Hours", "tarvex_queue_wait_seconds (seconds)"},
      {"Queue.Wait.Minutes", "tarvex_queue_wait_seconds (seconds)"},
      {"Http.Time.ms", "tarvex_http_time_seconds (seconds)"},
      {"Http.TimeMs", "tarvex_http_time_seconds (seconds)"},
      {"Http.Time.Sec", "tarvex_http_time_seconds (seconds)"},
      {"Net.Sent.KB", "tarvex_net_sent_bytes (bytes)"},
      {"Net.SentMB", "tarvex_net_sent_bytes (bytes)"},
      {"Net.Sent.GB", "tarvex_net_sent_bytes (bytes)"},
      {"Net.Sent.Bytes", "tarvex_net_sent_bytes (bytes)"},
      {"Cpu.Pct", "tarvex_cpu_ratio (ratio)"},
      {"Cache.HitPercent", "tarvex_cache_hit_ratio (ratio)"},
      {"Disk.Used%", "tarvex_disk_used_ratio (ratio)"},
      {"Days", "tarvex_seconds (seconds)"},
      {"Time.Days.Count", "tarvex_timedays_count"},  // not the last word: joined, as forbidden
      // Forbidden parts are joined to the word in front of them.
      {"Pct.%s%n", "tarvex_pctsn"},
      {"Size.K.B", "tarvex_sizekb"},  // "k" and "b" make "kb": joined again
      {"Net.KiloBytes.Sent", "tarvex_net_kilo_bytes_sent"},
      {"Net.Kilobytes.Sent", "tarvex_netkilobytes_sent"},
      {"Queue.Counter", "tarvex_queuecounter"},
      {"Tarvex.Gauge", "tarvexgauge"},  // joined to the prefix
      {"S", "tarvexs"},
      {"Time.Milliseconds.Histogram", "tarvex_timemillisecondshistogram"},
      {"A.us.ns.b.tb.pb.m.h.d.x", "tarvex_ausnsbtbpbmhdx"},
      {"T.Fahrenheit.Rankine.Kelvins.Kelvin", "tarvex_tfahrenheitrankinekelvins_kelvin"},
      {"X.Exabits.Yottavolts.Picometers.Y", "tarvex_xexabitsyottavoltspicometersy"},
      // A word of one letter joins the word in front, whatever the letter
      // and wherever it stands; a first one, the word behind it.
      {"LogicalDisk.C.AvgQueueLen", "tarvex_logical_diskc_avg_queue_len"},
      {"LogicalDisk.D.AvgQueueLen", "tarvex_logical_diskd_avg_queue_len"},
      {"LogicalDisk.D", "tarvex_logical_diskd"},
      {"LogicalDisk.X", "tarvex_logical_diskx"},
      {"D.Free", "tarvex_dfree"},
      {"C.Free", "tarvex_cfree"},
      {"Disk.1.Free", "tarvex_disk_1_free"},  // a digit is no letter
      // Time behind "Per", "Per<N>" or a "/" makes a rate, per second.
      {"Server.Transactions.PerMinute", "tarvex_server_transactions_per_second (per_second)"},
      {"Platform.Memory.PagesPerSec", "tarvex_platform_memory_pages_per_second (per_second)"},
      {"Server.Sessions.Per1Hour", "tarvex_server_sessions_per_second (per_second)"},
      {"Http.Requests.Per5Minutes", "tarvex_http_requests_per_second (per_second)"},
      {"Mail.Delivered.per_day", "tarvex_mail_delivered_per_second (per_second)"},
      {"Net.Bytes/sec", "tarvex_net_bytes_per_second (per_second)"},
      {"Disk.Reads.PerMs", "tarvex_disk_reads_per_second (per_second)"},
      {"PerSecond", "tarvex_per_second (per_second)"},
      {"D.PerSec", "tarvexd_per_second (per_second)"},
      {"Queue.Per0Minute", "tarvex_queue_per0_minute"},  // no period to scale by: as it stands
      {"Queue.Per1234567Minute", "tarvex_queue_per1234567_minute"},
      {"Queue.PerMinute.Peak", "tarvex_queue_per_minute_peak"},  // not last: names its period
      {"Queue.Percent", "tarvex_queue_ratio (ratio)"},
      {"Queue.PerKB", "tarvex_queue_perkb"},  // no rate of time: as it stands, never multiplied
  };
  for (const Case& c : cases) EXPECT_EQ(Rule(c.statistic), c.metric) << c.statistic;
}

// Label names follow rules near to those of metric names, but not the same. A lone letter stays a
// word of its own here, "gr_e", where the metric rule joins it to "gre". A name that would begin
// with a digit gets "server_" in front, as a label may not start with one, and a text that leaves
// no word at all becomes "server".
TEST(MetricNames, LabelsOfServerTexts) {
  struct Case {
    const char* name;  // behind "Server."
    const char* label;
  } cases[] = {
      {"Name", "name"},          {"Version", "version"},     {"ServerName", "server_name"},
      {"1st.Boot", "server_1st_boot"}, {"", "server"},       {"%%", "server"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "gr_e"},
  };
  for (const Case& c : cases) EXPECT_EQ(LabelName(c.name), c.label) << c.name;
}

// A wildcard may match nothing and may run across dots. It takes the least that lets the rest
// match, but the text behind the last one has to reach the end of the name: for Database.*.Size,
// the name Database.a.Size.Size gives "a.Size", not "a". In "a*b*c" against "abbbbc" the first
// takes nothing and the second "bbb".
TEST(Mappings, PatternsAndTheirWildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
    std::vector<std::string> captures;
  } cases[] = {
      {"Database.*.Size", "Database.mail/names.nsf.Size", true, {"mail/names.nsf"}},
      {"Database.*.Size", "Database.a.Size.Size", true, {"a.Size"}},
      {"Database.*.Size", "Database..Size", true, {""}},
      {"Database.*.Size", "Database.Size", false, {}},
      {"Database.*.Size", "Database.a.Sizes", false, {}},
      {"Database.*.Size", "database.a.Size", false, {}},  // letter case counts
      {"*.*", "a.b.c", true, {"a", "b.c"}},               // each takes the least it can
      {"*", "", true, {""}},
      {"Mem.Free", "Mem.Free", true, {}},
      {"Mem.Free", "Mem.Free2", false, {}},
      {"*x*x*", "axbxcxd", true, {"a", "b", "cxd"}},
      {"a*b*c", "abbbbc", true, {"", "bbb"}},
  };
  for (const Case& c : cases) {
    // Nine places, one for each of $1 to $9. A pattern with ten wildcards is among the lines that
    // the next test expects to be refused.
    std::string_view captures[9];
    // ASSERT, so that captures are not compared after a wrong verdict. Cases that do not match
    // list no captures, and the loop below then reads none of the views.
    ASSERT_EQ(MatchPattern(c.pattern, c.name, captures), c.matches) << c.pattern << " " << c.name;
    for (size_t i = 0; i < c.captures.size(); ++i)
      EXPECT_EQ(captures[i], c.captures[i]) << c.pattern << " " << c.name << " $" << i + 1;
  }
}

// Reads single Map values straight through ParseMapping, without a settings text around them.
// Clashes with names held elsewhere need the other mappings and are tested through whole settings.
TEST(Mappings, RulesReadOrRefused) {
  Mapping mapping;
  // A quoted label value may hold \" for a quote, which is unescaped at parsing, while $1 and $2
  // stay in the text as they are: they can only be filled in once a statistic has matched.
  ASSERT_TRUE(ParseMapping(
      "Queue.*.*.Depth  tarvex_queue_depth{server=\"$1\",queue=\"q \\\"$2\\\"\"}  gauge", &mapping));
  EXPECT_EQ(mapping.pattern, "Queue.*.*.Depth");
  EXPECT_EQ(mapping.metric, "tarvex_queue_depth");
  // The labels keep the order in which the line gives them.
  EXPECT_EQ(mapping.labels, (std::vector<std::pair<std::string, std::string>>{
                                {"server", "$1"}, {"queue", "q \"$2\""}}));
  EXPECT_EQ(mapping.type, kGauge);
  // The type and the unit may stand in either order behind the metric: "kb counter" here, "counter
  // kb" in the exposition test. The unit kb is read as a base of bytes and a factor of 1024, so a
  // value of 3 goes out as 3072.
  ASSERT_TRUE(ParseMapping("Net.*.Sent tarvex_net_sent_bytes_total{port=\"$1\"} kb counter", &mapping));
  EXPECT_EQ(mapping.type, kCounter);
  // The base is a C string, so its text is compared and not its address.
  EXPECT_STREQ(mapping.unit.base, "bytes");
  EXPECT_EQ(mapping.unit.factor, 1024);
  // The same Mapping was a counter just before. Finding it untyped now shows that a parse does not
  // carry over the type from the line read earlier.
  ASSERT_TRUE(ParseMapping("Mem.Cached tarvex_mem_cached", &mapping));
  EXPECT_EQ(mapping.type, kUntyped);
  // A "-" in place of the metric leaves the matching statistics out. It takes nothing behind it:
  // "Debug.* - gauge" is refused below.
  ASSERT_TRUE(ParseMapping("Debug.* -", &mapping));

  // Some of the rules broken here: a $2 needs a second * in the pattern, a label value needs its
  // quotes, a counter has to end in _total and have something in front of it, and two types are
  // one too many.
  for (const char* refused : {
           "", "Database.*.Size", "Database.*.Size 1bad", "Database.*.Size tarvex_x{1a=\"$1\"}",
           "Database.*.Size tarvex_x{__a=\"$1\"}", "Database.*.Size tarvex_x{a=\"$2\"}",
           "Database.*.Size tarvex_x{a=\"$1\",a=\"$1\"}", "Database.*.Size tarvex_x{a=\"$1\"",
           "Database.*.Size tarvex_x{a=$1}", "Database.*.Size tarvex_x gauge gauge",
           "Database.*.Size tarvex_x fathoms", "Database.*.Size tarvex_x counter",
           "Database.*.Size _total counter", "Debug.* - gauge",
           "**********.x tarvex_x"}) {
    EXPECT_FALSE(ParseMapping(refused, &mapping)) << refused;
  }
}

// Covers the defaults first, then one text in which good lines and refused ones are mixed, to show
// that a refused line neither stops the reading nor undoes what was set before it.
TEST(Settings, EachKeyAndWhatIsRefused) {
  Settings defaults;
  EXPECT_TRUE(defaults.allFacilities);
  EXPECT_EQ(defaults.serverLabels, (std::vector<std::string>{"Name", "Version"}));
  EXPECT_EQ(defaults.sampleLimit, 10000u);

  // Keys are taken in any letter case, and a list is parted by commas, blanks or both: "Server,
  // Mem Tarvex" gives three facilities.
  Settings settings = SettingsOf(
      "facilities=Server, Mem Tarvex\nServerLabels=Name,Build\nSAMPLELIMIT=25\n"
      "Map=Database.*.Size tarvex_database_size_bytes{database=\"$1\"} gauge\n"
      "Map=Database.*.Size tarvex_commands_total counter\n"    // a name of the table
      "Map=Mem.X tvstat_build_info\n"                          // one of the program's own
      "Map=Mem.Y tarvex_requests\n"                            // the table's counter in OpenMetrics
      "SampleLimit=-1\nSampleLimit=1e6\nServerLabels=Name,name\nColour=blue\n");
  EXPECT_FALSE(settings.allFacilities);
  EXPECT_EQ(settings.facilities, (std::vector<std::string>{"Server", "Mem", "Tarvex"}));
  EXPECT_EQ(settings.serverLabels, (std::vector<std::string>{"Name", "Build"}));
  // Still 25, although two SampleLimit lines follow it: -1 and 1e6 are refused, and a refused line
  // leaves the value that was there.
  EXPECT_EQ(settings.sampleLimit, 25u);
  // Of the four Map lines only the first is kept; the other three ask for names that the table or
  // the program already holds.
  ASSERT_EQ(settings.mappings.size(), 1u);
  // Three Map lines, two of SampleLimit, ServerLabels=Name,name, whose two texts make the same
  // label, and the unknown key Colour: seven.
  EXPECT_EQ(settings.refused, 7u);
}

// Each family name once in both formats: a mapping that would take a name
// that another family holds, or one that the naming conventions forbid, is
// refused and says why.
TEST(Settings, MappingsThatWouldClashOrBreakTheConventions) {
  // Three reasons for a taken name, told apart by who holds it. They are compared in full, so a
  // change of wording has to be made here as well.
  const char* own = "a name of the program's own metrics, in the text format or in OpenMetrics";
  const char* table = "a name of the program's table, in the text format or in OpenMetrics";
  const char* before =
      "a name that the family of a Map line before holds, in the text format or in OpenMetrics";
  // Both formats count at once, whichever one is asked for. A counter foo_total is the family foo
  // in OpenMetrics, so a gauge foo clashes with it, in either order of the lines. A counter
  // bar_total likewise holds bar_created, the name of its creation time. In the cases of two lines
  // the first has to be accepted, or the count of refusals would be 2.
  struct Case {
    const char* lines;  // the last is the one refused
    const char* why;
  } cases[] = {
      {"Map=Q.* tarvex_statistics_up_total counter", own},
      {"Map=Q.* tvstat_build gauge", own},                 // an info family in OpenMetrics
      {"Map=Q.* tvstat_settings_refused", own},
      {"Map=Q.* tarvex_server_users_total counter", table},
      {"Map=Q.* tarvex_requests_created", table},           // the table's counter's _created
      {"Map=Q.* tarvex_commands_total{c=\"$1\"}", table},
      {"Map=A.* foo gauge\nMap=B.* foo_total counter", before},
      {"Map=B.* foo_total counter\nMap=A.* foo gauge", before},
      {"Map=B.* bar_total counter\nMap=A.* bar_created", before},
      {"Map=A.* baz gauge\nMap=B.* baz", "a metric that a Map line before names with another type"},
      {"Map=A.* bar_created gauge", "a gauge named *_created, the suffix of a counter"},
      {"Map=A.* foo_total gauge", "a gauge named *_total, the suffix of a counter"},
      {"Map=A.* foo_count gauge",
       "a gauge named *_count or *_sum, the suffixes of a histogram or a summary"},
      {"Map=A.* foo_bucket gauge", "a gauge named *_bucket, the suffix of a histogram"},
      {"Map=A.* foo{le=\"1\"} gauge", "the label le, which is a histogram's"},
      {"Map=A.* foo{quantile=\"1\"} gauge", "the label quantile, which is a summary's"},
      {"Map=A.* foo:bar gauge", "a metric name with \":\", which is kept for recording rules"},
      {"Map=A.* fooBar", "a metric name with capitals: names are snake_case"},
      {"Map=A.* foo{myLabel=\"x\"}", "a label name with capitals: names are snake_case"},
      {"Map=A.* foo_ms gauge",
       "a part of the metric name that the naming conventions forbid (a type, an abbreviated "
       "unit or one that is not a base unit)"},
      {"Map=A.* foo counter", "a counter whose name does not end in _total"},
      {"Map=A.* 1foo",
       "a metric name that is not letters, digits, _ and :, or begins with a digit"},
      {"Map=A.* foo{a=\"$1\",a=\"$1\"}", "a label is named twice"},
      {"Map=A.* foo{a=\"$2\"}", "a $N with no Nth * in the pattern"},
      {"Map=A.* - gauge", "labels, a type or a unit for - , which leaves the statistics out"},
      {"Map=A.* foo fathoms",
       "a word behind the metric that is no type (gauge, counter, untyped) and no unit, or a "
       "second one"},
      {"Colour=blue", "a key that tvstat-metrics does not know"},
      {"SampleLimit=1e6", "not a whole number of at most 18 digits"},
      {"ServerLabels=Name,name", "two texts that make one label name"},
  };
  for (const Case& c : cases) {
    Settings settings = SettingsOf(c.lines);
    ASSERT_EQ(settings.refused, 1u) << c.lines;
    // Asserted before refusals[0] is read below, which an empty list does not have.
    ASSERT_EQ(settings.refusals.size(), 1u) << c.lines;
    std::string last = c.lines;
    // Cuts out the last line of the case, or takes the whole text if it has no line break. A
    // refusal keeps its line as it was written, so the two must be equal.
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_EQ(settings.refusals[0].line, last) << c.lines;
    EXPECT_STREQ(settings.refusals[0].why, c.why) << c.lines;
  }
  // Mappings of one metric and type share its family; their series differ.
  Settings shared = SettingsOf(
      "Map=A.* tarvex_queue_depth{queue=\"a$1\"} gauge\nMap=B.* tarvex_queue_depth{queue=\"b$1\"} gauge\n"
      "Map=C.* tarvex_bytes_sent_total counter\nMap=D.* tarvex_bytes_sent_total{d=\"1\"} counter");
  // The labels need not agree between two mappings of one family, as C.* without labels and D.*
  // with one show. The type must: a baz named first as gauge and then without a type is refused
  // above.
  EXPECT_EQ(shared.refused, 0u);
  EXPECT_EQ(shared.mappings.size(), 4u);
}

// A refused line is reported with its number in the text that was applied.
TEST(Settings, RefusedLinesLocatedAndReported) {
  // Comments begin with ; or #, and a line without an equals sign is passed over without a
  // refusal. They still count as lines, so the two refusals carry the numbers 2 and 5.
  const std::string text =
      "; a comment\n\tSampleLimit = x \r\nno equals sign\n#Map=commented out\n"
      "Map=A.* foo:bar\x01 gauge\nFacilities=*\n";
  Settings settings;
  ApplySettingsText(&settings, text);
  ASSERT_EQ(settings.refusals.size(), 2u);
  // The tab in front and the blank and carriage return behind the line are gone from the report,
  // while the blanks around the equals sign stay.
  EXPECT_EQ(RefusalReport("/etc/tvstat/tvstat-metrics.ini", settings.refusals[0]),
            "tvstat-metrics: /etc/tvstat/tvstat-metrics.ini:2: SampleLimit = x: refused: not a "
            "whole number of at most 18 digits\n");
  // The control byte 1 is shown as "?", which keeps it out of the terminal or log that the report
  // goes to. It also decides the reason: a byte that no name may hold is reported before the
  // colon, which would have been refused by itself.
  EXPECT_EQ(RefusalReport("f.ini", settings.refusals[1]),
            "tvstat-metrics: f.ini:5: Map=A.* foo:bar? gauge: refused: a metric name that is "
            "not letters, digits, _ and :, or begins with a digit\n");
  // Applied line by line, not from a text, a refusal has no number.
  Settings applied;
  // The key and the value come apart here and the report joins them with "=" again. With no text
  // there is no line to count, so the path is followed by the setting at once.
  ApplySetting(&applied, "SampleLimit", "x");
  ApplySetting(&applied, "Colour", "blue");
  EXPECT_EQ(RefusalReport("f.ini", applied.refusals[1]),
            "tvstat-metrics: f.ini: Colour=blue: refused: a key that tvstat-metrics does not know\n");
}

// A NUL byte anywhere in a Key=Value line refuses the line: the texts taken
// from it would end there, a pattern among them, which then matched nothing.
TEST(Settings, ANulAnywhereRefusesTheLine) {
  // One reason for all the lines, the unknown key Colour included: the NUL is looked for before
  // the key is.
  const char* why = "a NUL byte, which no setting may hold";
  // The lengths are given because a string made from a C string alone would end at the first NUL,
  // and the test would then read harmless lines.
  const std::string lines[] = {
      std::string("Map=Q.\0* tarvex_q gauge", 24),
      std::string("Map=Q.* tarvex_q{a=\"x\0y\"} gauge", 32),
      std::string("Map=Q.* tarvex_q gauge\0", 23),
      std::string("Facilities=Server\0,Mem", 23),
      std::string("SampleLimit=5\0", 14),
      std::string("Sample\0Limit=5", 14),
      std::string("\0Colour=blue", 12),
  };
  for (const std::string& line : lines) {
    Settings settings;
    // A good line in front does two things: it puts the refused line at number 2, and it sets a
    // limit of 7 that can be seen to survive. Were "SampleLimit=5\0" read up to its NUL, the limit
    // would be 5.
    ApplySettingsText(&settings, "SampleLimit=7\n" + line + "\n");
    ASSERT_EQ(settings.refused, 1u) << line;
    ASSERT_EQ(settings.refusals.size(), 1u) << line;
    EXPECT_STREQ(settings.refusals[0].why, why) << line;
    EXPECT_EQ(settings.refusals[0].number, 2u) << line;
    EXPECT_EQ(settings.sampleLimit, 7u) << line;
    // Together with the facilities below, this shows that no part of the line was taken, neither a
    // mapping nor the "Server" in front of the NUL.
    EXPECT_TRUE(settings.mappings.empty()) << line;
    EXPECT_TRUE(settings.allFacilities) << line;
  }
}

// As Windows editors write a file: a byte-order mark in front of the first
// line, CRLF line ends. The first line is a setting like the others.
TEST(Settings, AByteOrderMarkAndCrlfLineEnds) {
  // The mark is split from "Colour" by a second literal because C is a hex digit and would run
  // into the escape; S, T and # are not, so the other cases need no split.
  struct Case {
    std::string text;
    uint64_t sampleLimit;
    uint32_t refused;
    std::string report;  // of the first refusal, the file named f.ini
  } cases[] = {
      {"\xEF\xBB\xBFSampleLimit=5\r\nTextLimit=100\r\n", 5, 0, ""},
      {"\xEF\xBB\xBF#comment\r\nSampleLimit=6\r\n", 6, 0, ""},
      {"\xEF\xBB\xBF\r\nSampleLimit=7", 7, 0, ""},
      {"\xEF\xBB\xBF" "Colour=blue\r\nSampleLimit=8\r\n", 8, 1,
       "tvstat-metrics: f.ini:1: Colour=blue: refused: a key that tvstat-metrics does not know\n"},
      // Only in front of the file: elsewhere it is a byte of the line.
      {"SampleLimit=9\r\n\xEF\xBB\xBFTextLimit=100\r\n", 9, 1,
       "tvstat-metrics: f.ini:2: \xEF\xBB\xBFTextLimit=100: refused: a key that tvstat-metrics "
       "does not know\n"},
  };
  for (const Case& c : cases) {
    // Fresh settings for each case, so that a limit or refusal from the one before cannot make the
    // next pass.
    Settings settings;
    ApplySettingsText(&settings, c.text);
    EXPECT_EQ(settings.sampleLimit, c.sampleLimit) << c.text;
    EXPECT_EQ(settings.refused, c.refused) << c.text;
    // Cases without a refusal have no first refusal to report.
    if (c.refused) {
      EXPECT_EQ(RefusalReport("f.ini", settings.refusals[0]), c.report) << c.text;
    }
  }
  // Here the first line, right behind the mark, is the one looked at. Were the mark read as part
  // of the key, TextLimit would be refused as unknown and keep its default of 1024.
  Settings settings;
  ApplySettingsText(&settings, "\xEF\xBB\xBF" "TextLimit=100\r\nSampleLimit=5\r\n");
  EXPECT_EQ(settings.textLimit, 100u);
}

TEST(Settings, TheScrapeNarrowsTheFacilities) {
  // The query is decoded as form data: %5B and %5b are both "[", %76 is "v", and a plus is a
  // blank. A broken escape such as %zz stays as it stands. Only the key collect[] with a value
  // narrows; "collect=Mem" and a bare "collect[]" change nothing.
  struct Case {
    const char* settings;
    const char* query;
    bool all;
    std::vector<std::string> facilities;
  } cases[] = {
      {"", "", true, {}},
      {"", "collect%5B%5D=Server&collect[]=Mem", false, {"Server", "Mem"}},
      {"", "x=1&collect%5b%5d=Ser%76er&collect[]", false, {"Server"}},
      {"Facilities=Server,Disk", "collect[]=Mem&collect[]=Disk", false, {"Disk"}},
      {"Facilities=Server", "collect=Mem", false, {"Server"}},
      {"", "collect[]=A+B&collect[]=%zz", false, {"A B", "%zz"}},
  };
  for (const Case& c : cases) {
    Settings settings = SettingsOf(c.settings, c.query);
    EXPECT_EQ(settings.allFacilities, c.all) << c.query;
    // The list says nothing while all facilities are exposed, so it is compared only when there is
    // a choice.
    if (!c.all) {
      EXPECT_EQ(settings.facilities, c.facilities) << c.query;
    }
  }
}

// Whole texts are compared, so the cases also fix the order: the program's own metrics, the
// table's, those of the mappings, and last the names made by the rule. A statistic goes to the
// first of these that takes it, which is why Tarvex.Command.* in a Map line never sees
// Tarvex.Command.Login.
TEST(Exposition, MappingsFilterLimitAndWhatIsLeftOut) {
  // In the case of the limit, SampleLimit=2 is used up by Tarvex.X and Tarvex.Y, while
  // Server.Users and the Server texts are exposed beside them. The second Tarvex.X and Tarvex.Z
  // are then over the limit, and the second Server.Users and Server.Version count as name_taken.
  // The host's memory, given but not among the facilities, is left out without being counted.
  struct Case {
    const char* what;
    Exposed exposed;
    // Values show how a unit is applied: 1.5 with kb becomes 1536, and 25 of Cpu.Pct becomes 0.25.
    // A value that overflows goes out as +Inf, as 1e308 gigabytes do. Inf, 0x10 and 1,000 in the
    // file are no numbers and count as not_a_number. A whole -0 is written as 0, but a tiny
    // negative number that the division by 100 rounds to zero is written as -0.
    std::string body;
  } cases[] = {
      {"a mapping, its wildcard as a label",
       {"Database.mail/names.nsf.Size\t1024\nDatabase.log.nsf.Size\t2\nDatabase.log.nsf.Used\t5\n",
        "Map=Database.*.Size tarvex_database_size_bytes{database=\"$1\"} gauge bytes\n"},
       Self() +
           "# HELP tarvex_database_size_bytes Statistics Database.*.Size, in bytes\n"
           "# TYPE tarvex_database_size_bytes gauge\n"
           "tarvex_database_size_bytes{database=\"mail/names.nsf\"} 1024\n"
           "tarvex_database_size_bytes{database=\"log.nsf\"} 2\n"
           "# HELP tarvex_database_log_nsf_used Statistic Database.log.nsf.Used\n"
           "tarvex_database_log_nsf_used 5\n"},
      {"mappings in their order, a unit converted, a literal label, one left out",
       {"Net.a.Sent\t3\nQueue.x.y.z.Depth\t4\nDebug.Trace\t1\nNet.b.Sent\t1.5\n",
        "Map=Net.*.Sent tarvex_net_sent_bytes_total{port=\"$1\",unit=\"KB\"} counter kb\n"
        "Map=Debug.* -\nMap=Queue.*.*.Depth tarvex_queue_depth{queue=\"$2\",server=\"$1\"}\n"},
       Self({0, 1, 0, 0}) +
           "# HELP tarvex_net_sent_bytes_total Statistics Net.*.Sent, in bytes\n"
           "# TYPE tarvex_net_sent_bytes_total counter\n"
           "tarvex_net_sent_bytes_total{port=\"a\",unit=\"KB\"} 3072\n"
           "tarvex_net_sent_bytes_total{port=\"b\",unit=\"KB\"} 1536\n"
           "# HELP tarvex_queue_depth Statistics Queue.*.*.Depth\n"
           "tarvex_queue_depth{queue=\"y.z\",server=\"x\"} 4\n"},
      {"the table before the mappings; its Total of commands left out",
       {"Tarvex.Command.Total\t9\nTarvex.Command.Login\t4\nMem.Free\t2\n",
        "Map=Tarvex.Command.* tarvex_x{c=\"$1\"}\nMap=Mem.* tarvex_y\n"},
       Self({0, 1, 0, 0}) +
           "# HELP tarvex_commands_total Commands run since the server started, by command "
           "(Tarvex.Command.<command>)\n# TYPE tarvex_commands_total counter\n"
           "tarvex_commands_total{command=\"Login\"} 4\n"
           "# HELP tarvex_memory_free_bytes Memory free to the server, in bytes (Mem.Free)\n"
           "# TYPE tarvex_memory_free_bytes gauge\ntarvex_memory_free_bytes 2\n"},
      {"facilities filtered, texts, repeats and the limit counted",
       {"Mem.Free\t1\nDisk.C.Size\t2\nServer.Users\t3\nServer.Clock\t12:00\nServer.Users\t4\n"
        "Tarvex.X\t1\nTarvex.Y\t2\nTarvex.X\t3\nTarvex.Z\t4\nTarvex.W\tx\nServer.Version\t9\n"
        "Server.Version\t10\n",
        "Facilities=Server,Tarvex\nSampleLimit=2\n", "", "Physical\t8\nSwap\t0\n"},
       Self({2, 2, 2, 2}) +  // a repeat takes its place under the limit
           "# HELP tarvex_server_info Texts of the Server facility as labels: Server.Name as "
           "name, Server.Version as version\n# TYPE tarvex_server_info gauge\n"
           "tarvex_server_info{version=\"9\"} 1\n"
           "# HELP tarvex_server_users Users of the server now (Server.Users)\n"
           "# TYPE tarvex_server_users gauge\ntarvex_server_users 3\n"
           "# HELP tarvexx Statistic Tarvex.X\ntarvexx 1\n"
           "# HELP tarvexy Statistic Tarvex.Y\ntarvexy 2\n"},
      {"numbers: whole ones in all their digits, -0 apart, the others shortest",
       {"Num.A\t999999999999999\nNum.G\t-42\nNum.C\t1e15\nNum.P\t0.25\nNum.E.Pct\t-4.9e-324\n"
        "Num.F\t-0\n"},
       Self() + "# HELP tarvex_numa Statistic Num.A\ntarvex_numa 999999999999999\n"
                "# HELP tarvex_numg Statistic Num.G\ntarvex_numg -42\n"
                "# HELP tarvex_numc Statistic Num.C\ntarvex_numc 1e+15\n"
                "# HELP tarvex_nump Statistic Num.P\ntarvex_nump 0.25\n"
                "# HELP tarvex_nume_ratio Statistic Num.E.Pct, as a ratio of 0 to 1\n"
                "tarvex_nume_ratio -0\n"
                "# HELP tarvex_numf Statistic Num.F\ntarvex_numf 0\n"},
      {"a repeated statistic of the rule, its first line counted",
       {"Queue.x\t1\nQueue.y\t2\nQueue.x\t3\nQueue.x\t4\n"},
       Self({0, 0, 0, 2}) + "# HELP tarvex_queuex Statistic Queue.x\ntarvex_queuex 1\n"
                            "# HELP tarvex_queuey Statistic Queue.y\ntarvex_queuey 2\n"},
      {"the scrape's collect[] within the settings' facilities",
       {"Mem.Free\t1\nServer.Name\tS\nTarvex.A\t1\n", "Facilities=Server,Tarvex",
        "collect[]=Server&collect%5B%5D=Mem", "Physical\t8\nSwap\t0\n"},
       Self({0, 2, 0, 0}) +
           "# HELP tarvex_server_info Texts of the Server facility as labels: Server.Name as "
           "name, Server.Version as version\n# TYPE tarvex_server_info gauge\n"
           "tarvex_server_info{name=\"S\"} 1\n"},
      {"the host's memory, under Mem",
       {"", "", "collect[]=Mem", "Physical\t8589934592\nSwap\t1024\n"},
       Self() +
           "# HELP tarvex_host_memory_bytes The host's physical memory, in bytes\n"
           "# TYPE tarvex_host_memory_bytes gauge\ntarvex_host_memory_bytes 8589934592\n"
           "# HELP tarvex_host_swap_bytes The host's swap or page file, in bytes\n"
           "# TYPE tarvex_host_swap_bytes gauge\ntarvex_host_swap_bytes 1024\n"},
      {"Server texts of the settings, escaped, absent ones without a label",
       {"Server.Name\tCN=A \"q\" \\b\xFF\nServer.Build\t7\nServer.Os\tx\n",
        "ServerLabels=Build,Name,Missing\n"},
       Self({1, 0, 0, 0}) +
           "# HELP tarvex_server_info Texts of the Server facility as labels: Server.Build as "
           "build, Server.Name as name, Server.Missing as missing\n"
           "# TYPE tarvex_server_info gauge\n"
           "tarvex_server_info{build=\"7\",name=\"CN=A \\\"q\\\" \\\\b\xEF\xBF\xBD\"} 1\n"},
      {"units converted by the rule; values as the platform reads them",
       {"Tarvex.Uptime.Days\t2\nHttp.Time.ms\t1500\nNet.Sent.KB\t3\nCpu.Pct\t25\n"
        "N.Lead\t0012\nN.Blanks\t 7 \nN.Big\t1e300\nN.NegZero\t-0\nN.Tiny\t0.0001\n"
        "N.Comma\t1,000\nN.Hex\t0x10\nN.Empty\t\nN.Inf\tInf\nN.Huge.GB\t1e308\n" +
        std::string("N.Nul\t12\0x\n", 11)},
       Self({4, 0, 0, 0}) +
           "# HELP tarvex_uptime_seconds Statistic Tarvex.Uptime.Days, in seconds\n"
           "tarvex_uptime_seconds 172800\n"
           "# HELP tarvex_http_time_seconds Statistic Http.Time.ms, in seconds\n"
           "tarvex_http_time_seconds 1.5\n"
           "# HELP tarvex_net_sent_bytes Statistic Net.Sent.KB, in bytes\n"
           "tarvex_net_sent_bytes 3072\n"
           "# HELP tarvex_cpu_ratio Statistic Cpu.Pct, as a ratio of 0 to 1\ntarvex_cpu_ratio 0.25\n"
           "# HELP tarvex_nlead Statistic N.Lead\ntarvex_nlead 12\n"
           "# HELP tarvex_nblanks Statistic N.Blanks\ntarvex_nblanks 7\n"
           "# HELP tarvex_nbig Statistic N.Big\ntarvex_nbig 1e+300\n"
           "# HELP tarvex_nneg_zero Statistic N.NegZero\ntarvex_nneg_zero 0\n"
           "# HELP tarvex_ntiny Statistic N.Tiny\ntarvex_ntiny 1e-04\n"
           "# HELP tarvex_nhuge_bytes Statistic N.Huge.GB, in bytes\ntarvex_nhuge_bytes +Inf\n"
           "# HELP tarvex_nnul Statistic N.Nul\ntarvex_nnul 12\n"},
      {"HELP texts escaped",
       {"Help.\\back\\slash\t1\nHelp.\"quote\"\t2\nHelp.A\xFF\t3\n"},
       Self() +
           "# HELP tarvex_help_back_slash Statistic Help.\\\\back\\\\slash\n"
           "tarvex_help_back_slash 1\n"
           "# HELP tarvex_help_quote Statistic Help.\"quote\"\ntarvex_help_quote 2\n"
           "# HELP tarvex_helpa Statistic Help.A\xEF\xBF\xBD\ntarvex_helpa 3\n"},
      {"lines that hold no statistic", {"# a comment\n\nno tab here\n"}, Self()},
  };
  for (const Case& c : cases) EXPECT_EQ(Expose(c.exposed), c.body) << c.what;
}

// Rates as servers name them: per second in the name, the value divided
// by the period, and the HELP saying so; durations stay seconds. The same
// lines in both formats.
TEST(Exposition, RatesArePerSecondAndSaySo) {
  // The period is turned into seconds and the value divided by it: 600 per 5 minutes is 600 / 300
  // = 2. A period below a second multiplies instead, so 3 per millisecond becomes 3000. The HELP
  // text names the period and the step taken, except for a plain "per second", where the value is
  // unchanged. Per0Minute is no rate and keeps its value.
  struct Case {
    const char* statistic;
    const char* value;
    const char* metric;
    const char* help;  // behind "Statistic <name>"
    const char* exposed;
  } cases[] = {
      {"Server.Transactions.PerMinute", "1210", "tarvex_server_transactions_per_second",
       ", per minute, divided by 60", "20.166666666666668"},
      {"Platform.Memory.PagesPerSec", "33", "tarvex_platform_memory_pages_per_second",
       ", per second", "33"},
      {"Server.Sessions.Per1Hour", "7200", "tarvex_server_sessions_per_second",
       ", per hour, divided by 3600", "2"},
      {"Http.Requests.Per5Minute", "600", "tarvex_http_requests_per_second",
       ", per 5 minutes, divided by 300", "2"},
      {"Mail.Delivered.PerDay", "43200", "tarvex_mail_delivered_per_second",
       ", per day, divided by 86400", "0.5"},
      {"Net.Bytes/sec", "2048", "tarvex_net_bytes_per_second", ", per second", "2048"},
      {"Net.Packets.Per10Seconds", "25", "tarvex_net_packets_per_second",
       ", per 10 seconds, divided by 10", "2.5"},
      {"Disk.Reads.PerMs", "3", "tarvex_disk_reads_per_second",
       ", per millisecond, multiplied by 1000", "3000"},
      {"Server.Uptime.Minutes", "2", "tarvex_server_uptime_seconds", ", in seconds", "120"},
      {"Queue.Wait.ms", "1500", "tarvex_queue_wait_seconds", ", in seconds", "1.5"},
      {"Queue.Per0Minute", "5", "tarvex_queue_per0_minute", "", "5"},
      {"LogicalDisk.C.AvgQueueLen", "1", "tarvex_logical_diskc_avg_queue_len", "", "1"},
      {"LogicalDisk.D.AvgQueueLen", "2", "tarvex_logical_diskd_avg_queue_len", "", "2"},
  };
  // The file and the text expected of it grow side by side. The names of the rule come out in the
  // order of the file, so the lines can be compared in one piece.
  std::string records, lines;
  for (const Case& c : cases) {
    records += std::string(c.statistic) + "\t" + c.value + "\n";
    lines += std::string("# HELP ") + c.metric + " Statistic " + c.statistic + c.help + "\n" +
             c.metric + " " + c.exposed + "\n";
  }
  EXPECT_EQ(Expose({records}), Self() + lines);
  // What stands in front differs in OpenMetrics, where families drop _info from their names, so
  // only the end is compared. It is the same as in the text format because names made by the rule
  // have no TYPE line.
  std::string open = Expose({records}, kFormatOpenMetrics);
  std::string tail = lines + "# EOF\n";
  // Without this, a text that is too short would make the subtraction below wrap around, and
  // substr would throw.
  ASSERT_GE(open.size(), tail.size());
  EXPECT_EQ(open.substr(open.size() - tail.size()), tail) << open;
}

// Every text a statistic gives is bounded: its name, the metric name the
// rule makes of it, a label value a mapping makes, a Server text.
TEST(Exposition, TextsPastTheirLimitAreLeftOut) {
  // The limit is met in the metric name here, not in the statistic's. "tarvex_qu_" is 10
  // characters, so 54 more make 64, which is kept, and 55 make 65, which is not, though "Qu." and
  // 55 letters are only 58.
  std::string kept57 = "Qu." + std::string(54, 'a'), over58 = "Qu." + std::string(55, 'b');
  // At 65 characters the statistic's own name is too long, even though its mapping would give it
  // the short name tarvex_long.
  std::string long65 = "Long." + std::string(60, 'l');
  // The mapping below writes the capture twice: 32 characters give a label value of 64, which
  // fits, and 33 give 66.
  std::string cap32 = std::string(32, 'c'), cap33 = std::string(33, 'd');
  std::string server65(65, 's');
  std::string records = kept57 + "\t1\n" + over58 + "\t2\n" + long65 + "\t3\nCap." + cap32 +
                        "\t4\nCap." + cap33 + "\t5\nServer.Name\t" + server65 + "\n";
  // TextLimit stands on the first line so that the second exposition can drop it by cutting the
  // text at the first line break.
  std::string settings = "TextLimit=64\nMap=Long.* tarvex_long gauge\n"
                         "Map=Cap.* tarvex_cap{c=\"$1$1\"} gauge\n";
  // Four are too long: the name with 55 letters, the statistic of 65, the doubled capture of 66
  // and the Server text of 65. As that was the only Server text, the whole tarvex_server_info
  // family is missing.
  EXPECT_EQ(Expose({records, settings}),
            Self({0, 0, 0, 0, 4}) +
                "# HELP tarvex_cap Statistics Cap.*\n# TYPE tarvex_cap gauge\n"
                "tarvex_cap{c=\"" + cap32 + cap32 + "\"} 4\n"
                "# HELP tarvex_qu_" + std::string(54, 'a') + " Statistic " + kept57 + "\n"
                "tarvex_qu_" + std::string(54, 'a') + " 1\n");
  // The default keeps them all.
  std::string body = Expose({records, settings.substr(settings.find('\n') + 1)});
  EXPECT_NE(body.find("reason=\"too_long\"} 0\n"), std::string::npos) << body;
  EXPECT_NE(body.find("tarvex_server_info{name=\"" + server65 + "\"} 1\n"), std::string::npos);
  // 63 is just below the least limit taken, and the other two are not numbers. The default of 1024
  // stays in force.
  for (const char* refused : {"TextLimit=63", "TextLimit=", "TextLimit=1k"})
    EXPECT_EQ(SettingsOf(refused).textLimit, 1024u) << refused;
  EXPECT_EQ(SettingsOf("TextLimit=64").textLimit, 64u);
}

// Which statistic keeps a name and which takes "_N" follows their names in
// byte order, whatever the order of the file.
TEST(Exposition, CollisionsByTheNamesNotTheFile) {
  // In byte order capitals come first, so Queue.DEPTH gets the plain name. Queue.Depth.2 makes
  // tarvex_queue_depth_2 by itself, and a name that a statistic makes goes before one with an
  // added suffix. Queue.Depth therefore has to take _3 and Queue.depth _4. The last three run into
  // families of the program and the table; tarvex_commands is taken because it is the OpenMetrics
  // family of tarvex_commands_total.
  const char* lines[] = {"Queue.depth\t1\n", "Queue.Depth\t2\n", "Queue.Depth.2\t3\n",
                         "Queue.DEPTH\t4\n", "Statistics.Up\t5\n", "Tarvex.Commands\t6\n",
                         "Server.Info\t7\n"};
  const char* names[] = {"tarvex_queue_depth_4", "tarvex_queue_depth_3", "tarvex_queue_depth_2",
                         "tarvex_queue_depth",   "tarvex_statistics_up_2", "tarvex_commands_2",
                         "tarvex_server_info_2"};
  // The same seven lines from first to last and from last to first. The order of the output
  // follows the file in both, but the name that goes with a statistic must not change.
  std::string forward, backward, forwardBody, backwardBody;
  for (int i = 0; i < 7; ++i) {
    forward += lines[i];
    backward = lines[i] + backward;
    // The part of the line in front of the tab is the statistic's full name, which the HELP text
    // repeats whatever suffix the metric took.
    std::string full(lines[i], strchr(lines[i], '\t'));
    std::string part = std::string("# HELP ") + names[i] + " Statistic " + full + "\n" + names[i] +
                       " " + std::to_string(i + 1) + "\n";
    forwardBody += part;
    backwardBody = part + backwardBody;
  }
  EXPECT_EQ(Expose({forward}), Self() + forwardBody);
  EXPECT_EQ(Expose({backward}), Self() + backwardBody);

  // Hundreds of statistics of one name: each suffix a name of its own, more
  // than the set of names is first made for. "Queue..x" sorts before "Queue.x".
  std::string many, manyBody;
  // Empty words between dots vanish and the single x joins the word in front, so all 300 names
  // become tarvex_queuex. A dot sorts before an x, so the name with the most dots is the least and
  // keeps the plain name; 299 dots give _2, and one dot gives _300.
  for (int dots = 1; dots <= 300; ++dots) {
    std::string full = "Queue" + std::string(dots, '.') + "x";
    std::string name = dots == 300 ? "tarvex_queuex" : "tarvex_queuex_" + std::to_string(301 - dots);
    many += full + "\t" + std::to_string(dots) + "\n";
    manyBody += "# HELP " + name + " Statistic " + full + "\n" + name + " " + std::to_string(dots) + "\n";
  }
  EXPECT_EQ(Expose({many}), Self() + manyBody);

  // One series from two names: the least in byte order counts, and a
  // repeated name counts once.
  EXPECT_EQ(Expose({"Tarvex.Command.\xFF\t7\nTarvex.Command.\xFE\t8\nTarvex.Command.Login\t9\n"
                    "Tarvex.Command.Login\t10\n"}),
            Self({0, 0, 0, 2}) +
                "# HELP tarvex_commands_total Commands run since the server started, by command "
                "(Tarvex.Command.<command>)\n# TYPE tarvex_commands_total counter\n"
                "tarvex_commands_total{command=\"\xEF\xBF\xBD\"} 8\n"
                "tarvex_commands_total{command=\"Login\"} 9\n");
}

// OpenMetrics names the family in HELP and TYPE and the sample by its suffix: the family
// tarvex_requests has the sample tarvex_requests_total, and tvstat_build of type info has
// tvstat_build_info. In the text format the descriptors carry the sample's full name. The closing
// "# EOF" is part of the format.
TEST(Exposition, OpenMetricsNamesItsFamilies) {
  std::string body = Expose({"Tarvex.Requests.Total\t5\nServer.Name\tS\nX.Y\t1\n"}, kFormatOpenMetrics);
  EXPECT_EQ(body,
            "# HELP tvstat_build The version of tvstat-metrics and its commit\n"
            "# TYPE tvstat_build info\n"
            "tvstat_build_info{version=\"" TVSTAT_VERSION "\",revision=\"" TVSTAT_REVISION "\"} 1\n"
            "# HELP tarvex_statistics_up Whether the statistics could be read: 1, else 0\n"
            "# TYPE tarvex_statistics_up gauge\ntarvex_statistics_up 1\n"
            "# HELP tarvex_statistics_left_out Statistics of the file not exposed, by reason\n"
            "# TYPE tarvex_statistics_left_out gauge\n"
            "tarvex_statistics_left_out{reason=\"not_a_number\"} 0\n"
            "tarvex_statistics_left_out{reason=\"filtered\"} 0\n"
            "tarvex_statistics_left_out{reason=\"over_limit\"} 0\n"
            "tarvex_statistics_left_out{reason=\"name_taken\"} 0\n"
            "tarvex_statistics_left_out{reason=\"too_long\"} 0\n"
            "# HELP tvstat_settings_refused Lines of tvstat-metrics.ini not understood, whose "
            "settings keep their defaults\n# TYPE tvstat_settings_refused gauge\n"
            "tvstat_settings_refused 0\n"
            "# HELP tarvex_server Texts of the Server facility as labels: Server.Name as name, "
            "Server.Version as version\n# TYPE tarvex_server info\n"
            "tarvex_server_info{name=\"S\"} 1\n"
            "# HELP tarvex_requests Requests answered since the server started "
            "(Tarvex.Requests.Total)\n# TYPE tarvex_requests counter\ntarvex_requests_total 5\n"
            "# HELP tarvex_xy Statistic X.Y\ntarvex_xy 1\n"
            "# EOF\n");
}

TEST(Exposition, TheFreshnessSampleAndTheReasonWhenDown) {
  // The time is written in seconds with up to nine decimals and no zeros at the end: 250000000
  // nanoseconds behind the point become .25, and a whole number of seconds has no point. The
  // largest 64-bit value keeps all of its digits, which a double would lose.
  struct Case {
    int64_t nanoseconds;
    const char* text;
  } cases[] = {{1767225600250000000, "1767225600.25"}, {0, "0"}, {1, "0.000000001"},
               {-1, "-1.999999999"}, {999999999, "0.999999999"}, {INT64_MAX, "9223372036.854775807"}};
  for (const Case& c : cases) {
    Sources sources;
    // The line with the time is written only where this is set, which is why the expositions made
    // through Expose do not have it.
    sources.hasModifiedTime = true;
    sources.modifiedNanoseconds = c.nanoseconds;
    TextBuffer buffer;
    buffer.reserve(kFallbackRoom);
    BuildExposition(kFormatText, Settings(), sources, &buffer);
    std::string out(buffer.view());
    // The line breaks on both sides hold the match to a whole line. Without the one behind, the
    // expected "0" would also be found in front of ".000000001".
    std::string line = std::string("\ntarvex_statistics_modified_timestamp_seconds ") + c.text + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << c.text << "\n" << out;
  }
  // The second half: the statistics cannot be read. BuildExposition is called directly because
  // Expose has no way to pass a status.
  Sources sources;
  sources.status = MakeStatus(kStatusStatisticsUnavailable, kReasonNotFound);
  // Records are given although the status says they could not be read, to show that they are then
  // not exposed: Mem.Free must not appear in the output.
  sources.records = "Mem.Free\t1\n";
  TextBuffer buffer;
  buffer.reserve(kFallbackRoom);
  // One refused line, so that the count of refusals can be seen to go out even while the
  // statistics are down.
  Settings settings = SettingsOf("Colour=blue\n");
  BuildExposition(kFormatText, settings, sources, &buffer);
  std::string out(buffer.view());
  // The normal text is the base of the expected one. Below, it is cut at the sample of
  // tarvex_statistics_up, the value 0 and the family with the reason are put in, and the rest
  // follows from the HELP of the left-out counts, which are all 0.
  std::string self = Self({}, 1);
  EXPECT_EQ(out, self.substr(0, self.find("tarvex_statistics_up 1\n")) +
                     "tarvex_statistics_up 0\n"
                     "# HELP tarvex_statistics_error_info Why the statistics could not be read, "
                     "while they cannot\n# TYPE tarvex_statistics_error_info gauge\n"
                     "tarvex_statistics_error_info{reason=\"Statistics are not available: not "
                     "found\"} 1\n" +
                     self.substr(self.find("# HELP tarvex_statistics_left_out")));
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

// The tests' reader of the formats must refuse what a scraper refuses, or
// its silence would prove nothing.
TEST(ExpositionCheck, RefusesWhatTheFormatsForbid) {
  // Has a family with descriptors, a label, and a sample with no descriptor at all. It must be
  // accepted first, as a checker that refused everything would pass all the cases below.
  const std::string good = "# HELP a x\n# TYPE a gauge\na{l=\"v\"} 1\nb 2.5e3\n";
  EXPECT_EQ(CheckExposition(good, false), "");
  EXPECT_EQ(CheckExposition(good + "# EOF\n", true), "");
  // Apart from the first, the OpenMetrics cases end in "# EOF", so that its absence cannot be the
  // reason for the refusal and hide that the fault in question went unnoticed.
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
      {"a inf\n", false},
      {"1a 1\n", false},
      {"# TYPE a untyped\na 1\n# EOF\n", true},              // a type of the text format
      {"# TYPE a info\na 1\n# EOF\n", true},                 // an info sample without _info
      {"# TYPE a info\na_info 2\n# EOF\n", true},
      {"# TYPE a info\na_info 1\n# HELP a_info x\na_info 1\n# EOF\n", true},
      {"# TYPE a counter\na 1\n# EOF\n", true},              // a counter sample without _total
      {"a 1\n\n# EOF\n", true},
      {"a 1\n# HELP a x\n", false},                          // a descriptor behind the samples
      // One name held by two families: as a counter's _created, as a
      // counter's family in OpenMetrics, as an info family's.
      {"# TYPE b counter\nb_total 1\n# TYPE b_created gauge\nb_created 1\n# EOF\n", true},
      {"# TYPE b_total counter\nb_total 1\n# TYPE b_created gauge\nb_created 1\n", false},
      {"# TYPE b gauge\nb 1\n# TYPE b_total counter\nb_total 1\n", false},
      {"# TYPE b_total counter\nb_total 1\n# TYPE b gauge\nb 1\n", false},
      {"# TYPE b info\nb_info 1\n# TYPE b_info gauge\n# EOF\n", true},
  };
  // Only that there is a complaint is checked, not its words.
  for (const Case& c : cases)
    EXPECT_NE(CheckExposition(c.body, c.openMetrics), "") << c.body;
}

// Each fast path of the scrape against the plain road it stands for.
TEST(FastPaths, HeldToThePlainRoad) {
  // A fixed start, so the random inputs are the same on every run and a failure can be repeated.
  // It must not be zero: the shifts and exclusive-ors of this generator, a xorshift, would then
  // give zero for ever.
  uint64_t seed = 88172645463325252ull;
  // Holds the seed by reference, so each call moves on the one state that all the loops below draw
  // from. Adding or removing a call changes all inputs behind it.
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  // Values: a plain count goes out as the digits of its record; any other
  // value, and one that a unit scales or whose name holds a NUL, as the
  // number the platform reads in it, in its shortest form.
  std::vector<std::string> values = {"0", "00", "007", "-0", "+7", "-7", "1", "999999999999999",
                                     "1000000000000000", "9999999999999999", "123456789012345678",
                                     "1e3", "12 ", " 12", "5\r", "0.5", "1.0", "", "x", "12x",
                                     "4503599627370497", "-999999999999999"};
  // Random counts of 1 to 17 digits, some with a zero or a minus in front. The lengths reach past
  // 2^53, about 9.007e15, from where a double no longer holds every whole number and copying the
  // digits would differ from writing the number read.
  for (int i = 0; i < 3000; ++i) {
    std::string value = next() % 4 == 0 ? "0" : next() % 8 == 0 ? "-" : "";
    for (size_t n = 1 + next() % 17; n > 0; --n) value += static_cast<char>('0' + next() % 10);
    values.push_back(value);
  }
  std::string counts;
  // Each value goes in three times: under a plain name, under one ending in Ms, which is scaled to
  // seconds, and under one with a NUL, which ends the name there. The number in the name leads
  // back to the value when the output is read.
  for (size_t i = 0; i < values.size(); ++i) {
    std::string n = std::to_string(i);
    counts += "Bench.V" + n + "\t" + values[i] + "\nBench.W" + n + "Ms\t" + values[i] + "\nBench.N" + n +
               std::string(1, '\0') + "z\t" + values[i] + "\n";
  }
  std::map<std::string, std::string> written;
  // The limit is raised well above the roughly nine thousand statistics given, so that none goes
  // missing for a reason other than its value.
  std::istringstream lines(Expose({counts, "SampleLimit=1000000\n"}));
  // Picks out the samples by their 13-character prefix; HELP and TYPE lines begin with # and fall
  // away. The name reaches to the first blank and the rest is the value, kept as text so that its
  // form is compared too.
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 13, "tarvex_bench_") == 0) written[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
  // The slow road for one value: the platform's reading of the text, the division by the unit, and
  // the number written out. A text that is no number gives "none", the same word that the lookup
  // below gives for a statistic that was not exposed, so the two agree on values left out.
  auto plainly = [](const std::string& value, double divisor) {
    const char* start = value.data();
    PlatformNumber number;
    if (TextToNumber(0, 0, &start, static_cast<uint16_t>(value.size()), &number) != 0) return std::string("none");
    char text[Writer::kNumberRoom];
    // NumberAt returns the place behind the last character it wrote, so the difference from the
    // start is the length.
    return std::string(text, Writer::NumberAt(text, number.value / divisor) - text);
  };
  auto at = [&](const std::string& name) { return written.count(name) ? written[name] : "none"; };
  for (size_t i = 0; i < values.size(); ++i) {
    std::string n = std::to_string(i);
    // For "007" both sides must say 7, and for "12x" both "none".
    ASSERT_EQ(at("tarvex_bench_v" + n), plainly(values[i], 1)) << values[i];
    // The same value through the unit ms: 1500 would have to come out as 1.5, under the name that
    // ends in _seconds.
    ASSERT_EQ(at("tarvex_bench_w" + n + "_seconds"), plainly(values[i], 1000)) << values[i];
    ASSERT_EQ(at("tarvex_bench_n" + n), plainly(values[i], 1)) << values[i];
  }
  // Forbidden parts and lower-case words.
  std::vector<std::string> words = {
      "s", "b", "ms", "kb", "sec", "days", "bits", "gauge", "counter", "summary", "histogram",
      "fahrenheit", "kilobytes", "megabytes", "kilosbytes", "picometers", "yottavolts",
      "exabits", "centidays", "kilo", "kelvin", "kilokelvin", "millikelvin", "decarankine",
      "hectojoules", "gigacalories", "terafahrenheit", "bench", "counter0000123", "x", ""};
  // Random words of up to 14 characters, the empty one among them. The listed words hold the
  // forbidden parts themselves; these look mostly for words wrongly taken for one.
  for (int i = 0; i < 200000; ++i) {
    std::string word;
    for (size_t n = next() % 15; n > 0; --n) word += "abcdeghikmnoprstuyz0123456789"[next() % 29];
    words.push_back(word);
  }
  // Both verdicts must agree, for allowed words as much as for forbidden ones.
  for (const std::string& word : words)
    ASSERT_EQ(ForbiddenPart(word), ForbiddenByLookup(word)) << word;
  // Rule names against the names made word by word, of pieces that words,
  // units and forbidden parts are made of.
  const char* pieces[] = {"Days", "KB", ".", "%", "Tarvex", "Counter", "k", "b", "Ms", "X",
                          "9", "\xC3\xB6", "_", "Kilo", "bytes", "HTTPServer", "Pct", "aB",
                          "Gauge", "Fahrenheit", "s", "Minutes", "Micro", "volts", "Per",
                          "Per5", "/", "Sec", "C", "PerDay", "tarvex", "TARVEX", "q1",
                          "0", "ounter0000123ab", "Ab", "\"", "\\", "\n", "\x80"};
  // Names of up to 11 pieces run together without separators, so words, units and forbidden parts
  // also arise across the seams, as "k" and "b" do when they make "kb".
  for (int i = 0; i < 100000; ++i) {
    std::string statistic;
    for (size_t n = next() % 12; n > 0; --n) statistic += pieces[next() % (sizeof pieces / sizeof *pieces)];
    if (i % 1000 == 0) statistic += std::string(2100, 'Z');  // long words
    Unit fastUnit, plainUnit;
    // Both strings begin with an "x", which shows that the names are appended and that what was
    // there before is left alone.
    std::string fast = "x", plain = "x";
    // Besides the name, the fast road reports which characters of the statistic will need escaping
    // in the HELP text. It is worked out again below, byte by byte.
    uint8_t escapes = AppendRuleName(statistic, &fast, &fastUnit);
    std::string text = statistic.substr(0, statistic.find('\0'));
    uint8_t expected = 0;
    // Backslashes, line breaks and bytes of 0x80 and above matter in both formats. A quote is
    // marked apart because the text format leaves it raw in HELP while OpenMetrics has to escape
    // it.
    for (char c : text)
      expected |= static_cast<uint8_t>(c) >= 0x80 || c == '\\' || c == '\n' ? kEscapesAlways
                  : c == '"'                                               ? kEscapesQuote
                                                                           : 0;
    ASSERT_EQ(escapes, expected) << statistic;
    AppendRuleNameByWords(statistic, &plain, &plainUnit);
    ASSERT_EQ(fast, plain) << statistic;
    // ASSERT_STREQ also takes two null pointers as equal, which is what names without a unit give.
    ASSERT_STREQ(fastUnit.base, plainUnit.base) << statistic;
    ASSERT_EQ(fastUnit.factor, plainUnit.factor) << statistic;
    // The factor alone would not show a wrong period: the words of the HELP text are made from
    // more of the unit than its base.
    ASSERT_EQ(UnitHelp(fastUnit), UnitHelp(plainUnit)) << statistic;
  }
  // Walks the character codes from 0 to z and keeps letters and digits, which gives the ten
  // digits, then the capitals, then the small letters.
  std::string every;
  for (char c = '0'; c <= 'z'; ++c)
    if (isalnum(static_cast<unsigned char>(c))) every += c;
  // Every letter and digit lowercased as a name takes it, eight at a time
  // and a byte at a time.
  Unit none;
  // The first capital begins a word behind the digits, and from there all 52 letters stay one
  // word. substr(10) skips the digits.
  EXPECT_EQ(RuleName(every, &none), "tarvex_0123456789_" + LowerWordByBytes(every.substr(10)));
  // The same name written out, so that the fast road and the one by bytes cannot both be wrong in
  // the same way and still pass.
  EXPECT_EQ(RuleName(every, &none), "tarvex_0123456789_abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  // A file without a NUL is not searched for one a record: the same
  // exposition as where a line without a statistic holds one.
  std::string records;
  // 500 records over only 50 names, so most are repeats, and the names with a 1 behind "Name" go
  // through the mapping while the others go through the rule.
  for (int i = 0; i < 500; ++i)
    records += "Q.Name" + std::to_string(next() % 50) + ".Pct\t" + std::to_string(i) + "\n";
  // The added line has no tab and so holds no statistic; the NUL in it is all that differs. Its
  // length is given because the literal would otherwise end at the NUL.
  std::string withNul = records + std::string("# \0\n", 4);
  // Equal texts mean equal counts of what was left out as well, since these stand in front of the
  // statistics.
  EXPECT_EQ(Expose({records, "Map=Q.Name1*.Pct tarvex_q{n=\"$1\"} gauge\n"}),
            Expose({withNul, "Map=Q.Name1*.Pct tarvex_q{n=\"$1\"} gauge\n"}));
}

// A line of the rule that fits on the stack and one that does not, and one
// with escapes: the same text.
TEST(FastPaths, LinesOfTheRuleShortAndLong) {
  // The lengths lie on both sides of 2000. A line of HELP holds the metric name and the
  // statistic's name, so it is about twice as long as either.
  std::string records, body;
  for (size_t n : {10, 1000, 1900, 2100, 3000, 3999}) {
    // The name of 1900 letters ends in two backslashes. They part words and so do not reach the
    // metric name, but the HELP text has to double them.
    std::string full = "Q." + std::string(n, 'a') + (n == 1900 ? "\\\\" : "");
    std::string name = "tarvex_q" + std::string(n, 'a');  // a first word of one letter joins the next
    // Two backslashes more, which makes four in all: each of the two in the name is written as a
    // pair.
    std::string help = n == 1900 ? full + "\\\\" : full;
    records += full + "\t" + std::to_string(n) + "\n";
    body += "# HELP " + name + " Statistic " + help + "\n" + name + " " + std::to_string(n) + "\n";
  }
  // The default limit of 1024 would leave out the names from 1900 letters on; 4096 lets the
  // longest pass, whose metric name has 4007 characters.
  EXPECT_EQ(Expose({records, "TextLimit=4096\n"}), Self() + body);
}
