// The meter window on Windows: a borderless top-level window (a popup with
// a taskbar entry, layered at full opacity, double clicks on) whose client
// area shows the 2-pixel inner border, the face from an off-screen GDI
// image, and the strip's two channel labels and the M/S switch. It forwards
// every event to MeterWindow (meter/meter_window.h), and the sound device's
// MM_WIM_DATA messages to the wave input.
//
// It is built and drawn at the scale of the monitor it is on (its DPI over
// 96, rounded: face/scale.h); the program declares itself aware of each
// monitor's DPI (quorvel.manifest), so the system never stretches it. When
// the window moves onto a monitor of another DPI it takes that monitor's
// scale, at the place the system suggests, and is drawn anew.
#pragma once

#include <windows.h>

#include <array>
#include <memory>

#include "meter/meter_window.h"
#include "meter/ms_switch.h"
#include "platform/windows/gdi_canvas.h"
#include "platform/windows/winmm_wave_in.h"

class Win32MeterWindow final : public MeterWindowView {
 public:
  // Creates the window, hidden: the sound device reports to it from the
  // start.
  explicit Win32MeterWindow(HINSTANCE instance);
  ~Win32MeterWindow() override;
  Win32MeterWindow(const Win32MeterWindow&) = delete;
  Win32MeterWindow& operator=(const Win32MeterWindow&) = delete;

  HWND Handle() const { return window_; }
  // The behaviour the events go to and the input whose messages come here;
  // set once, before the window is shown or the input opened.
  void Attach(MeterWindow& meter, WinmmWaveIn& waveIn);

  // MeterWindowView.
  int Scale() const override { return scale_; }
  ScreenRect Bounds() const override;
  void SetBounds(const ScreenRect& bounds) override;
  void MoveTo(int left, int top) override;
  ScreenPoint CursorPos() const override;
  void SetStayOnTop(bool onTop) override;
  void SetChannelLabels(std::string_view left, std::string_view right) override;
  Canvas& FaceCanvas() override { return *canvas_; }
  void ShowFaceChanges() override;
  void RepaintNow() override;
  void ShowAt(int left, int top) override;
  void Hide() override;

 private:
  template <typename Object>
  friend Object* WindowObject(HWND window, UINT message, LPARAM lParam);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  static LRESULT CALLBACK SwitchProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnSwitchMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Control(MeterControl control) const { return controls_[Index(control)]; }
  void PaintSwitch();
  void SetLabel(HWND label, std::string_view text);
  // Builds what depends on the scale (the canvas, the strip's font, the
  // strip's places and sizes) for this one; the window's own size is the
  // caller's.
  void UseScale(int scale);
  // The monitor's DPI changed under the window: its scale, and the place
  // the system suggests.
  void OnDpiChanged(UINT dpi, const RECT& suggested);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  // The strip's labels and switch, made from the layout table.
  std::array<HWND, MeterWindowControls.size()> controls_{};
  HFONT stripFont_ = nullptr;
  HBITMAP glyph_ = nullptr;
  HBRUSH black_ = nullptr;
  int scale_ = 1;
  std::unique_ptr<GdiCanvas> canvas_;
  MeterWindow* meter_ = nullptr;
  WinmmWaveIn* waveIn_ = nullptr;
  MsSwitch switch_;
  bool activated_ = false;
  // The place asked for at the first activation is kept against the window
  // manager for a moment: one may still be placing the new window, and
  // move it onto the screen.
  POINT keptPlace_{};
  ULONGLONG keepPlaceUntil_ = 0;
  bool ownMove_ = false;
};
