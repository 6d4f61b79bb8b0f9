// The order in which the meter tries its ways in, over stand-in inputs:
// which failures pass to the next way in and which end the open, what the
// report says, and that a query or a reopen tries nothing new. The real ways
// in meet real servers in server_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/sound/chosen_wave_in.h"

namespace {

using namespace wave;

// An input whose opens come to what it was told.
class StandInInput final : public LinuxWaveIn {
 public:
  // Opens are counted into a caller-owned int, so the test can still read each way in's count
  // after ChosenWaveIn has dropped the instance.
  StandInInput(MMRESULT result, OpenFailure why, int& opens) : result_(result), why_(std::move(why)), opens_(opens) {}
  MMRESULT waveInOpen(HWAVEIN* phwi, unsigned, const WAVEFORMATEX*, WaveInCallback, uint32_t fdwOpen) override {
    // A format query succeeds at once without counting an open, which lets the test show that a
    // query tries no way in.
    if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    ++opens_;
    // The handle handed out is this instance's own device_, so waveInClose accepts only a handle
    // that this input opened.
    if (result_ == MMSYSERR_NOERROR) *phwi = &device_;
    return result_;
  }
  MMRESULT waveInPrepareHeader(HWAVEIN, WAVEHDR*, unsigned) override { return MMSYSERR_NOERROR; }
  MMRESULT waveInUnprepareHeader(HWAVEIN, WAVEHDR*, unsigned) override { return MMSYSERR_NOERROR; }
  MMRESULT waveInAddBuffer(HWAVEIN, WAVEHDR*, unsigned) override { return MMSYSERR_NOERROR; }
  MMRESULT waveInStart(HWAVEIN) override { return MMSYSERR_NOERROR; }
  MMRESULT waveInReset(HWAVEIN) override { return MMSYSERR_NOERROR; }
  MMRESULT waveInClose(HWAVEIN hwi) override { return hwi == &device_ ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE; }
  WaveInCounters Counters() const override { return {}; }
  const OpenFailure& LastOpenFailure() const override { return why_; }

 private:
  MMRESULT result_;
  OpenFailure why_;
  int& opens_;
  WaveInDevice device_;
};

struct WayOutcome {
  MMRESULT result;
  OpenFailure why;
};

TEST(ChosenWaveIn, OnlyAWayInWithNothingThereLetsTheNextBeTried) {
  const WayOutcome opens{MMSYSERR_NOERROR, {}};
  // Its failure carries true, and the cases show that only this outcome passes the open on to the
  // next way in.
  const WayOutcome absent{MMSYSERR_BADDEVICEID, {"no server", true}};
  const WayOutcome stalled{MMSYSERR_ERROR, {"the server did not answer", false}};
  const WayOutcome refused{MMSYSERR_ALLOCATED, {"busy", false}};
  struct Case {
    const char* what;
    std::vector<WayOutcome> ways;
    MMRESULT result;
    std::string chosen;            // the way in that opened
    std::vector<int> opens;        // opens asked of each way in
    std::vector<std::string> reported;
  };
  // For example, in "nothing at the first, the second failing" way 0 is absent, so way 1 is tried;
  // its refusal ends the open with MMSYSERR_ALLOCATED, way 2 is never asked ({1, 1, 0}), and both
  // reasons are reported as one text joined by "; ".
  const Case cases[] = {
      {"the first opens", {opens, refused}, MMSYSERR_NOERROR, "way 0", {1, 0}, {}},
      {"nothing at the first", {absent, opens}, MMSYSERR_NOERROR, "way 1", {1, 1}, {}},
      {"the first there but failing", {stalled, opens}, MMSYSERR_ERROR, "", {1, 0}, {"the server did not answer"}},
      {"nothing at the first, the second failing", {absent, refused, opens}, MMSYSERR_ALLOCATED, "", {1, 1, 0},
       {"no server; busy"}},
      {"nothing anywhere", {absent, absent}, MMSYSERR_BADDEVICEID, "", {1, 1}, {"no server; no server"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> opens(c.ways.size(), 0);
    std::vector<ChosenWaveIn::WayIn> order;
    for (size_t i = 0; i < c.ways.size(); ++i) {
      order.push_back({"way " + std::to_string(i), [&c, &opens, i] {
                         return std::make_unique<StandInInput>(c.ways[i].result, c.ways[i].why, opens[i]);
                       }});
    }
    std::vector<std::string> reported;
    // The report callback keeps each failure's reason, so the test can compare exactly what was
    // reported.
    ChosenWaveIn waveIn(std::move(order), [&](const OpenFailure& f) { reported.push_back(f.reason); });

    EXPECT_EQ(waveIn.waveInOpen(nullptr, 0, &MeterCaptureFormat, {}, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(opens, std::vector<int>(c.ways.size(), 0)) << "a query opens nothing";

    HWAVEIN device = nullptr;
    EXPECT_EQ(waveIn.waveInOpen(&device, 0, &MeterCaptureFormat, [](HWAVEIN, WAVEHDR*) {}, CALLBACK_WINDOW), c.result);
    EXPECT_EQ(waveIn.ChosenName(), c.chosen);
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(reported, c.reported);
    // After a failed open the device handle is not a working device, so starting it must fail with
    // MMSYSERR_INVALHANDLE.
    if (c.result != MMSYSERR_NOERROR) {
      EXPECT_EQ(waveIn.waveInStart(device), MMSYSERR_INVALHANDLE);
      continue;
    }
    // Closed and opened again: the same way in, and no other.
    EXPECT_EQ(waveIn.waveInClose(device), MMSYSERR_NOERROR);
    std::vector<int> again = opens;
    // The chosen name is "way N", and substr(4) skips "way " to leave the index; only that way
    // in's count should grow by one on the reopen.
    const size_t chosen = std::stoul(c.chosen.substr(4));
    again[chosen] += 1;
    EXPECT_EQ(waveIn.waveInOpen(&device, 0, &MeterCaptureFormat, [](HWAVEIN, WAVEHDR*) {}, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    EXPECT_EQ(opens, again);
  }
}

TEST(ChosenWaveIn, AnyFormatButTheMetersIsRefusedWithoutTryingAWayIn) {
  int made = 0;
  int opens = 0;
  ChosenWaveIn waveIn({{"way", [&made, &opens] {
                         ++made;
                         return std::make_unique<StandInInput>(MMSYSERR_NOERROR, OpenFailure{}, opens);
                       }}},
                      {});
  // PCM stereo at 44100 Hz, 16 bits, a format other than MeterCaptureFormat.
  const WAVEFORMATEX cd{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  HWAVEIN device = nullptr;
  EXPECT_EQ(waveIn.waveInOpen(nullptr, 0, &cd, {}, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveIn.waveInOpen(&device, 0, &cd, [](HWAVEIN, WAVEHDR*) {}, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  // The factory was never called: both the query and the open were refused before any way in was
  // built.
  EXPECT_EQ(made, 0);
}

}  // namespace

namespace {

// What each --input text names, and the ways in it gives.
TEST(InputChoice, EachFormNamesItsWayInAndAnythingElseIsRefused) {
  using Way = InputChoice::Way;
  using Kind = JackConnections::Kind;
  // Fields a case leaves out keep these defaults, so {"pulse", true, Way::Pulse} expects an empty
  // name and no JACK ports.
  struct Case {
    const char* text;
    bool names;
    Way way = Way::MetersOrder;
    std::string name = "";
    Kind jack = Kind::FirstPhysicalCapture;
    std::string portA = "";
    std::string portB = "";
  };
  // "alsa" alone names the device "default", a trailing colon with nothing after it is refused, a
  // JACK port list needs exactly two non-empty names, and the way's name must be lower case.
  const Case cases[] = {
      {"pulse", true, Way::Pulse},
      {"pulse:alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", true, Way::Pulse,
       "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"},
      {"alsa", true, Way::Alsa, "default"},
      {"alsa:plughw:CARD=USB,DEV=0", true, Way::Alsa, "plughw:CARD=USB,DEV=0"},
      {"jack", true, Way::Jack},
      {"jack:none", true, Way::Jack, "", Kind::Nothing},
      {"jack:system:capture_1,system:capture_2", true, Way::Jack, "", Kind::Ports, "system:capture_1",
       "system:capture_2"},
      {"pulse:", false},
      {"alsa:", false},
      {"jack:system:capture_1", false},
      {"jack:,b", false},
      {"jack:a,", false},
      {"Pulse", false},
      {"hw:1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<InputChoice> choice = ParseInputChoice(c.text, error);
    // An ASSERT here ends the whole test and not just this case.
    ASSERT_EQ(choice.has_value(), c.names);
    if (!choice) {
      // Every refusal must quote the text it refused, so each refusal message has to contain a
      // double quote.
      EXPECT_NE(error.find('"'), std::string::npos) << "the refusal quotes what it refuses: " << error;
      continue;
    }
    EXPECT_EQ(choice->way, c.way);
    EXPECT_EQ(choice->name, c.name);
    // The JACK connections are checked only for JACK choices, where they are meaningful.
    if (c.way != Way::Jack) continue;
    EXPECT_EQ(choice->jack.kind, c.jack);
    EXPECT_EQ(choice->jack.portA, c.portA);
    EXPECT_EQ(choice->jack.portB, c.portB);
  }
}

}  // namespace
