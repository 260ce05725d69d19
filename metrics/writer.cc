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

bool Plain(std::string_view text, bool quote) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80 || c == '\\' || c == '\n' || (c == '"' && quote))
      return false;
  return true;
}
