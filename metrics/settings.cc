// The administrator's settings of tvstat-metrics.ini, and the facilities
// that a scrape's URL asks for.
#include "metrics/settings.h"

#include <algorithm>

#include "metrics/families.h"
#include "metrics/names.h"
#include "metrics/text.h"

namespace {

// The items of a list separated by commas or blanks.
std::vector<std::string> Items(std::string_view list) {
  std::vector<std::string> items;
  // Separators in a row give no empty items: "a,, b" gives "a" and "b". An empty list gives none.
  for (size_t i = 0; i < list.size();) {
    size_t end = list.find_first_of(", \t", i);
    if (end == std::string_view::npos) end = list.size();
    if (end > i) items.emplace_back(list.substr(i, end - i));
    i = end + 1;
  }
  return items;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A part of a query string with "+" and "%XX" decoded.
std::string Decoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // The range check on i + 2 covers both digits, since low is read only when high was found.
    // "%41" becomes 4 * 16 + 1 = 65, "A"; a "%" without two hex digits behind it stays as it is.
    int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (text[i] == '%' && low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

bool ParseLimit(std::string_view text, uint64_t* limit) {
  // Eighteen digits are at most 10^18 - 1, which fits in 64 bits, so the sum below cannot
  // overflow. *limit is written only on success, so a refused text leaves the earlier limit in
  // force.
  if (text.empty() || text.size() > 18) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *limit = value;
  return true;
}

bool DistinctLabels(const std::vector<std::string>& texts) {
  std::vector<std::string> labels;
  for (const std::string& text : texts) labels.push_back(LabelName(text));
  // Sorting brings equal names side by side, where adjacent_find sees them. The names made by
  // LabelName are compared, not the texts, as different texts may make the same name.
  std::sort(labels.begin(), labels.end());
  return std::adjacent_find(labels.begin(), labels.end()) == labels.end();
}

}  // namespace

// A later Facilities, ServerLabels or limit line replaces an earlier one, while Map lines add up.
// A refused line changes only the counts and the refusals.
void ApplySetting(Settings* settings, std::string_view key, std::string_view value) {
  const char* why = nullptr;
  // Counted before any check, so that a refusal's ordinal counts refused lines too.
  ++settings->lines;
  // Every text taken from a setting ends at a NUL somewhere: a pattern so
  // cut would match other statistics than the line says.
  if (key.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) {
    why = "a NUL byte, which no setting may hold";
  } else if (SameIgnoringCase(key, "Facilities")) {
    settings->facilities = Items(value);
    // "*" means every facility only when it stands alone; beside others it is an ordinary name. An
    // empty list exposes none.
    settings->allFacilities = settings->facilities.size() == 1 && settings->facilities[0] == "*";
  } else if (SameIgnoringCase(key, "ServerLabels")) {
    std::vector<std::string> texts = Items(value);
    if (DistinctLabels(texts))
      settings->serverLabels = std::move(texts);
    else
      why = "two texts that make one label name";
  } else if (SameIgnoringCase(key, "SampleLimit")) {
    if (!ParseLimit(value, &settings->sampleLimit))
      why = "not a whole number of at most 18 digits";
  } else if (SameIgnoringCase(key, "TextLimit")) {
    uint64_t limit = 0;
    if (ParseLimit(value, &limit) && limit >= kLeastTextLimit)
      settings->textLimit = limit;
    else
      why = "not a whole number from 64 up, of at most 18 digits";
  } else if (SameIgnoringCase(key, "Map")) {
    Mapping mapping;
    // The clash is looked for among the mappings accepted so far, so of two that clash the earlier
    // stays. A null from MappingClash lets the mapping in.
    if (ParseMapping(value, &mapping, &why) && !(why = MappingClash(mapping, settings->mappings)))
      settings->mappings.push_back(std::move(mapping));
  } else {
    why = "a key that tvstat-metrics does not know";
  }
  if (!why) return;
  ++settings->refused;
  // refused counts on past the cap; only the texts stop being kept.
  if (settings->refusals.size() < kRefusalsKept)
    settings->refusals.push_back(
        {std::string(key) + "=" + std::string(value), why, settings->lines});
}

namespace {

void ApplyLine(void* context, const SettingLine* line) {
  Settings* settings = static_cast<Settings*>(context);
  size_t kept = settings->refusals.size();
  ApplySetting(settings, std::string_view(line->key, line->keyLength),
               std::string_view(line->value, line->valueLength));
  // No growth means the line was accepted or the list is full. Going on would then overwrite the
  // last refusal, which belongs to another line.
  if (settings->refusals.size() == kept) return;
  Refusal& refusal = settings->refusals.back();
  refusal.line = std::string(line->line, line->lineLength);
  refusal.number = line->number;
}

}  // namespace

void ApplySettingsText(Settings* settings, std::string_view text) {
  ForEachSettingLine(text.data(), text.size(), ApplyLine, settings);
}

std::string RefusalReport(std::string_view file, const Refusal& refusal) {
  std::string report = "tvstat-metrics: ";
  report += file;
  if (refusal.number) report += ":" + std::to_string(refusal.number);
  report += ": ";
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative where char is
  // signed and turning into "?".
  for (char c : refusal.line) report += static_cast<uint8_t>(c) < 0x20 && c != '\t' ? '?' : c;
  report += ": refused: ";
  report += refusal.why;
  report += '\n';
  return report;
}

void NarrowFacilities(Settings* settings, std::string_view query) {
  std::vector<std::string> asked;
  bool any = false;
  for (size_t i = 0; i <= query.size();) {
    size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(i, amp - i);
    size_t equals = pair.find('=');
    // Decoded after the split, so "%26" in a value does not end the parameter, and "collect%5B%5D"
    // is known as "collect[]".
    if (equals != std::string_view::npos && Decoded(pair.substr(0, equals)) == "collect[]") {
      any = true;
      asked.push_back(Decoded(pair.substr(equals + 1)));
    }
    i = amp + 1;
  }
  if (!any) return;
  std::vector<std::string> kept;
  // Checked against the settings as they stand, so a query can only narrow them. When no name
  // asked for is exposed, the list ends up empty and nothing is.
  for (std::string& facility : asked)
    if (FacilityExposed(*settings, facility)) kept.push_back(std::move(facility));
  settings->facilities = std::move(kept);
  // Without this, FacilityExposed would pass over the narrowed list. A "*" asked for is then just
  // a name.
  settings->allFacilities = false;
}

bool FacilityExposed(const Settings& settings, std::string_view facility) {
  if (settings.allFacilities) return true;
  // Compared byte for byte, letter case included, unlike the keys of the settings.
  for (const std::string& exposed : settings.facilities)
    if (exposed == facility) return true;
  return false;
}
