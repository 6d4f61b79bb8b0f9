// The sound input's logic over a fake device that the test drives one
// notification at a time: the start, the per-buffer pass, the close
// handshake, the error boxes and the calibration field.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "meter/sound_input.h"
#include "metering/ballistics.h"
#include "metering/scale_law.h"
#include "tests/meter/fake_wavein.h"
#include "tests/meter/recording_host.h"
#include "tests/meter/ui_queue.h"

namespace {

// 600 frames, every A sample +-a and every B sample +-b (a square wave).
std::vector<uint8_t> SquareFrames(int16_t a, int16_t b) {
  std::vector<uint8_t> frames;
  for (int k = 0; k < FramesPerBuffer; ++k) {
    // The sign flips every 24 frames: k from 0 to 23 gives +a and +b, k from 24 to 47 gives -a and
    // -b, so k = 30 yields the negative pair.
    const int sign = (k / 24) % 2 ? -1 : 1;
    for (int16_t s : {static_cast<int16_t>(sign * a), static_cast<int16_t>(sign * b)}) {
      // Each 16-bit sample is pushed low byte first. For s = -8192 (0xE000) this appends 0x00 and
      // then 0xE0, and each frame ends up as four bytes: A, then B.
      frames.push_back(static_cast<uint8_t>(s & 0xff));
      frames.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
    }
  }
  return frames;
}

class BufferCycle : public ::testing::Test {
 protected:
  BufferCycle() {
    // The capture reads the mode flags through these pointers. Assigning msMode or msix later in a
    // test therefore changes the mode used by the next pass without touching the capture.
    capture.WaveIn = &device;
    capture.MSMode = &msMode;
    capture.MsixFlag = &msix;
    // BuildScaleTable and OverloadHold are not members of the fixture, so they are set here to
    // give each test a built table and a zero hold.
    BuildScaleTable();
    OverloadHold = 0;
  }

  // Runs every pending notification.
  void RunAll() {
    // RunNext is called until it reports nothing left, so notifications posted by a handler in
    // this loop are run too. Chains such as the three-buffer drain therefore finish here.
    while (ui.RunNext()) {
    }
  }

  // Runs FormCloseQuery as the window framework does; true if granted.
  bool RequestClose() {
    // The flag starts true, as the framework passes it, and FormCloseQuery clears it to refuse.
    // Only granted runs are counted in formCloseRuns.
    bool canClose = true;
    FormCloseQuery(capture, canClose);
    if (canClose) ++host.formCloseRuns;
    return canClose;
  }

  // The error box the program shows before it ends, and its exit status.
  std::pair<std::string, int> EndingOf(const std::function<void()>& step) {
    // If step throws ProgramEnded, exactly one box with the error caption is expected, and its
    // text and the exit status are returned. If step returns normally, the result is ("(no box)",
    // -1).
    try {
      step();
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(host.boxes.size(), 1u);
      if (host.boxes.empty()) return {"", ended.status};
      EXPECT_EQ(host.boxes.back().second, " Peak Programme Meter Error");
      return {host.boxes.back().first, ended.status};
    }
    return {"(no box)", -1};
  }

  // Members are built in declaration order: ui comes before device, which keeps a reference to it,
  // and capture comes before host, which is built from it.
  UiQueue ui;
  FakeWaveIn device{ui};
  MeterCapture capture;
  RecordingHost host{capture};
  bool msMode = false;
  bool msix = true;
};

TEST_F(BufferCycle, StartOpensDeviceZeroWithThreeClearedBuffers) {
  OpenWaveInput(capture);
  EXPECT_EQ(device.log, (std::vector<std::string>{"query", "open", "prepare", "add", "prepare",
                                                  "add", "prepare", "add", "start"}));
  EXPECT_EQ(device.format.nSamplesPerSec, 48000u);
  EXPECT_EQ(device.format.nChannels, 2);
  EXPECT_EQ(device.format.wBitsPerSample, 16);
  EXPECT_EQ(device.format.nBlockAlign, 4);
  // 48000 frames a second times a 4-byte block (2 channels of 16 bits) gives 192000 bytes a
  // second.
  EXPECT_EQ(device.format.nAvgBytesPerSec, 192000u);
  ASSERT_TRUE(capture.WaveInHandle);
  EXPECT_EQ(capture.BuffersQueued, 3);
  EXPECT_EQ(device.queue.size(), 3u);
  // The fake checks that each added buffer is 2400 bytes, that is 600 frames of 4 bytes, and all
  // zero.
  EXPECT_TRUE(device.allClearedOnAdd);
  EXPECT_FALSE(capture.Stopping);
  EXPECT_FALSE(capture.CloseAllowed);
  EXPECT_EQ(ui.Pending(), 0u);
}

TEST_F(BufferCycle, EachBufferIsReplacedAndTheCountStaysThree) {
  OpenWaveInput(capture);
  for (int i = 0; i < 5; ++i) {
    device.Fill();
    ASSERT_TRUE(ui.RunNext());
    EXPECT_EQ(capture.BuffersQueued, 3);
    EXPECT_EQ(device.queue.size(), 3u);
  }
  // Inside each pass, until the replacement is queued: 2.
  EXPECT_EQ(host.queuedAtNeedles, std::vector<int>(5, 2));
  EXPECT_EQ(device.Calls("unprepare"), 5);
  // Three adds at the start plus one replacement for each of the five passes gives 8.
  EXPECT_EQ(device.Calls("add"), 8);
  EXPECT_TRUE(device.allClearedOnAdd);
  EXPECT_EQ(host.penSolid, 5);
  // A count of zero means every device call used the open handle and the right header size.
  EXPECT_EQ(device.badHandles, 0);
}

TEST_F(BufferCycle, ThePassMeasuresTheBufferAndDrawsLampsAndNeedles) {
  OpenWaveInput(capture);
  // B overloads, A does not: lamp A (x 200) is drawn dark, then lamp B (x 420) lit.
  device.Fill(SquareFrames(8192, 30000));
  ASSERT_TRUE(ui.RunNext());
  EXPECT_EQ(host.lamps, (std::vector<std::pair<int, bool>>{{200, false}, {420, true}}));

  // Each dial from its own channel, or from M and S under the chosen law.
  const struct {
    bool msMode;
    bool msix;
  } modes[] = {{false, true}, {true, true}, {true, false}};
  const std::vector<uint8_t> frames = SquareFrames(20000, 4000);
  const std::span<const uint8_t, BytesPerBuffer> block(frames.data(), BytesPerBuffer);
  for (const auto& mode : modes) {
    SCOPED_TRACE(::testing::Message() << "MSMode " << mode.msMode << " Msix " << mode.msix);
    msMode = mode.msMode;
    msix = mode.msix;
    // Both levels are zeroed so that each mode's reading starts from the same value.
    capture.LeftLevel = capture.RightLevel = 0;
    device.Fill(frames);
    ASSERT_TRUE(ui.RunNext());
    const BlockPeaks peaks = AnalyseBlock(block, mode.msMode, mode.msix);
    // The expected levels are computed with the divisor for a calibration of -12.
    const PeakDivisor atMinus12 = ComputePeakDivisor(-12);
    EXPECT_EQ(capture.LeftLevel, LookupScale(peaks.PeakA, atMinus12));
    EXPECT_EQ(capture.RightLevel, LookupScale(peaks.PeakB, atMinus12));
    EXPECT_EQ(host.needles.back(), std::make_pair(capture.LeftLevel, capture.RightLevel));
  }
  // needles[0] comes from the overload buffer above, so entries 1 to 3 are the three modes.
  // Neighbouring modes must give different readings.
  EXPECT_NE(host.needles[1], host.needles[2]);
  EXPECT_NE(host.needles[2], host.needles[3]);
}

TEST_F(BufferCycle, TheCloseHandshakeDrainsThenGrantsTheClose) {
  OpenWaveInput(capture);
  device.Fill();
  ASSERT_TRUE(ui.RunNext());

  // The first request is refused: it marks the capture as stopping and resets the device. The
  // reset hands all three queued buffers back at once.
  EXPECT_FALSE(RequestClose());
  EXPECT_TRUE(capture.Stopping);
  EXPECT_EQ(device.Calls("reset"), 1);
  EXPECT_EQ(ui.Pending(), 3u);  // handed back, not yet handled

  // While buffers remain outstanding, the handle stays open and the window is not closed.
  for (int expected : {2, 1}) {
    ASSERT_TRUE(ui.RunNext());
    EXPECT_EQ(capture.BuffersQueued, expected);
    EXPECT_TRUE(capture.WaveInHandle);
    EXPECT_EQ(host.closeCalls, 0);
  }
  // The pass that brings the count to 0 closes the device and runs the window's close itself; the
  // test makes no second request.
  ASSERT_TRUE(ui.RunNext());
  EXPECT_EQ(capture.BuffersQueued, 0);
  EXPECT_FALSE(capture.WaveInHandle);
  EXPECT_TRUE(capture.CloseAllowed);
  EXPECT_FALSE(device.open);
  EXPECT_EQ(host.closeCalls, 1);
  EXPECT_EQ(host.formCloseRuns, 1);

  // Nothing was queued during the drain, the device was reset once, and
  // nothing follows.
  EXPECT_EQ(device.Calls("add"), 4);
  EXPECT_EQ(device.Calls("reset"), 1);
  EXPECT_EQ(device.Calls("close"), 1);
  EXPECT_EQ(ui.Pending(), 0u);
  EXPECT_EQ(host.needles.size(), 4u);  // the drained buffers were measured and drawn
  EXPECT_EQ(device.badHandles, 0);
}

TEST_F(BufferCycle, ASecondCloseDuringTheDrainResetsAgainAndIsRefused) {
  OpenWaveInput(capture);
  EXPECT_FALSE(RequestClose());
  ASSERT_TRUE(ui.RunNext());
  // A request made mid-drain resets the device a second time and is still refused. The drain then
  // ends with a single close and no new adds.
  EXPECT_FALSE(RequestClose());
  EXPECT_EQ(device.Calls("reset"), 2);
  RunAll();
  EXPECT_EQ(capture.BuffersQueued, 0);
  EXPECT_EQ(device.Calls("close"), 1);
  EXPECT_EQ(host.formCloseRuns, 1);
  EXPECT_EQ(device.Calls("add"), 3);
}

TEST_F(BufferCycle, AWindowWhoseDeviceWasNeverOpenedClosesAtOnce) {
  // When no device was opened, the close is granted without any device call.
  EXPECT_TRUE(RequestClose());
  EXPECT_TRUE(device.log.empty());
}

TEST_F(BufferCycle, EveryFailingCallShowsItsOwnTextAndEndsWithStatusOne) {
  const struct {
    const char* call;
    int nth;
    MMRESULT code;
    const char* text;
  } cases[] = {
      {"query", 1, WAVERR_BADFORMAT,
       "WaveInOpen Error. Your soundcard may not be suitable for this program or there may be a "
       "hardware problem."},
      {"open", 1, MMSYSERR_ALLOCATED,
       "WaveInOpen Error. Soundcard input channel may be in use by another program."},
      {"prepare", 2, MMSYSERR_NOMEM, "InPrepare error"},
      {"add", 2, MMSYSERR_ERROR, "Add buffer error"},
      {"start", 1, MMSYSERR_ERROR, "Start error"},
      {"unprepare", 1, MMSYSERR_INVALPARAM, "In-UnPrepare error"},
      {"prepare", 4, MMSYSERR_NODRIVER, "In Prepare error 2"},
      {"add", 4, MMSYSERR_NODRIVER, "Add buffer error 2"},
  };
  // The nth count decides when a failure happens. Prepare #2 and add #2 fail during start-up.
  // Unprepare #1, prepare #4 and add #4 fall in the first pass, because start-up makes three of
  // each.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
    // These locals shadow the fixture's members, so each case starts with a fresh device, queue
    // and host.
    UiQueue ui;
    FakeWaveIn device(ui);
    MeterCapture capture;
    capture.WaveIn = &device;
    RecordingHost host(capture);
    device.FailOn(c.call, c.nth, c.code);
    // The status starts at -1, so a case that never ends the program fails the status check.
    ProgramEnded ended{-1};
    try {
      OpenWaveInput(capture);
      device.Fill();
      ui.RunNext();
    } catch (const ProgramEnded& e) {
      ended = e;
    }
    EXPECT_EQ(ended.status, 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, c.text);
    EXPECT_EQ(host.boxes[0].second, " Peak Programme Meter Error");
    // Nothing more is done to the device after the failing call.
    EXPECT_EQ(device.log.back(), c.call);
    EXPECT_EQ(device.Calls("reset") + device.Calls("close"), 0);
  }
}

TEST_F(BufferCycle, AQueryFailingForAnotherReasonStillTriesTheRealOpen) {
  // Only WAVERR_BADFORMAT from the query is fatal. Any other code still leads to the real open and
  // three queued buffers.
  device.FailOn("query", 1, MMSYSERR_BADDEVICEID);
  OpenWaveInput(capture);
  EXPECT_EQ(capture.BuffersQueued, 3);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(BufferCycle, OneFailureShowsOneBoxAndLaterNotificationsAreDropped) {
  OpenWaveInput(capture);
  device.FailOn("unprepare", 1, MMSYSERR_ERROR);
  device.Fill();
  device.Fill();
  device.Fill();
  // The box's own loop keeps handling notifications while it is shown.
  host.whileBoxShown = [this] { RunAll(); };
  const size_t callsBefore = device.log.size();
  EXPECT_THROW(ui.RunNext(), ProgramEnded);
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(device.log.size(), callsBefore + 1);  // only the failed unprepare
  EXPECT_TRUE(host.needles.empty());
  EXPECT_EQ(ui.Pending(), 0u);
}

TEST_F(BufferCycle, APassFailingPartWayKeepsThePoolAndTheHandshakeWhole) {
  OpenWaveInput(capture);
  // The throw is raised while the needles are drawn. RunNext must still return normally with the
  // replacement queued, and the later close must still complete the drain.
  host.onNeedles = [] { throw std::bad_alloc(); };
  device.Fill();
  ASSERT_TRUE(ui.RunNext());
  EXPECT_EQ(capture.BuffersQueued, 3);
  EXPECT_EQ(device.queue.size(), 3u);

  EXPECT_FALSE(RequestClose());
  RunAll();
  EXPECT_FALSE(capture.WaveInHandle);
  EXPECT_FALSE(device.open);
  EXPECT_EQ(host.formCloseRuns, 1);
}

TEST_F(BufferCycle, TheCalibrationFieldSetsColourHeadroomAndDivisor) {
  OpenWaveInput(capture);
  const struct {
    const char* text;
    FieldColour colour;
    const char* caption;  // the caption shown after the pass
  } steps[] = {
      {" -12", FieldColour::Window, "4 dB"},
      {"-20", FieldColour::Window, "12 dB"},
      {"-12.5", FieldColour::Window, "4.5 dB"},
      {"abc", FieldColour::Red, "4.5 dB"},  // unchanged
      {"", FieldColour::Red, "4.5 dB"},
      {"1e999", FieldColour::Red, "4.5 dB"},
      {"-12", FieldColour::Window, "4 dB"},  // back to valid
  };
  // The caption is minus the calibration minus 8: -20 gives 12 dB and -12.5 gives 4.5 dB. Text
  // that is not a number, is empty or overflows turns the field red and leaves the last good
  // caption.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    host.fieldText = step.text;
    host.colours.clear();
    device.Fill(SquareFrames(8192, 8192));
    ASSERT_TRUE(ui.RunNext());
    ASSERT_FALSE(host.colours.empty());
    EXPECT_EQ(host.colours.front(), FieldColour::Window);  // reset first, every pass
    EXPECT_EQ(host.colours.back(), step.colour);
    ASSERT_FALSE(host.captions.empty());
    EXPECT_EQ(host.captions.back(), step.caption);
  }

  // A field that is not a number measures with calibration 0 (divisor 50).
  host.fieldText = "x";
  OverloadHold = 0;
  capture.LeftLevel = capture.RightLevel = 1;
  device.Fill(SquareFrames(20000, 20000));
  ASSERT_TRUE(ui.RunNext());
  // A calibration of 0 gives a divisor of 50, which the pass used because "x" is not a number.
  EXPECT_EQ(ComputePeakDivisor(0), 50);
  const BlockPeaks peaks = AnalyseBlock(
      std::span<const uint8_t, BytesPerBuffer>(SquareFrames(20000, 20000).data(), BytesPerBuffer),
      false, true);
  EXPECT_EQ(capture.LeftLevel, LookupScale(peaks.PeakA, 50));
}

}  // namespace
