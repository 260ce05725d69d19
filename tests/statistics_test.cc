// Single values, the listing walk and the dispatch, on given query results.
#include <gtest/gtest.h>

#include <string>

#include "front/front.h"
#include "stats/statistics.h"
#include "test_support.h"

namespace {

// A canned query result and the value expected of it. valueLength counts the bytes of value
// without its NUL, so the fallback "0" has length 1 and an empty value 0.
struct ValueCase {
  const char* block;
  size_t length;  // 0: strlen(block)
  const char* value;
  uint16_t valueLength;
};

}  // namespace

// The queued block answers whatever name is asked, so Tarvex.A's 7 is taken for Requests.Total:
// the first record counts, by place and not by name. A record whose value is empty gives "" and
// length 0, which stays distinct from the "0" given when no whole record is found.
TEST(GetStatisticValue, TakesTheFirstRecordOrZero) {
  const ValueCase cases[] = {
      {"", 0, "0", 1},
      {"Tarvex.Requests.Total\t123\n", 0, "123", 3},
      {"Tarvex.A\t\n", 0, "", 0},
      {"Tarvex.A\t7\nTarvex.B\t8\n", 0, "7", 1},
      {"Tarvex.A\t7", 0, "0", 1},      // no line feed behind the TAB
      {"no tab here\n", 0, "0", 1},
  };
  for (const ValueCase& c : cases) {
    PlatformDouble platform;
    platform.AddResult(std::string(c.block, c.length ? c.length : strlen(c.block)));
    char value[256];
    // No case expects 999, so a call that leaves the length unset fails the comparison below.
    uint16_t length = 999;
    GetStatisticValue("Tarvex", "Requests.Total", value, &length);
    EXPECT_STREQ(value, c.value) << c.block;
    EXPECT_EQ(length, c.valueLength) << c.block;
    // Falling back to "0" is silent: no error line reaches the response.
    EXPECT_EQ(platform.output, "");
  }
}

// The value has 254 + 3 + 1 = 258 bytes, and the buffer of 256 holds 255 and a NUL. A cut at 255
// would keep the first byte of the three-byte character, so the cut moves back to 254 and the
// length follows it.
TEST(GetStatisticValue, CutsALongValueAtACharacter) {
  PlatformDouble platform;
  std::string value = std::string(254, '1') + "\xE2\x82\xAC" + "9";  // € across the limit
  platform.AddResult("Tarvex.A\t" + value + "\n");
  char text[256];
  uint16_t length;
  GetStatisticValue("Tarvex", "A", text, &length);
  EXPECT_EQ(std::string(text), std::string(254, '1'));
  EXPECT_EQ(length, 254);
}

// The status becomes the response's error line and the run ends by exception, so a caller never
// goes on with block and length unset. In the recorded query, "-" stands for a null name.
TEST(QueryStatistics, AFailedQueryEndsTheRunWithItsStatus) {
  PlatformDouble platform;
  platform.AddResult("", MakeStatus(kStatusStatisticsUnavailable, kReasonAccessDenied));
  PlatformBlock block;
  uint32_t length;
  EXPECT_THROW(QueryStatistics("Mem", nullptr, &block, &length), RunEnded);
  EXPECT_EQ(platform.output, "$ Statistics are not available: access denied\n");
  EXPECT_EQ(platform.queries, std::vector<std::string>{"Mem|-"});
}

// Pairs are written as the walk reaches them, so the error line follows those already out, and a
// last record without its line feed is not written. The Disk case shows which names are left out:
// Disk.Fixed goes but Disk.Fixed2 stays, while Disk.SwapDisk.Free goes along with Disk.SwapDisk.
TEST(ListStatistics, MalformedResultsKeepWhatCameBefore) {
  struct Case {
    const char* block;
    const char* response;
  } cases[] = {
      {"A.x\t1\nA.y\t2\n", "A.x=1;A.y=2;"},
      {"A.x\t1\nA.y\t2", "A.x=1;$ Error retrieving statistics\n"},
      {"A.x\t1\nno tab\n", "A.x=1;$ Error retrieving statistics\n"},
      {"A.x\t\n", "A.x=;"},
      {"Disk\t1\n\t2\nDisk.\t3\nDisk.Remote\t4\nDisk.SwapDisk\t5\nDisk.Fixed\t6\n"
       "Disk.SwapDisk.Free\t7\nDisk.Fixed2\t8\nDisk.Other\t9\n",
       "Disk.Fixed2=8;Disk.Other=9;"},
  };
  for (const Case& c : cases) {
    PlatformDouble platform;
    PlatformBlock block;
    PlatformNewBlock(c.block, static_cast<uint32_t>(strlen(c.block)), &block);
    ListStatistics(block, static_cast<uint32_t>(strlen(c.block)), false, false);
    EXPECT_EQ(platform.output, c.response) << c.block;
  }
}

TEST(ListStatistics, ANulEndsTheNameOrTheValueOfAPair) {
  PlatformDouble platform;
  // The length 22 (8 + 8 + 6) must be given, since a string built from the literal alone would
  // stop at the first NUL, after "A.x".
  const std::string bytes("A.x\0y\t1\nA.z\tv\0w\nA.q\t2\n", 22);
  PlatformBlock block;
  PlatformNewBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), &block);
  ListStatistics(block, static_cast<uint32_t>(bytes.size()), false, false);
  EXPECT_EQ(platform.output, "A.x=1;A.z=v;A.q=2;");
}

TEST(ListStatistics, ANulFarIntoALargeBlockEndsOnlyItsOwnPair) {
  // A block that holds a NUL anywhere takes the bounded copies for every
  // pair: NULs in the first record, in the middle and in the last record, in
  // a block given as it stands and in one that the query reads from the file.
  const int records = 4000;
  // Names have 7 bytes and values 4, so each record takes 13 with its TAB and line feed. Record
  // 1260 thus starts at byte 16380 and lies across 16384; record 2520 starts at 32760 and lies
  // across 32768.
  auto name = [](int i) { return "A." + std::to_string(10000 + i); };
  auto value = [](int i) { return std::to_string(1000 + i); };
  struct Case {
    int record;
    bool inName;
  } cases[] = {{0, true},     {0, false},    {1259, false}, {1260, true}, {1260, false},
               {1261, true},  {2520, true},  {2521, false}, {3999, true}, {3999, false}};
  for (const Case& c : cases) {
    PlatformDouble platform;
    std::string bytes, expected;
    for (int i = 0; i < records; ++i) {
      std::string n = name(i), v = value(i);
      // Overwriting a byte keeps the record's size. Index 3 leaves "A.1" of a name and the first
      // three digits of a value.
      if (i == c.record) (c.inName ? n : v)[3] = '\0';
      bytes += n + "\t" + v + "\n";
      expected += n.substr(0, n.find('\0')) + "=" + v.substr(0, v.find('\0')) + ";";
    }
    PlatformBlock block;
    PlatformNewBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), &block);
    ListStatistics(block, static_cast<uint32_t>(bytes.size()), false, false);
    EXPECT_EQ(platform.output, expected) << c.record << (c.inName ? " name" : " value");

    platform.output.clear();
    // Puts the real query back in place of the double's, so that QueryStatistics below reads the
    // bytes as a statistics file. Every name begins with "A.", so the same pairs are expected.
    gPlatformCalls.statQuery = kDefaultPlatformCalls.statQuery;
    PlatformUseStatistics(bytes.data(), bytes.size());
    uint32_t length;
    QueryStatistics("A", nullptr, &block, &length);
    ListStatistics(block, length, false, false);
    EXPECT_EQ(platform.output, expected) << c.record << (c.inName ? " name" : " value")
                                         << " read from the file";
    PlatformFreeBlocks();
  }
}

// Each piece holds at most 255 bytes, its semicolon included: "A.x=" + 250 + ";" is 255. The long
// name is cut to 253 so that "=" and ";" still fit, which leaves no room for its value. The cut
// affects only what is written: the walk still finds A.y behind it.
TEST(ListStatistics, LongPairsStayWithinOnePieceAndEndInASemicolon) {
  PlatformDouble platform;
  std::string longValue(300, 'v'), longName(300, 'n');
  std::string bytes = "A.x\t" + longValue + "\n" + longName + "\t1\nA.y\t2\n";
  PlatformBlock block;
  PlatformNewBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), &block);
  ListStatistics(block, static_cast<uint32_t>(bytes.size()), false, false);
  EXPECT_EQ(platform.output, "A.x=" + std::string(250, 'v') + ";" + std::string(253, 'n') +
                                 "=;A.y=2;");
}

// The sizes lie around 65536, where a length kept in 16 bits would wrap to 0 and the walk would go
// on inside the record. A.z=3 at the end shows that both the long value and the long name were
// passed whole.
TEST(ListStatistics, RecordsOfSixtyFourKilobytesAndMoreAreSteppedOverExactly) {
  PlatformDouble platform;
  for (size_t size : {65535u, 65536u, 70000u}) {
    platform.output.clear();
    std::string bytes = "A.big\t" + std::string(size, 'v') + "\n" + std::string(size, 'n') +
                        "\tw\nA.z\t3\n";
    PlatformBlock block;
    PlatformNewBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), &block);
    ListStatistics(block, static_cast<uint32_t>(bytes.size()), false, false);
    EXPECT_EQ(platform.output, "A.big=" + std::string(248, 'v') + ";" + std::string(253, 'n') +
                                   "=;A.z=3;")
        << size;
  }
}

// Disk is asked for whole whatever name is given, and "%2A" goes through undecoded, so it is not
// taken for the wildcard.
TEST(DispatchRequest, ChoosesTheQueryName) {
  struct Case {
    const char* facility;
    const char* name;
    const char* query;  // empty: no query
  } cases[] = {
      {"Server", "Name", "Server|Name"},   {"Server", nullptr, "Server|-"},
      {"Disk", "1", "Disk|-"},             {"Disk", "Fixed", "Disk|-"},
      {"Tarvex", "Requests.Total", "Tarvex|Requests.Total"},
      {"Tarvex", "Requests.%2A", "Tarvex|Requests.%2A"},
      {"Tarvex", nullptr, "Tarvex|-"},     {"Mem x", nullptr, "Mem x|-"},
      {"Tarvex", "Requests.*", "Tarvex|Requests.Total"},  // the chart's first reading
  };
  for (const Case& c : cases) {
    PlatformDouble platform;
    // A failing result ends the run at the first query, so exactly one is recorded and the choice
    // can be read from it.
    platform.AddResult("", MakeStatus(kStatusStatisticsUnavailable, kReasonNone));
    EXPECT_THROW(DispatchRequest(c.facility, c.name), RunEnded);
    ASSERT_EQ(platform.queries.size(), 1u);
    EXPECT_EQ(platform.queries[0], c.query);
  }
}
