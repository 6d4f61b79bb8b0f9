// The meter window: a borderless 462-pixel-wide window with the two dials,
// and below them, while shown, the strip with the channel labels and the
// A/B - M/S switch. It is dragged with the left button, shows or hides the
// strip on a double click, opens the settings dialog on a right press, and
// closes only once the sound input has stopped in order.
#pragma once

#include <FL/Fl_Window.H>

#include <memory>
#include <string>
#include <string_view>

#include "meter/meter_host.h"
#include "meter/sound_input.h"
#include "face/meter_face.h"
#include "platform/linux/fltk/x11_desktop.h"
#include "platform/linux/fltk/controls.h"

class ImageCanvas;
class TClientArea;

// Program-wide state of the meter window.
extern bool MSMode;              // the dials show M and S; false at every start
extern bool Dragging;            // a left press on the surface has not been released
extern ScreenPoint DragOffset;   // cursor minus the window's left and top, at the press

class TForm1 : public Fl_Window, public MeterHost {
 public:
  // Runs FormCreate: loads the settings, sizes the window and starts the
  // sound input (an input that cannot be opened ends the program).
  explicit TForm1(WaveInInterface& waveIn);
  ~TForm1() override;

  // Shows the window: taskbar entry, stay-on-top at first, opacity, then
  // the first activation.
  void ShowMeter();

  void FormCreate();
  void FormActivate();
  // The full repaint: on-top state, the dialog's calibration field, the face.
  void FormPaint();
  void FormMouseDown(int button);
  void FormMouseMove();
  void FormMouseUp(int button);
  void FormDblClick();
  void MSButtonClick();
  void FormCloseQuery(bool& CanClose);
  void FormClose();
  void ApplyTopmost();

  // Height 210 with the strip, 164 without.
  void SetStripShown(bool shown);
  // After a dialog OK: the numerals of both dials and the frame again.
  void RedrawNumeralsAndBezel();

  // The sound input's state and the needle readings.
  MeterCapture Capture;

  TLabel* Label2 = nullptr;
  TSpeedButton* MSbutton = nullptr;
  TLabel* Label3 = nullptr;

  // MeterHost: what the buffer cycle asks of the window and the dialog.
  std::string CalibrationFieldText() override;
  void SetCalibrationFieldColour(FieldColour colour) override;
  void SetHeadroomCaption(std::string_view caption) override;
  void DrawOverloadLamp(int x, bool lit) override;
  void SetPenStyleSolid() override;
  void DrawNeedles(MeterReading left, MeterReading right) override;
  // Every close request: the close query, and on a granted close FormClose
  // and the end of the event loop.
  void Close() override;
  void ShowErrorBox(std::string_view text, std::string_view caption) override;
  [[noreturn]] void EndProgram(int status) override;

 protected:
  void draw() override;

 private:
  friend class TClientArea;
  static void OnCloseRequest(Fl_Widget*, void*);
  static int DispatchEvent(int event, Fl_Window* window);

  TClientArea* ClientArea_ = nullptr;
  std::unique_ptr<ImageCanvas> Canvas_;
  FaceState Face_;
  bool Painted_ = false;
  bool Closed_ = false;
};

extern TForm1* Form1;
