// The scan of the sources and the samples it makes.
#include "metrics/scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "build_options.h"
#include "metrics/names.h"

const char* const kLeftOutReasons[kReasons] = {"not_a_number", "filtered", "over_limit",
                                               "name_taken", "too_long"};

namespace {

constexpr uint32_t kDropped = 0xFFFFFFFFu;  // a sample's family, once left out

// The record of the line at *at of text, *at moved behind it; false for a
// line without a TAB, which holds no statistic. A text known to hold no NUL
// need not be searched for one (the row kMeasureOneNulLook in
// docs/performance.md).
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

// A count whose shortest form is its own text: 1 to 15 digits, no leading
// zero (the row kMeasureDigitsAsTheyStand in docs/performance.md).
bool DigitsAsTheyStand(std::string_view value) {
  if (value.empty() || value.size() > 15 || (value[0] == '0' && value.size() > 1)) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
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
    // and a vector that doubles touches each page again (the row "Room
    // asked for once" in docs/performance.md).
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
  // A plain count of a statistic of the rule goes out as the digits of its
  // record, found behind the name's TAB, not read and written back.
  bool asTheyStand = FAST_PATH(kMeasureDigitsAsTheyStand,
                               source == kFile &&
                                   record.value.data() == record.name.data() + record.name.size() + 1 &&
                                   DigitsAsTheyStand(record.value));
  double value = std::numeric_limits<double>::quiet_NaN();
  if (!asTheyStand && !ReadNumber(record.value, &value)) {
    if (source == kFile) ++leftOut[kNotANumber];
    return;
  }
  uint8_t first = record.name.empty() ? 0 : static_cast<uint8_t>(record.name[0]);
  for (uint32_t i : candidates_[source * 256 + first]) {
    std::string_view captures[9];
    if (!MatchPattern(rules_[i].pattern, record.name, captures)) continue;
    if (rules_[i].metric == "-") {
      ++leftOut[kFiltered];
    } else {
      if (asTheyStand) ReadNumber(record.value, &value);
      AddSample(rules_[i], captures, value, line);
    }
    return;
  }
  if (source == kFile) AddNamed(record, value, line);
}

void Scan::AddSample(const Mapping& rule, const std::string_view* captures, double value,
                     uint64_t line) {
  uint64_t at = labels_.size();
  if (AppendLabels(rule, captures, &labels_, &scratch_) > settings_.textLimit) {
    labels_.Truncate(at);
    ++leftOut[kTooLong];
    return;
  }
  samples_.push_back({line, at, labels_.size() - at, Scaled(value, rule.unit), rule.family});
}

// A statistic that repeats another's name takes a place under the limit too,
// and is found out with the names' collisions. Kept out of the walk of the
// records, which a scrape of a few facilities leaves for most records before
// it comes here: inlined, it made that walk slower.
[[gnu::noinline]] void Scan::AddNamed(const Record& record, double value, uint64_t line) {
  if (named_.size() >= settings_.sampleLimit) {
    ++leftOut[kOverLimit];
    return;
  }
  Unit unit;
  uint64_t at = names_.size();
  size_t length;
  uint8_t escapes =
      MakeRuleName(record.name, names_.Extend(RuleNameRoom(record.name.size())), &length, &unit);
  names_.Truncate(at + length);
  if (length > settings_.textLimit || length > 0xFFFFFFFFu || line + record.name.size() > 0xFFFFFFFFu) {
    names_.Truncate(at);
    ++leftOut[kTooLong];
    return;
  }
  if (unit.base && std::isnan(value)) ReadNumber(record.value, &value);  // scaled, so read
  namedText_ += record.name.size();
  // A rate's text names its period; a plain unit's is one of three.
  const char* help = unit.periods ? rateHelps_.insert(UnitHelp(unit)).first->c_str()
                                  : UnitPhrase(unit.base);
  if (escapes) escaped_.push_back({static_cast<uint32_t>(line), escapes});
  named_.push_back({at, Scaled(value, unit), help, static_cast<uint32_t>(line),
                    static_cast<uint32_t>(record.name.size()),
                    static_cast<uint32_t>(length), 0});
}

// Of the statistics that make one series, the least name in byte order
// counts, and the first line of it.
void Scan::DropRepeatedSeries() {
  auto labels = [this](const Sample& s) {
    return labels_.view().substr(s.labelsAt, s.labelsLength);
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

void Scan::NameTheRest() {
  std::set<std::string> held = HeldNames();
  leftOut[kNameTaken] += ResolveClashes(&named_, names_.view(), sources_.records, &held);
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
      w.Put(labels_.view().substr(sample.labelsAt, sample.labelsLength));
      w.Put('}');
    }
    w.Put(' ');
    w.Number(sample.value);
    w.Put('\n');
  }
}

// What a name needs escaped was found as its name was made: the few that
// need any are listed by line, in the order of the file.
void Scan::WriteNamed(Writer& w) {
  uint8_t needs = w.openMetrics() ? kEscapesAlways | kEscapesQuote : kEscapesAlways;
  size_t k = 0;
  for (const Named& named : named_) {
    while (k < escaped_.size() && escaped_[k].first < named.line) ++k;
    bool plain = k == escaped_.size() || escaped_[k].first != named.line || !(escaped_[k].second & needs);
    char number[Writer::kNumberRoom];
    std::string_view written;
    if (std::isnan(named.value)) {
      // Up to 15 digits behind the TAB, which end at the line's end.
      written = sources_.records.substr(named.line + named.fullLength + 1, 15);
      written = written.substr(0, std::find_if(written.begin(), written.end(),
                                               [](char c) { return c < '0' || c > '9'; }) -
                                      written.begin());
    } else {
      written = std::string_view(number, Writer::NumberAt(number, named.value) - number);
    }
    w.RuleSample(names_.view().substr(named.nameAt, named.nameLength), named.suffix,
                 sources_.records.substr(named.line, named.fullLength), named.unitHelp, written,
                 plain);
  }
}

void Scan::Write(Writer& w) {
  WriteServerInfo(w);
  WriteFamilies(w);
  WriteNamed(w);
}
