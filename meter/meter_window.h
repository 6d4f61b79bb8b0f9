// The meter window's behaviour: a borderless window 462 pixels wide (times
// the screen's scale) with the two dials and, below them while shown, the
// strip with the channel labels and the A/B - M/S switch. It is dragged with the left button, shows or
// hides the strip on a double click, opens the settings dialog on a right
// press, measures and shows every buffer the sound input returns, and
// closes only once the input has stopped in order.
//
// The toolkit's window (MeterWindowView) forwards its events here and
// paints what this draws on its canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "face/canvas.h"
#include "face/meter_face.h"
#include "meter/desktop.h"
#include "meter/settings_dialog.h"
#include "meter/settings_store.h"
#include "meter/sound_input.h"
#include "metering/meter_core.h"
#include "resources/layouts.h"

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// A window's outer place and size on the screen.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

enum class MouseButton { Left, Middle, Right };

// The meter window as the toolkit shows it.
class MeterWindowView {
 public:
  virtual ~MeterWindowView() = default;

  // The screen's scale (face/scale.h): the window's sizes and everything
  // drawn in it are the 96-dpi layout's multiplied by it. Positions on the
  // screen are the screen's own pixels at every scale.
  virtual int Scale() const = 0;
  virtual ScreenRect Bounds() const = 0;
  // Moves and sizes the window in one step; its client area follows.
  virtual void SetBounds(const ScreenRect& bounds) = 0;
  // Moves the window to exactly this place, also off the screen, wherever
  // a window manager may have put it.
  virtual void MoveTo(int left, int top) = 0;
  // The cursor's position on the screen, asked of the system now.
  virtual ScreenPoint CursorPos() const = 0;
  virtual void SetStayOnTop(bool onTop) = 0;
  // The strip's two channel labels.
  virtual void SetChannelLabels(std::string_view left, std::string_view right) = 0;

  // The canvas the face is drawn on, alive as long as the window: its pen,
  // brush and font persist between drawing operations.
  virtual Canvas& FaceCanvas() = 0;
  // Shows on the screen what was drawn on the canvas since the last call.
  virtual void ShowFaceChanges() = 0;
  // A full paint of the window at once (MeterWindow::Paint, then the
  // strip's controls over the face).
  virtual void RepaintNow() = 0;

  // Shows the window for the first time, at the saved place: a taskbar
  // entry, created on top, fully opaque. The view calls
  // MeterWindow::OnFirstActivation when it first becomes active.
  virtual void ShowAt(int left, int top) = 0;
  // Takes the window away after a granted close.
  virtual void Hide() = 0;
};

class MeterWindow final : public SoundInputClient {
 public:
  // decimalSeparator: the user's, for the calibration field.
  MeterWindow(MeterWindowView& view, SettingsDialog& dialog, SettingsStore& store, wave::WaveInInterface& waveIn,
              Desktop& desktop, std::string decimalSeparator);

  // The window's creation: loads the settings, sizes the window, sets both
  // readings to 0 and starts the sound input (an input that cannot be
  // opened ends the program).
  void Create();
  // Shows the window for the first time at the saved place.
  void Show();

  // The view's events.
  void OnFirstActivation();
  // The full repaint: on-top state, the dialog's calibration field (while
  // the dialog is closed), the face, the scale table.
  void Paint();
  void OnMouseDown(MouseButton button);
  void OnMouseMove();
  void OnMouseUp(MouseButton button);
  void OnDoubleClick();
  void OnMsSwitchClick();
  // Every close request (the window manager's, the session's, a signal's,
  // and the one that ends the sound input's drain): the close query, and on
  // a granted close the dialog and message boxes ended, the position stored
  // and the window gone. While the wave-error box is up, or the report of a
  // failed store at close, a request ends that box as its OK would: the
  // program then ends with status 1, or 0, as after that OK.
  void Close();
  // The program is ending: the wave-error box is up, or the close has been
  // granted. Nothing is left to drain or store.
  bool Ending() const { return closed_ || input_.ErrorShown(); }
  // The session ends now and takes the program with it (Windows ends the
  // process once its windows have been told). A program that is ending
  // ends here with the status it ends with after the box's OK: 1 after a
  // wave error, 0 after a granted close. Otherwise nothing happens.
  void EndWithSession();

  void ApplyTopmost();
  // Fills the dialog, shows it, and on OK applies the choices and stores them.
  void OpenSettingsDialog();

  const Settings& CurrentSettings() const { return settings_; }
  ChannelMode Channels() const { return channels_; }
  const SoundInput& Input() const { return input_; }
  const MeterCore& Core() const { return core_; }

  // SoundInputClient.
  void MeasureAndShow(std::span<const uint8_t, BytesPerBuffer> frames) override;
  void InputClosed() override { Close(); }
  [[noreturn]] void HaltWithError(std::string_view text, std::string_view caption) override;

 private:
  // Reads the dialog's calibration field, colours it and sets the headroom
  // label; a text that is not a usable calibration gives 0 and a red field,
  // and leaves the label as it was.
  double FetchCalibration();
  // Height 210 with the strip, 164 without (times the scale).
  void SetStripShown(bool shown);
  void RedrawNumeralsAndBezel();
  // The granted close: stores the position.
  void OnClose();

  MeterWindowView& view_;
  SettingsDialog& dialog_;
  SettingsStore& store_;
  Desktop& desktop_;
  const std::string decimalSeparator_;

  Settings settings_;
  MeterCore core_;
  FaceState face_;
  SoundInput input_;
  // What the dials show: A and B at every start; the M/S switch turns it to
  // M and S under the stored law, and an OK that changes the law follows.
  ChannelMode channels_ = ChannelMode::AB;
  bool dragging_ = false;  // a left press on the face has not been released
  ScreenPoint dragOffset_;  // the cursor minus the window's left and top, at the press
  bool closed_ = false;
  // The field's text at the last buffer and what it gave, so that an
  // unchanged text is not parsed and written out again at every buffer.
  struct ReadCalibration {
    std::string text;
    std::optional<double> C;
    std::string headroom;
  };
  std::optional<ReadCalibration> lastCalibration_;
};
