// The sound input's logic over a fake device that the test drives one
// notification at a time: the start, the per-buffer pass, the close
// handshake and the error boxes.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "meter/sound_input.h"
#include "tests/meter/fake_wavein.h"
#include "tests/meter/recording_client.h"
#include "tests/meter/square_frames.h"
#include "tests/meter/ui_queue.h"

namespace {

using namespace wave;

// Fixture that wires a SoundInput to a FakeWaveIn whose notifications wait in a UiQueue, so each
// buffer is handled only when the test calls ui.RunNext.
class BufferCycle : public ::testing::Test {
 protected:
  // Lets the recording client look back at the input from inside its callbacks, which the
  // queuedWhileShowing counts rely on.
  BufferCycle() { client.input = &input; }

  // Runs every pending notification.
  void RunAll() {
    // With the default zero timeout RunNext returns false as soon as the queue is empty, so this
    // also runs tasks that earlier tasks posted.
    while (ui.RunNext()) {
    }
  }

  // Runs the close query as the window does; true if granted.
  bool RequestClose() {
    const bool granted = input.CloseQuery();
    // The input itself does not count granted closes; counting them here lets tests check that the
    // window would close exactly once.
    if (granted) ++client.grantedCloses;
    return granted;
  }

  // The error box the program shows before it ends, and its exit status.
  std::pair<std::string, int> EndingOf(const std::function<void()>& step) {
    // Expects the step to end the program by throwing ProgramEnded after exactly one box with the
    // meter's error caption; a step that returns normally yields ("(no box)", -1).
    try {
      step();
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(client.boxes.size(), 1u);
      // Guards back(), which must not be called on an empty vector.
      if (client.boxes.empty()) return {"", ended.status};
      EXPECT_EQ(client.boxes.back().second, " Peak Programme Meter Error");
      return {client.boxes.back().first, ended.status};
    }
    return {"(no box)", -1};
  }

  // Members are built in declaration order: the device needs the queue and the input needs the
  // device and the client, so reordering these would hand out unbuilt objects.
  UiQueue ui;
  FakeWaveIn device{ui};
  RecordingClient client;
  SoundInput input{device, client};
};

// Starting issues one format query, the real open, three prepare-and-add pairs and a start, in
// that order, and posts nothing to the queue. The format is 48000 frames a second of two 16-bit
// channels: 2 × 2 = 4 bytes a frame, and 48000 × 4 = 192000 bytes a second.
TEST_F(BufferCycle, StartOpensDeviceZeroWithThreeClearedBuffers) {
  input.OpenWaveInput();
  EXPECT_EQ(device.log, (std::vector<std::string>{"query", "open", "prepare", "add", "prepare",
                                                  "add", "prepare", "add", "start"}));
  EXPECT_EQ(device.format.nSamplesPerSec, 48000u);
  EXPECT_EQ(device.format.nChannels, 2);
  EXPECT_EQ(device.format.wBitsPerSample, 16);
  EXPECT_EQ(device.format.nBlockAlign, 4);
  EXPECT_EQ(device.format.nAvgBytesPerSec, 192000u);
  ASSERT_TRUE(input.DeviceOpen());
  EXPECT_EQ(input.BuffersQueued(), 3);
  EXPECT_EQ(device.queue.size(), 3u);
  EXPECT_TRUE(device.allClearedOnAdd);
  EXPECT_FALSE(input.Stopping());
  EXPECT_FALSE(input.CloseAllowed());
  EXPECT_EQ(ui.Pending(), 0u);
}

// Each handled buffer is unprepared and a cleared replacement is added, so the pool stays at
// three. That gives 3 adds at start plus 5 replacements, 8 in all, and one unprepare per pass.
TEST_F(BufferCycle, EachBufferIsReplacedAndTheCountStaysThree) {
  input.OpenWaveInput();
  for (int i = 0; i < 5; ++i) {
    device.Fill();
    ASSERT_TRUE(ui.RunNext());
    EXPECT_EQ(input.BuffersQueued(), 3);
    EXPECT_EQ(device.queue.size(), 3u);
  }
  // Inside each pass, until the replacement is queued: 2.
  EXPECT_EQ(client.queuedWhileShowing, std::vector<int>(5, 2));
  EXPECT_EQ(device.Calls("unprepare"), 5);
  EXPECT_EQ(device.Calls("add"), 8);
  EXPECT_TRUE(device.allClearedOnAdd);
  EXPECT_EQ(device.badHandles, 0);
}

// AnalyseBlock on the buffer's own bytes is the reference, so the meter must receive exactly the
// frames the device returned. 19981 is the amplitude 20000 less 19, as in the steady
// block-analysis cases.
TEST_F(BufferCycle, EachReturnedBufferReachesTheMeterWhole) {
  input.OpenWaveInput();
  const std::vector<uint8_t> frames = SquareFrames(20000, 4000);
  device.Fill(frames);
  ASSERT_TRUE(ui.RunNext());
  ASSERT_EQ(client.measured.size(), 1u);
  EXPECT_EQ(client.measured[0],
            AnalyseBlock(std::span<const uint8_t, BytesPerBuffer>(frames.data(), BytesPerBuffer), ChannelMode::AB));
  EXPECT_EQ(client.measured[0].PeakA, 19981);
}

// The first close is refused and resets the device, which hands back all three queued buffers as
// notifications. Each one lowers the count without a replacement, and only the last one closes the
// device and calls the client's close.
TEST_F(BufferCycle, TheCloseHandshakeDrainsThenGrantsTheClose) {
  input.OpenWaveInput();
  device.Fill();
  ASSERT_TRUE(ui.RunNext());

  EXPECT_FALSE(RequestClose());
  EXPECT_TRUE(input.Stopping());
  EXPECT_EQ(device.Calls("reset"), 1);
  // The device posts the returned buffers; the input has not run any of them yet.
  EXPECT_EQ(ui.Pending(), 3u);  // handed back, not yet handled

  for (int expected : {2, 1}) {
    ASSERT_TRUE(ui.RunNext());
    EXPECT_EQ(input.BuffersQueued(), expected);
    EXPECT_TRUE(input.DeviceOpen());
    EXPECT_EQ(client.closeCalls, 0);
  }
  ASSERT_TRUE(ui.RunNext());
  EXPECT_EQ(input.BuffersQueued(), 0);
  EXPECT_FALSE(input.DeviceOpen());
  EXPECT_TRUE(input.CloseAllowed());
  EXPECT_FALSE(device.open);
  EXPECT_EQ(client.closeCalls, 1);
  EXPECT_EQ(client.grantedCloses, 1);

  // Nothing was queued during the drain, the device was reset once, and
  // nothing follows.
  EXPECT_EQ(device.Calls("add"), 4);
  // 4 adds are the 3 at start plus the one replacement from the pass before the close; the 4
  // measurements are that pass plus the 3 drained buffers.
  EXPECT_EQ(device.Calls("reset"), 1);
  EXPECT_EQ(device.Calls("close"), 1);
  EXPECT_EQ(ui.Pending(), 0u);
  EXPECT_EQ(client.measured.size(), 4u);  // the drained buffers were measured and drawn
  EXPECT_EQ(device.badHandles, 0);
}

// No buffer was filled, so the only adds are the 3 at start. The second refused close adds a
// second reset, but the device is still closed just once.
TEST_F(BufferCycle, ASecondCloseDuringTheDrainResetsAgainAndIsRefused) {
  input.OpenWaveInput();
  EXPECT_FALSE(RequestClose());
  ASSERT_TRUE(ui.RunNext());
  EXPECT_FALSE(RequestClose());
  EXPECT_EQ(device.Calls("reset"), 2);
  RunAll();
  EXPECT_EQ(input.BuffersQueued(), 0);
  EXPECT_EQ(device.Calls("close"), 1);
  EXPECT_EQ(client.grantedCloses, 1);
  EXPECT_EQ(device.Calls("add"), 3);
}

// With no device open, the close is granted at once and the device is never touched.
TEST_F(BufferCycle, AWindowWhoseDeviceWasNeverOpenedClosesAtOnce) {
  EXPECT_TRUE(RequestClose());
  EXPECT_TRUE(device.log.empty());
}

// Each case builds its own objects so a failure cannot carry over. The nth counts place the
// failure: prepare #2 and add #2 fail during start, while prepare #4, add #4 and unprepare #1 fail
// in the first pass after Fill.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
    UiQueue ui;
    FakeWaveIn device(ui);
    RecordingClient client;
    SoundInput input(device, client);
    client.input = &input;
    device.FailOn(c.call, c.nth, c.code);
    // Starts at -1 so that a case which never throws fails the status check.
    ProgramEnded ended{-1};
    try {
      input.OpenWaveInput();
      device.Fill();
      // For failures during start the throw comes from OpenWaveInput, and Fill and RunNext are
      // never reached.
      ui.RunNext();
    } catch (const ProgramEnded& e) {
      ended = e;
    }
    EXPECT_EQ(ended.status, 1);
    ASSERT_EQ(client.boxes.size(), 1u);
    EXPECT_EQ(client.boxes[0].first, c.text);
    EXPECT_EQ(client.boxes[0].second, " Peak Programme Meter Error");
    // Nothing more is done to the device after the failing call.
    EXPECT_EQ(device.log.back(), c.call);
    // The failing call is the last device call: neither reset nor close follows it.
    EXPECT_EQ(device.Calls("reset") + device.Calls("close"), 0);
  }
}

// Among the shown query codes only WAVERR_BADFORMAT ends the program; any other query failure
// still goes on to the real open.
TEST_F(BufferCycle, AQueryFailingForAnotherReasonStillTriesTheRealOpen) {
  device.FailOn("query", 1, MMSYSERR_BADDEVICEID);
  input.OpenWaveInput();
  EXPECT_EQ(input.BuffersQueued(), 3);
  EXPECT_TRUE(client.boxes.empty());
}

// Three buffers are returned, and the first pass fails at its unprepare. Notifications handled
// while the box is shown must be dropped: no further device call, no measurement, and an empty
// queue afterwards.
TEST_F(BufferCycle, OneFailureShowsOneBoxAndLaterNotificationsAreDropped) {
  input.OpenWaveInput();
  device.FailOn("unprepare", 1, MMSYSERR_ERROR);
  device.Fill();
  device.Fill();
  device.Fill();
  // The box's own loop keeps handling notifications while it is shown.
  client.whileBoxShown = [this] { RunAll(); };
  const size_t callsBefore = device.log.size();
  EXPECT_THROW(ui.RunNext(), ProgramEnded);
  EXPECT_EQ(client.boxes.size(), 1u);
  // The one extra log entry is the failed unprepare.
  EXPECT_EQ(device.log.size(), callsBefore + 1);  // only the failed unprepare
  EXPECT_TRUE(client.measured.empty());
  EXPECT_EQ(ui.Pending(), 0u);
}

// The show callback throws partway through the pass, yet RunNext returns normally. A replacement
// is still queued, and a later close still drains and closes the device.
TEST_F(BufferCycle, APassFailingPartWayKeepsThePoolAndTheHandshakeWhole) {
  input.OpenWaveInput();
  client.onShow = [] { throw std::bad_alloc(); };
  device.Fill();
  ASSERT_TRUE(ui.RunNext());
  EXPECT_EQ(input.BuffersQueued(), 3);
  EXPECT_EQ(device.queue.size(), 3u);

  EXPECT_FALSE(RequestClose());
  RunAll();
  EXPECT_FALSE(input.DeviceOpen());
  EXPECT_FALSE(device.open);
  EXPECT_EQ(client.grantedCloses, 1);
}

}  // namespace
