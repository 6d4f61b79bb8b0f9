// A meter window for the tests: records what the capture side asks of it
// and plays the window framework's part in a close.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "meter/meter_host.h"
#include "meter/sound_input.h"

// What EndProgram throws instead of ending the test.
struct ProgramEnded {
  int status;
};

class RecordingHost : public MeterHost {
 public:
  explicit RecordingHost(MeterCapture& capture) : capture_(capture) { capture.Host = this; }

  std::string fieldText = " -12";
  std::vector<FieldColour> colours;
  std::vector<std::string> captions;
  std::vector<std::pair<int, bool>> lamps;
  std::vector<std::pair<MeterReading, MeterReading>> needles;
  std::vector<int> queuedAtNeedles;  // BuffersQueued when the needles are drawn
  int penSolid = 0;
  int closeCalls = 0;
  int formCloseRuns = 0;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::function<void()> whileBoxShown;  // the box's own loop
  std::function<void()> onNeedles;

  std::string CalibrationFieldText() override { return fieldText; }
  void SetCalibrationFieldColour(FieldColour colour) override { colours.push_back(colour); }
  void SetHeadroomCaption(std::string_view caption) override { captions.emplace_back(caption); }
  void DrawOverloadLamp(int x, bool lit) override { lamps.emplace_back(x, lit); }
  void SetPenStyleSolid() override { ++penSolid; }
  void DrawNeedles(MeterReading left, MeterReading right) override {
    needles.emplace_back(left, right);
    queuedAtNeedles.push_back(capture_.BuffersQueued);
    if (onNeedles) onNeedles();
  }
  // The framework asks the close query and, if granted, runs FormClose.
  void Close() override {
    ++closeCalls;
    bool canClose = true;
    FormCloseQuery(capture_, canClose);
    if (canClose) ++formCloseRuns;
  }
  void ShowErrorBox(std::string_view text, std::string_view caption) override {
    boxes.emplace_back(text, caption);
    if (whileBoxShown) whileBoxShown();
  }
  [[noreturn]] void EndProgram(int status) override { throw ProgramEnded{status}; }

 private:
  MeterCapture& capture_;
};
