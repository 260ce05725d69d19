// The whole exposition of tvstat-metrics: its settings, the scrape's query
// and the statistics file from the input, read back in both formats by the
// tests' strict reader, which refuses among other things two families that
// hold one name in either format. The input is the settings text, a NUL,
// the query, a NUL, then the file.
#include <cstring>
#include <string>

#include "exposition_check.h"
#include "fuzz/fuzz_support.h"
#include "metrics/metrics.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Key=Value lines, as the platform reads a settings file.
Settings SettingsOf(std::string_view text) {
  Settings settings;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == ';' || equals == std::string_view::npos)
      continue;
    ApplySetting(&settings, Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
  }
  return settings;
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
    std::string out;
    out.reserve(kFallbackRoom);
    BuildExposition(format, settings, sources, &out);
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
