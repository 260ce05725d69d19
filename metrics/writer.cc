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
// set. 100,000 statistics: 30.4 million instructions to 13.6. PlainPlainly
// is the road it keeps to.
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
