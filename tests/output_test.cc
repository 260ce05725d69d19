// The print routines: exact pieces, line limits, dropped pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "output/output.h"
#include "ostrel.h"
#include "test_support.h"

// All calls add to the same platform.output, so their order and each line feed count in the one
// comparison at the end. PrintText adds no line feed; PrintMessage and PrintLine end with one.
TEST(PrintRoutines, WriteExactPieces) {
  PlatformDouble platform;
  PrintText("Content-type: text/plain\n\n");
  PrintMessage(kMessageNotAuthenticated, "$");
  PrintMessage(kMessageServerNameFound);
  PrintMessage(13098);
  PrintLine("$ %e", MakeStatus(kStatusFileCreate, kReasonAccessDenied));
  PrintLine("$ %e\n", MakeStatus(kStatusStatisticsUnavailable, kReasonNotFound));
  PrintLine("\n# fields");
  PrintText("");
  PrintLine("");
  EXPECT_EQ(platform.output,
            "Content-type: text/plain\n\n"
            "$ You are not authenticated!\n"
            "Server name found\n"
            "OpenNaviga\n"
            "$ File cannot be created: access denied\n"
            "$ Statistics are not available: not found\n\n"
            "\n# fields\n"
            "\n");
}

// A call writes at most 255 bytes, line feed included: of 400 letters PrintLine keeps 254 plus its
// line feed, and PrintText keeps 255.
TEST(PrintRoutines, KeepTheLineLimits) {
  PlatformDouble platform;
  const std::string fits254(254, 'a'), fits255(255, 'b'), over(400, 'c');
  PrintLine("%s", fits254.c_str());
  EXPECT_EQ(platform.output, fits254 + "\n");
  platform.output.clear();
  PrintText("%s", fits255.c_str());
  EXPECT_EQ(platform.output, fits255);
  platform.output.clear();
  // Longer lines are cut; a line keeps its line feed.
  PrintLine("%s", over.c_str());
  EXPECT_EQ(platform.output, std::string(254, 'c') + "\n");
  platform.output.clear();
  PrintText("%s", over.c_str());
  EXPECT_EQ(platform.output, std::string(255, 'c'));
}

// The line feed leaves 254 bytes for text, which would end on the first byte of é, so both its
// bytes go and 253 remain.
TEST(PrintRoutines, NeverCutACharacterInTwo) {
  PlatformDouble platform;
  std::string text = std::string(253, 'x') + "\xC3\xA9" + "tail";  // é at bytes 253-254
  PrintLine("%s", text.c_str());
  EXPECT_EQ(platform.output, std::string(253, 'x') + "\n");
}

TEST(PrintRoutines, ArgumentsAreNeverFormats) {
  PlatformDouble platform;
  // The precisions 4 and 5 equal the lengths of their arguments, so both are written whole,
  // percent signs included.
  PrintText("%.*s=%.*s;", 4, "%s%n", 5, "%e%dx");
  PrintText("%s", "%.*s");
  EXPECT_EQ(platform.output, "%s%n=%e%dx;%.*s");
}

TEST(PrintRoutines, AFailedConversionDropsOnlyThatPiece) {
  PlatformDouble platform;
  PrintText("one;");
  platform.FailConversion(1);
  PrintText("two;");
  PrintLine("three");
  EXPECT_EQ(platform.output, "one;three\n");
}

TEST(PrintRoutines, UnknownStatusShowsItsNumber) {
  PlatformDouble platform;
  // 0x7F01 is 127 * 256 + 1, shown in decimal as 32513.
  PrintLine("$ %e", 0x7F01);
  EXPECT_EQ(platform.output, "$ Unknown status 32513\n");
}

TEST(MessageCatalogue, IsInOrderOfItsNumbersAndComplete) {
  ASSERT_EQ(MessageCatalogueSize, 32u);
  // A strict rise also rules out duplicate numbers.
  for (uint32_t i = 1; i < MessageCatalogueSize; ++i)
    EXPECT_LT(MessageCatalogue[i - 1].id, MessageCatalogue[i].id);
  // The stored length leaves out the terminator, so a text and its length must change together.
  for (uint32_t i = 0; i < MessageCatalogueSize; ++i)
    EXPECT_EQ(MessageCatalogue[i].length, strlen(MessageCatalogue[i].text)) << i;
  char text[256];
  LoadMessage(0, 13078, text, 255);  // the gap in the numbers
  EXPECT_STREQ(text, "");
  LoadMessage(0, 13106, text, 255);
  EXPECT_STREQ(text, "Unknown");
  // Loading leaves the %s in place; no argument is filled in here.
  LoadMessage(0, 13074, text, 255);
  EXPECT_STREQ(text, "%s Web Administration protocol error");
}
