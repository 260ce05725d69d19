// The exposition: whether the statistics could be read; every statistic
// that holds a number as a sample, in the order of the file; then the
// Server facility's texts as the labels of one info metric, the labelled
// families of the charts and of the host's disks, and the host's memory.
#include <cstdlib>
#include <cstring>

#include "metrics/metrics.h"
#include "tvstat_version.h"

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
// UTF-8 throughout. Written to out, which holds 3 * length bytes; the bytes
// written.
uint32_t Escape(char* out, const char* text, uint32_t length, bool quote) {
  // Which bytes need more than a copy: 1 always, 2 inside quotes.
  static constexpr struct Special {
    uint8_t of[256];
    constexpr Special() : of() {
      for (int c = 0x80; c < 256; ++c) of[c] = 1;
      of[static_cast<uint8_t>('\\')] = of[static_cast<uint8_t>('\n')] = 1;
      of[static_cast<uint8_t>('"')] = 2;
    }
  } kSpecial;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  uint8_t mask = quote ? 3 : 1;
  uint32_t n = 0;
  for (uint32_t i = 0; i < length;) {
    // The run up to the next special byte is one copy.
    uint32_t run = i;
    while (i < length && !(kSpecial.of[bytes[i]] & mask)) ++i;
    memcpy(out + n, text + run, i - run);
    n += i - run;
    if (i == length) break;
    uint8_t b = bytes[i];
    if (b >= 0x80) {
      uint32_t size = Utf8Character(bytes + i, length - i);
      if (size) {
        memcpy(out + n, text + i, size);
        n += size, i += size;
      } else {
        memcpy(out + n, "\xEF\xBF\xBD", 3);
        n += 3, ++i;
      }
    } else {
      out[n++] = '\\';
      out[n++] = b == '\n' ? 'n' : static_cast<char>(b);
      ++i;
    }
  }
  return n;
}

// The same, written in pieces: a text may be of any length.
void PutEscaped(const char* text, uint32_t length, bool quote) {
  char piece[3 * 256];
  for (uint32_t at = 0; at < length;) {
    uint32_t n = length - at < 256 ? length - at : 256;
    // A piece ends behind a whole character where the text allows.
    while (n < length - at && n > 252 && (static_cast<uint8_t>(text[at + n]) & 0xC0) == 0x80) --n;
    Put(piece, Escape(piece, text + at, n, quote));
    at += n;
  }
}

// --- The statistics --------------------------------------------------------------

// A statistic is written as it is met, unless it belongs to a labelled
// family: those are kept to be written whole behind the others.
enum Kind : uint8_t { kPlain, kInfo, kRequests, kCommand, kDiskSize, kDiskFree, kKinds };

// The names of the program's own families, taken before any statistic's.
const char* const kReservedNames[] = {"tarvex_statistics_up",   "tarvex_server",
                                      "tarvex_server_info",     "tarvex_requests",
                                      "tarvex_command",         "tarvex_disk_size_bytes",
                                      "tarvex_disk_free_bytes", "tarvex_mem_total_bytes",
                                      "tarvex_statistics_error", "tarvex_statistics_error_info",
                                      "tarvex_statistics_modified_timestamp_seconds"};
// Label names that the monitoring system gives a meaning of its own.
const char* const kReservedLabels[] = {"job", "instance", "le", "quantile"};
// The keys of the name tables: a reserved name's index, else the offset of
// the statistic's line behind these.
const uint32_t kFirstRecordKey = 16;

struct Scan {
  MetricsFormat format;
  // The records of every facility, then those of the host's Disk facility:
  // offsets run through the one and on into the other.
  const char* file;
  uint32_t fileLength;
  const char* disk;
  uint32_t length;  // of both
  bool hasNul;      // whether any text needs cutting at a NUL
  NameTable metricNames, labelNames, fullNames, series;
  char* name;     // a metric name or the labels of a series being made
  char* spelled;  // a name of a table spelled again
  // The statistics of the labelled families, by kind, as the offsets of their lines.
  uint32_t* kept[kKinds];
  uint32_t* keptSuffix[kKinds];  // the N of "_N" behind a series' last label value
  uint32_t keptCount[kKinds], keptCapacity[kKinds];
  // The label names of the info family, one after the other, and where each
  // begins and ends.
  char* labels;
  uint64_t labelsUsed, labelsCapacity;
  uint64_t* labelEnds;
};

struct Statistic {
  const char* name;
  const char* value;
  uint32_t nameLength, valueLength;
};

// The statistic of the record that begins at *offset: the platform gives
// records as "name TAB value LF", so that what a record is stays the
// platform's to say; false for a line without a TAB. *offset moves behind it.
bool StatisticAt(const Scan& scan, uint32_t* offset, Statistic* statistic) {
  bool inFile = *offset < scan.fileLength;
  const char* start = inFile ? scan.file + *offset : scan.disk + (*offset - scan.fileLength);
  uint32_t rest = (inFile ? scan.fileLength : scan.length) - *offset;
  const char* lineFeed = static_cast<const char*>(memchr(start, '\n', rest));
  uint32_t length = lineFeed ? static_cast<uint32_t>(lineFeed - start) : rest;
  *offset += length + (lineFeed ? 1 : 0);
  const char* tab = static_cast<const char*>(memchr(start, '\t', length));
  if (!tab) return false;
  uint32_t nameLength = static_cast<uint32_t>(tab - start);
  statistic->name = start;
  statistic->value = tab + 1;
  statistic->nameLength = scan.hasNul ? TextLength(start, nameLength) : nameLength;
  statistic->valueLength = scan.hasNul ? TextLength(tab + 1, length - nameLength - 1)
                                       : length - nameLength - 1;
  return true;
}

const char* SpellFullName(void* context, uint32_t key, uint32_t* length) {
  const Scan& scan = *static_cast<const Scan*>(context);
  uint32_t offset = key - kFirstRecordKey;
  Statistic statistic;
  if (!StatisticAt(scan, &offset, &statistic)) statistic = {"", "", 0, 0};
  *length = statistic.nameLength;
  return statistic.name;
}

const char* SpellMetricName(void* context, uint32_t key, uint32_t* length) {
  Scan& scan = *static_cast<Scan*>(context);
  if (key < kFirstRecordKey) {
    *length = StringLength(kReservedNames[key]);
    return kReservedNames[key];
  }
  uint32_t nameLength;
  const char* name = SpellFullName(context, key, &nameLength);
  *length = MapMetricName(name, nameLength, scan.spelled);
  return scan.spelled;
}

const char* SpellLabelName(void* context, uint32_t key, uint32_t* length) {
  Scan& scan = *static_cast<Scan*>(context);
  if (key < kFirstRecordKey) {
    *length = StringLength(kReservedLabels[key]);
    return kReservedLabels[key];
  }
  uint32_t nameLength;
  const char* name = SpellFullName(context, key, &nameLength);
  uint32_t skip = nameLength > 6 ? 7 : 6;  // "Server."
  *length = MapLabelName(name + skip, nameLength - skip, scan.spelled);
  return scan.spelled;
}

Kind KindOf(const char* name, uint32_t length);
uint32_t SeriesLabels(Kind kind, const Statistic& statistic, char* out);

// A series of a labelled family: its kind, then its labels as written but
// for the quote that closes the last value.
uint32_t SeriesKey(Kind kind, const Statistic& statistic, char* out) {
  out[0] = static_cast<char>('0' + kind);
  return 1 + SeriesLabels(kind, statistic, out + 1);
}

const char* SpellSeries(void* context, uint32_t key, uint32_t* length) {
  Scan& scan = *static_cast<Scan*>(context);
  uint32_t offset = key - kFirstRecordKey;
  Statistic statistic;
  if (!StatisticAt(scan, &offset, &statistic)) statistic = {"", "", 0, 0};
  Kind kind = KindOf(statistic.name, statistic.nameLength);
  *length = SeriesKey(kind, statistic, scan.spelled);
  return scan.spelled;
}

bool StartsWith(const char* text, uint32_t length, const char* literal, uint32_t n) {
  return length >= n && memcmp(text, literal, n) == 0;
}

bool EndsWith(const char* text, uint32_t length, const char* literal, uint32_t n) {
  return length >= n && memcmp(text + length - n, literal, n) == 0;
}

// The family of a statistic that holds a number, from its full name.
Kind KindOf(const char* name, uint32_t length) {
  if (name[0] == 'T' && StartsWith(name, length, "Tarvex.Requests.", 16)) {
    const char* rest = name + 16;
    uint32_t restLength = length - 16;
    const char* dot = static_cast<const char*>(memchr(rest, '.', restLength));
    if (dot && dot > rest && dot < rest + restLength - 1) return kRequests;
  }
  if (name[0] == 'T' && StartsWith(name, length, "Tarvex.Command.", 15) && length > 15)
    return kCommand;
  if (name[0] == 'D' && StartsWith(name, length, "Disk.", 5) && length > 10) {
    if (EndsWith(name, length, ".Size", 5)) return kDiskSize;
    if (EndsWith(name, length, ".Free", 5)) return kDiskFree;
  }
  return kPlain;
}

// Whether a name is of the facility (facility[0..n)). Every statistic is
// asked: the first byte decides for most, with no call.
bool OfFacility(const char* name, uint32_t length, const char* facility, uint32_t n) {
  return length >= n && name[0] == facility[0] && memcmp(name, facility, n) == 0 &&
         (length == n || name[n] == '.');
}

bool IsServer(const char* name, uint32_t length) { return OfFacility(name, length, "Server", 6); }

bool ReadNumber(const Statistic& statistic, PlatformNumber* number) {
  number->value = 0;
  const char* text = statistic.value;
  return statistic.valueLength <= 0xFFFF &&
         TextToNumber(0, 0, &text, static_cast<uint16_t>(statistic.valueLength), number) == 0;
}

// All memory of the scan at once, before anything is written, so that a
// scan that starts also ends; false when there is not enough.
bool Prepare(Scan* scan) {
  // Lines, and the longest of them: the tables have room for every
  // record, the buffers for the longest name.
  uint32_t records = 2, longest = 0;  // lines without a line feed at the end of each text
  const char* texts[] = {scan->file, scan->disk};
  uint32_t lengths[] = {scan->fileLength, scan->length - scan->fileLength};
  for (int i = 0; i < 2; ++i) {
    const char* end = texts[i] + lengths[i];
    for (const char* p = texts[i]; p < end;) {
      const char* lineFeed = static_cast<const char*>(memchr(p, '\n', end - p));
      const char* next = lineFeed ? lineFeed + 1 : end;
      if (next - p > longest) longest = static_cast<uint32_t>(next - p);
      p = next;
      ++records;
    }
    scan->hasNul = scan->hasNul || memchr(texts[i], 0, lengths[i]) != nullptr;
  }
  // A series' labels hold a name escaped: up to three bytes for each.
  uint64_t room = 2 * NameRoom(longest) + longest;
  scan->name = static_cast<char*>(malloc(room));
  scan->spelled = static_cast<char*>(malloc(room));
  bool ready = scan->name && scan->spelled &&
               NameTableInit(&scan->metricNames, records + 16, SpellMetricName, scan) &&
          NameTableInit(&scan->labelNames, 16, SpellLabelName, scan) &&
          NameTableInit(&scan->fullNames, 16, SpellFullName, scan) &&
          NameTableInit(&scan->series, 16, SpellSeries, scan);
  for (uint32_t i = 0; ready && i < sizeof kReservedNames / sizeof *kReservedNames; ++i) {
    uint32_t length = StringLength(kReservedNames[i]);
    memcpy(scan->name, kReservedNames[i], length);
    uint32_t suffix;
    ready = TakeName(&scan->metricNames, i, scan->name, length, &suffix) != 0;
  }
  for (uint32_t i = 0; ready && i < sizeof kReservedLabels / sizeof *kReservedLabels; ++i) {
    bool failed;
    SeenBefore(&scan->labelNames, i, kReservedLabels[i], StringLength(kReservedLabels[i]), &failed);
    ready = !failed;
  }
  return ready;
}

void FreeScan(Scan* scan) {
  free(scan->name);
  free(scan->spelled);
  free(scan->labels);
  free(scan->labelEnds);
  for (uint32_t* kept : scan->kept) free(kept);
  for (uint32_t* suffixes : scan->keptSuffix) free(suffixes);
  NameTableFree(&scan->metricNames);
  NameTableFree(&scan->labelNames);
  NameTableFree(&scan->fullNames);
  NameTableFree(&scan->series);
}

// --- Writing ----------------------------------------------------------------------

// The type of a family. Without one, a family is untyped (unknown in
// OpenMetrics), the type of every statistic of the server: the program
// cannot tell which of them only grow. Those families go without the line.
void PutType(const char* name, uint32_t nameLength, const char* type) {
  if (!type) return;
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

// The value and the end of a sample's line.
void PutNumber(const PlatformNumber& number) {
  char text[32];
  uint16_t length;
  NumberToText(0, 0, &number, text, sizeof text - 1, &length);
  Put(text, length < sizeof text ? length : 0);
  PutChar('\n');
}

void PutLabel(const char* name, bool first, const char* value, uint32_t length) {
  if (!first) PutChar(',');
  Put(name, StringLength(name));
  PutLiteral("=\"");
  PutEscaped(value, length, true);
  PutChar('"');
}

// label="value, escaped, into out; the bytes written.
uint32_t LabelText(char* out, const char* label, const char* value, uint32_t valueLength) {
  uint32_t n = StringLength(label);
  memcpy(out, label, n);
  out[n++] = '=', out[n++] = '"';
  return n + Escape(out + n, value, valueLength, true);
}

// The labels of a series of a chart or disk family, cut from the
// statistic's name and written as they stand behind "{", without the quote
// that closes the last value; the bytes written.
uint32_t SeriesLabels(Kind kind, const Statistic& statistic, char* out) {
  const char* name = statistic.name;
  uint32_t length = statistic.nameLength;
  if (kind == kRequests) {
    const char* window = name + 16;
    const char* dot = static_cast<const char*>(memchr(window, '.', length - 16));
    uint32_t n = LabelText(out, "window", window, static_cast<uint32_t>(dot - window));
    out[n++] = '"', out[n++] = ',';
    return n + LabelText(out + n, "series", dot + 1, static_cast<uint32_t>(name + length - dot - 1));
  }
  if (kind == kCommand) return LabelText(out, "command", name + 15, length - 15);
  return LabelText(out, "mountpoint", name + 5, length - 10);
}

void WritePlain(const Scan& scan, const Statistic& statistic, const PlatformNumber& number,
                uint32_t nameLength) {
  bool openMetrics = scan.format == kFormatOpenMetrics;
  // The two lines put together and written as one piece where they fit: a
  // piece per statistic, not nine, takes half off a scrape of 10,000.
  char lines[1024];
  char value[32];
  uint16_t valueLength;
  NumberToText(0, 0, &number, value, sizeof value - 1, &valueLength);
  if (valueLength < sizeof value &&
      7 + 11 + 2 * nameLength + 3 * statistic.nameLength + valueLength + 3 <= sizeof lines) {
    uint32_t n = 0;
    memcpy(lines, "# HELP ", 7), n += 7;
    memcpy(lines + n, scan.name, nameLength), n += nameLength;
    memcpy(lines + n, " Statistic ", 11), n += 11;
    n += Escape(lines + n, statistic.name, statistic.nameLength, openMetrics);
    lines[n++] = '\n';
    memcpy(lines + n, scan.name, nameLength), n += nameLength;
    lines[n++] = ' ';
    memcpy(lines + n, value, valueLength), n += valueLength;
    lines[n++] = '\n';
    Put(lines, n);
    return;
  }
  PutHelpStart(scan.name, nameLength);
  PutLiteral("Statistic ");
  PutEscaped(statistic.name, statistic.nameLength, openMetrics);
  PutChar('\n');
  Put(scan.name, nameLength);
  PutChar(' ');
  PutNumber(number);
}

// Whether the statistic whose name (or series) another key holds is the
// same one again. When it is not, its full name is remembered, so that a
// repetition of it is found; *that* may fail for want of memory, which
// leaves a repetition unfound and nothing worse.
bool Repeated(Scan* scan, uint32_t holder, uint32_t key, const Statistic& statistic) {
  if (holder >= kFirstRecordKey) {
    uint32_t length;
    const char* name = SpellFullName(scan, holder, &length);
    if (length == statistic.nameLength && memcmp(name, statistic.name, length) == 0) return true;
  }
  bool failed;
  SeenBefore(&scan->fullNames, key, statistic.name, statistic.nameLength, &failed);
  return false;
}

// Room for one more statistic kept for a family of the kind.
bool Keep(Scan* scan, Kind kind) {
  uint32_t count = scan->keptCount[kind];
  if (count < scan->keptCapacity[kind]) return true;
  uint32_t capacity = count ? count * 2 : 64;
  if (capacity > 0x3FFFFFFFu) return false;
  uint32_t* kept = static_cast<uint32_t*>(realloc(scan->kept[kind], capacity * sizeof(uint32_t)));
  if (kept) scan->kept[kind] = kept;
  uint32_t* suffixes =
      static_cast<uint32_t*>(realloc(scan->keptSuffix[kind], capacity * sizeof(uint32_t)));
  if (suffixes) scan->keptSuffix[kind] = suffixes;
  if (kind == kInfo) {
    uint64_t* ends = static_cast<uint64_t*>(realloc(scan->labelEnds, capacity * sizeof(uint64_t)));
    if (!ends) return false;
    scan->labelEnds = ends;
  }
  if (!kept || !suffixes) return false;
  scan->keptCapacity[kind] = capacity;
  return true;
}

// Sorts one statistic in: written at once, kept for its family, or left
// out; false when memory runs out.
bool AddStatistic(Scan* scan, uint32_t offset, uint32_t* next) {
  *next = offset;
  Statistic statistic;
  if (!StatisticAt(*scan, next, &statistic)) return true;
  // The host's disks take the place of the file's Disk facility, as for Disk.1.
  if (offset < scan->fileLength && OfFacility(statistic.name, statistic.nameLength, "Disk", 4))
    return true;
  // A name seen before is the same statistic: its first value counts, as in
  // the charts. The full names of texts and of the Server facility, whose
  // family hangs on the value, are all remembered; another statistic's is
  // remembered once its own name is found taken, since a repetition of a
  // name always makes the same name again.
  uint32_t key = offset + kFirstRecordKey;
  PlatformNumber number;
  bool numeric = ReadNumber(statistic, &number);
  bool server = IsServer(statistic.name, statistic.nameLength);
  uint32_t holder;
  if (!numeric || server) {
    bool failed;
    if (SeenBefore(&scan->fullNames, key, statistic.name, statistic.nameLength, &failed) || failed)
      return !failed;
    if (!numeric && !server) return true;  // a text: no sample
  } else if (scan->fullNames.count &&
             NameHeld(&scan->fullNames, statistic.name, statistic.nameLength, &holder)) {
    return true;
  }
  Kind kind = numeric ? KindOf(statistic.name, statistic.nameLength) : kInfo;
  if (kind == kPlain) {
    uint32_t length = MapMetricName(statistic.name, statistic.nameLength, scan->name);
    bool failed;
    if (!TakeFreeName(&scan->metricNames, key, scan->name, length, &holder, &failed)) {
      if (failed) return false;
      if (!server && Repeated(scan, holder, key, statistic)) return true;
      uint32_t suffix;
      length = TakeName(&scan->metricNames, key, scan->name, length, &suffix);
      if (length == 0) return false;
    }
    WritePlain(*scan, statistic, number, length);
    return true;
  }
  if (kind == kInfo) {
    uint32_t skip = statistic.nameLength > 6 ? 7 : 6;  // "Server."
    uint64_t room = NameRoom(statistic.nameLength);
    if (scan->labelsUsed + room > scan->labelsCapacity) {
      uint64_t capacity = (scan->labelsCapacity + room) * 2;
      char* grown = static_cast<char*>(realloc(scan->labels, capacity));
      if (!grown) return false;
      scan->labels = grown;
      scan->labelsCapacity = capacity;
    }
    char* label = scan->labels + scan->labelsUsed;
    uint32_t length = MapLabelName(statistic.name + skip, statistic.nameLength - skip, label);
    uint32_t suffix;
    length = TakeName(&scan->labelNames, key, label, length, &suffix);
    if (length == 0) return false;
    scan->labelsUsed += length;
    if (!Keep(scan, kInfo)) return false;
    scan->labelEnds[scan->keptCount[kInfo]] = scan->labelsUsed;
  }
  uint32_t suffix = 0;
  if (kind != kInfo) {
    // Two names can give the same labels once bytes that are not UTF-8 are
    // replaced: the later series' last label value gets a "_N" as a name would.
    uint32_t length = SeriesKey(kind, statistic, scan->name);
    if (NameHeld(&scan->series, scan->name, length, &holder) &&
        Repeated(scan, holder, key, statistic))
      return true;
    if (TakeName(&scan->series, key, scan->name, length, &suffix) == 0) return false;
  }
  if (!Keep(scan, kind)) return false;
  scan->keptSuffix[kind][scan->keptCount[kind]] = suffix;
  scan->kept[kind][scan->keptCount[kind]++] = offset;
  return true;
}

void WriteInfo(const Scan& scan) {
  uint32_t count = scan.keptCount[kInfo];
  if (count == 0) return;
  bool openMetrics = scan.format == kFormatOpenMetrics;
  // The family drops the "_info" of its samples in OpenMetrics.
  uint32_t familyLength = openMetrics ? 13 : 18;
  PutHelpStart("tarvex_server_info", familyLength);
  PutLiteral("Statistics of the Server facility that are not numbers, as labels:");
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = scan.kept[kInfo][i];
    Statistic statistic;
    StatisticAt(scan, &offset, &statistic);
    uint64_t start = i ? scan.labelEnds[i - 1] : 0;
    if (i)
      PutLiteral(", ");
    else
      PutChar(' ');
    PutEscaped(statistic.name, statistic.nameLength, openMetrics);
    PutLiteral(" as ");
    Put(scan.labels + start, static_cast<uint32_t>(scan.labelEnds[i] - start));
  }
  PutChar('\n');
  PutType("tarvex_server_info", familyLength, openMetrics ? "info" : "gauge");
  PutLiteral("tarvex_server_info{");
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = scan.kept[kInfo][i];
    Statistic statistic;
    StatisticAt(scan, &offset, &statistic);
    uint64_t start = i ? scan.labelEnds[i - 1] : 0;
    if (i) PutChar(',');
    Put(scan.labels + start, static_cast<uint32_t>(scan.labelEnds[i] - start));
    PutLiteral("=\"");
    PutEscaped(statistic.value, statistic.valueLength, true);
    PutChar('"');
  }
  PutLiteral("} 1\n");
}

struct LabelledFamily {
  const char* name;
  const char* help;
  const char* type;  // the same in both formats; none for untyped
};
const LabelledFamily kLabelled[kKinds] = {
    {},
    {},
    {"tarvex_requests", "Statistics Tarvex.Requests.<window>.<series>", nullptr},
    {"tarvex_command", "Statistics Tarvex.Command.<command>", nullptr},
    {"tarvex_disk_size_bytes", "Statistics Disk.<mountpoint>.Size of the host, in bytes", "gauge"},
    {"tarvex_disk_free_bytes",
     "Statistics Disk.<mountpoint>.Free of the host: bytes free to unprivileged users", "gauge"},
};

// A family of the charts or the disks: the labels cut from each name.
void WriteLabelled(const Scan& scan, Kind kind) {
  uint32_t count = scan.keptCount[kind];
  if (count == 0) return;
  const LabelledFamily& family = kLabelled[kind];
  uint32_t nameLength = StringLength(family.name);
  PutHelpStart(family.name, nameLength);
  Put(family.help, StringLength(family.help));
  PutChar('\n');
  PutType(family.name, nameLength, family.type);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = scan.kept[kind][i];
    Statistic statistic;
    StatisticAt(scan, &offset, &statistic);
    PlatformNumber number;
    ReadNumber(statistic, &number);
    Put(family.name, nameLength);
    PutChar('{');
    char* labels = scan.name;
    uint32_t length = SeriesLabels(kind, statistic, labels);
    Put(labels, length);
    uint32_t suffix = scan.keptSuffix[kind][i];
    if (suffix) {
      char text[16];
      FormatText(text, sizeof text, "_%u", suffix);
      uint32_t n = StringLength(text);
      Put(text, n < sizeof text ? n : 0);  // the bound told to the compiler
    }
    PutChar('"');
    PutLiteral("} ");
    PutNumber(number);
  }
}

// An info family: named without "_info" in OpenMetrics, whose type says it.
void PutInfoHead(MetricsFormat format, const char* name, const char* help) {
  bool openMetrics = format == kFormatOpenMetrics;
  uint32_t length = StringLength(name) - (openMetrics ? 5 : 0);
  PutHelpStart(name, length);
  Put(help, StringLength(help));
  PutChar('\n');
  PutType(name, length, openMetrics ? "info" : "gauge");
}

void WriteBuildInfo(MetricsFormat format) {
  PutInfoHead(format, "tvstat_build_info", "The version of tvstat-metrics and its commit");
  PutLiteral("tvstat_build_info{version=\"" TVSTAT_VERSION "\",revision=\"" TVSTAT_REVISION
             "\"} 1\n");
}

// One series whatever the outcome, so that an alert on it keeps its state;
// the reason stands apart, while there is one.
void WriteStatisticsUp(MetricsFormat format, PlatformStatus status) {
  PutLiteral("# HELP tarvex_statistics_up Whether the statistics could be read: 1, else 0\n");
  PutType("tarvex_statistics_up", 20, "gauge");
  if (status == 0) {
    PutLiteral("tarvex_statistics_up 1\n");
    return;
  }
  PutLiteral("tarvex_statistics_up 0\n");
  PutInfoHead(format, "tarvex_statistics_error_info",
              "Why the statistics could not be read, while they cannot");
  char reason[256];
  FormatText(reason, sizeof reason, "%e", status);
  PutLiteral("tarvex_statistics_error_info{");
  PutLabel("reason", true, reason, StringLength(reason));
  PutLiteral("} 1\n");
}

// Seconds with the nanoseconds as a fraction, exact: a double would round them.
void WriteModifiedTime() {
  int64_t nanoseconds;
  if (GetStatisticsModifiedTime(&nanoseconds) != 0) return;
  PutLiteral(
      "# HELP tarvex_statistics_modified_timestamp_seconds When the server last wrote its "
      "statistics file, in seconds since 1970-01-01 UTC\n");
  PutType("tarvex_statistics_modified_timestamp_seconds", 44, "gauge");
  int64_t seconds = nanoseconds / 1000000000, fraction = nanoseconds % 1000000000;
  if (fraction < 0) fraction += 1000000000, --seconds;
  char text[40];
  uint32_t n = 0;
  char digits[24];
  uint32_t count = 0;
  uint64_t magnitude = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : seconds;
  do digits[count++] = static_cast<char>('0' + magnitude % 10); while (magnitude /= 10);
  if (seconds < 0) text[n++] = '-';
  while (count) text[n++] = digits[--count];
  if (fraction) {
    text[n++] = '.';
    for (int64_t scale = 100000000; scale && fraction; scale /= 10) {
      text[n++] = static_cast<char>('0' + fraction / scale);
      fraction %= scale;
    }
  }
  PutLiteral("tarvex_statistics_modified_timestamp_seconds ");
  Put(text, n);
  PutChar('\n');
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
  Put(text, length < sizeof text ? length : 0);
  PutChar('\n');
}

}  // namespace

void WriteExposition(MetricsFormat format) {
  Scan scan;
  memset(&scan, 0, sizeof scan);
  scan.format = format;
  PlatformBlock block, diskBlock;
  uint32_t diskLength = 0;
  PlatformStatus status = StatQueryAll(&block, &scan.fileLength);
  bool queried = status == 0;
  if (queried) {
    // The host's disks, as Disk.1 reads them.
    PrepareDiskStatistics();
    status = StatQuery("Disk", nullptr, 0, 0, "\t", "\n", &diskBlock, &diskLength);
  }
  bool diskQueried = queried && status == 0;
  if (diskQueried) {
    scan.file = LockBlock(block);
    scan.disk = LockBlock(diskBlock);
    scan.length = scan.fileLength + diskLength;
    // Offsets are the keys of the name tables, behind a few.
    if (scan.fileLength > 0xFFFFFF00u - diskLength || !Prepare(&scan)) status = kStatusNoMemory;
  }
  WriteBuildInfo(format);
  WriteStatisticsUp(format, status);
  WriteModifiedTime();
  bool complete = status == 0;
  for (uint32_t offset = 0; complete && offset < scan.length;)
    complete = AddStatistic(&scan, offset, &offset);
  if (complete) {
    WriteInfo(scan);
    const Kind kinds[] = {kRequests, kCommand, kDiskSize, kDiskFree};
    for (Kind kind : kinds) WriteLabelled(scan, kind);
  }
  if (queried) UnlockBlock(block);
  if (diskQueried) UnlockBlock(diskBlock);
  WriteMemoryTotal();
  if (format == kFormatOpenMetrics) PutLiteral("# EOF\n");
  FreeScan(&scan);
}
