// Where a windowed program's text goes on Windows. A program started from a
// command prompt or a script finds its text where it was started:
// - in the standard output or error it was given (a file or a pipe it was
//   redirected to, or a console it shares);
// - else in the console of the program that started it (a command prompt
//   starts a windowed program with no standard handles), attached for the
//   write and let go again, so that closing that console later does not end
//   the meter;
// - else nowhere: started from a shortcut or Explorer it has no console.
// The text is ANSI (the system's code page, as winmm's device names are);
// to a console it goes as Unicode, to a file or pipe as it is, with CRLF
// line ends.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "meter/reopening_wave_in.h"

enum class ConsoleStream { output, error };

// Whether the text reached a console, a file or a pipe.
bool WriteToConsole(ConsoleStream stream, std::string_view text);

// What --help, --version, --list-inputs and a refused command line print:
// on the console, or, with none, in a message box.
void Tell(ConsoleStream stream, std::string_view text);

// The lines of a meter left running (--keep-running) when its input is lost
// and when it is back, on standard error; with no console they go nowhere,
// never into a box.
class ConsoleInputReports final : public InputEvents {
 public:
  // input: which input, for the lines ("device 0"); silentSeconds: how
  // long an input that sends nothing is waited for before it counts as lost.
  ConsoleInputReports(std::string input, double silentSeconds)
      : input_(std::move(input)), silentSeconds_(silentSeconds) {}
  void InputLost(wave::MMRESULT code, bool reopened) override;
  void InputBack() override;

 private:
  const std::string input_;
  const double silentSeconds_;
};
