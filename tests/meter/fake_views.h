// Stand-ins for the toolkit's side of the meter window and the settings
// dialog, the desktop and the settings key, for unit tests of the meter's
// logic. Each records what the logic asked of it.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "meter/desktop.h"
#include "meter/meter_window.h"
#include "meter/settings_dialog.h"
#include "meter/settings_registry.h"
#include "tests/meter/recording_client.h"

// A canvas that draws nothing and notes each lamp-sized ellipse with the
// brush it was filled with.
class RecordingCanvas : public Canvas {
 public:
  struct Ellipse_ {
    int x;
    ColourNumber brush;
  };
  std::vector<Ellipse_> ellipses;
  // Only Line calls are counted. Polygons, fills, text and clipping are accepted but not recorded.
  int lines = 0;

  void Line(Point, Point) override { ++lines; }
  void Polygon(std::span<const Point>) override {}
  // Only the left edge and the brush colour current at the call are kept. The lamp tests tell lamp
  // A (x 200) from lamp B (x 420) by that edge.
  void Ellipse(int x1, int, int, int) override { ellipses.push_back({x1, Brush.Color}); }
  void FillRect(Rect) override {}
  void WriteText(int, int, std::string_view) override {}
  void SetClipRect(Rect) override {}
  void RemoveClip() override {}
};

class FakeMeterWindowView : public MeterWindowView {
 public:
  MeterWindow* meter = nullptr;
  // The bounds start at the size that includes the strip, so a meter shown from scratch begins at
  // full height.
  ScreenRect bounds{0, 0, MeterWidth, MeterHeightWithStrip};
  ScreenPoint cursor;
  std::vector<bool> stayOnTop;  // each request, in order
  std::string leftLabel = "A", rightLabel = "B";
  RecordingCanvas canvas;
  int shownChanges = 0;
  bool hidden = false;

  ScreenRect Bounds() const override { return bounds; }
  void SetBounds(const ScreenRect& b) override { bounds = b; }
  void MoveTo(int left, int top) override {
    bounds.left = left;
    bounds.top = top;
  }
  ScreenPoint CursorPos() const override { return cursor; }
  void SetStayOnTop(bool onTop) override { stayOnTop.push_back(onTop); }
  void SetChannelLabels(std::string_view left, std::string_view right) override {
    leftLabel = left;
    rightLabel = right;
  }
  Canvas& FaceCanvas() override { return canvas; }
  void ShowFaceChanges() override { ++shownChanges; }
  // The paint runs synchronously, so a test sees its effect on the dialog field as soon as the
  // call returns. meter must be set before this or ShowAt is called.
  void RepaintNow() override { meter->Paint(); }
  void ShowAt(int left, int top) override {
    MoveTo(left, top);
    meter->Paint();
    // The window is moved and painted before its first activation is reported, so the first paint
    // precedes any activation handling.
    meter->OnFirstActivation();
  }
  void Hide() override { hidden = true; }
};

class FakeSettingsDialogView : public SettingsDialogView {
 public:
  std::string version;
  // The field starts with a leading space, as a freshly shown dialog would hold it.
  std::string field = " -12";
  // Colours and headrooms collect every call, so a test clears them to see the calls of one pass.
  std::vector<FieldColour> colours;
  std::vector<std::string> headrooms;
  bool onTop = false, showStrip = false, minus6dB = false;
  bool shown = false;
  // What the user does while the dialog is open.
  std::function<void()> whileOpen;

  void SetVersionText(std::string_view text) override { version = text; }
  std::string CalibrationFieldText() const override { return field; }
  void SetCalibrationFieldText(std::string_view text) override { field = text; }
  void SetCalibrationFieldColour(FieldColour colour) override { colours.push_back(colour); }
  void SetHeadroomText(std::string_view text) override { headrooms.emplace_back(text); }
  bool AlwaysOnTopTicked() const override { return onTop; }
  void SetAlwaysOnTopTicked(bool ticked) override { onTop = ticked; }
  bool ShowStripTicked() const override { return showStrip; }
  void SetShowStripTicked(bool ticked) override { showStrip = ticked; }
  bool Minus6dBLawSelected() const override { return minus6dB; }
  void SelectLaw(bool law) override { minus6dB = law; }
  void RunModal() override {
    shown = true;
    // whileOpen runs while Shown() is true, so clicks made in it see an open dialog. shown is
    // false afterwards even if Hide already ran.
    if (whileOpen) whileOpen();
    shown = false;
  }
  void Hide() override { shown = false; }
  bool Shown() override { return shown; }
};

class FakeDesktop : public Desktop {
 public:
  std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
  int boxesEnded = 0;
  bool endRequested = false;
  // What happens while a box is up (the box's own loop).
  std::function<void()> whileBoxUp;

  void ShowMessageBox(std::string_view caption, std::string_view text) override {
    // The box is recorded before whileBoxUp runs, so code run from the box's loop already sees it
    // counted.
    boxes.emplace_back(caption, text);
    if (whileBoxUp) whileBoxUp();
  }
  void EndMessageBoxes() override { ++boxesEnded; }
  void RequestEnd() override { endRequested = true; }
  bool EndRequested() const override { return endRequested; }
  // The end is a throw, so nothing after the call runs and a test can catch the exit status.
  void EndProgram(int status) override { throw ProgramEnded{status}; }
};

// A settings key in memory; names match in any letter case.
class MemoryRegistry : public SettingsRegistry {
 public:
  struct Value {
    RegistryType type;
    std::vector<uint8_t> data;
  };
  // All lookups lower-case the name, so "Msix" and "msix" reach the same entry.
  std::map<std::string, Value> values;  // by lower-case name
  bool refuseWrites = false;

  RegistryStatus OpenKey(std::string_view) override { return {}; }
  RegistryStatus QueryValue(std::string_view name, RegistryType& type, std::vector<uint8_t>& data) override {
    auto it = values.find(Lower(name));
    // A missing value fails with code 2, and a refused write fails with code 13. The refusal's
    // text is what the failed-store message quotes.
    if (it == values.end()) return {2, "No such value"};
    type = it->second.type;
    data = it->second.data;
    return {};
  }
  RegistryStatus SetValue(std::string_view name, RegistryType type, std::span<const uint8_t> data) override {
    if (refuseWrites) return {13, "Permission denied"};
    // A write replaces any earlier value under that name, whatever its type.
    values[Lower(name)] = {type, {data.begin(), data.end()}};
    return {};
  }
  RegistryStatus CloseKey() override { return {}; }
  std::string Location() const override { return "memory"; }

  void SetDword(std::string_view name, uint32_t n) {
    // Bytes are stored low first: uint32_t(-300) is 0xFFFFFED4 and is stored as D4 FE FF FF.
    values[Lower(name)] = {RegistryType::Dword, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}};
  }
  // The number stored under name, or -1 when there is none.
  int64_t Dword(std::string_view name) const {
    auto it = values.find(Lower(name));
    if (it == values.end() || it->second.data.size() != 4) return -1;
    const auto& d = it->second.data;
    // The top byte is widened to unsigned before the shift so it cannot shift into an int's sign
    // bit. The result is read as signed 32-bit, so D4 FE FF FF returns -300.
    return int32_t(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24);
  }
  std::string Text(std::string_view name) const {
    auto it = values.find(Lower(name));
    if (it == values.end()) return "(none)";
    // Bytes up to the first zero are returned, so a stored {'-','1','8',0} reads "-18".
    return std::string(it->second.data.begin(), std::find(it->second.data.begin(), it->second.data.end(), 0));
  }

 private:
  static std::string Lower(std::string_view s) {
    std::string r(s);
    // Each char goes through unsigned char, because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
  }
};
