// tvstat-metrics.ini as Windows editors write it, read by the built program
// of either system (this suite runs under Wine too): a byte-order mark in
// front of the first line and CRLF line ends.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

TEST(MetricsSettings, AByteOrderMarkAndCrlfLineEnds) {
  if (!HaveMetrics()) GTEST_SKIP() << "this suite names no Windows tvstat-metrics";
  DataDirectory data;
  data.WriteStatistics("Mem.Free\t1\nQueue.x\t2\n");
  data.WriteFile("../tvstat-metrics.ini",
                 "\xEF\xBB\xBF" "Facilities=Queue\r\n# a comment\r\nColour=blue\r\n");
  RunOptions options;
  options.environment = RequestEnvironment(data);
  options.timeoutSeconds = 30;
  std::string scrape = RunProgram(MetricsPath(), options).output;
  // The first line is a setting: only Queue is exposed.
  EXPECT_NE(scrape.find("\ntarvex_queuex 2\n"), std::string::npos) << scrape;
  EXPECT_EQ(scrape.find("tarvex_memory_free_bytes"), std::string::npos) << scrape;
  EXPECT_NE(scrape.find("\ntvstat_settings_refused 1\n"), std::string::npos) << scrape;

  options.environment = {"OSTREL_INI=" + TargetPath(data.ini)};
  options.arguments = {"--check"};
  RunResult check = RunProgram(MetricsPath(), options);
  EXPECT_EQ(check.output, "tvstat-metrics: " + TargetPath(data.root + "/tvstat-metrics.ini") +
                              ":3: Colour=blue: refused: a key that tvstat-metrics does not know\n");
  EXPECT_EQ(check.exitStatus, 1);
}
