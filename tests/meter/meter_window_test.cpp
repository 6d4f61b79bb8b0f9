// The meter window's and the settings dialog's behaviour, over stand-ins
// for the toolkit, the desktop, the settings key and the sound device: what
// every platform's meter shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "meter/meter_window.h"
#include "tests/meter/fake_views.h"
#include "tests/meter/fake_wavein.h"
#include "tests/meter/square_frames.h"
#include "tests/meter/ui_queue.h"

namespace {

// A meter with everything it talks to.
struct Meter {
  Meter() { view.meter = &meter; }

  // The program's start: created, then shown at the saved place.
  void Start() {
    meter.Create();
    meter.Show();
  }
  void RunAll() {
    while (ui.RunNext()) {
    }
  }
  // One buffer of these frames, handed back and handled.
  void Buffer(const std::vector<uint8_t>& frames) {
    device.Fill(frames);
    ASSERT_TRUE(ui.RunNext());
  }

  UiQueue ui;
  FakeWaveIn device{ui};
  FakeMeterWindowView view;
  FakeSettingsDialogView dialogView;
  FakeDesktop desktop;
  MemoryRegistry registry;
  SettingsStore store{registry};
  SettingsDialog dialog{dialogView, desktop};
  MeterWindow meter{view, dialog, store, device, desktop, "."};
};

std::span<const uint8_t, BytesPerBuffer> Block(const std::vector<uint8_t>& frames) {
  return std::span<const uint8_t, BytesPerBuffer>(frames.data(), BytesPerBuffer);
}

const ScaleTableSlots& BuiltTable() {
  static const ScaleTableSlots table = [] {
    ScaleTableSlots t{};
    BuildScaleTable(t);
    return t;
  }();
  return table;
}

TEST(MeterWindow, EachBufferDrawsTheLampsAskedForAndMovesTheNeedles) {
  Meter m;
  m.Start();
  // B overloads, A does not: lamp A (x 200) is drawn dark, then lamp B (x 420) lit.
  m.Buffer(SquareFrames(8192, 30000));
  ASSERT_EQ(m.view.canvas.ellipses.size(), 2u);
  EXPECT_EQ(m.view.canvas.ellipses[0].x, 200);
  EXPECT_EQ(m.view.canvas.ellipses[0].brush, RGBColor(41, 0, 0));
  EXPECT_EQ(m.view.canvas.ellipses[1].x, 420);
  EXPECT_EQ(m.view.canvas.ellipses[1].brush, RGBColor(255, 0, 0));

  // Each dial from its own channel, or from M and S under the stored law.
  const struct {
    bool midSide;
    bool minus6dB;
  } modes[] = {{false, true}, {true, true}, {true, false}};
  const std::vector<uint8_t> frames = SquareFrames(20000, 4000);
  std::vector<std::pair<MeterReading, MeterReading>> readings;
  for (const auto& mode : modes) {
    SCOPED_TRACE(::testing::Message() << "M/S " << mode.midSide << " -6 dB law " << mode.minus6dB);
    Meter fresh;
    fresh.registry.SetDword("Msix", mode.minus6dB);
    fresh.Start();
    if (mode.midSide) fresh.meter.OnMsSwitchClick();
    fresh.Buffer(frames);
    const BlockPeaks peaks =
        AnalyseBlock(Block(frames), mode.midSide ? MidSideMode(mode.minus6dB) : ChannelMode::AB);
    EXPECT_EQ(fresh.meter.Core().LeftLevel(), LookupScale(peaks.PeakA, 13, BuiltTable()));
    EXPECT_EQ(fresh.meter.Core().RightLevel(), LookupScale(peaks.PeakB, 13, BuiltTable()));
    readings.emplace_back(fresh.meter.Core().LeftLevel(), fresh.meter.Core().RightLevel());
    EXPECT_EQ(fresh.view.leftLabel, mode.midSide ? "M" : "A");
  }
  EXPECT_NE(readings[0], readings[1]);
  EXPECT_NE(readings[1], readings[2]);
}

// The law chosen at an OK takes effect at the next buffer while the dials
// show M and S, and is the one the switch turns to from A and B.
TEST(MeterWindow, TheLawChosenAtOKIsTheOneTheDialsShowMAndSUnder) {
  Meter m;
  m.Start();
  const std::vector<uint8_t> frames = SquareFrames(20000, 4000);
  auto expectBuffer = [&](ChannelMode mode, const char* step) {
    SCOPED_TRACE(step);
    const MeterReading before = m.meter.Core().LeftLevel();
    m.Buffer(frames);
    const BlockPeaks peaks = AnalyseBlock(Block(frames), mode);
    const MeterReading target = LookupScale(peaks.PeakA, 13, BuiltTable());
    EXPECT_EQ(m.meter.Core().LeftLevel(), std::max({target, before - 1, 1}));
    EXPECT_EQ(m.meter.Channels(), mode);
  };
  auto chooseLaw = [&](bool minus6dB) {
    m.dialogView.whileOpen = [&] {
      m.dialogView.minus6dB = minus6dB;
      m.dialog.OnOkClick();
    };
    m.meter.OpenSettingsDialog();
  };
  expectBuffer(ChannelMode::AB, "at start");
  m.meter.OnMsSwitchClick();
  expectBuffer(ChannelMode::MidSideMinus6dB, "M/S under the stored law");
  chooseLaw(false);
  expectBuffer(ChannelMode::MidSideMinus3dB, "the -3 dB law chosen while in M/S");
  m.meter.OnMsSwitchClick();
  expectBuffer(ChannelMode::AB, "back to A/B");
  chooseLaw(true);
  expectBuffer(ChannelMode::AB, "a law chosen in A/B leaves A and B");
  m.meter.OnMsSwitchClick();
  expectBuffer(ChannelMode::MidSideMinus6dB, "M/S under the law chosen in A/B");
}

TEST(MeterWindow, TheCalibrationFieldSetsColourHeadroomAndDivisor) {
  Meter m;
  m.Start();
  // A field that is not a number measures with calibration 0 (divisor 50).
  m.dialogView.field = "x";
  m.Buffer(SquareFrames(20000, 20000));
  EXPECT_EQ(m.meter.Core().LeftLevel(), LookupScale(19981, 50, BuiltTable()));
  EXPECT_EQ(m.dialogView.colours.back(), FieldColour::Red);

  const struct {
    const char* text;
    FieldColour colour;
    const char* headroom;  // shown after the pass
  } steps[] = {
      {" -12", FieldColour::Window, "4 dB"},
      {"-20", FieldColour::Window, "12 dB"},
      {"-12.5", FieldColour::Window, "4.5 dB"},
      {"abc", FieldColour::Red, "4.5 dB"},  // unchanged
      {"", FieldColour::Red, "4.5 dB"},
      {"1e999", FieldColour::Red, "4.5 dB"},
      {"-12", FieldColour::Window, "4 dB"},  // back to a number
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    m.dialogView.field = step.text;
    m.dialogView.colours.clear();
    m.Buffer(SquareFrames(8192, 8192));
    ASSERT_FALSE(m.dialogView.colours.empty());
    EXPECT_EQ(m.dialogView.colours.front(), FieldColour::Window);  // reset first, every pass
    EXPECT_EQ(m.dialogView.colours.back(), step.colour);
    ASSERT_FALSE(m.dialogView.headrooms.empty());
    EXPECT_EQ(m.dialogView.headrooms.back(), step.headroom);
  }
}

// A paint gives the calibration field the stored text while the dialog is
// closed; while it is open the field is the user's, and a paint of the
// meter (the dialog dragged across it) leaves what is being typed, and the
// needles that follow it, alone.
TEST(MeterWindow, APaintFillsTheCalibrationFieldOnlyWhileTheDialogIsClosed) {
  Meter m;
  m.registry.values["cal"] = {RegistryType::String, {'-', '1', '8', 0}};
  m.dialogView.field = "";
  m.Start();
  EXPECT_EQ(m.dialogView.field, "-18") << "the first paint fills the field";
  m.dialogView.field = "stale";
  m.meter.Paint();
  EXPECT_EQ(m.dialogView.field, "-18");

  const std::vector<uint8_t> frames = SquareFrames(20000, 20000);
  m.dialogView.whileOpen = [&] {
    m.dialogView.field = "-2";  // typed
    m.view.RepaintNow();
    EXPECT_EQ(m.dialogView.field, "-2");
    m.Buffer(frames);
    EXPECT_EQ(m.meter.Core().LeftLevel(), LookupScale(19981, ComputePeakDivisor(-2), BuiltTable()));
    m.view.RepaintNow();
    EXPECT_EQ(m.dialogView.field, "-2");
    m.dialog.OnOkClick();
  };
  m.meter.OpenSettingsDialog();
  EXPECT_EQ(m.registry.Text("cal"), "-2");
  m.dialogView.field = "stale";
  m.meter.Paint();
  EXPECT_EQ(m.dialogView.field, "-2") << "closed again: the stored text";
}

TEST(MeterWindow, AWaveErrorShowsItsBoxThenEndsWithStatus1) {
  Meter m;
  m.device.FailOn("open", 1, wave::MMSYSERR_ALLOCATED);
  try {
    m.meter.Create();
    FAIL() << "the program went on";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 1);
  }
  ASSERT_EQ(m.desktop.boxes.size(), 1u);
  EXPECT_EQ(m.desktop.boxes[0].first, " Peak Programme Meter Error");
  EXPECT_EQ(m.desktop.boxes[0].second, "WaveInOpen Error. Soundcard input channel may be in use by another program.");
}

TEST(MeterWindow, OpensAtTheSavedPlaceDragsByTheCursorAndDoubleClickTogglesTheStrip) {
  Meter m;
  m.registry.SetDword("left", uint32_t(-300));
  m.registry.SetDword("top", 100);
  m.Start();
  EXPECT_EQ(m.view.bounds.left, -300);
  EXPECT_EQ(m.view.bounds.top, 100);
  EXPECT_EQ(m.view.bounds.width, 462);
  EXPECT_EQ(m.view.stayOnTop, std::vector<bool>{false});  // the first paint applies the setting

  m.view.cursor = {-250, 160};
  m.meter.OnMouseDown(MouseButton::Left);
  m.view.cursor = {-200, 180};
  m.meter.OnMouseMove();
  EXPECT_EQ(m.view.bounds.left, -250);
  EXPECT_EQ(m.view.bounds.top, 120);
  m.meter.OnMouseUp(MouseButton::Left);
  m.view.cursor = {0, 0};
  m.meter.OnMouseMove();
  EXPECT_EQ(m.view.bounds.left, -250);  // released: no longer dragged

  m.meter.OnDoubleClick();
  EXPECT_EQ(m.view.bounds.height, 164);
  m.meter.OnDoubleClick();
  EXPECT_EQ(m.view.bounds.height, 210);
  EXPECT_EQ(m.view.bounds.left, -250);
  EXPECT_EQ(m.registry.Dword("ShowMS"), -1) << "a double click stores nothing";
}

// On a screen of scale 2 the window's sizes double and the face is drawn at
// twice its size; its place, dragged and stored, stays in the screen's
// pixels, and the readings are those of scale 1.
TEST(MeterWindow, AtScale2SizesAndFaceDoubleThePlaceAndReadingsDoNot) {
  Meter m;
  m.view.scale = 2;
  m.registry.SetDword("left", 700);
  m.registry.SetDword("top", 50);
  m.Start();
  EXPECT_EQ(m.view.bounds.left, 700);
  EXPECT_EQ(m.view.bounds.top, 50);
  EXPECT_EQ(m.view.bounds.width, 924);
  EXPECT_EQ(m.view.bounds.height, 420);
  m.meter.OnDoubleClick();
  EXPECT_EQ(m.view.bounds.height, 328);
  m.meter.OnDoubleClick();
  EXPECT_EQ(m.view.bounds.height, 420);

  m.view.cursor = {710, 60};
  m.meter.OnMouseDown(MouseButton::Left);
  m.view.cursor = {713, 64};
  m.meter.OnMouseMove();
  m.meter.OnMouseUp(MouseButton::Left);
  EXPECT_EQ(m.view.bounds.left, 703);
  EXPECT_EQ(m.view.bounds.top, 54);

  m.Buffer(SquareFrames(8192, 30000));
  ASSERT_EQ(m.view.canvas.ellipses.size(), 2u);
  EXPECT_EQ(m.view.canvas.ellipses[0].x, 400) << "lamp A at twice its place";
  EXPECT_EQ(m.view.canvas.ellipses[1].x, 840);
  Meter atScale1;
  atScale1.Start();
  atScale1.Buffer(SquareFrames(8192, 30000));
  EXPECT_EQ(m.meter.Core().LeftLevel(), atScale1.meter.Core().LeftLevel());
  EXPECT_EQ(m.meter.Core().RightLevel(), atScale1.meter.Core().RightLevel());

  m.meter.Close();
  m.RunAll();
  EXPECT_EQ(m.registry.Dword("left"), 703);
  EXPECT_EQ(m.registry.Dword("top"), 54);
}

TEST(MeterWindow, OKAppliesAndStoresTheChoicesTheCloseBoxTakesTheFieldBack) {
  Meter m;
  m.Start();
  m.dialogView.whileOpen = [&] {
    EXPECT_EQ(m.dialogView.version, "Quorvel Version 1.1");
    EXPECT_EQ(m.dialogView.field, "-12");
    m.dialogView.field = "-20";
    m.dialogView.onTop = true;
    m.dialogView.showStrip = false;
    m.dialogView.minus6dB = false;
    m.dialog.OnOkClick();
  };
  m.meter.OpenSettingsDialog();
  EXPECT_EQ(m.registry.Text("cal"), "-20");
  EXPECT_EQ(m.registry.Dword("ontop"), 1);
  EXPECT_EQ(m.registry.Dword("ShowMS"), 0);
  EXPECT_EQ(m.registry.Dword("Msix"), 0);
  EXPECT_EQ(m.registry.Dword("amber"), 1);
  EXPECT_EQ(m.view.bounds.height, 164);
  EXPECT_TRUE(m.view.stayOnTop.back());

  m.dialogView.whileOpen = [&] {
    m.dialogView.field = "abc";
    m.dialogView.onTop = false;
    m.dialog.OnCloseBox();
  };
  m.meter.OpenSettingsDialog();
  EXPECT_EQ(m.dialogView.field, "-20") << "the stored calibration is back in the field";
  EXPECT_TRUE(m.view.stayOnTop.back());
  EXPECT_EQ(m.registry.Text("cal"), "-20");

  // A write that fails is shown; the choices still apply.
  m.registry.refuseWrites = true;
  m.dialogView.whileOpen = [&] {
    m.dialogView.showStrip = true;
    m.dialog.OnOkClick();
  };
  m.meter.OpenSettingsDialog();
  EXPECT_EQ(m.view.bounds.height, 210);
  ASSERT_EQ(m.desktop.boxes.size(), 1u);
  EXPECT_EQ(m.desktop.boxes[0].first, " Peak Programme Meter");
  EXPECT_EQ(m.desktop.boxes[0].second,
            "The settings \"cal\", \"amber\", \"ontop\", \"Msix\" and \"ShowMS\" could not be stored in memory: "
            "Permission denied.");
}

TEST(MeterWindow, ACloseWithTheDialogOpenDrainsEndsTheDialogAndStoresOnlyThePosition) {
  Meter m;
  m.Start();
  m.view.bounds.left = 333;
  m.view.bounds.top = 44;
  m.dialogView.whileOpen = [&] {
    m.dialogView.field = "-2";  // half typed
    m.meter.Close();
    EXPECT_FALSE(m.view.hidden) << "the first request is refused";
    EXPECT_EQ(m.device.Calls("reset"), 1);
    m.RunAll();  // the three buffers come back; the last one closes the device
    EXPECT_FALSE(m.dialogView.shown) << "the dialog ends as its close box would";
  };
  m.meter.OpenSettingsDialog();
  EXPECT_TRUE(m.view.hidden);
  EXPECT_EQ(m.desktop.boxesEnded, 1);
  EXPECT_EQ(m.registry.Dword("left"), 333);
  EXPECT_EQ(m.registry.Dword("top"), 44);
  EXPECT_EQ(m.registry.Text("cal"), "(none)");
  EXPECT_EQ(m.dialogView.field, "-12");
  EXPECT_FALSE(m.device.open);
  m.meter.Close();  // a late request changes nothing
  EXPECT_EQ(m.device.Calls("reset"), 1);
}

TEST(MeterWindow, ACloseWhileTheWaveErrorBoxIsUpEndsTheBoxAndTheProgramWithStatus1) {
  Meter m;
  m.Start();
  EXPECT_FALSE(m.meter.Ending());
  m.meter.EndWithSession();  // a running meter is not ended by the session's end alone
  m.device.FailOn("prepare", 4, wave::MMSYSERR_NOMEM);  // the first buffer's replacement
  int sessionEndStatus = -1;
  m.desktop.whileBoxUp = [&] {
    EXPECT_TRUE(m.meter.Ending());
    m.meter.Close();
    EXPECT_EQ(m.desktop.boxesEnded, 1) << "the request ends the box as its OK would";
    try {
      m.meter.EndWithSession();
    } catch (const ProgramEnded& ended) {
      sessionEndStatus = ended.status;
    }
  };
  try {
    m.Buffer({});
    FAIL() << "the program went on";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 1);
  }
  ASSERT_EQ(m.desktop.boxes.size(), 1u);
  EXPECT_EQ(m.desktop.boxes[0].second, "In Prepare error 2");
  EXPECT_EQ(sessionEndStatus, 1);
  EXPECT_EQ(m.device.Calls("reset"), 0) << "nothing more is done to the device";
  EXPECT_FALSE(m.view.hidden);
  EXPECT_EQ(m.registry.Dword("left"), -1) << "nothing is stored";
}

TEST(MeterWindow, ACloseWhileTheFailedStoreAtCloseIsReportedEndsThatBoxAndTheClose) {
  Meter m;
  m.Start();
  m.registry.refuseWrites = true;
  m.meter.Close();
  int requestsWhileUp = 0;
  int sessionEndStatus = -1;
  m.desktop.whileBoxUp = [&] {
    ++requestsWhileUp;
    EXPECT_TRUE(m.meter.Ending());
    m.meter.Close();
    try {
      m.meter.EndWithSession();
    } catch (const ProgramEnded& ended) {
      sessionEndStatus = ended.status;
    }
  };
  m.RunAll();  // the drain; the granted close reports the failed store
  ASSERT_EQ(m.desktop.boxes.size(), 1u);
  EXPECT_EQ(m.desktop.boxes[0].second,
            "The settings \"left\" and \"top\" could not be stored in memory: Permission denied.");
  EXPECT_EQ(requestsWhileUp, 1);
  EXPECT_EQ(sessionEndStatus, 0);
  // One end for the granted close's own, one for the request while the box is up.
  EXPECT_EQ(m.desktop.boxesEnded, 2);
  EXPECT_TRUE(m.view.hidden);
  EXPECT_EQ(m.device.Calls("reset"), 1);
}

TEST(MeterWindow, ExitProgramAsksForTheEndAndStoresNothing) {
  Meter m;
  m.Start();
  m.dialogView.whileOpen = [&] {
    m.dialogView.field = "-20";
    m.dialog.OnExitProgramClick();
  };
  m.meter.OpenSettingsDialog();
  EXPECT_TRUE(m.desktop.endRequested);
  EXPECT_TRUE(m.registry.values.empty());
  EXPECT_EQ(m.device.Calls("reset"), 0) << "the input is left to the system";
}

}  // namespace
