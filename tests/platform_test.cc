// The stand-in platform: numbers, tokens, display names, bounded texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ostrel_testing.h"
#include "ostrel.h"

namespace {

// The value is kept whatever the status, so that a table can also demand 0 for a text that was
// refused.
struct Parsed {
  PlatformStatus status;
  double value;
};

// The length passed is strlen's, without the closing NUL. The reader moves a local cursor, whose
// end position is dropped: a text is judged by status and value alone.
Parsed Parse(const char* text) {
  PlatformNumber number;
  const char* cursor = text;
  PlatformStatus status =
      TextToNumber(0, 0, &cursor, static_cast<uint16_t>(strlen(text)), &number);
  return {status, number.value};
}

// Capacity counts the characters without the closing NUL: "1e3" has to fit in 3. So capacity must
// stay below the 512 bytes of the buffer. The X filling exposes a missing NUL, as strlen would
// then run past the reported length, and 999 lies above every capacity used here, so a length left
// unset fails too.
std::string Format(double value, uint16_t capacity, PlatformStatus* status = nullptr) {
  PlatformNumber number{value};
  char buffer[512];
  memset(buffer, 'X', sizeof buffer);
  uint16_t length = 999;
  PlatformStatus s = NumberToText(0, 0, &number, buffer, capacity, &length);
  if (status) *status = s;
  EXPECT_EQ(length, strlen(buffer));
  EXPECT_LE(length, capacity);
  return buffer;
}

}  // namespace

// Blanks around a number are accepted but not within it, and the whole text must be used up:
// "12abc" and "1e" are refused rather than read as 12 and 1. A number too large for a double,
// 1e999, is refused instead of becoming infinity.
TEST(TextToNumber, AcceptsDecimalNumbersOnly) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"12345", true, 12345}, {"-7", true, -7},        {"+3", true, 3},
      {"1.5", true, 1.5},     {".5", true, 0.5},       {"2.", true, 2},
      {"1e3", true, 1000},    {"1.5E-2", true, 0.015}, {"  42 \t", true, 42},
      {"-0", true, 0},        {"", false, 0},          {" ", false, 0},
      {"abc", false, 0},      {"12abc", false, 0},     {"1,000", false, 0},
      {"0x10", false, 0},     {"1e", false, 0},        {"e5", false, 0},
      {".", false, 0},        {"1e999", false, 0},     {"nan", false, 0},
      {"inf", false, 0},      {"%s", false, 0},        {"1 2", false, 0},
      // Around the most digits that are read without the library.
      {"999999999999999", true, 999999999999999.0},
      {"-123456789012345", true, -123456789012345.0},
      {"1234567890123456", true, 1234567890123456.0},
      {"12345678901234567", true, 12345678901234567.0},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.status == 0, c.ok) << c.text;
    // This holds for refused rows too: their value must be 0, not a part that was read before the
    // error.
    EXPECT_EQ(p.value, c.value) << c.text;
  }
}

// Further digits follow the three that are given, so a reader that looked for the NUL instead of
// counting would return 12345.
TEST(TextToNumber, ReadsOnlyTheGivenLength) {
  PlatformNumber number;
  const char* text = "12345";
  const char* cursor = text;
  EXPECT_EQ(TextToNumber(0, 0, &cursor, 3, &number), 0);
  EXPECT_EQ(number.value, 123);
}

// Negative zero loses its sign, and 1.0 / 3 gets the 16 digits that are enough to read the same
// double back. Above 2^53 not every whole number is a double: the rows use 2^53 + 2, negated, and
// 2^54 + 4, which are exact, so the expected digits are no rounding.
TEST(NumberToText, WritesWholeNumbersAsPlainDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},         {-0.0, "0"},          {7, "7"},
      {-42, "-42"},     {12345, "12345"},     {4294967296.0, "4294967296"},
      {1e20, "100000000000000000000"},        {68719476736.0 + 34359738368.0, "103079215104"},
      {1.5, "1.5"},     {-0.25, "-0.25"},     {0.1, "0.1"},
      {1e-7, "0.0000001"}, {1.0 / 3, "0.3333333333333333"},
      // Around 2^53, where whole numbers stop being written without the library.
      {9007199254740991.0, "9007199254740991"},  {9007199254740992.0, "9007199254740992"},
      {-9007199254740994.0, "-9007199254740994"}, {18014398509481988.0, "18014398509481988"},
  };
  // A capacity of 255 is ample for every row, so nothing here is shortened to fit.
  for (const auto& c : cases) EXPECT_EQ(Format(c.value, 255), c.text) << c.value;
}

// A shorter form of the same value counts as success: 0.5 in two characters drops its leading
// zero, and 1000 in three becomes 1e3. When digits must go, the status is non-zero but the text is
// still usable, as 12345 in four characters gives 1e4. When not even one digit fits, as with -5 in
// one character, the text is empty.
TEST(NumberToText, ShortensWhatDoesNotFit) {
  struct Case {
    double value;
    uint16_t capacity;
    const char* text;
    bool exact;
  } cases[] = {
      {0.5, 2, ".5", true},       {-0.5, 3, "-.5", true},    {1000, 3, "1e3", true},
      {1e300, 5, "1e300", true},  {12345, 4, "1e4", false},  {12345, 3, "1e4", false},
      {3.14159, 4, "3.14", false}, {1.5e-7, 6, "1.5e-7", true}, {-5, 1, "", false},
      {7, 0, "", false},
  };
  for (const auto& c : cases) {
    PlatformStatus status;
    // Format sets status, so this check has to come before the one that reads it.
    EXPECT_EQ(Format(c.value, c.capacity, &status), c.text) << c.value << " in " << c.capacity;
    EXPECT_EQ(status == 0, c.exact) << c.value << " in " << c.capacity;
  }
}

// The values reach from the smallest double, 5e-324, to nearly the largest, and the capacities
// start at none at all. Format's own checks of length and terminator run for each pair as well.
TEST(NumberToText, NeverWritesAPercentSign) {
  for (double value : {0.0, -1.0, 1e308, -1e-308, 123.456, 5e-324}) {
    for (uint16_t capacity : {0, 1, 2, 3, 5, 8, 25, 255}) {
      std::string text = Format(value, capacity);
      EXPECT_EQ(text.find('%'), std::string::npos);
    }
  }
}

// Conversion cuts towards zero, so -2.9 gives -2 and not -3, and a value outside 32 bits stops at
// the nearest end of the range. The lowest integer is written as -2147483647 - 1 because
// 2147483648 alone does not fit an int.
TEST(NumberOperations, IntegerConversionAndArithmetic) {
  struct Case {
    double value;
    int32_t integer;
  } cases[] = {{2.9, 2}, {-2.9, -2}, {3e9, 2147483647}, {-3e9, -2147483647 - 1}};
  for (const auto& c : cases) {
    PlatformNumber n{c.value};
    int32_t i = 0;
    NumberToInteger(&n, &i);
    EXPECT_EQ(i, c.integer) << c.value;
  }
  PlatformNumber a{24}, b{10}, r;
  NumberArithmetic(kNumberAdd, &a, &b, &r);
  EXPECT_EQ(r.value, 34);
  NumberArithmetic(kNumberMaximum, &a, &b, &r);
  EXPECT_EQ(r.value, 24);
  NumberArithmetic(4, &b, &a, &r);
  EXPECT_EQ(r.value, 24);
  PlatformNumber zero{0};
  // Division by zero must report a failure and also set the result to 0: r still held 24 from the
  // step before.
  EXPECT_NE(NumberArithmetic(kNumberDivide, &a, &zero, &r), 0);
  EXPECT_EQ(r.value, 0);
  PlatformNumber big;
  // 6 times 2^40 is 6597069766656, beyond 32 bits. The ull suffix is needed, since shifting a
  // plain int that far is undefined.
  UnsignedToNumber(6ull << 40, &big);
  EXPECT_EQ(Format(big.value, 25), "6597069766656");
}

// One call takes one delimiter only, so "Tarvex..x" leaves ".x" as the name. An empty text in
// front of a delimiter is a token, "", while nothing behind the last one gives nullptr. "Mem more"
// has no dot, so the first call takes it whole, blank included.
TEST(NextToken, SplitsAtTheFirstDelimiter) {
  struct Case {
    const char* token;
    const char* facility;  // nullptr: absent
    const char* name;
  } cases[] = {
      {"Mem", "Mem", nullptr},
      {"Server.Name", "Server", "Name"},
      {"Server.Name more", "Server", "Name"},
      {"Server.", "Server", nullptr},
      {".Name", "", "Name"},
      {"Tarvex..x", "Tarvex", ".x"},
      {"Tarvex.Requests.*", "Tarvex", "Requests.*"},
      {"Mem more", "Mem more", nullptr},
  };
  for (const auto& c : cases) {
    // The tokenizer works on a writable text, so each literal is copied first. Both calls are made
    // before anything is compared: the second must leave the first token intact.
    char text[84];
    strcpy(text, c.token);
    char* cursor = text;
    char* facility = NextToken(&cursor, ".");
    char* name = NextToken(&cursor, " ");
    ASSERT_NE(facility, nullptr) << c.token;
    EXPECT_STREQ(facility, c.facility) << c.token;
    if (c.name)
      EXPECT_STREQ(name, c.name) << c.token;
    else
      EXPECT_EQ(name, nullptr) << c.token;
  }
}

// Each part between slashes loses what stands up to its first equals sign, so "a=b=c" keeps "b=c".
// The limit applies to the escaped text: "abc<" would need seven bytes, and with a limit of 4 the
// entity is left out whole. A byte that cannot occur in UTF-8, or a lead byte without its
// continuation, refuses the name.
TEST(FormatNameForDisplay, AbbreviatesAndEscapes) {
  struct Case {
    const char* name;
    uint32_t limit;
    PlatformStatus status;
    const char* shown;
  } cases[] = {
      {"CN=Mail01/O=Acme", 255, 0, "Mail01/Acme"},
      {"CN=Mail01/OU=Sales/O=Acme/C=DE", 255, 0, "Mail01/Sales/Acme/DE"},
      {"Mail01/Acme", 255, 0, "Mail01/Acme"},
      {"", 255, 0, ""},
      {"a=b=c", 255, 0, "b=c"},
      {"<b>&\"", 255, 0, "&lt;b&gt;&amp;&quot;"},
      {"S\xC3\xA9rver", 255, 0, "S\xC3\xA9rver"},
      {"abc<", 4, 0, "abc"},  // an entity is never cut
      {"ab\xC3\xA9", 3, 0, "ab"},
      {"bad\xFF", 255, kStatusNameNotConvertible, ""},
      {"bad\xC3", 255, kStatusNameNotConvertible, ""},
  };
  for (const auto& c : cases) {
    char buffer[256] = "";
    EXPECT_EQ(FormatNameForDisplay(0, 0, c.name, buffer, c.limit, 0), c.status) << c.name;
    // For a refused name only the status is fixed; what the buffer then holds is not checked.
    if (c.status == 0) {
      EXPECT_STREQ(buffer, c.shown) << c.name;
    }
  }
}

TEST(Texts, BoundedCopiesKeepWholeCharacters) {
  EXPECT_EQ(Utf8PrefixLength("abc", 3, 5), 3u);
  // The accented letter takes bytes 3 and 4, so a limit of 3 would split it and the cut moves back
  // to 2.
  EXPECT_EQ(Utf8PrefixLength("ab\xC3\xA9", 4, 3), 2u);
  EXPECT_EQ(Utf8PrefixLength("a\xF0\x9F\x98\x80", 5, 4), 1u);
  EXPECT_EQ(Utf8PrefixLength("\x80\x80\x80\x80\x80", 5, 3), 3u);  // not UTF-8: cut at the limit
  char buffer[8] = "abc";
  // The size includes the closing NUL: of eight bytes seven hold text, so four more letters fit
  // behind "abc".
  StringAppend(buffer, sizeof buffer, "defghij");
  EXPECT_STREQ(buffer, "abcdefg");
  char small[6];
  // Five bytes of text fit, and the accented letter uses two of them. The call keeps what fits and
  // reports the cut with a non-zero status.
  EXPECT_NE(TranslateToPlatform("ab\xC3\xA9xyz", 65535, small, sizeof small), 0);
  EXPECT_STREQ(small, "ab\xC3\xA9x");
  char formatted[6];
  FormatText(formatted, sizeof formatted, "%s|%d|%u", "abc", -1, 7u);
  EXPECT_STREQ(formatted, "abc|-");
  // An unknown conversion is copied as it stands and takes no argument, while a doubled percent
  // sign becomes one.
  FormatText(formatted, sizeof formatted, "%q%%");
  EXPECT_STREQ(formatted, "%q%");
}

// Source and destination start at different odd offsets, and the whole destination is compared, so
// a byte written before or behind the copy shows. At the longest, 3 + 70 bytes, seven dots remain
// behind it. No closing NUL may be added.
TEST(Texts, ShortCopiesMoveExactlyTheirBytes) {
  char source[80];
  for (int i = 0; i < 80; ++i) source[i] = static_cast<char>('A' + i % 50);
  for (size_t n = 0; n <= 70; ++n) {
    char dest[80];
    memset(dest, '.', sizeof dest);
    EXPECT_EQ(StringCopyN(dest + 3, source + 1, static_cast<uint32_t>(n)), n);
    std::string expected = std::string(3, '.') + std::string(source + 1, n) +
                           std::string(sizeof dest - 3 - n, '.');
    EXPECT_EQ(std::string(dest, sizeof dest), expected) << n;
  }
}

// The query tells a facility from its near misses whatever its length: a
// byte changed at its start, in its middle or at its end, or one byte more.
TEST(StatQuery, FacilitiesOfEveryLengthAreTold) {
  // Each near miss stands next to a true record, so a wrong match would change the text returned.
  // For a length of 1 the three changed names are the same "Z".
  for (size_t n = 1; n <= 20; ++n) {
    std::string facility;
    for (size_t i = 0; i < n; ++i) facility += static_cast<char>('a' + i % 26);
    std::string first = facility, middle = facility, last = facility;
    first[0] = 'Z', middle[n / 2] = 'Z', last[n - 1] = 'Z';
    std::string text = first + ".X\t1\n" + facility + ".A\t2\n" + middle + ".X\t3\n" +
                       facility + "x.X\t4\n" + facility + ".B\t5\n" + last + ".X\t6\n" +
                       facility + "\t7\n";
    PlatformUseStatistics(text.data(), text.size());
    PlatformBlock block;
    uint32_t length;
    // Without a name the query returns the records of the facility in their order, the one that
    // has no dot included.
    ASSERT_EQ(StatQuery(facility.c_str(), nullptr, 0, 0, "\t", "\n", &block, &length), 0);
    EXPECT_EQ(std::string(LockBlock(block), length),
              facility + ".A\t2\n" + facility + ".B\t5\n" + facility + "\t7\n")
        << facility;
    ASSERT_EQ(StatQuery(facility.c_str(), "B", 0, 0, "\t", "\n", &block, &length), 0);
    EXPECT_EQ(std::string(LockBlock(block), length), facility + ".B\t5\n") << facility;
    PlatformFreeBlocks();
  }
}

// Keys are told without regard to letter case, and only whole: a key that
// holds a NUL is another key, read no further than its own length.
TEST(Configuration, KeysAreToldWhole) {
  // The text is a std::string with its length given, as a literal passed alone would end at its
  // first NUL.
  struct Case {
    std::string text;
    const char* directory;
  };
  const Case cases[] = {
      {"directory = /data\n", "/data"},
      {"DIRECTORY=/data\n", "/data"},
      {std::string("Directory\0\0\0=/elsewhere\n", 23), "/etc/tvstat"},
      {std::string("Dir\0ctory=/elsewhere\n", 21), "/etc/tvstat"},
      {"Directory2=/elsewhere\n", "/etc/tvstat"},
      {"Director=/elsewhere\n", "/etc/tvstat"},
  };
  for (const Case& c : cases) {
    // When no line sets the directory, the folder of the ini path given here is the answer, which
    // is how an ignored key shows.
    PlatformUseConfiguration("/etc/tvstat/ostrel.ini", c.text.data(), c.text.size());
    char directory[256];
    GetDataDirectory(directory);
    EXPECT_STREQ(directory, c.directory) << c.text;
  }
}

// The growing buffer keeps to its contract: its capacity doubles from the
// first growth's, cut to the limit; a growth past the limit fails, leaves
// the bytes as they were, and every growth after it fails too.
TEST(GrowingBuffer, GrowsToItsLimitAndFailsWholeBeyondIt) {
  GrowingBuffer buffer = {};
  buffer.limit = 10;
  char* room = BufferExtend(&buffer, 3, 4);
  ASSERT_NE(room, nullptr);
  memcpy(room, "abc", 3);
  EXPECT_EQ(buffer.capacity, 4u);
  // Nine bytes are needed: 4 doubles to 8, then to 16, which the limit cuts to 10.
  room = BufferExtend(&buffer, 6, 4);
  ASSERT_NE(room, nullptr);
  memcpy(room, "defghi", 6);
  EXPECT_EQ(buffer.capacity, 10u);  // 16, cut to the limit
  // Kept to show that the failed growths below neither move nor free the bytes.
  const char* data = buffer.data;
  EXPECT_EQ(BufferExtend(&buffer, 3, 4), nullptr);
  EXPECT_TRUE(buffer.failed);
  EXPECT_EQ(BufferExtend(&buffer, 1, 4), nullptr);  // it would fit, but the bytes are not whole
  EXPECT_FALSE(BufferReserve(&buffer, 1, 4));
  EXPECT_EQ(buffer.data, data);
  EXPECT_EQ(std::string(buffer.data, buffer.length), "abcdefghi");
  EXPECT_EQ(buffer.capacity, 10u);
  free(buffer.data);

  // With its own limit left at zero the buffer is still held to kBufferLimit: one byte more fails
  // before anything is allocated.
  GrowingBuffer unlimited = {};
  EXPECT_FALSE(BufferReserve(&unlimited, kBufferLimit + 1, 64));
  EXPECT_TRUE(unlimited.failed);
  EXPECT_EQ(unlimited.data, nullptr);
  EXPECT_EQ(unlimited.capacity, 0u);
}
