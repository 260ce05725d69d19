// The writer of an exposition: lines into one buffer, texts escaped, numbers
// in their shortest form, a family's HELP and TYPE lines in either format.
#ifndef TVSTAT_METRICS_WRITER_H
#define TVSTAT_METRICS_WRITER_H

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "metrics/text_buffer.h"

enum MetricsFormat { kFormatText, kFormatOpenMetrics };

// The types of a family; info is the program's own only, no mapping names it.
enum MetricType : uint8_t { kUntyped, kGauge, kCounter, kInfo };

// A text in a HELP line or a label value: backslash and line feed escaped,
// the double quote too when quote is set, and each byte that begins no UTF-8
// character replaced by U+FFFD, since both formats are UTF-8 throughout.
void AppendEscaped(TextBuffer* out, std::string_view text, bool quote);

inline char* Copy(char* p, std::string_view text) {
  memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Everything goes into one buffer, written out whole by the caller.
class Writer {
 public:
  Writer(TextBuffer* out, MetricsFormat format)
      : out_(out), openMetrics_(format == kFormatOpenMetrics) {}
  bool openMetrics() const { return openMetrics_; }
  void Put(std::string_view text) { out_->append(text); }
  void Put(char c) { out_->push_back(c); }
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
  // A statistic of the rule, untyped: "# HELP name_N Statistic full unit"
  // and "name_N written", N left out when suffix is 0; plain when full
  // needs no escape in the writer's format.
  void RuleSample(std::string_view name, uint32_t suffix, std::string_view full,
                  std::string_view unit, std::string_view written, bool plain);

 private:
  std::string_view FamilyName(std::string_view name, uint8_t type) const {
    size_t cut = !openMetrics_ ? 0 : type == kCounter ? 6 : type == kInfo ? 5 : 0;
    return name.substr(0, name.size() - cut);
  }
  TextBuffer* out_;
  bool openMetrics_;
};

#endif
