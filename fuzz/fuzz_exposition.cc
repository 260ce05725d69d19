// The whole exposition of tvstat-metrics: its settings, the scrape's query
// and the statistics file from the input, read back in both formats by the
// tests' strict reader, which refuses among other things two families that
// hold one name in either format. The input is the settings text, a NUL,
// the query, a NUL, then the file.
#include <algorithm>
#include <cstring>
#include <string>

#include "exposition_check.h"
#include "fuzz/fuzz_support.h"
#include "metrics/metrics.h"
#include "rule_reference.h"

namespace {

// Key=Value lines, as the program reads its settings file.
Settings SettingsOf(std::string_view text) {
  Settings settings;
  ApplySettingsText(&settings, text);
  return settings;
}

// Each statistic's rule name, made in one walk of its bytes, against the
// name made word by word.
void CheckRuleNames(std::string_view file) {
  while (!file.empty()) {
    size_t end = std::min(file.find('\n'), file.size());
    std::string_view statistic = file.substr(0, std::min(file.find('\t'), end));
    file.remove_prefix(std::min(end + 1, file.size()));
    Unit fastUnit, plainUnit;
    std::string fast, plain;
    AppendRuleName(statistic, &fast, &fastUnit);
    AppendRuleNameByWords(statistic, &plain, &plainUnit);
    bool sameBase = fastUnit.base == plainUnit.base ||
                    (fastUnit.base && plainUnit.base && strcmp(fastUnit.base, plainUnit.base) == 0);
    FuzzCheck(fast == plain && sameBase && fastUnit.factor == plainUnit.factor &&
                  UnitHelp(fastUnit) == UnitHelp(plainUnit),
              "a rule name that differs from the one made word by word");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\0');
  size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  Settings settings = SettingsOf(input.substr(0, first));
  FuzzCheck(settings.refusals.size() <= settings.refused, "more refusals than lines refused");
  for (const Refusal& refusal : settings.refusals)
    FuzzCheck(refusal.why != nullptr && refusal.ordinal >= 1, "a refusal without its reason");
  NarrowFacilities(&settings, input.substr(first + 1, second - first - 1));
  std::string_view file = input.substr(second + 1);
  CheckRuleNames(file);

  PlatformUseStatistics(file.data(), file.size());
  PlatformBlock block = 0;
  uint32_t length = 0;
  FuzzCheck(StatQueryAll(&block, &length) == 0, "the statistics from memory were not read");
  Sources sources;
  sources.records = std::string_view(LockBlock(block), length);
  sources.hostDisks = "Disk./.Size\t100\nDisk./.Free\t40\nDisk.Fixed\t1\n";
  sources.hostMemory = "Physical\t8589934592\nSwap\t0\n";
  sources.hasModifiedTime = true;
  sources.modifiedNanoseconds = static_cast<int64_t>(size) * 999999937;
  for (MetricsFormat format : {kFormatText, kFormatOpenMetrics}) {
    TextBuffer buffer;
    buffer.reserve(kFallbackRoom);
    BuildExposition(format, settings, sources, &buffer);
    std::string out(buffer.view());
    std::string problem = CheckExposition(out, format == kFormatOpenMetrics);
    if (!problem.empty()) fprintf(stderr, "%s\n", problem.c_str());
    FuzzCheck(problem.empty(), "an exposition that its format refuses");
    FuzzCheck(out.find("\ntarvex_statistics_up 1\n") != std::string::npos,
              "statistics read but not said to be");
  }
  UnlockBlock(block);
  PlatformFreeBlocks();
  return 0;
}
