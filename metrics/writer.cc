// The writer's texts: escaping, the one loop that every text of the
// statistics passes through on its way out.
#include "metrics/writer.h"

#include <algorithm>

#include "ostrel.h"

void AppendEscaped(TextBuffer* out, std::string_view text, bool quote) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t run = i;
    while (i < text.size() && bytes[i] < 0x80 && bytes[i] != '\\' && bytes[i] != '\n' &&
           (bytes[i] != '"' || !quote))
      ++i;
    out->append(text.substr(run, i - run));
    if (i == text.size()) break;
    if (bytes[i] < 0x80) {
      out->push_back('\\');
      out->push_back(bytes[i] == '\n' ? 'n' : static_cast<char>(bytes[i]));
      ++i;
    } else if (size_t size = Utf8CharacterLength(
                   text.data() + i, static_cast<uint32_t>(std::min<size_t>(text.size() - i, 4)))) {
      out->append(text.substr(i, size));
      i += size;
    } else {
      out->append("\xEF\xBF\xBD");
      ++i;
    }
  }
}

// The line is made where it stays: room for its length asked for once and
// filled, rather than a piece at a time (the row "A line of the rule
// written in place" in docs/performance.md).
void Writer::RuleSample(std::string_view name, uint32_t suffix, std::string_view full,
                        std::string_view unit, std::string_view written, bool plain) {
  char digits[16];
  size_t suffixLength = 0;
  if (suffix) digits[0] = '_', suffixLength = std::to_chars(digits + 1, digits + sizeof digits, suffix).ptr - digits;
  std::string_view tail(digits, suffixLength);
  constexpr std::string_view kHelp = "# HELP ", kStatistic = " Statistic ";
  size_t head = kHelp.size() + name.size() + tail.size() + kStatistic.size();
  size_t rest = unit.size() + 2 + name.size() + tail.size() + written.size() + 1;
  char* p = Copy(Copy(Copy(Copy(out_->Extend(head + (plain ? full.size() + rest : 0)), kHelp), name),
                      tail), kStatistic);
  if (plain) {
    p = Copy(p, full);
  } else {
    Help(full);
    p = out_->Extend(rest);
  }
  p = Copy(Copy(Copy(Copy(Copy(p, unit), "\n"), name), tail), " ");
  p = Copy(p, written);
  *p = '\n';
}
