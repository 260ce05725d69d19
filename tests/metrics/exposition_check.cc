/*
 * Checks a metrics exposition, in the Prometheus text format or in OpenMetrics, and returns an
 * empty string or a message on the first fault found. CheckExposition first checks the ending and
 * the encoding of the whole body, then walks the lines once, in order, with the last entry of the
 * family list as the current family. Descriptor lines open or extend that family, and sample lines
 * must fit it or open a new one. The helpers above it judge single names, escapes, numbers and the
 * sample names a type permits. A last pass needs the finished list, since it compares the names
 * that families hold between them.
 */
#include "exposition_check.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// The colon is valid in metric names only; the label loop in CheckExposition shuts it out itself.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
bool IsNameByte(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    // Held as unsigned char so that bytes from 0x80 up do not turn negative before the shifts
    // below.
    unsigned char b = text[i];
    // The lead byte gives the sequence length; 0 marks a byte that cannot lead, such as a stray
    // continuation byte. C3 A9 has 0xC3 >> 5 == 6, so n is 2 and the code becomes (3 << 6) | 0x29
    // = 0xE9.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    unsigned long code = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      unsigned char c = text[i + k];
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    // Indexed by sequence length: a smaller code had a shorter form. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong, as are surrogates and codes past 0x10FFFF.
    static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Reads an escaped text up to the end of the line (HELP) or to a closing
// quote (a label value); false on a raw byte or an escape the format lacks.
bool ReadEscaped(const std::string& line, size_t* at, bool untilQuote, bool openMetrics,
                 std::string* text) {
  text->clear();
  while (*at < line.size()) {
    char c = line[*at];
    // Leaves *at on the closing quote, which the caller has to step over.
    if (untilQuote && c == '"') return true;
    if (c == '"' && openMetrics) return false;  // a raw quote in a HELP text
    if (c == '\\') {
      if (*at + 1 >= line.size()) return false;
      char e = line[*at + 1];
      // An escaped quote is valid in a label value in both formats, but in a HELP text only in
      // OpenMetrics.
      if (e == 'n') {
        *text += '\n';
      } else if (e == '\\' || (e == '"' && (untilQuote || openMetrics))) {
        *text += e;
      } else {
        return false;
      }
      *at += 2;
      continue;
    }
    *text += c;
    ++*at;
  }
  // Reaching the end of the line completes a HELP text but means that a label value was never
  // closed.
  return !untilQuote;
}

// Infinities and NaN pass only in these exact spellings. Otherwise digits are counted on both
// sides of the point together, so "5." and ".5" pass while "." and "1e" fail.
bool ValidNumber(const std::string& text) {
  if (text == "+Inf" || text == "-Inf" || text == "NaN") return true;
  size_t i = 0, digits = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

// One metric family as met so far. The type stays empty until a TYPE line sets it, and sampled
// closes the family to further descriptors.
struct Family {
  std::string name, type;
  std::set<std::string> descriptors;
  bool sampled = false;
};

// The names a sample of a family may have, by type.
bool BelongsTo(const std::string& sample, const Family& family, bool openMetrics) {
  const std::string& t = family.type;
  const std::string& n = family.name;
  if (t == "" || t == "unknown" || t == "untyped" || t == "gauge") return sample == n;
  if (t == "info") return sample == n + "_info";
  if (t == "counter")
    return sample == n + "_total" || sample == n + "_created" || (sample == n && !openMetrics);
  // The remaining types are matched by prefix alone, so a histogram h takes h_bucket, h_sum and
  // h_count.
  return sample.compare(0, n.size(), n) == 0;
}

}  // namespace

std::string CheckExposition(const std::string& body, bool openMetrics) {
  if (body.empty() || body.back() != '\n') return "the exposition does not end in a line feed";
  if (!ValidUtf8(body)) return "the exposition is not UTF-8";
  std::vector<std::string> lines;
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  if (openMetrics && lines.back() != "# EOF") return "the exposition does not end in # EOF";
  // With the final marker removed, a "# EOF" met in the loop is one that came too early.
  if (openMetrics) lines.pop_back();

  std::vector<Family> families;
  // Names stay in familyNames after their family ends, which is how a return to an earlier family
  // is noticed.
  std::set<std::string> familyNames, series;
  std::map<std::string, size_t> familyOfSample;
  for (size_t number = 1; number <= lines.size(); ++number) {
    const std::string& line = lines[number - 1];
    auto fail = [&](const std::string& why) {
      return why + " (line " + std::to_string(number) + ": " + line.substr(0, 120) + ")";
    };
    if (line.empty()) {
      if (openMetrics) return fail("an empty line");
      continue;
    }
    if (line[0] == '#') {
      if (line == "# EOF") return fail("# EOF before the end");
      size_t space = line.find(' ', 2);
      std::string keyword = line.substr(2, space == std::string::npos ? space : space - 2);
      // UNIT is a descriptor in OpenMetrics only; in the text format such a line is an ordinary
      // comment and is skipped.
      if (line.compare(0, 2, "# ") != 0 || (keyword != "HELP" && keyword != "TYPE" &&
                                            (keyword != "UNIT" || !openMetrics))) {
        if (openMetrics) return fail("a comment that OpenMetrics does not know");
        continue;  // a comment of the text format
      }
      if (space == std::string::npos) return fail("a descriptor without a name");
      size_t nameEnd = line.find(' ', space + 1);
      std::string name = line.substr(space + 1, nameEnd == std::string::npos ? nameEnd
                                                                             : nameEnd - space - 1);
      if (name.empty() || !IsNameStart(name[0]) ||
          !std::all_of(name.begin(), name.end(), IsNameByte))
        return fail("an invalid metric name");
      // The blank after the name is required, but a HELP text behind it may be empty.
      if (nameEnd == std::string::npos) return fail("a descriptor without its text");
      std::string text = line.substr(nameEnd + 1);
      // Descriptors naming the current family extend it; a different name starts a new one and
      // must be unused so far.
      if (families.empty() || families.back().name != name) {
        if (!familyNames.insert(name).second) return fail("a family that was met before");
        families.push_back(Family());
        families.back().name = name;
      }
      Family& family = families.back();
      // This order lets the samples below rely on a type that no longer changes.
      if (family.sampled) return fail("a descriptor behind the family's samples");
      if (!family.descriptors.insert(keyword).second) return fail("a second " + keyword);
      if (keyword == "HELP") {
        // Only the validity of the escapes matters here; the decoded text is dropped.
        size_t at = nameEnd + 1;
        std::string help;
        if (!ReadEscaped(line, &at, false, openMetrics, &help)) return fail("a bad escape in HELP");
      } else if (keyword == "TYPE") {
        static const std::set<std::string> kText = {"counter", "gauge", "histogram", "summary",
                                                     "untyped"};
        static const std::set<std::string> kOpenMetrics = {
            "counter", "gauge", "histogram", "gaugehistogram", "stateset", "info", "summary",
            "unknown"};
        if (!(openMetrics ? kOpenMetrics : kText).count(text)) return fail("an unknown type");
        family.type = text;
      }
      continue;
    }
    // A sample: name, labels, value.
    size_t at = 0;
    while (at < line.size() && IsNameByte(line[at])) ++at;
    std::string name = line.substr(0, at);
    if (name.empty() || !IsNameStart(name[0])) return fail("an invalid sample name");
    std::vector<std::pair<std::string, std::string>> labels;
    if (at < line.size() && line[at] == '{') {
      ++at;
      while (at < line.size() && line[at] != '}') {
        size_t start = at;
        while (at < line.size() && IsNameByte(line[at]) && line[at] != ':') ++at;
        std::string label = line.substr(start, at - start);
        if (label.empty() || isdigit(static_cast<unsigned char>(label[0])))
          return fail("an invalid label name");
        if (label.compare(0, 2, "__") == 0) return fail("a reserved label name");
        // At the end of the line this compares against nothing and fails, so a cut-off label needs
        // no bounds check.
        if (line.compare(at, 2, "=\"") != 0) return fail("a label without =\"");
        at += 2;
        std::string value;
        if (!ReadEscaped(line, &at, true, openMetrics, &value)) return fail("a bad label value");
        ++at;  // the closing quote
        for (const auto& other : labels)
          if (other.first == label) return fail("a label named twice");
        labels.push_back({label, value});
        if (at < line.size() && line[at] == ',') {
          ++at;
          // The text format accepts {a="1",}: the loop then ends on the brace.
          if (openMetrics && at < line.size() && line[at] == '}') return fail("a trailing comma");
        } else if (at >= line.size() || line[at] != '}') {
          return fail("labels without their end");
        }
      }
      if (at >= line.size()) return fail("labels without their end");
      if (labels.empty() && openMetrics) return fail("empty braces");
      ++at;
    }
    if (at >= line.size() || line[at] != ' ') return fail("no blank in front of the value");
    std::string value = line.substr(at + 1);
    // Exactly one blank and one value are accepted, so a timestamp is refused in both formats.
    if (value.find(' ') != std::string::npos) return fail("more than a value (a timestamp?)");
    if (!ValidNumber(value)) return fail("an invalid value");

    // In OpenMetrics a counter a has the sample a_total, which familyNames does not hold;
    // familyOfSample is what catches a_total returning after another family. In the text format, a
    // stray h_bucket of histogram h opens a family of its own, which the holder check at the end
    // refuses.
    if (families.empty() || !BelongsTo(name, families.back(), openMetrics)) {
      // A sample of a family without descriptors: that family begins here.
      if (openMetrics && !families.empty() && familyOfSample.count(name) &&
          familyOfSample[name] != families.size() - 1)
        return fail("samples of a family apart from each other");
      if (!familyNames.insert(name).second) return fail("a family that was met before");
      families.push_back(Family());
      families.back().name = name;
      if (!BelongsTo(name, families.back(), openMetrics)) return fail("a sample outside its family");
    }
    Family& family = families.back();
    family.sampled = true;
    // Compared as text, so "1.0" is refused too.
    if (family.type == "info" && value != "1") return fail("an info sample whose value is not 1");
    familyOfSample[name] = families.size() - 1;
    // Label order does not distinguish series: {a="1",b="2"} and {b="2",a="1"} yield one key.
    std::sort(labels.begin(), labels.end());
    std::string key = name;
    // The separators keep label ab with value c apart from label a with value bc.
    for (const auto& label : labels) key += "\x01" + label.first + "\x02" + label.second;
    if (!series.insert(key).second) return fail("a series written twice");
  }
  // No two families may hold one name: a family holds its own name and the
  // names its samples may take. A counter of the text format holds the names
  // of its OpenMetrics family too (its name without _total, and _created),
  // so that what is unique in one format is unique in the other.
  std::map<std::string, std::string> holder;
  for (const Family& family : families) {
    const std::string& n = family.name;
    const std::string& t = family.type;
    std::vector<std::string> held = {n};
    auto suffixes = [&](std::initializer_list<const char*> ends) {
      for (const char* end : ends) held.push_back(n + end);
    };
    if (t == "counter" && openMetrics) suffixes({"_total", "_created"});
    // Six is the length of "_total", and a name of just that has no stem. The counter
    // requests_total also holds requests and requests_created, so a gauge named requests collides
    // with it.
    if (t == "counter" && !openMetrics && n.size() > 6 && n.compare(n.size() - 6, 6, "_total") == 0) {
      std::string stem = n.substr(0, n.size() - 6);
      held.push_back(stem);
      held.push_back(stem + "_created");
    }
    if (t == "info") suffixes({"_info"});
    if (t == "histogram") suffixes({"_bucket", "_count", "_sum", "_created"});
    if (t == "summary") suffixes({"_count", "_sum", "_created"});
    if (t == "gaugehistogram") suffixes({"_bucket", "_gcount", "_gsum"});
    for (const std::string& name : held) {
      // emplace keeps the first holder, so the message can name both families.
      auto found = holder.emplace(name, n);
      if (!found.second && found.first->second != n)
        return "the families " + found.first->second + " and " + n + " both hold the name " + name;
    }
  }
  return "";
}
