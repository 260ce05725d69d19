// The program's own families and the table of the system's names.
#include "metrics/families.h"

#include <algorithm>

#include "metrics/text.h"

namespace {

// Each row holds its rule as text, in the language of the administrator's Map lines. TableRules
// reads the rows once through ParseMapping, and MappingClash then holds a new mapping against the
// result. A row that leaves help out gets a null pointer, which is right only where a row above it
// already names the same metric.
struct DefinedRule {
  Source source;
  const char* rule;  // as a Map line of tvstat-metrics.ini
  const char* help;  // of the family that the rule names first
};
// Patterns may overlap: "Tarvex.Command.*" also matches "Tarvex.Command.Total", the name that the
// row above it leaves out. "Disk.*.Size" stands twice, told apart only by its source, and gives a
// different metric for each.
const DefinedRule kDefined[] = {
    {kFile, "Server.Users tarvex_server_users gauge", "Users of the server now (Server.Users)"},
    {kFile, "Tarvex.Requests.Total tarvex_requests_total counter",
     "Requests answered since the server started (Tarvex.Requests.Total)"},
    {kFile, "Tarvex.Requests.Per1Minute.Total tarvex_requests_in_window{window=\"1m\"} gauge",
     "Requests in the last window of the length given (Tarvex.Requests.Per<window>.Total)"},
    {kFile, "Tarvex.Requests.Per5Minute.Total tarvex_requests_in_window{window=\"5m\"} gauge"},
    {kFile, "Tarvex.Requests.Per1Hour.Total tarvex_requests_in_window{window=\"1h\"} gauge"},
    {kFile, "Tarvex.Requests.Per1Day.Total tarvex_requests_in_window{window=\"1d\"} gauge"},
    {kFile, "Tarvex.Requests.Per1Minute.Peak tarvex_requests_in_window_peak{window=\"1m\"} gauge",
     "The most requests in one window of the length given (Tarvex.Requests.Per<window>.Peak)"},
    {kFile, "Tarvex.Requests.Per5Minute.Peak tarvex_requests_in_window_peak{window=\"5m\"} gauge"},
    {kFile, "Tarvex.Requests.Per1Hour.Peak tarvex_requests_in_window_peak{window=\"1h\"} gauge"},
    {kFile, "Tarvex.Requests.Per1Day.Peak tarvex_requests_in_window_peak{window=\"1d\"} gauge"},
    // The sum of the commands, which a query makes: a series of it would count twice.
    {kFile, "Tarvex.Command.Total -"},
    {kFile, "Tarvex.Command.* tarvex_commands_total{command=\"$1\"} counter",
     "Commands run since the server started, by command (Tarvex.Command.<command>)"},
    {kFile, "Mem.Free tarvex_memory_free_bytes gauge bytes",
     "Memory free to the server, in bytes (Mem.Free)"},
    {kFile, "Mem.Allocated tarvex_memory_allocated_bytes gauge bytes",
     "Memory the server has allocated, in bytes (Mem.Allocated)"},
    {kHostMemory, "Physical tarvex_host_memory_bytes gauge bytes",
     "The host's physical memory, in bytes"},
    {kHostMemory, "Swap tarvex_host_swap_bytes gauge bytes",
     "The host's swap or page file, in bytes"},
    {kFile, "Disk.*.Size tarvex_drive_size_bytes{drive=\"$1\"} gauge bytes",
     "Size of a drive that the statistics file names, in bytes (Disk.<drive>.Size)"},
    {kFile, "Disk.*.Free tarvex_drive_free_bytes{drive=\"$1\"} gauge bytes",
     "Free space of a drive that the statistics file names, in bytes (Disk.<drive>.Free)"},
    {kHostDisks, "Disk.*.Size tarvex_host_filesystem_size_bytes{mountpoint=\"$1\"} gauge bytes",
     "Size of a file system of the host, in bytes"},
    {kHostDisks,
     "Disk.*.Free tarvex_host_filesystem_avail_bytes{mountpoint=\"$1\"} gauge bytes",
     "Space of a file system of the host free to unprivileged users, in bytes"},
};

}  // namespace

// MappingClash derives the names to keep free from these names and types. A family written by the
// program but absent here, or listed with another type, would let a mapping take one of its names.
const OwnFamily kOwnFamilies[] = {
    {"tvstat_build_info", kInfo},
    {"tvstat_settings_refused", kGauge},
    {"tarvex_statistics_up", kGauge},
    {"tarvex_statistics_error_info", kInfo},
    {"tarvex_statistics_modified_timestamp_seconds", kGauge},
    {"tarvex_statistics_left_out", kGauge},
    {"tarvex_server_info", kInfo},
};
const size_t kOwnFamilyCount = sizeof kOwnFamilies / sizeof kOwnFamilies[0];

// Built on the first call, and once even if threads race for it; the reference stays good from
// then on. The rules keep the order of kDefined.
const std::vector<TableRule>& TableRules() {
  static const std::vector<TableRule> kRules = [] {
    std::vector<TableRule> rules;
    for (const DefinedRule& defined : kDefined) {
      TableRule rule{defined.source, Mapping{}, defined.help};
      // The result is not looked at, so a new row must be one that ParseMapping accepts: a refused
      // one would stay in the table only partly filled.
      ParseMapping(defined.rule, &rule.rule);
      rules.push_back(std::move(rule));
    }
    return rules;
  }();
  return kRules;
}

namespace {

// Compares each name with each; the lists come from HeldNamesOf and have three names at most.
bool Shares(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const std::string& name : a)
    if (std::find(b.begin(), b.end(), name) != b.end()) return true;
  return false;
}

}  // namespace

std::vector<std::string> HeldNamesOf(std::string_view name, uint8_t type) {
  std::vector<std::string> names = {std::string(name)};
  // A counter tarvex_requests_total also holds tarvex_requests and tarvex_requests_created. The
  // size test keeps a bare "_total" from yielding an empty family name.
  if (type == kCounter && name.size() > 6 && EndsWith(name, "_total")) {
    std::string family(name.substr(0, name.size() - 6));
    names.push_back(family);
    names.push_back(family + "_created");
  } else if (type == kInfo && name.size() > 5 && EndsWith(name, "_info")) {
    names.push_back(std::string(name.substr(0, name.size() - 5)));
  }
  return names;
}

const char* MappingClash(const Mapping& mapping, const std::vector<Mapping>& before) {
  // A rule that leaves statistics out names no family, so it can't clash.
  if (mapping.metric == "-") return nullptr;
  std::vector<std::string> held = HeldNamesOf(mapping.metric, mapping.type);
  for (size_t i = 0; i < kOwnFamilyCount; ++i)
    if (Shares(held, HeldNamesOf(kOwnFamilies[i].name, kOwnFamilies[i].type)))
      return "a name of the program's own metrics, in the text format or in OpenMetrics";
  for (const TableRule& defined : TableRules())
    if (defined.rule.metric != "-" &&
        Shares(held, HeldNamesOf(defined.rule.metric, defined.rule.type)))
      return "a name of the program's table, in the text format or in OpenMetrics";
  for (const Mapping& earlier : before) {
    if (earlier.metric == "-") continue;
    // Must come before Shares, which would find the common name and refuse a second line for the
    // same metric. The table gets no such exception: a mapping can't join one of its families,
    // even with the same type.
    if (earlier.metric == mapping.metric) {
      if (earlier.type != mapping.type)
        return "a metric that a Map line before names with another type";
      continue;
    }
    // Catches names that differ as written: after a counter jobs_total, a gauge jobs is refused,
    // because the counter holds jobs as its family name.
    if (Shares(held, HeldNamesOf(earlier.metric, earlier.type)))
      return "a name that the family of a Map line before holds, in the text format or in "
             "OpenMetrics";
  }
  return nullptr;
}
