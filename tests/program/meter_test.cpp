/*
 * Implements the end-to-end fixture's user actions and screen checks. Meter positions given in
 * layout coordinates become screen pixels through the session's window geometry and scale, and
 * xdotool acts on them. Needle readings come from screenshots of the client area passed to
 * NeedleReadingOnScreen, and the settle helpers poll these until a reading falls within a range
 * widened by ReadingSlack. ScreenShowsText draws the expected text off screen with the Linux
 * canvas and compares its pixels with the screen's.
 */
#include "tests/program/meter_test.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cmath>

#include "platform/linux/fltk/x11_canvas.h"
#include "platform/linux/fltk/font_aliases.h"

namespace {

std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// How far the reading read off the screen may lie from the needle's own:
// X11 lays a needle's pixels evenly about its line, which reads within a
// unit; GDI's wide pen lays them up to a pixel off to one side (see
// face_gdi_match_tests), which reads up to two units away at the radii the
// reader looks at.
int ReadingSlack() { return TestingWindowsProgram() ? 2 : 1; }

// With the Linux slack of 1, a range of 100 to 110 accepts readings from 99 to 111. A reading of
// -1 (no needle) passes only when low is at most 0.
bool SettlesIn(const std::function<int()>& reading, int low, int high) {
  return WaitUntil([&] {
    const int u = reading();
    return u >= low - ReadingSlack() && u <= high + ReadingSlack();
  }, std::chrono::milliseconds(4000));
}

}  // namespace

void MeterTest::SetUpTestSuite() {
  // The faces the meter finds for the names of its layouts.
  AddFontAliases();
}

std::unique_ptr<MeterSession> MeterTest::Start(const std::vector<std::string>& extraEnv) {
  auto meter = std::make_unique<MeterSession>(config_.Path(), extraEnv, scale_);
  // A face that never shows adds a non-fatal failure, and the session is still returned, so its
  // destructor ends the program.
  if (!meter->WaitForFace()) {
    ADD_FAILURE() << "the meter window did not show its face";
  }
  return meter;
}

void MeterTest::Click(const MeterSession& meter, Point client, int button) {
  Shell("xdotool mousemove " + At(meter.ClientX(client.x), meter.ClientY(client.y)) +
      " click " + std::to_string(button));
}

void MeterTest::ClickInDialog(const std::string& dialog, Point client) {
  const auto g = GeometryOf(dialog);
  ASSERT_TRUE(g);
  // The dialog's geometry is that of its client window, so its layout point is only scaled, with
  // no border added.
  Shell("xdotool mousemove " + At(g->x + client.x * scale_, g->y + client.y * scale_) + " click 1");
}

std::string MeterTest::OpenDialog(const MeterSession& meter) {
  Click(meter, OnTheFace, 3);
  std::string dialog;
  // Waits for exactly one window with the dialog's name. After the default 5 s limit, the id stays
  // empty.
  WaitUntil([&] {
    const auto ids = FindWindows(DialogName);
    if (ids.size() != 1) return false;
    dialog = ids[0];
    return true;
  });
  return dialog;
}

void MeterTest::Type(const std::string& text) { Shell("xdotool type --delay 30 -- '" + text + "'"); }

WindowGeometry MeterTest::ClientArea(const MeterSession& meter) {
  const WindowGeometry g = meter.Geometry();
  // The border is 2 layout pixels on each side: at scale 2 a 924-wide window gives a 916-wide
  // client area, moved 4 pixels in.
  const int border = 2 * meter.Scale();
  return WindowGeometry{g.x + border, g.y + border, g.width - 2 * border, g.height - 2 * border};
}

std::vector<ColourNumber> MeterTest::ClientPixels(const MeterSession& meter) {
  const WindowGeometry c = ClientArea(meter);
  return screen_.Grab(c.x, c.y, c.width, c.height);
}

int MeterTest::LeftNeedle(const MeterSession& meter) {
  // The grab's own width is passed so the pixel rows split at the client width, not the window's.
  return NeedleReadingOnScreen(ClientPixels(meter), ClientArea(meter).width, LeftPivot, meter.Scale());
}

int MeterTest::RightNeedle(const MeterSession& meter) {
  return NeedleReadingOnScreen(ClientPixels(meter), ClientArea(meter).width, RightPivot, meter.Scale());
}

bool MeterTest::LeftNeedleSettlesIn(const MeterSession& meter, int low, int high) {
  return SettlesIn([&] { return LeftNeedle(meter); }, low, high);
}

bool MeterTest::RightNeedleSettlesIn(const MeterSession& meter, int low, int high) {
  return SettlesIn([&] { return RightNeedle(meter); }, low, high);
}

void MeterTest::ExpectNeedlesStayIn(const MeterSession& meter, const ReadingRange& expected) {
  for (int look = 0; look < 3; ++look) {
    // The failure message reads the needle once more, so it shows the reading at reporting time,
    // not the last one polled.
    EXPECT_TRUE(LeftNeedleSettlesIn(meter, expected.leftMin, expected.leftMax))
        << LeftNeedle(meter) << " not in " << expected.leftMin << "..." << expected.leftMax;
    EXPECT_TRUE(RightNeedleSettlesIn(meter, expected.rightMin, expected.rightMax))
        << RightNeedle(meter) << " not in " << expected.rightMin << "..." << expected.rightMax;
    std::this_thread::sleep_for(300ms);
  }
}

bool MeterTest::ScreenShowsText(int x, int y, const std::string& text, const char* face,
                                int points, bool bold, ColourNumber colour, ColourNumber background) {
  FltkFontTable fonts;
  // The canvas draws with the same font table, face, boldness and size as the measurement below.
  // The compared rectangle is therefore the text's advance width by the line height, from (0, 0).
  X11Canvas canvas(fonts, 200, 40);
  canvas.Brush.Color = background;
  canvas.Font.Name = face;
  canvas.Font.Size = points;
  canvas.Font.Bold = bold;
  canvas.Font.Color = colour;
  canvas.WriteText(0, 0, text);
  fl_font(fonts.FontNamed(face, bold), FontPixels(points));
  const int width = static_cast<int>(std::lround(fl_width(text.c_str())));
  const int height = fl_height();
  // Every pixel of that rectangle must equal the screen's at (x, y), row by row.
  return canvas.ReadPixels({0, 0, width, height}) == screen_.Grab(x, y, width, height);
}
