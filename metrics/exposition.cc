// The exposition: whether the statistics could be read, every statistic
// that holds a number as a sample, the Server facility's texts as the labels
// of one info metric, the host's disks and memory. A family stands at the
// place of its first statistic; the families of the charts and of the disks
// are labelled.
#include <cstdlib>
#include <cstring>

#include "metrics/metrics.h"
#include "stats/statistics.h"

namespace {

// --- Output ---------------------------------------------------------------------

// Every piece goes straight to the platform's output, which gathers them:
// a piece is a copy there, inline.
inline void Put(const char* bytes, uint32_t length) { FileWrite(2, bytes, length); }

template <size_t N>
inline void PutLiteral(const char (&text)[N]) {
  FileWrite(2, text, N - 1);
}

inline void PutChar(char c) { FileWrite(2, &c, 1); }

// The length of the UTF-8 character at p (n bytes left), 0 when none begins there.
uint32_t Utf8Character(const uint8_t* p, uint32_t n) {
  uint8_t b = p[0];
  uint32_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (length == 0 || length > n) return 0;
  // The second byte's range excludes overlong forms, surrogates and what
  // lies past U+10FFFF.
  uint8_t low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  uint8_t high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  if (p[1] < low || p[1] > high) return 0;
  for (uint32_t i = 2; i < length; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return length;
}

// A text of the statistics in a HELP text or a label value: backslash and
// line feed escaped, the double quote too when quote is set, and each byte
// that begins no UTF-8 character replaced by U+FFFD, since both formats are
// UTF-8 throughout.
void PutEscaped(const char* text, uint32_t length, bool quote) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  uint32_t plain = 0;
  for (uint32_t i = 0; i < length;) {
    uint8_t b = bytes[i];
    if (b < 0x80 && b != '\\' && b != '\n' && (b != '"' || !quote)) {
      ++i;
      continue;
    }
    Put(text + plain, i - plain);
    if (b >= 0x80) {
      uint32_t n = Utf8Character(bytes + i, length - i);
      if (n) {
        Put(text + i, n);
        i += n;
      } else {
        PutLiteral("\xEF\xBF\xBD");
        ++i;
      }
    } else {
      PutChar('\\');
      PutChar(b == '\n' ? 'n' : static_cast<char>(b));
      ++i;
    }
    plain = i;
  }
  Put(text + plain, length - plain);
}

// --- The statistics, sorted into families -----------------------------------------

enum Kind : uint8_t { kPlain, kInfo, kRequests, kCommand, kDiskSize, kDiskFree, kKinds };

struct Sample {
  const char* name;
  const char* value;
  uint32_t nameLength, valueLength;
  PlatformNumber number;
  uint32_t next;                      // the next sample of its family, from 1; 0 ends
  uint32_t labelOffset, labelLength;  // an info label's name, in the label names
};

struct Family {
  Kind kind;
  uint32_t first, last;             // its samples, from 1
  uint32_t nameOffset, nameLength;  // a plain family's name, in the metric names
};

struct Exposition {
  MetricsFormat format;
  Sample* samples;
  uint32_t sampleCount, sampleCapacity;
  Family* families;
  uint32_t familyCount, familyCapacity;
  int32_t labelled[kKinds];  // the family of a labelled kind, -1 before its first sample
  NameSet metricNames, labelNames, fullNames;
  char* name;  // room for a name being made
  uint64_t nameRoom;
};

// The names of the program's own families, taken before any statistic's.
const char* const kReservedNames[] = {"tarvex_statistics_up",   "tarvex_server",
                                      "tarvex_server_info",     "tarvex_requests",
                                      "tarvex_command",         "tarvex_disk_size_bytes",
                                      "tarvex_disk_free_bytes", "tarvex_mem_total_bytes"};
// Label names that the monitoring system gives a meaning of its own.
const char* const kReservedLabels[] = {"job", "instance", "le", "quantile"};

struct LabelledFamily {
  const char* name;        // in the text format; an info family drops "_info" in OpenMetrics
  const char* help;
  const char* textType;
  const char* openMetricsType;
  const char* labels[2];  // the labels cut from the statistic's name
};
const LabelledFamily kLabelled[kKinds] = {
    {},
    {"tarvex_server_info", nullptr, "gauge", "info", {}},
    {"tarvex_requests", "Statistics Tarvex.Requests.<window>.<series>", "untyped", "unknown",
     {"window", "series"}},
    {"tarvex_command", "Statistics Tarvex.Command.<command>", "untyped", "unknown",
     {"command", nullptr}},
    {"tarvex_disk_size_bytes", "Statistics Disk.<mountpoint>.Size of the host, in bytes", "gauge",
     "gauge", {"mountpoint", nullptr}},
    {"tarvex_disk_free_bytes",
     "Statistics Disk.<mountpoint>.Free of the host: bytes free to unprivileged users", "gauge",
     "gauge", {"mountpoint", nullptr}},
};

bool StartsWith(const char* text, uint32_t length, const char* literal, uint32_t n) {
  return length >= n && memcmp(text, literal, n) == 0;
}

bool EndsWith(const char* text, uint32_t length, const char* literal, uint32_t n) {
  return length >= n && memcmp(text + length - n, literal, n) == 0;
}

// The family of a statistic that holds a number, from its full name.
Kind KindOf(const char* name, uint32_t length) {
  if (StartsWith(name, length, "Tarvex.Requests.", 16)) {
    const char* rest = name + 16;
    uint32_t restLength = length - 16;
    const char* dot = static_cast<const char*>(memchr(rest, '.', restLength));
    if (dot && dot > rest && dot < rest + restLength - 1) return kRequests;
  }
  if (StartsWith(name, length, "Tarvex.Command.", 15) && length > 15) return kCommand;
  if (StartsWith(name, length, "Disk.", 5) && length > 10) {
    if (EndsWith(name, length, ".Size", 5)) return kDiskSize;
    if (EndsWith(name, length, ".Free", 5)) return kDiskFree;
  }
  return kPlain;
}

bool IsServer(const char* name, uint32_t length) {
  return StartsWith(name, length, "Server", 6) && (length == 6 || name[6] == '.');
}

// Room for n more of an array of items of size bytes.
bool Reserve(void** items, uint32_t* capacity, uint32_t count, size_t size) {
  if (count < *capacity) return true;
  uint32_t grown = *capacity ? *capacity * 2 : 256;
  if (grown <= *capacity) return false;
  void* moved = realloc(*items, grown * size);
  if (!moved) return false;
  *items = moved;
  *capacity = grown;
  return true;
}

bool MakeNameRoom(Exposition* e, uint32_t length) {
  uint64_t room = NameRoom(length);
  if (room <= e->nameRoom) return true;
  char* grown = static_cast<char*>(realloc(e->name, room));
  if (!grown) return false;
  e->name = grown;
  e->nameRoom = room;
  return true;
}

int32_t NewFamily(Exposition* e, Kind kind) {
  if (!Reserve(reinterpret_cast<void**>(&e->families), &e->familyCapacity, e->familyCount,
               sizeof(Family)))
    return -1;
  e->families[e->familyCount] = {kind, 0, 0, 0, 0};
  return static_cast<int32_t>(e->familyCount++);
}

void Append(Exposition* e, Family* family, uint32_t sample) {
  if (family->last)
    e->samples[family->last - 1].next = sample;
  else
    family->first = sample;
  family->last = sample;
}

// Sorts one statistic in; false when memory runs out.
bool AddStatistic(Exposition* e, const StatRecord& record) {
  uint32_t nameLength = TextLength(record.name, record.nameLength);
  uint32_t valueLength = TextLength(record.value, record.valueLength);
  // A name seen before is the same statistic: its first value counts, as in
  // the charts.
  bool failed;
  if (SeenBefore(&e->fullNames, record.name, nameLength, &failed) || failed) return !failed;
  PlatformNumber number = {0};
  const char* text = record.value;
  bool numeric = valueLength <= 0xFFFF &&
                 TextToNumber(0, 0, &text, static_cast<uint16_t>(valueLength), &number) == 0;
  Kind kind = numeric ? KindOf(record.name, nameLength) : kInfo;
  if (kind == kInfo && !IsServer(record.name, nameLength)) return true;  // a text: no sample

  if (!Reserve(reinterpret_cast<void**>(&e->samples), &e->sampleCapacity, e->sampleCount,
               sizeof(Sample)))
    return false;
  uint32_t index = e->sampleCount + 1;
  Sample& sample = e->samples[e->sampleCount++];
  sample = {record.name, record.value, nameLength, valueLength, number, 0, 0, 0};
  if (!MakeNameRoom(e, nameLength)) return false;
  if (kind == kPlain) {
    int32_t family = NewFamily(e, kPlain);
    if (family < 0) return false;
    Family& plain = e->families[family];
    uint32_t length = MapMetricName(record.name, nameLength, e->name);
    if (!TakeName(&e->metricNames, e->name, length, &plain.nameOffset, &plain.nameLength))
      return false;
    Append(e, &plain, index);
    return true;
  }
  if (kind == kInfo) {
    uint32_t skip = nameLength > 6 ? 7 : 6;  // "Server."
    uint32_t length = MapLabelName(record.name + skip, nameLength - skip, e->name);
    if (!TakeName(&e->labelNames, e->name, length, &sample.labelOffset, &sample.labelLength))
      return false;
  }
  if (e->labelled[kind] < 0) e->labelled[kind] = NewFamily(e, kind);
  if (e->labelled[kind] < 0) return false;
  Append(e, &e->families[e->labelled[kind]], index);
  return true;
}

bool Reserve(NameSet* set, const char* const* names, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset, length;
    if (!TakeName(set, names[i], static_cast<uint32_t>(strlen(names[i])), &offset, &length))
      return false;
  }
  return true;
}

PlatformStatus Gather(Exposition* e, char* block, uint32_t length) {
  if (!Reserve(&e->metricNames, kReservedNames, sizeof kReservedNames / sizeof *kReservedNames) ||
      !Reserve(&e->labelNames, kReservedLabels, sizeof kReservedLabels / sizeof *kReservedLabels))
    return kStatusNoMemory;
  uint32_t offset = 0;
  StatRecord record;
  while (offset < length && NextStatRecord(block, length, &offset, &record))
    if (!AddStatistic(e, record)) return kStatusNoMemory;
  return 0;
}

void FreeExposition(Exposition* e) {
  free(e->samples);
  free(e->families);
  free(e->name);
  NameSetFree(&e->metricNames);
  NameSetFree(&e->labelNames);
  NameSetFree(&e->fullNames);
}

// --- Writing ----------------------------------------------------------------------

void PutType(const char* name, uint32_t nameLength, const char* type) {
  PutLiteral("# TYPE ");
  Put(name, nameLength);
  PutChar(' ');
  Put(type, StringLength(type));
  PutChar('\n');
}

void PutHelpStart(const char* name, uint32_t nameLength) {
  PutLiteral("# HELP ");
  Put(name, nameLength);
  PutChar(' ');
}

// Whether a value text is a plain count as the number's own text would be:
// digits, no leading zero, at most 15 of them, a minus sign in front.
bool PlainCount(const char* text, uint32_t length) {
  uint32_t start = length > 0 && text[0] == '-' ? 1 : 0;
  uint32_t digits = length - start;
  if (digits == 0 || digits > 15 || (text[start] == '0' && (digits > 1 || start))) return false;
  for (uint32_t i = start; i < length; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

void PutNumber(const Sample& sample) {
  if (PlainCount(sample.value, sample.valueLength)) {
    Put(sample.value, sample.valueLength);
  } else {
    char text[32];
    uint16_t length;
    NumberToText(0, 0, &sample.number, text, sizeof text - 1, &length);
    Put(text, length < sizeof text ? length : 0);  // as given: the bound told to the compiler
  }
  PutChar('\n');
}

void PutLabel(const char* name, bool first, const char* value, uint32_t length) {
  if (!first) PutChar(',');
  Put(name, StringLength(name));
  PutLiteral("=\"");
  PutEscaped(value, length, true);
  PutChar('"');
}

void WritePlain(const Exposition& e, const Family& family) {
  const Sample& sample = e.samples[family.first - 1];
  const char* name = e.metricNames.bytes + family.nameOffset;
  bool openMetrics = e.format == kFormatOpenMetrics;
  PutHelpStart(name, family.nameLength);
  PutLiteral("Statistic ");
  PutEscaped(sample.name, sample.nameLength, openMetrics);
  PutChar('\n');
  PutType(name, family.nameLength, openMetrics ? "unknown" : "untyped");
  Put(name, family.nameLength);
  PutChar(' ');
  PutNumber(sample);
}

void WriteInfo(const Exposition& e, const Family& family) {
  bool openMetrics = e.format == kFormatOpenMetrics;
  // The family drops the "_info" of its samples in OpenMetrics.
  uint32_t familyLength = openMetrics ? 13 : 18;
  PutHelpStart("tarvex_server_info", familyLength);
  PutLiteral("Statistics of the Server facility that are not numbers, as labels:");
  for (uint32_t at = family.first; at; at = e.samples[at - 1].next) {
    const Sample& sample = e.samples[at - 1];
    PutChar(at == family.first ? ' ' : ',');
    if (at != family.first) PutChar(' ');
    PutEscaped(sample.name, sample.nameLength, openMetrics);
    PutLiteral(" as ");
    Put(e.labelNames.bytes + sample.labelOffset, sample.labelLength);
  }
  PutChar('\n');
  PutType("tarvex_server_info", familyLength, openMetrics ? "info" : "gauge");
  PutLiteral("tarvex_server_info{");
  for (uint32_t at = family.first; at; at = e.samples[at - 1].next) {
    const Sample& sample = e.samples[at - 1];
    if (at != family.first) PutChar(',');
    Put(e.labelNames.bytes + sample.labelOffset, sample.labelLength);
    PutLiteral("=\"");
    PutEscaped(sample.value, sample.valueLength, true);
    PutChar('"');
  }
  PutLiteral("} 1\n");
}

// A sample of a chart or disk family: the labels cut from its name.
void WriteLabelledSample(Kind kind, const Sample& sample) {
  const LabelledFamily& definition = kLabelled[kind];
  Put(definition.name, StringLength(definition.name));
  PutChar('{');
  const char* name = sample.name;
  uint32_t length = sample.nameLength;
  if (kind == kRequests) {
    const char* window = name + 16;
    const char* dot = static_cast<const char*>(memchr(window, '.', length - 16));
    PutLabel("window", true, window, static_cast<uint32_t>(dot - window));
    PutLabel("series", false, dot + 1, static_cast<uint32_t>(name + length - dot - 1));
  } else if (kind == kCommand) {
    PutLabel("command", true, name + 15, length - 15);
  } else {
    PutLabel("mountpoint", true, name + 5, length - 10);
  }
  PutLiteral("} ");
  PutNumber(sample);
}

void WriteLabelled(const Exposition& e, const Family& family) {
  const LabelledFamily& definition = kLabelled[family.kind];
  bool openMetrics = e.format == kFormatOpenMetrics;
  uint32_t nameLength = StringLength(definition.name);
  PutHelpStart(definition.name, nameLength);
  Put(definition.help, StringLength(definition.help));
  PutChar('\n');
  PutType(definition.name, nameLength,
          openMetrics ? definition.openMetricsType : definition.textType);
  for (uint32_t at = family.first; at; at = e.samples[at - 1].next)
    WriteLabelledSample(family.kind, e.samples[at - 1]);
}

void WriteStatisticsUp(PlatformStatus status) {
  PutLiteral(
      "# HELP tarvex_statistics_up Whether the statistics could be read: 1, or 0 and the reason\n");
  PutType("tarvex_statistics_up", 20, "gauge");
  if (status == 0) {
    PutLiteral("tarvex_statistics_up 1\n");
    return;
  }
  char reason[256];
  FormatText(reason, sizeof reason, "%e", status);
  PutLiteral("tarvex_statistics_up{");
  PutLabel("reason", true, reason, StringLength(reason));
  PutLiteral("} 0\n");
}

// The host's physical memory and swap, as the listing's Mem.Total.
void WriteMemoryTotal() {
  uint64_t physical = 0, pageFile = 0;
  GetMemoryStatus(&physical, &pageFile);
  PlatformNumber physicalNumber, pageFileNumber, total;
  UnsignedToNumber(physical, &physicalNumber);
  UnsignedToNumber(pageFile, &pageFileNumber);
  NumberArithmetic(kNumberAdd, &physicalNumber, &pageFileNumber, &total);
  char text[26];
  uint16_t length;
  NumberToText(0, 0, &total, text, 25, &length);
  PutLiteral(
      "# HELP tarvex_mem_total_bytes Mem.Total: the host's physical memory and swap, in bytes\n");
  PutType("tarvex_mem_total_bytes", 22, "gauge");
  PutLiteral("tarvex_mem_total_bytes ");
  Put(text, length);
  PutChar('\n');
}

}  // namespace

void WriteExposition(MetricsFormat format) {
  Exposition e;
  memset(&e, 0, sizeof e);
  e.format = format;
  for (int32_t& family : e.labelled) family = -1;
  NameSetInit(&e.metricNames);
  NameSetInit(&e.labelNames);
  NameSetInit(&e.fullNames);

  // The host's disks take the place of the file's Disk facility, as for Disk.1.
  PrepareDiskStatistics();
  PlatformBlock block;
  uint32_t length = 0;
  PlatformStatus status = StatQueryAll(&block, &length);
  bool queried = status == 0;
  if (queried) status = Gather(&e, LockBlock(block), length);
  WriteStatisticsUp(status);
  for (uint32_t i = 0; status == 0 && i < e.familyCount; ++i) {
    const Family& family = e.families[i];
    if (family.kind == kPlain)
      WritePlain(e, family);
    else if (family.kind == kInfo)
      WriteInfo(e, family);
    else
      WriteLabelled(e, family);
  }
  if (queried) UnlockBlock(block);
  WriteMemoryTotal();
  if (format == kFormatOpenMetrics) PutLiteral("# EOF\n");
  FreeExposition(&e);
}
