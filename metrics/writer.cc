// The writer's texts: escaping, the one loop that every text of the
// statistics passes through on its way out.
#include "metrics/writer.h"

#include <algorithm>

#include "ostrel.h"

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

bool PlainPlainly(std::string_view text, bool quote) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80 || c == '\\' || c == '\n' || (c == '"' && quote))
      return false;
  return true;
}

// Eight bytes at a time: a byte of a word is one of those to escape when
// the word XOR that byte repeated has a zero byte, or when its high bit is
// set (the row kMeasureEightBytes in docs/performance.md); PlainPlainly is
// its plain road.
bool Plain(std::string_view text, bool quote) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const char* p = text.data();
  size_t n = text.size();
  for (; FAST_PATH(kMeasureEightBytes, n >= 8); p += 8, n -= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    uint64_t found = (word & kHighs) | zeroByte(word ^ (kOnes * '\\')) | zeroByte(word ^ (kOnes * '\n'));
    if (quote) found |= zeroByte(word ^ (kOnes * '"'));
    if (found) return false;
  }
  return PlainPlainly(std::string_view(p, n), quote);
}

// The line is made where it stays: the string is grown to its length once
// and filled, rather than a piece at a time (the row "A line of the rule
// written in place" in docs/performance.md).
void Writer::RuleSample(std::string_view name, uint32_t suffix, std::string_view full,
                        std::string_view unit, double value) {
  char digits[16], number[kNumberRoom];
  size_t suffixLength = 0;
  if (suffix) digits[0] = '_', suffixLength = std::to_chars(digits + 1, digits + sizeof digits, suffix).ptr - digits;
  std::string_view tail(digits, suffixLength);
  std::string_view written(number, NumberAt(number, value) - number);
  constexpr std::string_view kHelp = "# HELP ", kStatistic = " Statistic ";
  bool plain = Plain(full, openMetrics_);
  size_t head = kHelp.size() + name.size() + tail.size() + kStatistic.size();
  size_t rest = unit.size() + 2 + name.size() + tail.size() + written.size() + 1;
  size_t at = out_->size();
  out_->resize(at + head + (plain ? full.size() + rest : 0));
  char* p = Copy(Copy(Copy(Copy(&(*out_)[at], kHelp), name), tail), kStatistic);
  if (plain) {
    p = Copy(p, full);
  } else {
    Help(full);
    at = out_->size();
    out_->resize(at + rest);
    p = &(*out_)[at];
  }
  p = Copy(Copy(Copy(Copy(Copy(p, unit), "\n"), name), tail), " ");
  p = Copy(p, written);
  *p = '\n';
}
