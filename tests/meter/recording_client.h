// The sound input's owner for the tests: records what the input asks of it
// and plays the window's part in a close.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "meter/sound_input.h"
#include "metering/block_analysis.h"

// What HaltWithError throws instead of ending the test.
struct ProgramEnded {
  int status;
};

class RecordingClient : public SoundInputClient {
 public:
  SoundInput* input = nullptr;  // for the close query and the counts

  std::vector<BlockPeaks> measured;  // the A/B peaks of each buffer shown
  std::vector<int> queuedWhileShowing;  // BuffersQueued during each showing
  int closeCalls = 0;
  int grantedCloses = 0;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::function<void()> whileBoxShown;  // the box's own loop
  std::function<void()> onShow;

  void MeasureAndShow(std::span<const uint8_t, BytesPerBuffer> frames) override {
    measured.push_back(AnalyseBlock(frames, ChannelMode::AB));
    queuedWhileShowing.push_back(input->BuffersQueued());
    if (onShow) onShow();
  }
  // The window asks the close query and, if granted, closes.
  void InputClosed() override {
    ++closeCalls;
    if (input->CloseQuery()) ++grantedCloses;
  }
  void HaltWithError(std::string_view text, std::string_view caption) override {
    boxes.emplace_back(text, caption);
    if (whileBoxShown) whileBoxShown();
    throw ProgramEnded{1};
  }
};
