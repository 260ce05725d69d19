// The statistics query: which lines of the source are the records of a
// facility, the index of one facility, and the answer to whole-facility,
// exact-name, prefix and all-statistics queries.
//
// This file owns the query's speed, with the source that it reads
// (statistics_source.cc); everything else takes the plain road (the C
// library's searches and copies). Each query walks its source once, and a
// caller walks the answer once. The measures kept for speed are the list
// below, the same as in docs/performance.md: each with its figure (median
// wall time of whole runs on bench/run.sh's files, 2026-12-20, against the
// same build without it) and the oracle that holds it. The query's measures
// are held byte for byte to the plain reading of the file in
// ostrel_standin/testing/statistics_reference.cc by the statistics fuzz
// target and tests/statistics_query_test.cc, through a file read as the real
// one is, in pieces and whole, with repeated queries that meet the index.
// 1. The facility index (here): a facility's records are gathered once and
//    kept for the run, since a chart asks 24 times. On 1,000,000 statistics
//    the request chart takes 6.2 ms with it, 46 ms without; the command
//    chart 5.9 against 114 ms.
// 2. The step over other facilities' lines (here): one search for a line
//    that begins with the facility's first byte. On 1,000,000 statistics the
//    charts take 6.2 and 5.9 ms with it, 12.9 and 12.7 ms with a look at
//    every line.
// 3. Records where they stand (here): a facility that is one run of records
//    in the file is answered with the file's own bytes, and runs of records
//    are copied whole into the index. A listing of 10,000 statistics takes
//    2.13 ms with it, 2.47 ms with every record copied; of 1,000,000, 83 ms
//    and 27 MiB against 108 ms and 54 MiB.
// 4. Pieces of 64 KiB (statistics_source.cc) for a query that keeps a few
//    records: a chart on 10,000 statistics takes 0.90 ms, 1.24 ms with the
//    file read in one piece; on 1,000,000, 7.5 ms and 1.3 MiB against 49 ms
//    and 27 MiB.
// 5. Plain counts read without strtod and whole numbers written as their
//    digits without snprintf (number.cc), held to the C library by the
//    number fuzz target: a scrape of 10,000 statistics takes 5.3 ms, 77 ms
//    with every whole number written the long way (counts: about 1 ms less).
// 6. The facility's name and its "." or TAB compared as one word (here) for
//    a facility of up to seven bytes and a line of eight or more; other lines
//    take the memcmp. A listing of 100,000 statistics takes 13.7 ms with it,
//    14.3 ms with the memcmp for every line. Held by the plain reading.
// 7. A listing's pair copied from the block in one piece (front/listing.cc)
//    where the block holds no NUL and no part of the pair is cut: a listing
//    of 100,000 statistics takes 13.7 ms, 14.2 ms with a bounded copy of the
//    name and of the value. The NUL is looked for ahead, 16 KiB of the block
//    at a time, not at each pair: 8.51 ms against 8.71 ms at 100,000, 2.09
//    against 2.13 ms at 10,000, the same within the noise at 1,000,000; and
//    not at all in a block that holds none (measure 9). Held to a plain walk
//    of the block by the listing fuzz target and by the listing's tests of
//    pairs with a NUL in the name or the value.
// 8. The response's writes keep their rare paths (a piece that fills the
//    buffer, a file other than the response) out of line
//    (standard_io.cc), so that a piece that fits pays for no setup: a listing
//    of 100,000 statistics takes 13.7 ms, 14.3 ms with them inlined. Held by
//    every test that compares a whole response.
// 9. A run of records (here): lines of the facility back to back, as a
//    large facility stands in a file, are walked sixteen bytes at a time,
//    their line feeds, TABs and NULs looked for at once, in place of two
//    searches a line each waiting for the one before; a block of records
//    that holds no NUL says so (BlockHoldsNoNul), and the listing then need
//    not look for one (measure 7). A listing of 1,000,000 statistics takes
//    70.7 ms with it, 86.8 ms with the general walk of each line; of
//    100,000, 8.16 against 9.59 ms. Only where the processor has SSE2
//    (every x86-64); elsewhere every line takes the general walk. Held by
//    the plain reading (files whose runs are broken by every kind of line,
//    a NUL in a record, and the fuzz target's check that a block said to
//    hold no NUL holds none) and, for the NUL, by the listing's tests of
//    NULs read from a file.
// 10. An exact name's records (here) found by their first bytes, the full
//    name and its TAB, and their line feeds alone, one search a record in
//    place of two: the command chart on 100 statistics takes 0.540 ms with
//    it, 0.546 ms without; the request chart 0.447 against 0.453 ms (and
//    14 % fewer instructions). Held by the plain reading (exact names,
//    names of other lengths that begin alike, a name with a TAB).
// 11. A listing's pair printed from the record's own bytes (PrintRecordPair,
//    output/print.cc) where the conversion is a copy: the record is
//    converted as it stands and its TAB and line feed become "=" and ";" in
//    the converted text, one copy fewer than putting the pair together
//    first. A listing of 1,000,000 statistics takes 70.7 ms with it,
//    74.6 ms without; of 100,000, 8.16 against 8.62 ms. Held by every test
//    that compares a whole listing, and the conversion's failure by
//    EndToEnd.AFailedConversionDropsOnePiece.
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform_calls.h"
#include "internal.h"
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
// first, or end.
uint64_t NextLineBeginningWith(const char* text, uint64_t end, uint64_t at, char first) {
  if (at >= end || text[at] == first) return at;
  const char* found = static_cast<const char*>(memchr(text + at + 1, first, end - at - 1));
  while (found && found[-1] != '\n')
    found = static_cast<const char*>(memchr(found + 1, first, text + end - found - 1));
  return found ? static_cast<uint64_t>(found - text) : end;
}

// A facility of up to seven bytes with its "." or TAB, as the first eight
// bytes of a line that is one of its records hold them: one comparison of
// words in place of a memcmp per line (kept measure 6 above).
struct FacilityWords {
  bool usable;
  uint64_t mask, dot, tab;
};

FacilityWords WordsOf(const char* facility, uint32_t facilityLength) {
  FacilityWords words = {};
  if (!facility || facilityLength == 0 || facilityLength > 7) return words;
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
    if (facility && facilityLength > 0) {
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
// the one before it (kept measure 9 above). What the run leaves, the
// general walk of NextRecord takes.
uint64_t RunOfRecords(const char* text, uint64_t end, const FacilityWords& words, uint64_t at) {
#if defined(__SSE2__)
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
// for the run (kept measure 1 above), each as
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
  const char* records;
  uint64_t length;
  char* owned;  // while gathering: the memory that records lie in, from malloc, or null
  uint64_t capacity;  // of owned, while records are copied into it
  bool full;          // memory ran out while gathering
  bool nulFree;       // no NUL among the records' bytes
  PlatformBlock block;  // the records, once gathered
};
FacilityIndex gIndex;

void Append(FacilityIndex* index, const char* bytes, uint64_t length) {
  if (index->full) return;
  if (!GrowFor(&index->owned, &index->capacity, index->length + length, 1 << 16)) {
    index->full = true;
    return;
  }
  memcpy(index->owned + index->length, bytes, length);
  index->records = index->owned;
  index->length += length;
}

// Records that stand in the piece as gathered, back to back, are copied as
// one run, and a facility that is one such run in the last piece is kept
// where it stands: a file that one piece holds is then never copied (kept
// measure 3 above).
bool GatherPiece(void* context, StatText piece, bool last) {
  FacilityIndex* index = static_cast<FacilityIndex*>(context);
  if (!piece.data) {
    // The source reads its file again from the start: nothing gathered stays.
    index->records = nullptr;
    index->length = 0;
    index->full = false;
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
    uint64_t runTo =
        words.usable ? RunOfRecords(piece.data, piece.length, words, at) : at;
    if (runTo > at) {
      const char* from = piece.data + at;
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
  if (last && index->length == 0) {
    index->records = run;
    index->length = static_cast<uint64_t>(runEnd - run);
    return true;
  }
  Append(index, run, static_cast<uint64_t>(runEnd - run));
  return false;
}

// Forgets the index; its records, once gathered, stay with their block.
void DropIndex() {
  gIndex.records = gIndex.owned = nullptr;
  gIndex.length = gIndex.capacity = 0;
  gIndex.valid = gIndex.full = false;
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
  if (kept) index.owned = kept;  // records lie in the piece that the index kept
  if (status == 0 && index.full) status = kStatusNoMemory;
  if (status == 0)
    status = NewBlockOver(index.length ? index.records : "", static_cast<uint32_t>(index.length),
                          index.owned, index.nulFree, &index.block);
  if (status) {
    free(index.owned);
    DropIndex();
    return status;
  }
  index.owned = nullptr;  // the block's now
  index.valid = true;
  return 0;
}

PlatformStatus IndexOf(const char* facility, uint32_t facilityLength, bool whole) {
  if (gIndex.valid && gIndex.source == StatisticsSourceOf(facility) &&
      gIndex.facilityLength == facilityLength &&
      memcmp(gIndex.facility, facility, facilityLength) == 0)
    return 0;
  return BuildIndex(facility, facilityLength, whole);
}

// The next gathered record behind *at.
bool NextGathered(const FacilityIndex& index, uint64_t* at, Record* record) {
  if (*at >= index.length) return false;
  const char* start = index.records + *at;
  const char* tab = static_cast<const char*>(memchr(start, '\t', index.length - *at));
  const char* lineFeed = static_cast<const char*>(
      memchr(tab + 1, '\n', index.records + index.length - tab - 1));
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

// The full name and its TAB that begin each record of an exact name, into
// key; false for a name that is empty, a prefix, holds a TAB (no record's
// name does) or makes a key longer than size.
bool ExactKey(const char* facility, uint32_t facilityLength, const char* name,
              uint32_t nameLength, bool prefix, char* key, uint32_t size) {
  if (!name || prefix || nameLength == 0 || facilityLength + nameLength + 2 > size ||
      memchr(name, '\t', nameLength))
    return false;
  memcpy(key, facility, facilityLength);
  key[facilityLength] = '.';
  memcpy(key + facilityLength + 1, name, nameLength);
  key[facilityLength + 1 + nameLength] = '\t';
  return true;
}

// The next gathered record behind *at that begins with key: each record is
// looked at where it begins and only its line feed is looked for, one
// search a record in place of two (kept measure 10 above).
bool NextWithKey(const FacilityIndex& index, const char* key, uint32_t keyLength, uint64_t* at,
                 Record* record) {
  while (*at < index.length) {
    const char* start = index.records + *at;
    uint64_t left = index.length - *at;
    const char* lineFeed = static_cast<const char*>(memchr(start, '\n', left));
    *at = static_cast<uint64_t>(lineFeed + 1 - index.records);
    // A name of another length has no TAB where the key has it.
    if (keyLength <= left && start[keyLength - 1] == '\t' &&
        memcmp(start, key, keyLength - 1) == 0) {
      *record = {start, keyLength - 1, start + keyLength,
                 static_cast<uint32_t>(lineFeed - start - keyLength)};
      return true;
    }
  }
  return false;
}

// The answer of a query that copies its records, grown as they come.
struct Answer {
  char* data;  // from malloc
  uint64_t length, capacity;
  bool full;  // memory ran out, or the answer outgrew a block's length
};

// Appends the record as "name separator value terminator".
void AppendRecord(Answer* answer, const Record& record, const char* separator,
                  uint32_t separatorLength, const char* terminator, uint32_t terminatorLength) {
  uint64_t size = record.nameLength + separatorLength + record.valueLength + terminatorLength;
  if (answer->full || !GrowFor(&answer->data, &answer->capacity, answer->length + size, 256)) {
    answer->full = true;
    return;
  }
  char* out = answer->data + answer->length;
  memcpy(out, record.name, record.nameLength), out += record.nameLength;
  memcpy(out, separator, separatorLength), out += separatorLength;
  memcpy(out, record.value, record.valueLength), out += record.valueLength;
  memcpy(out, terminator, terminatorLength);
  answer->length += size;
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

  if (!name && asStored) {
    // The whole facility as it was gathered: its own block, no copy.
    *block = index.block;
    *length = static_cast<uint32_t>(index.length);
    return 0;
  }

  // One walk over the facility's records, each match copied as it is found.
  Answer answer = {};
  Record record;
  uint64_t at = 0;
  char key[512];
  if (ExactKey(facility, facilityLength, name, nameLength, prefix, key, sizeof key)) {
    uint32_t keyLength = facilityLength + nameLength + 2;
    while (NextWithKey(index, key, keyLength, &at, &record))
      AppendRecord(&answer, record, separator, separatorLength, terminator, terminatorLength);
  } else {
    while (NextGathered(index, &at, &record))
      if (NameMatches(record, facilityLength, name, nameLength, prefix))
        AppendRecord(&answer, record, separator, separatorLength, terminator, terminatorLength);
  }
  if (!answer.full) {
    *length = static_cast<uint32_t>(answer.length);
    status = NewBlockOver(answer.data ? answer.data : "", *length, answer.data, false, block);
    if (status == 0) return 0;
  }
  free(answer.data);
  return kStatusNoMemory;
}

PlatformStatus StatQueryAllDefault(PlatformBlock* block, uint32_t* length) {
  FacilityIndex all = {};  // for this query alone
  all.any = true;
  char* kept = nullptr;
  PlatformStatus status = ReadStatistics("", GatherPiece, &all, true, &kept);
  if (kept) all.owned = kept;
  if (status == 0 && all.full) status = kStatusNoMemory;
  if (status == 0) {
    *length = static_cast<uint32_t>(all.length);
    status = NewBlockOver(all.length ? all.records : "", *length, all.owned, false, block);
  }
  if (status) free(all.owned);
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
