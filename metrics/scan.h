// The scan: every record of the sources matched against the table and the
// mappings or named by the rule, what is left out counted, names held twice
// told apart, then the samples written.
#ifndef TVSTAT_METRICS_SCAN_H
#define TVSTAT_METRICS_SCAN_H

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metrics/clashes.h"
#include "metrics/families.h"
#include "metrics/settings.h"
#include "metrics/sources.h"
#include "metrics/text_buffer.h"
#include "metrics/writer.h"

enum LeftOut { kNotANumber, kFiltered, kOverLimit, kNameTaken, kTooLong, kReasons };
// The reasons as tarvex_statistics_left_out's label values.
extern const char* const kLeftOutReasons[kReasons];

struct Record {
  std::string_view name, value;  // each up to its first NUL, as in the listing
};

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

class Scan {
 public:
  Scan(const Settings& settings, const Sources& sources)
      : settings_(settings), sources_(sources) {}
  void Run();
  void Write(Writer& w);
  // At least what Write writes, but for escapes that grow a text.
  uint64_t RoomNeeded() const {
    return 2 * names_.size() + namedText_ + labels_.size() +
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
  std::vector<std::pair<uint32_t, uint8_t>> escaped_;  // the lines of named_ whose text needs escapes
  TextBuffer labels_, names_;
  std::string scratch_;
  std::set<std::string> rateHelps_;  // of the rule's rates, each once
  uint64_t namedText_ = 0;  // the full names of the statistics of the rule, for their HELP
  std::vector<std::string_view> serverTexts_;
  std::vector<bool> serverTextFound_;
};

#endif
