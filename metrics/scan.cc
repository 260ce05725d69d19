// The scan of the sources and the samples it makes.
#include "metrics/scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "build_options.h"
#include "metrics/names.h"

const char* const kLeftOutReasons[kReasons] = {"not_a_number", "filtered", "over_limit",
                                               "name_taken", "too_long"};

namespace {

constexpr uint32_t kDropped = 0xFFFFFFFFu;  // a sample's family, once left out
constexpr uint32_t kDroppedSuffix = 0xFFFFFFFFu;

// The record of the line at *at of text, *at moved behind it; false for a
// line without a TAB, which holds no statistic. A text known to hold no NUL
// need not be searched for one: two searches a record of four (100,000
// statistics: 14.5 million instructions to 11.1). The tests hold both roads
// to the same exposition.
bool RecordAt(std::string_view text, uint64_t* at, Record* record, bool noNul = false) {
  size_t lineFeed = text.find('\n', *at);
  if (lineFeed == std::string_view::npos) lineFeed = text.size();
  std::string_view line = text.substr(*at, lineFeed - *at);
  *at = lineFeed + 1;
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  record->name = line.substr(0, noNul ? tab : std::min(tab, line.find('\0')));
  record->value = line.substr(tab + 1);
  if (!noNul) record->value = record->value.substr(0, record->value.find('\0'));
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

}  // namespace

uint32_t Scan::FamilyOf(const Mapping& rule, Source source, const char* help) {
  for (uint32_t i = 0; i < families_.size(); ++i)
    if (families_[i].name == rule.metric) return i;
  std::string text = help ? std::string(help)
                          : "Statistics " + rule.pattern + UnitPhrase(rule.unit.base);
  families_.push_back({rule.metric, rule.type, std::move(text), source});
  return static_cast<uint32_t>(families_.size() - 1);
}

void Scan::DefineFamilies() {
  for (const TableRule& defined : TableRules()) {
    rules_.push_back(defined.rule);
    if (defined.rule.metric != "-")
      rules_.back().family = FamilyOf(defined.rule, defined.source, defined.help);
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
  // One look for a NUL over the whole text in place of two a record.
  // What the platform knows of its block is known of the file's text alone.
  bool noNul = FAST_PATH(kMeasureOneNulLook, (source == kFile && sources_.recordsHoldNoNul) ||
                                                 text.find('\0') == std::string_view::npos);
  if (source == kFile) {
    // Room for the statistics of the rule ahead, at most one a record of
    // four bytes ("a TAB 1 LF"): memory reserved is not memory touched,
    // and a vector that doubles touches each page again. With the set of
    // names made to its size at once, 100,000 statistics: 9,140 page
    // faults to 6,086 (the floor's 5,661).
    uint64_t most = std::min<uint64_t>(settings_.sampleLimit, text.size() / 4 + 1);
    named_.reserve(most);
    names_.reserve(most * 32);
  }
  for (uint64_t at = 0; at < text.size();) {
    uint64_t line = at;
    Record record;
    if (RecordAt(text, &at, &record, noNul)) AddRecord(source, record, line);
  }
}

// The chosen texts of the Server facility become labels; the first of a name counts.
bool Scan::ServerText(const Record& record) {
  if (record.name.compare(0, 7, "Server.") != 0) return false;
  std::string_view text = record.name.substr(7);
  for (size_t i = 0; i < settings_.serverLabels.size(); ++i) {
    if (settings_.serverLabels[i] != text) continue;
    if (record.value.size() > settings_.textLimit) return ++leftOut[kTooLong], true;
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
    // Past the limit before anything else reads it: a name of gigabytes
    // costs its one look for the facility.
    if (record.name.size() > settings_.textLimit) {
      ++leftOut[kTooLong];
      return;
    }
    if (ServerText(record)) return;
  } else if (record.name.size() > settings_.textLimit) {
    return;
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
  if (AppendLabels(rule, captures, &labels_, &scratch_) > settings_.textLimit) {
    labels_.resize(at);
    ++leftOut[kTooLong];
    return;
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
  if (names_.size() - at > settings_.textLimit || names_.size() - at > 0xFFFFFFFFu ||
      line + record.name.size() > 0xFFFFFFFFu) {
    names_.resize(at);
    ++leftOut[kTooLong];
    return;
  }
  namedText_ += record.name.size();
  // A rate's text names its period; a plain unit's is one of three.
  const char* help = unit.periods ? rateHelps_.insert(UnitHelp(unit)).first->c_str()
                                  : UnitPhrase(unit.base);
  named_.push_back({at, Scaled(value, unit), help, static_cast<uint32_t>(line),
                    static_cast<uint32_t>(record.name.size()),
                    static_cast<uint32_t>(names_.size() - at), 0});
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
  for (size_t i = 0; i < kOwnFamilyCount; ++i)
    for (std::string& name : HeldNamesOf(kOwnFamilies[i].name, kOwnFamilies[i].type))
      held.insert(std::move(name));
  for (const Family& family : families_)
    for (std::string& name : HeldNamesOf(family.name, family.type)) held.insert(std::move(name));
  return held;
}

// How many statistics, or the program, hold each name of the rule: a table
// of views, open-addressed, that hashes a name once. A map's node per name,
// memory that a fresh process must first be given, made a scrape of 100,000
// statistics 150 ms; this, 121 (10,000: 14.7 ms, 13.2).
namespace {

class NameCounts {
 public:
  explicit NameCounts(size_t names) {
    keys_.reserve(names);
    counts_.reserve(names);
    Resize(names);
  }
  // The key of name, made with a count of 0 when it has none; the view
  // must outlive the table.
  uint32_t Key(std::string_view name) { return Key(name, std::hash<std::string_view>()(name)); }
  uint32_t Key(std::string_view name, size_t hash) {
    uint64_t* slot = Find(name, hash);
    if (*slot) return static_cast<uint32_t>(*slot) - 1;
    if (2 * (keys_.size() + 1) > slots_.size()) {
      Resize(2 * keys_.size());
      slot = Find(name, hash);
    }
    keys_.push_back(name);
    counts_.push_back(0);
    *slot = Tag(hash) | keys_.size();
    return static_cast<uint32_t>(keys_.size() - 1);
  }
  // Asks for the slot of a hash ahead of its Key, which would wait for it.
  void Prefetch(size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  uint32_t& Count(uint32_t key) { return counts_[key]; }
  bool Has(std::string_view name) { return *Find(name, std::hash<std::string_view>()(name)) != 0; }

 private:
  // A slot holds the high half of its name's hash beside the key: a probe
  // that meets another name compares those, not the name, which would be a
  // wait for two places in memory. 100,000 statistics: processor time
  // 25.0 ms to 23.5 (the floor 16.0), for 1 MB more of slots (5,694 page
  // faults to 5,950). The table's keys and counts are as before: the tests
  // of names held twice hold them.
  static uint64_t Tag(size_t hash) { return static_cast<uint64_t>(hash) >> 32 << 32; }
  // The slot of name, or the free one where it would go.
  uint64_t* Find(std::string_view name, size_t hash) {
    uint64_t tag = Tag(hash);
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      uint64_t slot = slots_[i];
      if (!slot || ((slot & ~0xFFFFFFFFull) == tag && keys_[static_cast<uint32_t>(slot) - 1] == name))
        return &slots_[i];
    }
  }
  void Resize(size_t names) {
    size_t size = 16;
    while (size < 2 * names) size *= 2;
    slots_.assign(size, 0);
    for (uint32_t k = 0; k < keys_.size(); ++k) {
      size_t hash = std::hash<std::string_view>()(keys_[k]);
      *Find(keys_[k], hash) = Tag(hash) | (k + 1);
    }
  }
  std::vector<uint64_t> slots_;  // the hash's high half, and a key's index + 1; 0 when free
  std::vector<std::string_view> keys_;
  std::vector<uint32_t> counts_;
};

}  // namespace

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
// A line that fits is put together on the stack and appended whole: room
// made in the string is filled with zeros first, then cut back. 100,000
// statistics: 8.0 million instructions of filling and cutting fewer. Longer lines, and those that
// need escapes, take the string's room, and the tests hold both to one text.
void Scan::WriteNamed(Writer& w) {
  constexpr size_t kFixedRoom = sizeof "# HELP  Statistic \n \n" + Writer::kNumberRoom;
  char line[4096];
  for (const Named& named : named_) {
    std::string_view name = std::string_view(names_).substr(named.nameAt, named.nameLength);
    std::string_view full = sources_.records.substr(named.line, named.fullLength);
    std::string_view unit = named.unitHelp;
    char text[16] = "";
    if (named.suffix) text[0] = '_', *std::to_chars(text + 1, text + 15, named.suffix).ptr = 0;
    std::string_view suffix(text);
    bool plain = Plain(full, w.openMetrics());
    size_t room = kFixedRoom + 2 * (name.size() + suffix.size()) + unit.size();
    // A line that fits is put together on the stack and appended once,
    // rather than in room of the string that is zero-filled first.
    bool onStack = plain && room + full.size() <= sizeof line;
    char* p = onStack ? line : w.Room(room + (plain ? full.size() : 0));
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
    if (onStack)
      w.Put(std::string_view(line, p - line));
    else
      w.End(p);
  }
}

void Scan::Write(Writer& w) {
  WriteServerInfo(w);
  WriteFamilies(w);
  WriteNamed(w);
}
