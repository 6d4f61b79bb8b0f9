// The meter's command line: what runs the meter, what ends at once, and
// with which status.
#include "meter/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case parses its words for one platform and either checks the options the meter would run
// with or checks the status and text of an immediate end.
TEST(CommandLine, OptionsRunTheMeterAndEverythingElseEndsAtOnce) {
  // The Linux platform accepts --scale and adds its own words to the help; the Windows one refuses
  // --scale, as the cases below show.
  const PlatformOptions onLinux{"the input", "INPUT is ...\n", true};
  const PlatformOptions onWindows{"the device", "", false};
  struct Case {
    std::vector<std::string> words;
    // A reference is enough because the cases array lives in the same scope as onLinux and
    // onWindows.
    const PlatformOptions& platform;
    bool runs;
    // Status and options default to 0 and empty, so a running case that gives no options expects
    // an empty input, both flags false and scale 0.
    int status = 0;
    ProgramOptions options = {};
  };
  const Case cases[] = {
      {{}, onLinux, true},
      {{"--input", "jack:none", "--keep-running"}, onLinux, true, 0, {"jack:none", false, true, 0}},
      {{"--input=pulse"}, onLinux, true, 0, {"pulse", false, false, 0}},
      {{"--list-inputs"}, onWindows, true, 0, {"", true, false, 0}},
      {{"--scale", "2"}, onLinux, true, 0, {"", false, false, 2}},
      {{"--help"}, onLinux, false, 0},
      {{"--version"}, onWindows, false, 0},
      {{"--scale", "2"}, onWindows, false, 2},  // Windows takes the monitor's scale
      {{"--scale", "5"}, onLinux, false, 2},
      {{"--scale", "1.5"}, onLinux, false, 2},
      {{"--input"}, onLinux, false, 2},
      {{"--keep-runing"}, onLinux, false, 2},
      {{"extra"}, onLinux, false, 2},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += w + " ";
    SCOPED_TRACE(words);
    const CommandLine line = ParseCommandLine(c.words, c.platform);
    // ASSERT rather than EXPECT, because the checks below read either run or status and would read
    // the wrong one on a mismatch.
    ASSERT_EQ(line.run.has_value(), c.runs);
    if (line.run) {
      EXPECT_EQ(line.run->input, c.options.input);
      EXPECT_EQ(line.run->listInputs, c.options.listInputs);
      EXPECT_EQ(line.run->keepRunning, c.options.keepRunning);
      EXPECT_EQ(line.run->scale, c.options.scale);
      continue;
    }
    EXPECT_EQ(line.status, c.status);
    // Status 0 is help or version, written to output; 2 is a usage error, written to error.
    if (c.status == 0) {
      EXPECT_FALSE(line.output.empty());
      EXPECT_TRUE(line.error.empty());
    } else {
      // One line, naming the program.
      EXPECT_EQ(line.error.rfind("quorvel: ", 0), 0u) << line.error;
      EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
      EXPECT_TRUE(line.output.empty());
    }
  }
  // The help names every option and the platform's own words.
  const std::string help = ParseCommandLine({"--help"}, onLinux).output;
  for (const char* word : {"--input", "--list-inputs", "--keep-running", "--scale", "--help", "--version", "INPUT is ..."})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // Windows help leaves out --scale because that platform refuses it.
  EXPECT_EQ(ParseCommandLine({"--help"}, onWindows).output.find("--scale"), std::string::npos);
  EXPECT_EQ(ParseCommandLine({"--version"}, onLinux).output.rfind("quorvel ", 0), 0u);
}

}  // namespace
