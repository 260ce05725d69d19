// Standard input as web servers hand it over: the body's length in
// CONTENT_LENGTH, and an input that may stay open behind the body (the
// client's socket, or a pipe whose writer waits). Whole responses compared,
// and what the program left unread of its input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

namespace {

const std::string kProtocolError = kHeader + "$ Web Administration protocol error\n";

const char kStatistics[] =
    "Server.Version\t9.0.1\n"
    "Mem.Free\t1024\n"
    "Mem.Allocated\t2048\n"
    "Tarvex.Requests.Total\t12345\n";

enum class Input { kPipe, kSocket };

const char* InputName(Input kind) { return kind == Input::kPipe ? "pipe" : "socket pair"; }

class InputEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { data.WriteStatistics(kStatistics); }

  // A request as a CGI host makes it. contentLength "-" leaves the variable out.
  RunOptions Options(const std::string& contentLength, const std::string& input, Input kind) const {
    RunOptions options;
    options.environment = RequestEnvironment(data);
    options.environment.push_back("GATEWAY_INTERFACE=CGI/1.1");
    options.environment.push_back("REQUEST_METHOD=POST");
    if (contentLength != "-") options.environment.push_back("CONTENT_LENGTH=" + contentLength);
    options.input = input;
    options.socketInput = kind == Input::kSocket;
    options.keepInputReader = true;
    options.timeoutSeconds = 5;
    return options;
  }

  static std::vector<Input> Kinds() { return {Input::kPipe, Input::kSocket}; }

  // The answers to "Mem.Free" and to "Mem", the whole facility.
  std::string MemFree() const { return kHeader + "Mem.Free=1024;Mem.Total=" + MemoryTotal() + ";"; }
  std::string Mem() const {
    return kHeader + "Mem.Free=1024;Mem.Allocated=2048;Mem.Total=" + MemoryTotal() + ";";
  }

  DataDirectory data;
};

}  // namespace

// The input stays open after what the test wrote: a read past the body would
// wait until the run times out, and bytes behind the body stay unread.
TEST_F(InputEndToEnd, ReadsNoFurtherThanTheContentLength) {
  const std::string mem = Mem(), memFree = MemFree();
  struct Case {
    std::string contentLength, input, response, unread;
  } cases[] = {
      {"8", "Mem.FreeServer", memFree, "Server"},
      {"3", "MemServer", mem, "Server"},
      {"9", "Mem.Free\nServer.Version", memFree, "Server.Version"},
      {"23", "Mem.Free\nServer.Version", memFree, ""},  // the body's second word is drained
      {"4", "Mem.Free", mem, "Free"},
      {"17", "\r\n Server.Version\r\n", kHeader + "Server.Version=9.0.1;", "\r\n"},
      {"0", "Server", kProtocolError, "Server"},
      {"", "Server", kProtocolError, "Server"},  // a GET, as some servers send it
      {"", "", kProtocolError, ""},
      {"2", "  Server", kProtocolError, "Server"},
      {"0000000000000000000000000000000003", "MemServer", mem, "Server"},
  };
  for (Input kind : Kinds())
    for (const Case& c : cases) {
      RunOptions options = Options(c.contentLength, c.input, kind);
      options.closeInput = false;
      RunResult result = RunProgram(ProgramPath(), options);
      SCOPED_TRACE(std::string(InputName(kind)) + ", CONTENT_LENGTH=" + c.contentLength + ", input " +
                   c.input);
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.output, c.response);
      EXPECT_EQ(result.unreadInput, c.unread);
    }
}

// A value that is not a decimal number says nothing of where the body ends:
// nothing is read, and the request is a protocol error.
TEST_F(InputEndToEnd, AMalformedContentLengthReadsNothing) {
  for (Input kind : Kinds())
    for (const char* contentLength :
         {"x", "-1", "+8", " 8", "8 ", "8x", "0x8", "1e1", "8.0", "\t"}) {
      RunOptions options = Options(contentLength, "Mem.Free", kind);
      options.closeInput = false;
      RunResult result = RunProgram(ProgramPath(), options);
      SCOPED_TRACE(std::string(InputName(kind)) + ", CONTENT_LENGTH=" + contentLength);
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.output, kProtocolError);
      EXPECT_EQ(result.unreadInput, "Mem.Free");
    }
}

// A length beyond what arrives (or beyond any count) is read up to the end of
// the input.
TEST_F(InputEndToEnd, AContentLengthBeyondTheInputReadsToItsEnd) {
  for (Input kind : Kinds())
    for (const char* contentLength : {"100", "16777217", "99999999999999999999999999"}) {
      RunOptions options = Options(contentLength, "Mem.Free\nServer", kind);
      RunResult result = RunProgram(ProgramPath(), options);
      SCOPED_TRACE(std::string(InputName(kind)) + ", CONTENT_LENGTH=" + contentLength);
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.output, MemFree());
      EXPECT_EQ(result.unreadInput, "");
    }
}

// Without CONTENT_LENGTH, a token piped in is read to the end of the input as
// it always was, and a GET with no body is a protocol error.
TEST_F(InputEndToEnd, WithoutAContentLengthTheInputIsReadToItsEnd) {
  RunOptions options = Options("-", "Mem.Free\nServer.Version\n", Input::kPipe);
  RunResult result = RunProgram(ProgramPath(), options);
  EXPECT_EQ(result.output, MemFree());
  EXPECT_EQ(result.unreadInput, "");

  options = Options("-", "", Input::kPipe);
  options.environment.push_back("REQUEST_METHOD=GET");
  result = RunProgram(ProgramPath(), options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.output, kProtocolError);
}

// A body that CONTENT_LENGTH bounds is read whole, beyond the 16 MiB that an
// unbounded input is read to: a web server that waits for the body to be
// consumed gets it all, and the bytes behind it stay unread.
TEST_F(InputEndToEnd, ABoundedBodyIsReadWholeHoweverLong) {
  const size_t size = 20u << 20;
  std::string body = "Server.Version\n";
  body.resize(size, 'x');
  for (Input kind : Kinds()) {
    RunOptions options = Options(std::to_string(size), body + "Mem", kind);
    options.closeInput = false;
    options.timeoutSeconds = 60;
    RunResult result = RunProgram(ProgramPath(), options);
    SCOPED_TRACE(InputName(kind));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, kHeader + "Server.Version=9.0.1;");
    EXPECT_EQ(result.unreadInput, "Mem");
  }
}

// Under CGI, words on the command line are the words of a query without '='
// that the server passed on: the run is a request all the same, behind the
// gate. Any one of the variables that CGI sets for every request makes it
// one; only from a console do the words ask for the data directory.
TEST_F(InputEndToEnd, CommandLineWordsOfAWebRequestAreIgnored) {
  struct Case {
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    std::string response;
  } cases[] = {
      {{"GATEWAY_INTERFACE=CGI/1.1", "REMOTE_USER=admin"}, {"foo"}, MemFree()},
      {{"GATEWAY_INTERFACE=CGI/1.1", "REMOTE_USER=admin"}, {"a", "b", "-d"}, MemFree()},
      {{"GATEWAY_INTERFACE=", "REMOTE_USER=admin"}, {"foo"}, MemFree()},
      {{"GATEWAY_INTERFACE=CGI/1.1"}, {"foo"}, kHeader + "$ You are not authenticated!\n"},
      {{"GATEWAY_INTERFACE=CGI/1.1", "REMOTE_USER=admin"}, {}, MemFree()},
      {{"REQUEST_METHOD=POST", "REMOTE_USER=admin"}, {"foo"}, MemFree()},
      {{"QUERY_STRING=", "REMOTE_USER=admin"}, {"foo"}, MemFree()},
      {{"QUERY_STRING=foo"}, {"foo"}, kHeader + "$ You are not authenticated!\n"},
      {{"REMOTE_USER=admin"}, {"foo"}, "Data directory is " + TargetPath(data.data) + "\n"},
      {{}, {"foo"}, "Data directory is " + TargetPath(data.data) + "\n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.environment = {"OSTREL_INI=" + TargetPath(data.ini), "CONTENT_LENGTH=8"};
    options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
    options.arguments = c.arguments;
    options.input = "Mem.Free";
    options.closeInput = false;
    options.timeoutSeconds = 5;
    RunResult result = RunProgram(ProgramPath(), options);
    SCOPED_TRACE(testing::PrintToString(c.environment) + " " + testing::PrintToString(c.arguments));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, c.response);
  }
}
