// The meter's command line, the same on both platforms:
//   quorvel [--input INPUT] [--list-inputs] [--keep-running] [--help] [--version]
// (and on Linux --scale S). What INPUT names is the platform's: each one
// describes it for --help and checks it later, when the input is chosen.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ProgramOptions {
  std::string input;  // empty: the platform's default choice
  bool listInputs = false;
  bool keepRunning = false;
  int scale = 0;      // 1 to 4; 0: not given (Linux only)
};

// What the platform adds to the command line.
struct PlatformOptions {
  std::string inputHelp;  // --input's line in --help
  std::string inputExamples;  // the help's last lines: INPUT's forms
  bool takesScale = false;
};

struct CommandLine {
  // Set: the meter runs with these options. Otherwise the program ends at
  // once with `status`, having written `output` on standard output (the
  // help, the version) or `error` on standard error (one line).
  std::optional<ProgramOptions> run;
  int status = 0;
  std::string output;
  std::string error;
};

// Exit statuses of a command line that does not run the meter.
inline constexpr int CommandLineDone = 0;      // --help, --version
inline constexpr int CommandLineRefused = 2;   // a bad option, or an input that does not exist

// args: the words after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const PlatformOptions& platform);
