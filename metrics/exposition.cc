// The exposition: the program's own metrics, the families that the table
// below and the administrator's mappings define, then every other statistic
// that holds a number under a name of the rule, up to the limit. All of it
// is put together before a byte goes out, so that running out of memory
// gives the short exposition that says so rather than a cut one.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>

#include "metrics/metrics.h"
#include "tvstat_version.h"

namespace {

// --- The names the program defines ------------------------------------------------

enum Source : uint8_t { kFile, kHostDisks, kHostMemory };
enum : uint8_t { kInfo = kCounter + 1 };  // a type of the program's own families only

struct DefinedRule {
  Source source;
  const char* rule;  // as a Map line of tvstat-metrics.ini
  const char* help;  // of the family that the rule names first
};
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
const char* const kOwnNames[] = {
    "tvstat_build_info",          "tvstat_settings_refused",
    "tarvex_statistics_up",       "tarvex_statistics_error_info",
    "tarvex_statistics_modified_timestamp_seconds", "tarvex_statistics_left_out",
    "tarvex_server_info"};

enum LeftOut { kNotANumber, kFiltered, kOverLimit, kNameTaken, kReasons };
const char* const kLeftOutReasons[kReasons] = {"not_a_number", "filtered", "over_limit",
                                               "name_taken"};

// The names that samples of a family take in either format: a counter's
// family drops "_total" in OpenMetrics and may have "_created" beside it, an
// info family drops "_info".
std::vector<std::string> SampleNames(std::string_view name) {
  std::vector<std::string> names = {std::string(name)};
  for (std::string_view end : {std::string_view("_total"), std::string_view("_info")}) {
    if (name.size() > end.size() && name.substr(name.size() - end.size()) == end) {
      std::string family(name.substr(0, name.size() - end.size()));
      names.push_back(family);
      if (end == "_total") names.push_back(family + "_created");
    }
  }
  return names;
}

// --- The writer --------------------------------------------------------------------

// A text in a HELP line or a label value: backslash and line feed escaped,
// the double quote too when quote is set, and each byte that begins no UTF-8
// character replaced by U+FFFD, since both formats are UTF-8 throughout.
void AppendEscaped(std::string* out, std::string_view text, bool quote) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t run = i;
    while (i < text.size() && bytes[i] < 0x80 && bytes[i] != '\\' && bytes[i] != '\n' &&
           (bytes[i] != '"' || !quote))
      ++i;
    out->append(text.data() + run, i - run);
    if (i == text.size()) break;
    if (bytes[i] < 0x80) {
      out->push_back('\\');
      out->push_back(bytes[i] == '\n' ? 'n' : static_cast<char>(bytes[i]));
      ++i;
    } else if (size_t size = Utf8CharacterLength(
                   text.data() + i, static_cast<uint32_t>(std::min<size_t>(text.size() - i, 4)))) {
      out->append(text.data() + i, size);
      i += size;
    } else {
      out->append("\xEF\xBF\xBD");
      ++i;
    }
  }
}

// Whether a text goes out as it stands, with no byte to escape or replace.
bool Plain(std::string_view text, bool quote) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80 || c == '\\' || c == '\n' || (c == '"' && quote))
      return false;
  return true;
}

char* Copy(char* p, std::string_view text) {
  memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Everything goes into one buffer, written out whole by the caller.
class Writer {
 public:
  Writer(std::string* out, MetricsFormat format)
      : out_(out), openMetrics_(format == kFormatOpenMetrics) {}
  bool openMetrics() const { return openMetrics_; }
  void Put(std::string_view text) { out_->append(text); }
  void Put(char c) { out_->push_back(c); }
  // Room for up to n bytes at the end, written through the pointer
  // returned; End(p) keeps those in front of p. A line made so costs one
  // check of the buffer's size, not one a piece.
  char* Room(size_t n) {
    size_t at = out_->size();
    out_->resize(at + n);
    return &(*out_)[at];
  }
  void End(const char* p) { out_->resize(p - out_->data()); }
  void Escaped(std::string_view text, bool quote) { AppendEscaped(out_, text, quote); }
  void Help(std::string_view text) { Escaped(text, openMetrics_); }
  // The shortest text that reads back as the value; whole numbers in full
  // ("1000000", not "1e+06"), as counts are read by people too.
  void Number(double value) {
    char text[kNumberRoom];
    Put(std::string_view(text, NumberAt(text, value) - text));
  }
  static constexpr size_t kNumberRoom = 32;
  // The same into p, which has room for kNumberRoom bytes; the end.
  static char* NumberAt(char* p, double value) {
    if (!std::isfinite(value)) return Copy(p, value < 0 ? "-Inf" : "+Inf");
    bool whole = std::fabs(value) < 1e15 && value == std::floor(value);
    return whole ? std::to_chars(p, p + kNumberRoom, value, std::chars_format::fixed).ptr
                 : std::to_chars(p, p + kNumberRoom, value).ptr;
  }
  void Unsigned(uint64_t value) {
    char text[24];
    Put(std::string_view(text, std::to_chars(text, text + sizeof text, value).ptr - text));
  }
  // "# HELP family " of a family whose samples are named name.
  void HelpStart(std::string_view name, uint8_t type) {
    Put("# HELP ");
    Put(FamilyName(name, type));
    Put(' ');
  }
  // The end of the HELP line and the TYPE line; an untyped family has none.
  void HelpEnd(std::string_view name, uint8_t type) {
    Put('\n');
    if (type == kUntyped) return;
    Put("# TYPE ");
    Put(FamilyName(name, type));
    Put(type == kGauge ? " gauge\n" : type == kCounter ? " counter\n" : openMetrics_ ? " info\n" : " gauge\n");
  }
  void Head(std::string_view name, uint8_t type, std::string_view help) {
    HelpStart(name, type);
    Help(help);
    HelpEnd(name, type);
  }

 private:
  std::string_view FamilyName(std::string_view name, uint8_t type) const {
    size_t cut = !openMetrics_ ? 0 : type == kCounter ? 6 : type == kInfo ? 5 : 0;
    return name.substr(0, name.size() - cut);
  }
  std::string* out_;
  bool openMetrics_;
};

// --- The program's own metrics, which need no memory of their own ------------------

void WriteUp(Writer& w, PlatformStatus status) {
  w.Head("tarvex_statistics_up", kGauge, "Whether the statistics could be read: 1, else 0");
  w.Put(status ? "tarvex_statistics_up 0\n" : "tarvex_statistics_up 1\n");
  if (!status) return;
  w.Head("tarvex_statistics_error_info", kInfo,
         "Why the statistics could not be read, while they cannot");
  char reason[256];
  FormatText(reason, sizeof reason, "%e", status);
  w.Put("tarvex_statistics_error_info{reason=\"");
  w.Escaped(reason, true);
  w.Put("\"} 1\n");
}

// Seconds with the nanoseconds as a fraction, exact: a double would round them.
void WriteModifiedTime(Writer& w, const Sources& sources) {
  if (!sources.hasModifiedTime) return;
  w.Head("tarvex_statistics_modified_timestamp_seconds", kGauge,
         "When the server last wrote its statistics file, in seconds since 1970-01-01 UTC");
  int64_t seconds = sources.modifiedNanoseconds / 1000000000;
  int64_t fraction = sources.modifiedNanoseconds % 1000000000;
  if (fraction < 0) fraction += 1000000000, --seconds;
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, seconds).ptr;
  if (fraction) {
    *end++ = '.';
    for (int64_t scale = 100000000; fraction; scale /= 10) {
      *end++ = static_cast<char>('0' + fraction / scale);
      fraction %= scale;
    }
  }
  w.Put("tarvex_statistics_modified_timestamp_seconds ");
  w.Put(std::string_view(text, end - text));
  w.Put('\n');
}

void WriteSelf(Writer& w, PlatformStatus status, const Sources& sources,
               const uint64_t (&leftOut)[kReasons], uint32_t refused) {
  w.Head("tvstat_build_info", kInfo, "The version of tvstat-metrics and its commit");
  w.Put("tvstat_build_info{version=\"" TVSTAT_VERSION "\",revision=\"" TVSTAT_REVISION "\"} 1\n");
  WriteUp(w, status);
  WriteModifiedTime(w, sources);
  w.Head("tarvex_statistics_left_out", kGauge, "Statistics of the file not exposed, by reason");
  for (int reason = 0; reason < kReasons; ++reason) {
    w.Put("tarvex_statistics_left_out{reason=\"");
    w.Put(kLeftOutReasons[reason]);
    w.Put("\"} ");
    w.Unsigned(leftOut[reason]);
    w.Put('\n');
  }
  w.Head("tvstat_settings_refused", kGauge,
         "Lines of tvstat-metrics.ini not understood, whose settings keep their defaults");
  w.Put("tvstat_settings_refused ");
  w.Unsigned(refused);
  w.Put('\n');
}

// --- The statistics ----------------------------------------------------------------

struct Record {
  std::string_view name, value;  // each up to its first NUL, as in the listing
};

// The record of the line at *at of text, *at moved behind it; false for a
// line without a TAB, which holds no statistic.
bool RecordAt(std::string_view text, uint64_t* at, Record* record) {
  size_t lineFeed = text.find('\n', *at);
  if (lineFeed == std::string_view::npos) lineFeed = text.size();
  std::string_view line = text.substr(*at, lineFeed - *at);
  *at = lineFeed + 1;
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  record->name = line.substr(0, std::min(tab, line.find('\0')));
  record->value = line.substr(tab + 1);
  record->value = record->value.substr(0, record->value.find('\0'));
  return true;
}

std::string_view NameAt(std::string_view text, uint64_t at) {
  Record record;
  RecordAt(text, &at, &record);
  return record.name;
}

bool ReadNumber(std::string_view text, double* value) {
  PlatformNumber number;
  const char* start = text.data();
  if (text.size() > 0xFFFF ||
      TextToNumber(0, 0, &start, static_cast<uint16_t>(text.size()), &number) != 0)
    return false;
  *value = number.value;
  return true;
}

double Scaled(double value, const Unit& unit) {
  return unit.divide ? value / unit.factor : value * unit.factor;
}

const char* UnitPhrase(const char* base) {
  if (!base) return "";
  if (base[0] == 's') return ", in seconds";
  return base[0] == 'b' ? ", in bytes" : ", as a ratio of 0 to 1";
}

struct Family {
  std::string name;  // of its samples, as the text format names them
  uint8_t type;
  std::string help;
  Source source;
};

// A sample of a family of the table or the mappings.
struct Sample {
  uint64_t line;         // where its record begins in its family's source
  uint64_t labelsAt;     // its labels, as written between the braces, in the scan's labels
  uint64_t labelsLength;
  double value;
  uint32_t family;
};

// A sample of a statistic that takes a name of the rule.
struct Named {
  uint64_t line;
  uint64_t fullLength;  // of the statistic's name at line
  uint64_t nameAt;      // in the scan's names
  uint64_t nameLength;
  double value;
  const char* unit;  // the base unit of its name, or none
  uint32_t suffix;   // the N of "_N", 0 for none
};

constexpr uint32_t kDropped = 0xFFFFFFFFu;  // a sample's family, once left out
constexpr uint32_t kDroppedSuffix = 0xFFFFFFFFu;

class Scan {
 public:
  Scan(const Settings& settings, const Sources& sources)
      : settings_(settings), sources_(sources) {}
  void Run();
  void Write(Writer& w);
  // At least what Write writes, but for escapes that grow a text.
  uint64_t RoomNeeded() const {
    return kFallbackRoom + 2 * names_.size() + namedText_ + labels_.size() +
           128 * named_.size() + 64 * samples_.size() + 512 * families_.size();
  }
  uint64_t leftOut[kReasons] = {};

 private:
  std::string_view Text(Source source) const {
    return source == kFile ? sources_.records
                           : source == kHostDisks ? sources_.hostDisks : sources_.hostMemory;
  }
  void DefineFamilies();
  uint32_t FamilyOf(const Mapping& rule, Source source, const char* help);
  void ScanSource(Source source);
  void AddRecord(Source source, const Record& record, uint64_t line);
  bool ServerText(const Record& record);
  void AddSample(const Mapping& rule, const std::string_view* captures, double value,
                 uint64_t line);
  void AddNamed(const Record& record, double value, uint64_t line);
  void DropRepeatedSeries();
  std::set<std::string> HeldNames() const;
  void NameTheRest();
  void WriteServerInfo(Writer& w);
  void WriteFamilies(Writer& w);
  void WriteNamed(Writer& w);

  const Settings& settings_;
  const Sources& sources_;
  std::vector<Mapping> rules_;  // the table's, then the administrator's
  std::vector<Source> ruleSources_;
  std::vector<std::vector<uint32_t>> candidates_;  // by source and first byte
  std::vector<Family> families_;
  std::vector<Sample> samples_;
  std::vector<Named> named_;
  std::string labels_, names_, scratch_;
  uint64_t namedText_ = 0;  // the full names of the statistics of the rule, for their HELP
  std::vector<std::string_view> serverTexts_;
  std::vector<bool> serverTextFound_;
};

uint32_t Scan::FamilyOf(const Mapping& rule, Source source, const char* help) {
  for (uint32_t i = 0; i < families_.size(); ++i)
    if (families_[i].name == rule.metric) return i;
  std::string text = help ? std::string(help)
                          : "Statistics " + rule.pattern + UnitPhrase(rule.unit.base);
  families_.push_back({rule.metric, rule.type, std::move(text), source});
  return static_cast<uint32_t>(families_.size() - 1);
}

void Scan::DefineFamilies() {
  for (const DefinedRule& defined : kDefined) {
    Mapping rule;
    ParseMapping(defined.rule, &rule);
    if (rule.metric != "-") rule.family = FamilyOf(rule, defined.source, defined.help);
    rules_.push_back(std::move(rule));
    ruleSources_.push_back(defined.source);
  }
  for (const Mapping& mapping : settings_.mappings) {
    rules_.push_back(mapping);
    ruleSources_.push_back(kFile);
    if (mapping.metric != "-") rules_.back().family = FamilyOf(mapping, kFile, nullptr);
  }
  // The rules that a name may match, by its first byte, in their order: a
  // scrape tries every name against them.
  candidates_.resize(3 * 256);
  for (uint32_t i = 0; i < rules_.size(); ++i) {
    char first = rules_[i].pattern[0];
    for (int byte = 0; byte < 256; ++byte)
      if (first == '*' || static_cast<uint8_t>(first) == byte)
        candidates_[ruleSources_[i] * 256 + byte].push_back(i);
  }
  serverTexts_.resize(settings_.serverLabels.size());
  serverTextFound_.resize(settings_.serverLabels.size());
}

void Scan::Run() {
  DefineFamilies();
  ScanSource(kFile);
  if (FacilityExposed(settings_, "Disk")) ScanSource(kHostDisks);
  if (FacilityExposed(settings_, "Mem")) ScanSource(kHostMemory);
  DropRepeatedSeries();
  NameTheRest();
}

void Scan::ScanSource(Source source) {
  std::string_view text = Text(source);
  for (uint64_t at = 0; at < text.size();) {
    uint64_t line = at;
    Record record;
    if (RecordAt(text, &at, &record)) AddRecord(source, record, line);
  }
}

// The chosen texts of the Server facility become labels; the first of a name counts.
bool Scan::ServerText(const Record& record) {
  if (record.name.compare(0, 7, "Server.") != 0) return false;
  std::string_view text = record.name.substr(7);
  for (size_t i = 0; i < settings_.serverLabels.size(); ++i) {
    if (settings_.serverLabels[i] != text) continue;
    if (serverTextFound_[i]) ++leftOut[kNameTaken];
    if (!serverTextFound_[i]) serverTexts_[i] = record.value, serverTextFound_[i] = true;
    return true;
  }
  return false;
}

void Scan::AddRecord(Source source, const Record& record, uint64_t line) {
  if (source == kFile) {
    if (!FacilityExposed(settings_, record.name.substr(0, record.name.find('.')))) {
      ++leftOut[kFiltered];
      return;
    }
    if (ServerText(record)) return;
  }
  double value;
  if (!ReadNumber(record.value, &value)) {
    if (source == kFile) ++leftOut[kNotANumber];
    return;
  }
  uint8_t first = record.name.empty() ? 0 : static_cast<uint8_t>(record.name[0]);
  for (uint32_t i : candidates_[source * 256 + first]) {
    std::string_view captures[9];
    if (!MatchPattern(rules_[i].pattern, record.name, captures)) continue;
    if (rules_[i].metric == "-")
      ++leftOut[kFiltered];
    else
      AddSample(rules_[i], captures, value, line);
    return;
  }
  if (source == kFile) AddNamed(record, value, line);
}

void Scan::AddSample(const Mapping& rule, const std::string_view* captures, double value,
                     uint64_t line) {
  uint64_t at = labels_.size();
  for (const auto& label : rule.labels) {
    if (labels_.size() > at) labels_ += ',';
    labels_ += label.first;
    labels_ += "=\"";
    scratch_.clear();
    const std::string& pattern = label.second;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '$' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
          pattern[i + 1] <= '9')
        scratch_ += captures[pattern[++i] - '1'];
      else
        scratch_ += pattern[i];
    }
    AppendEscaped(&labels_, scratch_, true);
    labels_ += '"';
  }
  samples_.push_back({line, at, labels_.size() - at, Scaled(value, rule.unit), rule.family});
}

// A statistic that repeats another's name takes a place under the limit too,
// and is found out with the names' collisions.
void Scan::AddNamed(const Record& record, double value, uint64_t line) {
  if (named_.size() >= settings_.sampleLimit) {
    ++leftOut[kOverLimit];
    return;
  }
  Unit unit;
  uint64_t at = names_.size();
  AppendRuleName(record.name, &names_, &unit);
  namedText_ += record.name.size();
  named_.push_back({line, record.name.size(), at, names_.size() - at, Scaled(value, unit), unit.base, 0});
}

// Of the statistics that make one series, the least name in byte order
// counts, and the first line of it.
void Scan::DropRepeatedSeries() {
  auto labels = [this](const Sample& s) {
    return std::string_view(labels_).substr(s.labelsAt, s.labelsLength);
  };
  auto name = [this](const Sample& s) { return NameAt(Text(families_[s.family].source), s.line); };
  std::sort(samples_.begin(), samples_.end(), [&](const Sample& a, const Sample& b) {
    if (a.family != b.family) return a.family < b.family;
    if (int order = labels(a).compare(labels(b))) return order < 0;
    if (int order = name(a).compare(name(b))) return order < 0;
    return a.line < b.line;
  });
  for (size_t i = 1, kept = 0; i < samples_.size(); ++i) {
    if (samples_[i].family == samples_[kept].family && labels(samples_[i]) == labels(samples_[kept]))
      samples_[i].family = kDropped, ++leftOut[kNameTaken];
    else
      kept = i;
  }
  samples_.erase(std::remove_if(samples_.begin(), samples_.end(),
                                [](const Sample& s) { return s.family == kDropped; }),
                 samples_.end());
  std::sort(samples_.begin(), samples_.end(), [](const Sample& a, const Sample& b) {
    return a.family != b.family ? a.family < b.family : a.line < b.line;
  });
}

// The names that no statistic of the rule may take as they stand: the
// program's own and its families', in either format.
std::set<std::string> Scan::HeldNames() const {
  std::set<std::string> held;
  for (const char* own : kOwnNames)
    for (std::string& sample : SampleNames(own)) held.insert(std::move(sample));
  for (const Family& family : families_)
    for (std::string& sample : SampleNames(family.name)) held.insert(std::move(sample));
  return held;
}

// How many statistics, or the program, hold each name of the rule: a table
// of views, open-addressed, that hashes a name once. A map's node per name,
// memory that a fresh process must first be given, made a scrape of 100,000
// statistics 150 ms; this, 121 (10,000: 14.7 ms, 13.2).
class NameCounts {
 public:
  explicit NameCounts(size_t names) { Resize(names); }
  // The key of name, made with a count of 0 when it has none; the view
  // must outlive the table.
  uint32_t Key(std::string_view name) { return Key(name, std::hash<std::string_view>()(name)); }
  uint32_t Key(std::string_view name, size_t hash) {
    uint32_t* slot = Find(name, hash);
    if (*slot) return *slot - 1;
    if (2 * (keys_.size() + 1) > slots_.size()) {
      Resize(2 * keys_.size());
      slot = Find(name, hash);
    }
    keys_.push_back(name);
    counts_.push_back(0);
    *slot = static_cast<uint32_t>(keys_.size());
    return *slot - 1;
  }
  // Asks for the slot of a hash ahead of its Key, which would wait for it.
  void Prefetch(size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  uint32_t& Count(uint32_t key) { return counts_[key]; }
  bool Has(std::string_view name) { return *Find(name, std::hash<std::string_view>()(name)) != 0; }

 private:
  // The slot of name, or the free one where it would go.
  uint32_t* Find(std::string_view name, size_t hash) {
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1))
      if (!slots_[i] || keys_[slots_[i] - 1] == name) return &slots_[i];
  }
  void Resize(size_t names) {
    size_t size = 16;
    while (size < 2 * names) size *= 2;
    slots_.assign(size, 0);
    for (uint32_t k = 0; k < keys_.size(); ++k)
      *Find(keys_[k], std::hash<std::string_view>()(keys_[k])) = k + 1;
  }
  std::vector<uint32_t> slots_;  // a key's index + 1, 0 when free
  std::vector<std::string_view> keys_;
  std::vector<uint32_t> counts_;
};

// Every statistic of one name of the rule takes it or, when another holds
// it, "name_N" with the least N from 2 up that is free: first the least
// full name of each name in byte order, then the others in that order. The
// same full name again is left out. Only the names that two statistics
// share, or that the program holds, are sorted: most names are nobody else's.
void Scan::NameTheRest() {
  auto name = [this](const Named& n) { return std::string_view(names_).substr(n.nameAt, n.nameLength); };
  auto full = [this](const Named& n) { return sources_.records.substr(n.line, n.fullLength); };
  // Every name held, by how many hold it: the program's own and its
  // families' count once in front of the statistics'. taken owns the texts
  // of those and of each "name_N" given.
  std::set<std::string> taken = HeldNames();
  NameCounts uses(taken.size() + named_.size());
  for (const std::string& held : taken) uses.Count(uses.Key(held)) = 1;
  std::vector<uint32_t> keys(named_.size());
  // The slots are asked for some names ahead: found one by one, each waits
  // for memory. A scrape of 100,000 statistics: 113 ms to 110, its processor
  // time 106 to 101.
  constexpr size_t kAhead = 16;
  size_t hashes[kAhead];
  auto hashOf = [&](size_t i) { return std::hash<std::string_view>()(name(named_[i])); };
  for (size_t i = 0; i < std::min(kAhead, named_.size()); ++i) uses.Prefetch(hashes[i] = hashOf(i));
  for (uint32_t i = 0; i < named_.size(); ++i) {
    size_t hash = hashes[i % kAhead];
    if (i + kAhead < named_.size()) uses.Prefetch(hashes[i % kAhead] = hashOf(i + kAhead));
    ++uses.Count(keys[i] = uses.Key(name(named_[i]), hash));
  }
  std::vector<uint32_t> contested;
  for (uint32_t i = 0; i < named_.size(); ++i)
    if (uses.Count(keys[i]) > 1) contested.push_back(i);
  std::sort(contested.begin(), contested.end(), [&](uint32_t a, uint32_t b) {
    if (int order = name(named_[a]).compare(name(named_[b]))) return order < 0;
    if (int order = full(named_[a]).compare(full(named_[b]))) return order < 0;
    return named_[a].line < named_[b].line;
  });
  uint32_t suffix = 1;
  for (size_t k = 0; k < contested.size(); ++k) {
    Named& named = named_[contested[k]];
    const Named* before = k ? &named_[contested[k - 1]] : nullptr;
    bool first = !before || name(*before) != name(named);
    if (first) suffix = 1;
    if (!first && full(*before) == full(named)) {
      named.suffix = kDroppedSuffix, ++leftOut[kNameTaken];
      continue;
    }
    if (first && !taken.count(std::string(name(named)))) continue;
    std::string base(name(named)), candidate;
    do candidate = base + "_" + std::to_string(++suffix);
    while (uses.Has(candidate));
    uses.Count(uses.Key(*taken.insert(std::move(candidate)).first)) = 1;
    named.suffix = suffix;
  }
  named_.erase(std::remove_if(named_.begin(), named_.end(),
                              [](const Named& n) { return n.suffix == kDroppedSuffix; }),
               named_.end());
}

void Scan::WriteServerInfo(Writer& w) {
  if (!FacilityExposed(settings_, "Server") ||
      std::find(serverTextFound_.begin(), serverTextFound_.end(), true) == serverTextFound_.end())
    return;
  w.HelpStart("tarvex_server_info", kInfo);
  w.Put("Texts of the Server facility as labels:");
  for (size_t i = 0; i < settings_.serverLabels.size(); ++i) {
    w.Put(i ? ", Server." : " Server.");
    w.Help(settings_.serverLabels[i]);
    w.Put(" as ");
    w.Put(LabelName(settings_.serverLabels[i]));
  }
  w.HelpEnd("tarvex_server_info", kInfo);
  w.Put("tarvex_server_info{");
  bool first = true;
  for (size_t i = 0; i < settings_.serverLabels.size(); ++i) {
    if (!serverTextFound_[i]) continue;
    if (!first) w.Put(',');
    first = false;
    w.Put(LabelName(settings_.serverLabels[i]));
    w.Put("=\"");
    w.Escaped(serverTexts_[i], true);
    w.Put('"');
  }
  w.Put("} 1\n");
}

void Scan::WriteFamilies(Writer& w) {
  for (size_t i = 0; i < samples_.size(); ++i) {
    const Sample& sample = samples_[i];
    const Family& family = families_[sample.family];
    if (i == 0 || samples_[i - 1].family != sample.family) w.Head(family.name, family.type, family.help);
    w.Put(family.name);
    if (sample.labelsLength) {
      w.Put('{');
      w.Put(std::string_view(labels_).substr(sample.labelsAt, sample.labelsLength));
      w.Put('}');
    }
    w.Put(' ');
    w.Number(sample.value);
    w.Put('\n');
  }
}

// Each line is written into room made for it once; only a name that needs
// escapes has its HELP text written apart. With the rule's words found once,
// a scrape of 100,000 statistics went from 125 ms to 113 (10,000: 12.8, 11.6).
void Scan::WriteNamed(Writer& w) {
  constexpr size_t kFixedRoom = sizeof "# HELP  Statistic \n \n" + Writer::kNumberRoom;
  for (const Named& named : named_) {
    std::string_view name = std::string_view(names_).substr(named.nameAt, named.nameLength);
    std::string_view full = sources_.records.substr(named.line, named.fullLength);
    std::string_view unit = UnitPhrase(named.unit);
    char text[16] = "";
    if (named.suffix) text[0] = '_', *std::to_chars(text + 1, text + 15, named.suffix).ptr = 0;
    std::string_view suffix(text);
    bool plain = Plain(full, w.openMetrics());
    size_t room = kFixedRoom + 2 * (name.size() + suffix.size()) + unit.size();
    char* p = w.Room(room + (plain ? full.size() : 0));
    p = Copy(Copy(Copy(Copy(p, "# HELP "), name), suffix), " Statistic ");
    if (plain) {
      p = Copy(p, full);
    } else {
      w.End(p);
      w.Help(full);
      p = w.Room(room);
    }
    p = Copy(Copy(Copy(Copy(Copy(p, unit), "\n"), name), suffix), " ");
    p = Writer::NumberAt(p, named.value);
    *p++ = '\n';
    w.End(p);
  }
}

void Scan::Write(Writer& w) {
  WriteServerInfo(w);
  WriteFamilies(w);
  WriteNamed(w);
}

void BuildWhole(MetricsFormat format, const Settings& settings, const Sources& sources,
                std::string* out) {
  Scan scan(settings, sources);
  scan.Run();
  // Room for the whole exposition at once, a little more than it takes:
  // pages not written cost nothing, a copy of the whole a fifth of a scrape.
  out->reserve(scan.RoomNeeded());
  Writer w(out, format);
  WriteSelf(w, 0, sources, scan.leftOut, settings.refused);
  scan.Write(w);
  if (w.openMetrics()) w.Put("# EOF\n");
}

}  // namespace

bool IsOwnName(std::string_view metric) {
  if (metric == "-") return false;
  for (const char* own : kOwnNames)
    for (const std::string& sample : SampleNames(own))
      if (sample == metric) return true;
  for (const DefinedRule& defined : kDefined) {
    Mapping rule;
    ParseMapping(defined.rule, &rule);
    for (const std::string& sample : SampleNames(rule.metric))
      if (sample == metric) return true;
  }
  return false;
}

void BuildExposition(MetricsFormat format, const Settings& settings, const Sources& sources,
                     std::string* out) {
  PlatformStatus status = sources.status;
  if (status == 0) {
    try {
      BuildWhole(format, settings, sources, out);
      return;
    } catch (const std::bad_alloc&) {
      status = kStatusNoMemory;
    } catch (const std::length_error&) {
      status = kStatusNoMemory;
    }
  }
  // Within the room the caller made: nothing here asks for memory.
  out->clear();
  Writer w(out, format);
  const uint64_t none[kReasons] = {};
  WriteSelf(w, status, sources, none, settings.refused);
  if (w.openMetrics()) w.Put("# EOF\n");
}
