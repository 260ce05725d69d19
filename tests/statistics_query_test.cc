// The statistics query held to the plain reading of the file: each file is
// handed to the query as a memory file, read as the real one is, in pieces
// or whole, and its queries run in order in one run, so that later ones meet
// the facility index that earlier ones left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel_testing.h"
#include "statistics_reference.h"

namespace {

struct Query {
  const char* facility;  // null: all statistics
  const char* name;      // null: the whole facility
  const char* separator;
  const char* terminator;
};

std::string Answer(const Query& query) {
  PlatformBlock block = 0;
  uint32_t length = 0;
  PlatformStatus status =
      query.facility ? StatQuery(query.facility, query.name, 0, 0, query.separator,
                                 query.terminator, &block, &length)
                     : StatQueryAll(&block, &length);
  EXPECT_EQ(status, 0);
  std::string answer(LockBlock(block), length);
  if (BlockHoldsNoNul(block)) {
    EXPECT_EQ(answer.find('\0'), std::string::npos) << answer;
  }
  return answer;
}

std::string Expected(const std::string& file, const Query& query) {
  return query.facility ? ReferenceQuery(file, query.facility, query.name, query.separator,
                                         query.terminator)
                        : ReferenceQueryAll(file);
}

// Records of one facility scattered among another's, one record across the
// end of each 64 KiB piece, a line longer than a piece and a record with a NUL.
std::string LargeFile() {
  std::string file = "# large\n";
  for (int i = 0; file.size() < 200000; ++i) {
    file += "Bench.Counter" + std::to_string(i) + "\t" + std::to_string(i * 7) + "\n";
    if (i % 997 == 0) file += "Tarvex.Command.C" + std::to_string(i) + "\t" + std::to_string(i) + "\r\n";
    if (i == 3000) file += "Tarvex.Long\t" + std::string(70000, 'v') + "\n";
    if (i == 4000) file += std::string("Bench.Nul\0led\t1\n", 16);
  }
  return file + "Tarvex.Requests.Total\t12345";  // the last line without its line feed
}

const char kSmallFile[] =
    "# published by the server\n"
    "Mem.Free\t1024\n"
    "Tarvex.Requests.Total\t12345\r\n"
    "Mem\t1\n"
    "\n"
    "Mem.Allocated\t2048\r\n"
    "Memory.Free\t3\n"
    "Me.Free\t4\n"
    "#Mem.Hidden\t5\n"
    "Mem.NoTab\n"
    "Tarvex.Requests.Per1Minute.Total\t7\n"
    "Mem.Free\t9\n"
    "Mem.Value\twith\ta tab\r\r\n"
    "\t6\n"
    ".dot\t8\n"
    "Tarvex.Command.Login\t3";

// Runs of one facility's records broken by each kind of line that is not
// one of them as it stands, with short records whose first eight bytes reach
// into the next line.
const char kRunsFile[] =
    "Mem.A\t1\nMem\tx\nMem.B\t2\n"
    "Mem.NoTab\nMem.C\t3\nMem.D\t4\r\nMem.E\t5\nMemo.F\t6\nMem.G\t7\n"
    "#Mem.H\t8\nMem.I\t9\n\nMem.J\t10\nMem\nMem.K\t11\nMe\t12\nM\t\n"
    "Mem.L\t\nMem.\t13\nMem.M\t14";

}  // namespace

TEST(StatQuery, AnswersAsThePlainReadingOfTheFile) {
  const std::vector<Query> queries = {
      {"Mem", nullptr, "\t", "\n"},         {"Mem", "Free", "\t", "\n"},
      {"Mem", "Free", "=", ";"},            {"Mem", "*", "\t", "\n"},
      {"Mem", "Al*", "\t", "\n"},           {"Mem", nullptr, "=", ";"},
      {"Mem", "", "\t", "\n"},              {nullptr, nullptr, "\t", "\n"},
      {"Tarvex", "Requests.Total", "\t", "\n"}, {"Tarvex", "Command.*", "\t", "\n"},
      {"Tarvex", nullptr, "\t", "\n"},      {"Tarvex", "Long", "\t", "\n"},
      {"Mem", "Free", "\t", "\n"},          {"Bench", "Counter4*", "\t", "\n"},
      {"Bench", nullptr, "\t", "\n"},       {"Bench", "Counter12", "=", ";"},
      {"", nullptr, "\t", "\n"},            {"", "dot", "\t", "\n"},
      {"#Mem", nullptr, "\t", "\n"},        {"Me", nullptr, "\t", "\n"},
      {"Nothing", "x", "\t", "\n"},         {nullptr, nullptr, "\t", "\n"},
      {"Mem", "Value\twith", "\t", "\n"},   {"Mem", "Free\t1024", "\t", "\n"},
      {"Mem", "Fre", "\t", "\n"},           {"Mem", "Free2", "\t", "\n"},
  };
  for (const std::string& file :
       {std::string(kSmallFile), std::string(kRunsFile), LargeFile(), std::string()}) {
    PlatformUseStatistics(file.data(), file.size());
    for (const Query& query : queries)
      EXPECT_EQ(Answer(query), Expected(file, query))
          << file.size() << " " << (query.facility ? query.facility : "(all)") << "."
          << (query.name ? query.name : "-") << " " << query.separator;
    PlatformFreeBlocks();
  }
}

// The reference itself, on the cases that tell a record from what is not one.
TEST(StatQuery, TheReferenceReadsRecordsAsTheFileDefinesThem) {
  EXPECT_EQ(ReferenceQuery(kSmallFile, "Mem", nullptr, "\t", "\n"),
            "Mem.Free\t1024\nMem\t1\nMem.Allocated\t2048\nMem.Free\t9\n"
            "Mem.Value\twith\ta tab\r\n");
  EXPECT_EQ(ReferenceQuery(kSmallFile, "Mem", "Free", "=", ";"), "Mem.Free=1024;Mem.Free=9;");
  EXPECT_EQ(ReferenceQuery(kSmallFile, "", nullptr, "\t", "\n"), "\t6\n.dot\t8\n");
  EXPECT_EQ(ReferenceQuery(kSmallFile, "Tarvex", "Command.*", "\t", "\n"),
            "Tarvex.Command.Login\t3\n");
}
