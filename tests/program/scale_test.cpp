// The meter on a 200 % desktop: the program at screen scale 2 (on Linux
// through QUORVEL_SCALE=2, or, with QUORVEL_SCALE_FROM=xrdb, through
// "Xft.dpi: 192" merged into the test X server's resources for the test's
// run; on Windows through a Wine prefix whose desktop has 192 dpi, which
// the test's environment names). Its window is twice the size, the same
// tone reads the same, a needle's fall leaves the face exactly as freshly
// painted, and the dialog's controls are at twice their places.
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "face/meter_face.h"
#include "tests/program/meter_test.h"

namespace {

// The test X server's resources as they were, put back when the test ends
// (also when it fails): the other tests run at scale 1.
class XResources {
 public:
  XResources() : before_(Shell("xrdb -query").output) {}
  ~XResources() {
    if (before_.empty()) {
      Shell("xrdb -remove");
    } else {
      Shell("printf '%s' '" + before_ + "' | xrdb -load");
    }
  }
  XResources(const XResources&) = delete;
  XResources& operator=(const XResources&) = delete;
  void Merge(const std::string& line) { Shell("echo '" + line + "' | xrdb -merge"); }

 private:
  std::string before_;
};

bool ScaleFromXResources() {
  const char* from = std::getenv("QUORVEL_SCALE_FROM");
  return from != nullptr && std::string(from) == "xrdb";
}

class AtScale2 : public MeterTest {
 protected:
  AtScale2() { scale_ = 2; }

  void SetUp() override {
    // Clear of the dialog, which opens in the middle of the screen.
    WriteSettings(config_.Path(), "\"left\"=dword:00000010\n\"top\"=dword:00000010\n");
    if (ScaleFromXResources()) {
      resources_ = std::make_unique<XResources>();
      resources_->Merge("Xft.dpi: 192");
    }
  }

  // The Linux program is told its scale by QUORVEL_SCALE, unless the X
  // server's resources tell it; no GDK_SCALE of the test's own reaches it.
  // The Windows program takes its monitor's.
  std::unique_ptr<MeterSession> StartAtScale2() {
    if (TestingWindowsProgram()) return Start();
    if (ScaleFromXResources()) return Start({"GDK_SCALE="});
    return Start({"QUORVEL_SCALE=2", "GDK_SCALE="});
  }

  // The client area's pixels once two looks 300 ms apart agree.
  std::vector<ColourNumber> SteadyClientPixels(const MeterSession& meter) {
    std::vector<ColourNumber> last = ClientPixels(meter), now;
    WaitUntil([&] {
      std::this_thread::sleep_for(300ms);
      now = ClientPixels(meter);
      const bool same = now == last;
      last = now;
      return same;
    }, std::chrono::milliseconds(8000));
    return last;
  }

  std::unique_ptr<XResources> resources_;
};

// The first differing pixel of two screenshots of a client area, and how
// many differ.
std::string Differences(const std::vector<ColourNumber>& a, const std::vector<ColourNumber>& b, int width) {
  if (a.size() != b.size()) return "the sizes differ";
  size_t count = 0, first = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && count++ == 0) first = i;
  if (count == 0) return "no difference";
  return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % width) + ", " +
         std::to_string(first / width) + ")";
}

}  // namespace

TEST_F(AtScale2, TheWindowIsTwiceTheSizeWithAndWithoutTheStrip) {
  auto meter = StartAtScale2();
  EXPECT_TRUE(WaitUntil([&] {
    const WindowGeometry g = meter->Geometry();
    return g.width == 924 && g.height == 420;
  })) << meter->Geometry().width << " x " << meter->Geometry().height;
  // The frame's top strip, where the face's layout has it at twice its place.
  EXPECT_EQ(screen_.Pixel(meter->ClientX(400), meter->ClientY(8)), FrameTopColour);
  EXPECT_EQ(screen_.Pixel(meter->ClientX(400) + 1, meter->ClientY(8) + 1), FrameTopColour);

  const auto doubleClick = [&] {
    Shell("xdotool mousemove " + std::to_string(meter->ClientX(OnTheFace.x)) + " " +
          std::to_string(meter->ClientY(OnTheFace.y)) + " click --repeat 2 --delay 80 1");
  };
  doubleClick();
  EXPECT_TRUE(WaitUntil([&] { return meter->Geometry().height == 328; })) << meter->Geometry().height;
  EXPECT_EQ(meter->Geometry().width, 924);
  doubleClick();
  EXPECT_TRUE(WaitUntil([&] { return meter->Geometry().height == 420; })) << meter->Geometry().height;
}

TEST_F(AtScale2, ASteadyToneReadsAsAtScale1AndTheFallLeavesNoTrace) {
  // As Needles.ASteadyToneReadsWhereTheAnalyserPutsIt: -12 dBFS on A, -20
  // dBFS on B, read off the screen with the dials' geometry doubled.
  const auto tone = WriteTone(work_.Path() / "tone.wav", 997, 8231, 3277, 30);
  const ReadingRange expected = AnalyserReadings(tone, "-12");
  std::vector<ColourNumber> afterTheFall;
  {
    auto player = std::make_unique<Player>(tone);
    auto meter = StartAtScale2();
    ExpectNeedlesStayIn(*meter, expected);
    // The tone stops; the needles fall (one unit a buffer) to rest.
    player.reset();
    ASSERT_TRUE(WaitUntil([&] { return LeftNeedle(*meter) <= 3 && RightNeedle(*meter) <= 3; },
                          std::chrono::milliseconds(8000)))
        << LeftNeedle(*meter) << ", " << RightNeedle(*meter);
    afterTheFall = SteadyClientPixels(*meter);
    Shell("wmctrl -i -c " + meter->Window());
    ASSERT_EQ(meter->WaitForExit(), 0);
  }
  // A meter started afresh, on silence, paints the face once and puts its
  // needles at rest: the one that saw the tone must show the same pixels.
  auto fresh = StartAtScale2();
  ASSERT_TRUE(WaitUntil([&] { return LeftNeedle(*fresh) >= 0 && RightNeedle(*fresh) >= 0; }));
  const std::vector<ColourNumber> painted = SteadyClientPixels(*fresh);
  // Inside the 4-pixel border: 458 x 206 times 2.
  ASSERT_EQ(ClientArea(*fresh).width, 916);
  EXPECT_EQ(painted.size(), size_t{916} * 412);
  EXPECT_TRUE(afterTheFall == painted) << Differences(afterTheFall, painted, 916);
}

TEST_F(AtScale2, TheDialogsControlsAreAtTwiceTheirPlacesAndItsOKStoresAsAtScale1) {
  auto meter = StartAtScale2();
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  const auto d = GeometryOf(dialog);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->width, 674);
  EXPECT_EQ(d->height, 638);
  // The field's inside, white, right of its text: at twice its place.
  EXPECT_EQ(screen_.Pixel(d->x + 2 * DialogCalibrationFieldInside.x, d->y + 2 * DialogCalibrationFieldInside.y),
            WhiteColour);
  // Typing replaces the field's text, selected when the dialog opens; each
  // click lands on its control only where the control is at twice its place.
  Type("-20");
  ClickInDialog(dialog, DialogAlwaysOnTopBox);     // on top: ticked
  ClickInDialog(dialog, DialogShowStripBox);       // strip: unticked
  ClickInDialog(dialog, DialogMinus3dBLawButton);  // the -3 dB law
  ClickInDialog(dialog, DialogOkButton);
  ASSERT_TRUE(WaitUntil([&] { return !DialogShown(); })) << "OK did not close the dialog";

  EXPECT_TRUE(WaitUntil([&] { return meter->Geometry().height == 328; })) << meter->Geometry().height;
  const std::string file = StoredSettingsOnceTheyHold(config_.Path(), "\"cal\"=\"-20\"");
  EXPECT_TRUE(HasValue(file, "\"cal\"=\"-20\"")) << file;
  EXPECT_TRUE(HasValue(file, "\"amber\"=dword:00000001")) << file;
  EXPECT_TRUE(HasValue(file, "\"ontop\"=dword:00000001")) << file;
  EXPECT_TRUE(HasValue(file, "\"Msix\"=dword:00000000")) << file;
  EXPECT_TRUE(HasValue(file, "\"ShowMS\"=dword:00000000")) << file;
}
