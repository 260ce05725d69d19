// The statistics query: which lines of the source are the records of a
// facility, the index of one facility, and the answer to whole-facility,
// exact-name, prefix and all-statistics queries. Each query walks its source
// once, and a caller walks the answer once. The measures kept for speed are
// those of docs/performance.md, each site naming its own; every one is held
// byte for byte to the plain reading of the file
// (ostrel_standin/testing/statistics_reference.cc) by the statistics fuzz
// target and tests/statistics_query_test.cc.
#include <cstdlib>
#include <cstring>

#include "build_options.h"
#if TVSTAT_SIMD && defined(__SSE2__)
#define RUN_WALK_SSE2 1
#include <emmintrin.h>
#endif

#include "internal.h"
#include "platform_calls.h"
#include "statistics_internal.h"

namespace {

// One record: the full name and the value, in the source's bytes.
struct Record {
  const char* name;
  uint32_t nameLength;
  const char* value;
  uint32_t valueLength;
};

// Whether a facility can have records at all. A name's facility ends at its
// first ".", a name ends at its TAB, a line at its line feed, and a line that
// begins with "#" is a comment.
bool MayHaveRecords(const char* facility, uint32_t facilityLength) {
  return memchr(facility, '.', facilityLength) == nullptr &&
         memchr(facility, '\t', facilityLength) == nullptr &&
         memchr(facility, '\n', facilityLength) == nullptr && facility[0] != '#';
}

// The start of the next line at or after at (a line start) that begins with
// first, or end: one search in place of a look at every line (kMeasureStep).
uint64_t NextLineBeginningWith(const char* text, uint64_t end, uint64_t at, char first) {
  if (at >= end || text[at] == first) return at;
  const char* found = static_cast<const char*>(memchr(text + at + 1, first, end - at - 1));
  while (found && found[-1] != '\n')
    found = static_cast<const char*>(memchr(found + 1, first, text + end - found - 1));
  return found ? static_cast<uint64_t>(found - text) : end;
}

// A facility of up to seven bytes with its "." or TAB, as the first eight
// bytes of a line that is one of its records hold them: one comparison of
// words in place of a memcmp per line (kMeasureWords).
struct FacilityWords {
  bool usable;
  uint64_t mask, dot, tab;
};

FacilityWords WordsOf(const char* facility, uint32_t facilityLength) {
  FacilityWords words = {};
  if (!FAST_PATH(kMeasureWords, facility && facilityLength > 0 && facilityLength <= 7))
    return words;
  char mask[8] = {}, dot[8] = {}, tab[8] = {};
  memset(mask, 0xFF, facilityLength + 1);
  memcpy(dot, facility, facilityLength);
  memcpy(tab, facility, facilityLength);
  dot[facilityLength] = '.';
  tab[facilityLength] = '\t';
  memcpy(&words.mask, mask, 8);
  memcpy(&words.dot, dot, 8);
  memcpy(&words.tab, tab, 8);
  words.usable = true;
  return words;
}

// Whether the line at start, of which eight bytes can be read, begins with
// the facility's word: a line feed among the facility's bytes or its "." or
// TAB would not match them, so a short line is told as surely.
inline bool BeginsWithFacility(const char* start, const FacilityWords& words) {
  INVARIANT(words.usable);
  uint64_t head;
  memcpy(&head, start, 8);
  head &= words.mask;
  return head == words.dot || head == words.tab;
}

// The next record of the facility (of any, when facility is null) in
// text[*at, end), *at being a line start; *at moves past its line. A record's
// line, its CR at the end dropped, holds a TAB and does not begin with "#";
// that of a facility begins with it and a "." or the TAB.
bool NextRecord(const char* text, uint64_t end, const char* facility, uint32_t facilityLength,
                const FacilityWords& words, uint64_t* at, Record* record) {
  while (*at < end) {
    if (FAST_PATH(kMeasureStep, facility && facilityLength > 0)) {
      *at = NextLineBeginningWith(text, end, *at, facility[0]);
      if (*at == end) break;
    }
    const char* start = text + *at;
    const char* lineFeed = static_cast<const char*>(memchr(start, '\n', end - *at));
    uint64_t length = lineFeed ? static_cast<uint64_t>(lineFeed - start) : end - *at;
    *at += length + (lineFeed ? 1 : 0);
    uint64_t kept = length > 0 && start[length - 1] == '\r' ? length - 1 : length;
    if (!facility) {
      if (kept == 0 || start[0] == '#') continue;
    } else if (words.usable && kept >= 8) {
      if (!BeginsWithFacility(start, words)) continue;
    } else if (kept <= facilityLength ||
               (start[facilityLength] != '.' && start[facilityLength] != '\t') ||
               memcmp(start, facility, facilityLength) != 0) {
      continue;
    }
    const char* tab = static_cast<const char*>(
        memchr(start + facilityLength, '\t', kept - facilityLength));
    if (!tab) continue;
    record->name = start;
    record->nameLength = static_cast<uint32_t>(tab - start);
    record->value = tab + 1;
    record->valueLength = static_cast<uint32_t>(start + kept - tab - 1);
    return true;
  }
  return false;
}

// How far from at (a line start) the lines of text[at, end) are records of
// the facility as they are gathered, back to back, with no NUL among their
// bytes: each begins with the facility's word, holds a TAB and ends in a
// line feed with no CR before it. A large facility stands so in a file.
// Sixteen bytes are looked at together, for their line feeds, TABs and
// NULs at once, in place of two searches a line, each of which waits for
// the one before it (kMeasureRuns). What the run leaves, the general walk of
// NextRecord takes; without SSE2 it takes every line.
uint64_t RunOfRecords(const char* text, uint64_t end, const FacilityWords& words, uint64_t at) {
#if RUN_WALK_SSE2
  uint64_t line = at;  // where the line being looked at begins
  if (end - line < 8 || !BeginsWithFacility(text + line, words)) return line;
  bool tabbed = false;  // whether a TAB of this line was seen
  const __m128i lineFeeds = _mm_set1_epi8('\n'), tabs = _mm_set1_epi8('\t');
  const __m128i nuls = _mm_setzero_si128();
  for (uint64_t p = line; end - p >= 16; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
    uint32_t lineFeed = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeeds)));
    uint32_t tab = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tabs)));
    uint32_t nul = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nuls)));
    for (;;) {
      // The bytes of the block from the line's start to its line feed (or
      // to the block's end).
      uint32_t from = line > p ? ~((1u << (line - p)) - 1) : ~0u;
      uint32_t below = lineFeed ? (lineFeed & (0u - lineFeed)) - 1 : 0xFFFFu;
      if (nul & from & below) return line;
      tabbed = tabbed || (tab & from & below) != 0;
      if (!lineFeed) break;
      uint64_t lineEnd = p + static_cast<uint32_t>(__builtin_ctz(lineFeed));
      if (!tabbed || text[lineEnd - 1] == '\r') return line;
      line = lineEnd + 1;
      if (end - line < 8 || !BeginsWithFacility(text + line, words)) return line;
      tabbed = false;
      lineFeed &= lineFeed - 1;
    }
  }
  return line;
#else
  (void)text, (void)end, (void)words;
  return at;
#endif
}

// The records of one facility, gathered by one walk of the source and kept
// for the run (kMeasureIndex), each as
// "name TAB value LF": the answer to a query of the whole facility as it
// stands. When the source's own bytes hold them so, back to back, they are
// those bytes, not copied. Once gathered they are a block, which owns their
// memory: the index only reads them.
struct FacilityIndex {
  bool valid;
  bool any;  // the records of every facility
  bool none;  // a facility that no line can hold: the source is read all the same
  uint32_t source;  // which text, as StatisticsSourceOf tells it
  char facility[256];
  uint32_t facilityLength;
  GrowingBuffer copied;  // while gathering: the records copied
  bool nulFree;     // no NUL among the records' bytes
  // Once gathered: the records, the block over them, which owns their
  // memory, and their length.
  const char* records;
  uint64_t length;
  PlatformBlock block;
};
FacilityIndex gIndex;

void Append(FacilityIndex* index, const char* bytes, uint64_t length) {
  char* room = BufferExtend(&index->copied, length, 1 << 16);
  if (room) memcpy(room, bytes, length);
}

// Records that stand in the piece as gathered, back to back, are copied as
// one run, and a facility that is one such run in the last piece is kept
// where it stands: a file that one piece holds is then never copied. This
// does not switch to a plain road: a scrape of 2^29 empty records is held
// to memory of the file's size by a test (Metrics.AHugeNameAndManyEmptyLines).
bool GatherPiece(void* context, StatText piece, bool last) {
  FacilityIndex* index = static_cast<FacilityIndex*>(context);
  if (!piece.data) {
    // The source reads its file again from the start: nothing gathered stays.
    index->records = nullptr;
    index->length = 0;
    free(index->copied.data);
    index->copied = {};
    index->nulFree = true;
    return false;
  }
  if (index->none) return false;
  uint64_t at = 0;
  const char* run = nullptr;  // the run of records not yet appended
  const char* runEnd = nullptr;
  Record record;
  const char* facility = index->any ? nullptr : index->facility;
  FacilityWords words = WordsOf(facility, index->facilityLength);
  for (;;) {
    uint64_t runTo = FAST_PATH(kMeasureRuns, words.usable)
                         ? RunOfRecords(piece.data, piece.length, words, at)
                         : at;
    if (runTo > at) {
      const char* from = piece.data + at;
      INVARIANT(piece.data[runTo - 1] == '\n' && !memchr(from, 0, runTo - at));
      if (run && from != runEnd) Append(index, run, static_cast<uint64_t>(runEnd - run));
      if (!run || from != runEnd) run = from;
      runEnd = piece.data + runTo;
      at = runTo;
    }
    if (!NextRecord(piece.data, piece.length, facility, index->facilityLength, words, &at,
                    &record))
      break;
    const char* end = record.value + record.valueLength;
    if (index->nulFree && memchr(record.name, 0, static_cast<size_t>(end - record.name)))
      index->nulFree = false;
    bool asGathered = end < piece.data + piece.length && *end == '\n';
    if (run && record.name != runEnd) {
      Append(index, run, static_cast<uint64_t>(runEnd - run));
      run = nullptr;
    }
    if (asGathered) {
      if (!run) run = record.name;
      runEnd = end + 1;
      continue;
    }
    if (run) Append(index, run, static_cast<uint64_t>(runEnd - run));
    run = nullptr;
    Append(index, record.name, record.nameLength + 1 + record.valueLength);
    Append(index, "\n", 1);
  }
  if (!run) return false;
  if (last && index->copied.length == 0) {
    index->records = run;
    index->length = static_cast<uint64_t>(runEnd - run);
    return true;
  }
  Append(index, run, static_cast<uint64_t>(runEnd - run));
  return false;
}

// Forgets the index; its records, once gathered, stay with their block.
void DropIndex() {
  gIndex.valid = false;
  gIndex.copied = {};
  gIndex.records = nullptr;
  gIndex.length = 0;
}

// Ends the gathering of ReadStatistics's status: the records, where they
// stand in the piece kept or as copied, become a block, which owns their memory.
PlatformStatus FinishGathering(FacilityIndex* index, PlatformStatus status, char* kept) {
  INVARIANT(!kept || !index->copied.data);
  char* owned = kept ? kept : index->copied.data;
  if (!index->records) index->records = index->copied.data, index->length = index->copied.length;
  if (status == 0 && index->copied.failed) status = kStatusNoMemory;
  INVARIANT(status || !index->nulFree || index->length == 0 ||
            !memchr(index->records, 0, index->length));
  if (status == 0)
    status = NewBlockOver(index->length ? index->records : "",
                          static_cast<uint32_t>(index->length), owned, index->nulFree,
                          &index->block);
  if (status) free(owned);
  return status;
}

PlatformStatus BuildIndex(const char* facility, uint32_t facilityLength, bool whole) {
  DropIndex();
  FacilityIndex& index = gIndex;
  if (facilityLength >= sizeof index.facility) return kStatusNoMemory;  // no token is this long
  memcpy(index.facility, facility, facilityLength + 1);
  index.facilityLength = facilityLength;
  index.source = StatisticsSourceOf(facility);
  // A source that cannot be read fails every query alike, even one that
  // could find nothing in it.
  index.none = !MayHaveRecords(facility, facilityLength);
  index.nulFree = true;
  char* kept = nullptr;
  PlatformStatus status = ReadStatistics(facility, GatherPiece, &index, whole && !index.none, &kept);
  status = FinishGathering(&index, status, kept);
  if (status) {
    DropIndex();
    return status;
  }
  index.valid = true;
  return 0;
}

PlatformStatus IndexOf(const char* facility, uint32_t facilityLength, bool whole) {
  if (FAST_PATH(kMeasureIndex, gIndex.valid && gIndex.source == StatisticsSourceOf(facility) &&
                                    gIndex.facilityLength == facilityLength &&
                                    memcmp(gIndex.facility, facility, facilityLength) == 0))
    return 0;
  return BuildIndex(facility, facilityLength, whole);
}

// The next gathered record behind *at. Each holds its TAB and ends in a line
// feed, as gathered: neither search can come back empty.
bool NextGathered(const FacilityIndex& index, uint64_t* at, Record* record) {
  if (*at >= index.length) return false;
  const char* start = index.records + *at;
  const char* tab = static_cast<const char*>(memchr(start, '\t', index.length - *at));
  INVARIANT(tab != nullptr);
  const char* lineFeed = static_cast<const char*>(
      memchr(tab + 1, '\n', index.records + index.length - tab - 1));
  INVARIANT(lineFeed != nullptr);
  *record = {start, static_cast<uint32_t>(tab - start), tab + 1,
             static_cast<uint32_t>(lineFeed - tab - 1)};
  *at = static_cast<uint64_t>(lineFeed + 1 - index.records);
  return true;
}

// Whether the record's name behind its facility and "." is name (null: any
// name), or, for a prefix, begins with it.
bool NameMatches(const Record& record, uint32_t facilityLength, const char* name,
                 uint32_t nameLength, bool prefix) {
  if (!name) return true;
  uint32_t skip = record.nameLength > facilityLength ? facilityLength + 1 : facilityLength;
  uint32_t ownLength = record.nameLength - skip;
  if (prefix ? ownLength < nameLength : ownLength != nameLength) return false;
  return memcmp(record.name + skip, name, nameLength) == 0;
}

// Appends the record to the answer as "name separator value terminator".
void AppendRecord(GrowingBuffer* answer, const Record& record, const char* separator,
                  uint32_t separatorLength, const char* terminator, uint32_t terminatorLength) {
  char* out = BufferExtend(
      answer, record.nameLength + separatorLength + record.valueLength + terminatorLength, 256);
  if (!out) return;
  memcpy(out, record.name, record.nameLength), out += record.nameLength;
  memcpy(out, separator, separatorLength), out += separatorLength;
  memcpy(out, record.value, record.valueLength), out += record.valueLength;
  memcpy(out, terminator, terminatorLength);
}

}  // namespace

void ForgetFacilityIndex() { DropIndex(); }

PlatformStatus StatQueryDefault(const char* facility, const char* name, uint32_t reserved1,
                                uint32_t reserved2, const char* separator,
                                const char* terminator, PlatformBlock* block,
                                uint32_t* length) {
  (void)reserved1, (void)reserved2;
  uint32_t facilityLength = static_cast<uint32_t>(strlen(facility));
  PlatformStatus status = IndexOf(facility, facilityLength, name == nullptr);
  if (status) return status;
  const FacilityIndex& index = gIndex;
  uint32_t nameLength = name ? static_cast<uint32_t>(strlen(name)) : 0;
  bool prefix = nameLength > 0 && name[nameLength - 1] == '*';
  if (prefix) --nameLength;
  uint32_t separatorLength = static_cast<uint32_t>(strlen(separator));
  uint32_t terminatorLength = static_cast<uint32_t>(strlen(terminator));
  bool asStored = strcmp(separator, "\t") == 0 && strcmp(terminator, "\n") == 0;

  if (FAST_PATH(kMeasureAsStored, !name && asStored)) {
    // The whole facility as it was gathered: its own block, no copy.
    *block = index.block;
    *length = static_cast<uint32_t>(index.length);
    return 0;
  }

  // One walk over the facility's records, each match copied as it is found.
  // The separator and terminator are texts: the answer holds a NUL only
  // where the records do.
  GrowingBuffer answer = {};
  Record record;
  uint64_t at = 0;
  while (NextGathered(index, &at, &record))
    if (NameMatches(record, facilityLength, name, nameLength, prefix))
      AppendRecord(&answer, record, separator, separatorLength, terminator, terminatorLength);
  if (!answer.failed) {
    *length = static_cast<uint32_t>(answer.length);
    status = NewBlockOver(answer.data ? answer.data : "", *length, answer.data, index.nulFree,
                          block);
    if (status == 0) return 0;
  }
  free(answer.data);
  return kStatusNoMemory;
}

PlatformStatus StatQueryAllDefault(PlatformBlock* block, uint32_t* length) {
  FacilityIndex all = {};  // for this query alone
  all.any = true;  // nobody lists it: whether it holds a NUL is left unknown
  char* kept = nullptr;
  PlatformStatus status = ReadStatistics("", GatherPiece, &all, true, &kept);
  status = FinishGathering(&all, status, kept);
  if (status == 0) *block = all.block, *length = static_cast<uint32_t>(all.length);
  return status;
}

PlatformStatus StatQuery(const char* facility, const char* name, uint32_t reserved1,
                         uint32_t reserved2, const char* separator, const char* terminator,
                         PlatformBlock* block, uint32_t* length) {
  return gPlatformCalls.statQuery(facility, name, reserved1, reserved2, separator, terminator,
                                  block, length);
}

PlatformStatus StatQueryAll(PlatformBlock* block, uint32_t* length) {
  return gPlatformCalls.statQueryAll(block, length);
}
