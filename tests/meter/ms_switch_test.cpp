// The M/S switch as a hand works it: which gestures are clicks, what it
// shows meanwhile, and which part of the glyph that is.
#include <gtest/gtest.h>

#include <string>

#include "meter/ms_switch.h"

namespace {

// Runs the gestures, one letter each: p press, i drag inside, o drag
// outside, r release, c the press cancelled. Returns the clicks counted.
int Work(MsSwitch& s, const std::string& gestures) {
  int clicks = 0;
  for (char g : gestures) {
    switch (g) {
      case 'p': s.Press(); break;
      case 'i': s.Drag(true); break;
      case 'o': s.Drag(false); break;
      case 'r': clicks += s.Release() ? 1 : 0; break;
      case 'c': s.Cancel(); break;
      default: ADD_FAILURE() << "no gesture " << g;
    }
  }
  return clicks;
}

TEST(MsSwitch, OnlyAReleaseOverTheSwitchAfterAPressOnItFlipsIt) {
  const struct {
    const char* gestures;
    int clicks;
    bool down;
    GlyphImage shown;  // afterwards
  } cases[] = {
      {"p", 0, false, GlyphImage::Pressed},
      {"pr", 1, true, GlyphImage::Down},
      {"prpr", 2, false, GlyphImage::Up},
      {"pio", 0, false, GlyphImage::Up},       // dragged off, still held
      {"por", 0, false, GlyphImage::Up},       // released away from it
      {"poir", 1, true, GlyphImage::Down},     // and back over it
      {"pcr", 0, false, GlyphImage::Up},       // the mouse taken away meanwhile
      {"r", 0, false, GlyphImage::Up},         // pressed elsewhere, released here
      {"ir", 0, false, GlyphImage::Up},        // the cursor passing over it
      {"prp", 1, true, GlyphImage::Down},      // latched: held shows it down
      {"prpo", 1, true, GlyphImage::Down},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gestures);
    MsSwitch s;
    EXPECT_EQ(Work(s, c.gestures), c.clicks);
    EXPECT_EQ(s.Down(), c.down);
    EXPECT_EQ(s.Shown(), c.shown);
  }
}

// A call says when the look changed, so that the view redraws then and
// only then.
TEST(MsSwitch, EachCallSaysWhetherTheLookChanged) {
  MsSwitch s;
  EXPECT_TRUE(s.Press());
  EXPECT_FALSE(s.Drag(true));
  EXPECT_TRUE(s.Drag(false));
  EXPECT_FALSE(s.Drag(false));
  EXPECT_TRUE(s.Drag(true));
  EXPECT_TRUE(s.Cancel());
  EXPECT_FALSE(s.Cancel());
  EXPECT_FALSE(s.Drag(true)) << "no press any more";
  EXPECT_FALSE(s.Release());
}

// The switch is 48 x 28, its glyph's images 52 x 32: the image centred,
// a pressed or latched switch's one pixel further down and right.
TEST(MsSwitch, TheGlyphsPartFollowsTheImageShown) {
  MsSwitch s;
  EXPECT_EQ(s.GlyphOrigin(48, 28), (Point{2, 2}));
  s.Press();
  EXPECT_EQ(s.GlyphOrigin(48, 28), (Point{2 * 52 + 2 - 1, 1}));
  s.Release();
  EXPECT_EQ(s.GlyphOrigin(48, 28), (Point{3 * 52 + 2 - 1, 1}));
}

}  // namespace
