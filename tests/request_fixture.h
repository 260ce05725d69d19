// A fixture for end-to-end tests that run the program under test as a
// request on their own data folder.
#ifndef TVSTAT_TESTS_REQUEST_FIXTURE_H
#define TVSTAT_TESTS_REQUEST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "process.h"

class RequestFixture : public ::testing::Test {
 protected:
  static size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
      ++n;
    return n;
  }

  // A run with input on standard input, in the environment of a request on
  // data unless options give one.
  RunResult Run(const std::string& input, RunOptions options = RunOptions()) {
    if (options.environment.empty()) options.environment = RequestEnvironment(data);
    options.input = input;
    RunResult result = RunProgram(ProgramPath(), options);
    // The timeout proves that nothing hangs or blocks; a run takes a few
    // milliseconds.
    EXPECT_FALSE(result.timedOut) << input.substr(0, 40);
    EXPECT_EQ(result.exitStatus, 0) << input.substr(0, 40);
    return result;
  }

  // A request-mode response: the header exactly once, at the start, then body.
  void ExpectResponse(const std::string& input, const std::string& body,
                      RunOptions options = RunOptions()) {
    std::string output = Run(input, options).output;
    EXPECT_EQ(Count(output, "Content-type:"), 1u) << input.substr(0, 40);
    EXPECT_EQ(output, kHeader + body) << input.substr(0, 40);
  }

  DataDirectory data;
};

#endif
