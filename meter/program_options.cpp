/*
 * Builds a CLI11 parser for the meter's options and turns the words into a CommandLine: help or
 * version text with status 0, a one-line error with status 2, or the options to run with.
 */
#include "meter/program_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "face/scale.h"
#include "quorvel_version.h"

CommandLine ParseCommandLine(const std::vector<std::string>& args, const PlatformOptions& platform) {
  CLI::App app{"Quorvel, a stereo peak programme meter: two needle dials that show, live, the programme level "
               "of a sound input.",
               "quorvel"};
  app.set_help_flag("--help", "print this help and end");
  app.footer(platform.inputExamples);
  ProgramOptions options;
  bool version = false;
  app.add_option("--input", options.input, platform.inputHelp)->type_name("INPUT");
  app.add_flag("--list-inputs", options.listInputs, "list every input --input can name, one per line, and end");
  app.add_flag("--keep-running", options.keepRunning,
               "when the input is lost or cannot be opened, let the needles fall as in silence and open it again "
               "once a second, instead of the error box");
  // Without this option, a --scale on the command line is refused as an unknown option with status
  // 2, and options.scale stays 0.
  if (platform.takesScale)
    app.add_option("--scale", options.scale, "draw the meter at this whole scale, 1 to 4 (as QUORVEL_SCALE does)")
        ->type_name("S")
        ->check(CLI::Range(SmallestScale, LargestScale).description(""));
  app.add_flag("--version", version, "print the version and end");

  CommandLine result;
  // CLI11 takes the words last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    result.output = app.help();
    result.status = CommandLineDone;
    return result;
  } catch (const CLI::ParseError& e) {
    result.error = std::string("quorvel: ") + e.what() + " (see --help)";
    result.status = CommandLineRefused;
    return result;
  }
  // Checked only after a parse that succeeded, so a bad option beside --version still ends with
  // status 2.
  if (version) {
    result.output = "quorvel " QUORVEL_VERSION_TEXT "\n";
    result.status = CommandLineDone;
    return result;
  }
  // --list-inputs and --keep-running come back inside run; this function does not act on them.
  result.run = options;
  return result;
}
