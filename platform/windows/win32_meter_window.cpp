#include "platform/windows/win32_meter_window.h"

#include "platform/windows/system_colours.h"

#include <string>

#include "face/scale.h"
#include "platform/windows/resource_ids.h"
#include "platform/windows/window_object.h"
#include "resources/layouts.h"

namespace {

constexpr char ClassName[] = "QuorvelMeter";
constexpr char SwitchClassName[] = "QuorvelSwitch";
constexpr UINT RestorePlaceMessage = WM_APP + 1;
constexpr ULONGLONG KeepPlaceMs = 2000;

}  // namespace

Win32MeterWindow::Win32MeterWindow(HINSTANCE instance) : instance_(instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // Double clicks on; any change of size repaints the whole face.
  windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_QUORVEL));
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.lpszClassName = ClassName;
  RegisterClassExA(&windowClass);

  // The M/S switch: a control of the program's own, so that it never takes
  // the keyboard focus. No double clicks: each click is a press.
  WNDCLASSEXA switchClass{};
  switchClass.cbSize = sizeof switchClass;
  switchClass.lpfnWndProc = SwitchProc;
  switchClass.hInstance = instance;
  switchClass.hCursor = windowClass.hCursor;
  switchClass.lpszClassName = SwitchClassName;
  RegisterClassExA(&switchClass);

  black_ = CreateSolidBrush(RGB(0, 0, 0));
  glyph_ = static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(IDB_SWITCH_GLYPH), IMAGE_BITMAP, 0, 0, 0));

  // Created on top, with a taskbar entry, layered at full opacity; sized
  // for its monitor's scale once it knows the monitor.
  window_ = CreateWindowExA(WS_EX_LAYERED | WS_EX_APPWINDOW | WS_EX_TOPMOST, ClassName,
                            std::string(MeterCaption).c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, MeterWidth,
                            MeterHeightWithStrip, nullptr, nullptr, instance, this);
  SetLayeredWindowAttributes(window_, 0, 255, LWA_ALPHA);

  // The strip's controls by their kinds; UseScale places and sizes them
  // and gives the labels their font.
  for (const auto& c : MeterWindowControls) {
    HWND control = nullptr;
    switch (c.Kind) {
      case ControlKind::Label:
        // SS_NOTIFY: presses on a label go to the label, not to the face below it.
        control = CreateWindowExA(0, "STATIC", std::string(c.Caption).c_str(),
                                  WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOTIFY, 0, 0, 0, 0, window_, nullptr, instance,
                                  nullptr);
        break;
      case ControlKind::SpeedButton:
        control = CreateWindowExA(0, SwitchClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_, nullptr,
                                  instance, nullptr);
        break;
      default:
        break;  // the strip has no other kinds
    }
    controls_[Index(c.Control)] = control;
  }

  const int scale = ScaleForDpi(static_cast<int>(GetDpiForWindow(window_)));
  UseScale(scale);
  SetWindowPos(window_, nullptr, 0, 0, MeterWidth * scale, MeterHeightWithStrip * scale,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MeterWindow::UseScale(int scale) {
  scale_ = scale;
  canvas_ = std::make_unique<GdiCanvas>(MeterWindowLayout.Width * scale, MeterWindowLayout.Height * scale);
  const FontSpec& font = StripFont;
  HFONT previousFont = stripFont_;
  stripFont_ = CreateFontA(-font.Height * scale, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, std::string(font.Name).c_str());
  const int border = MeterBorder * scale;
  for (const auto& c : MeterWindowControls) {
    HWND control = Control(c.Control);
    if (c.Kind == ControlKind::Label) {
      // Sized to its text in the new font.
      SetWindowPos(control, nullptr, border + c.Left * scale, border + c.Top * scale, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(stripFont_), FALSE);
      std::string caption(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
      caption.resize(
          static_cast<size_t>(GetWindowTextA(control, caption.data(), static_cast<int>(caption.size()))));
      SetLabel(control, caption);
    } else {
      SetWindowPos(control, nullptr, border + c.Left * scale, border + c.Top * scale, c.Width * scale,
                   c.Height * scale, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (previousFont) DeleteObject(previousFont);
}

void Win32MeterWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
  const int scale = ScaleForDpi(static_cast<int>(dpi));
  const ScreenRect b = Bounds();
  // The window at the new scale, strip shown or hidden as it was, at the
  // place the system suggests. (Its suggested size is the old one in the
  // ratio of the two DPIs: the same whenever both DPIs are whole multiples
  // of 96.)
  const int width = b.width / scale_ * scale;
  const int height = b.height / scale_ * scale;
  if (scale != scale_) UseScale(scale);
  ownMove_ = true;
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ownMove_ = false;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

Win32MeterWindow::~Win32MeterWindow() {
  if (window_) DestroyWindow(window_);
  DeleteObject(stripFont_);
  DeleteObject(glyph_);
  DeleteObject(black_);
}

void Win32MeterWindow::SetLabel(HWND label, std::string_view text) {
  const std::string caption(text);
  // The label takes the size of its text.
  HDC dc = GetDC(label);
  HGDIOBJ previous = SelectObject(dc, stripFont_);
  SIZE size{};
  GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(label, dc);
  SetWindowTextA(label, caption.c_str());
  SetWindowPos(label, nullptr, 0, 0, size.cx, metrics.tmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(label, nullptr, TRUE);
}

void Win32MeterWindow::Attach(MeterWindow& meter, WinmmWaveIn& waveIn) {
  meter_ = &meter;
  waveIn_ = &waveIn;
  waveIn.SetNotifyWindow(window_);
}

ScreenRect Win32MeterWindow::Bounds() const {
  RECT r{};
  GetWindowRect(window_, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Win32MeterWindow::SetBounds(const ScreenRect& b) {
  ownMove_ = true;
  SetWindowPos(window_, nullptr, b.left, b.top, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
  ownMove_ = false;
}

void Win32MeterWindow::MoveTo(int left, int top) {
  keptPlace_ = {left, top};
  keepPlaceUntil_ = GetTickCount64() + KeepPlaceMs;
  ownMove_ = true;
  SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ownMove_ = false;
}

ScreenPoint Win32MeterWindow::CursorPos() const {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

void Win32MeterWindow::SetStayOnTop(bool onTop) {
  // Without activating: a repaint must not take the focus from another
  // window, the settings dialog included.
  SetWindowPos(window_, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32MeterWindow::SetChannelLabels(std::string_view left, std::string_view right) {
  SetLabel(Control(MeterControl::leftChannelLabel), left);
  SetLabel(Control(MeterControl::rightChannelLabel), right);
}

void Win32MeterWindow::ShowFaceChanges() {
  const Rect changed = canvas_->TakeDamage();
  if (IsEmpty(changed) || !IsWindowVisible(window_)) return;
  HDC dc = GetDC(window_);
  canvas_->CopyTo(dc, changed, MeterBorder * scale_, MeterBorder * scale_);
  ReleaseDC(window_, dc);
}

void Win32MeterWindow::RepaintNow() {
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32MeterWindow::ShowAt(int left, int top) {
  SetWindowPos(window_, HWND_TOPMOST, left, top, 0, 0, SWP_NOSIZE);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  // The first activation normally came with the showing.
  if (!activated_) {
    activated_ = true;
    meter_->OnFirstActivation();
  }
}

void Win32MeterWindow::Hide() {
  ShowWindow(window_, SW_HIDE);
  PostQuitMessage(0);
}

void Win32MeterWindow::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window_, &ps);
  if (meter_ != nullptr) meter_->Paint();
  RECT client{};
  GetClientRect(window_, &client);
  // The inner border: the window's own colour around the face.
  const int width = MeterBorder * scale_;
  HBRUSH border = CreateSolidBrush(Gdi(MeterBorderColour));
  const RECT strips[] = {{0, 0, client.right, width},
                         {0, client.bottom - width, client.right, client.bottom},
                         {0, 0, width, client.bottom},
                         {client.right - width, 0, client.right, client.bottom}};
  for (const RECT& strip : strips) FillRect(dc, &strip, border);
  DeleteObject(border);
  // The whole face is copied, so that window and image never disagree.
  canvas_->TakeDamage();
  canvas_->CopyTo(dc, Rect{0, 0, client.right - 2 * width, client.bottom - 2 * width}, width, width);
  EndPaint(window_, &ps);
}

void Win32MeterWindow::PaintSwitch() {
  const HWND msSwitch = Control(MeterControl::msSwitch);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(msSwitch, &ps);
  // At a scale above 1 each pixel of the glyph is a square of scale x
  // scale pixels (whole pixels repeated, never blended): the part cut is
  // measured in the glyph's own pixels.
  RECT r{};
  GetClientRect(msSwitch, &r);
  const int w = (r.right - r.left) / scale_;
  const int h = (r.bottom - r.top) / scale_;
  const Point origin = switch_.GlyphOrigin(w, h);
  HDC images = CreateCompatibleDC(dc);
  HGDIOBJ previous = SelectObject(images, glyph_);
  if (scale_ == 1) {
    BitBlt(dc, r.left, r.top, w, h, images, origin.x, origin.y, SRCCOPY);
  } else {
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, r.left, r.top, w * scale_, h * scale_, images, origin.x, origin.y, w, h, SRCCOPY);
  }
  SelectObject(images, previous);
  DeleteDC(images);
  EndPaint(msSwitch, &ps);
}

LRESULT CALLBACK Win32MeterWindow::SwitchProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  // The switch belongs to the meter window's object.
  auto* self = reinterpret_cast<Win32MeterWindow*>(GetWindowLongPtrA(GetParent(control), GWLP_USERDATA));
  if (self == nullptr || self->Control(MeterControl::msSwitch) != control) return DefWindowProcA(control, message, wParam, lParam);
  return self->OnSwitchMessage(message, wParam, lParam);
}

LRESULT Win32MeterWindow::OnSwitchMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // As on Linux: a click with the left button flips the switch (a press,
  // then a release over it); it never takes the keyboard focus, so no key
  // flips it; the other buttons are taken and do nothing.
  const HWND msSwitch = Control(MeterControl::msSwitch);
  switch (message) {
    case WM_PAINT:
      PaintSwitch();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the glyph covers everything
    case WM_LBUTTONDOWN:
      SetCapture(msSwitch);
      if (switch_.Press()) InvalidateRect(msSwitch, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == msSwitch) {
        RECT r{};
        GetClientRect(msSwitch, &r);
        const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (switch_.Drag(PtInRect(&r, p) != FALSE)) InvalidateRect(msSwitch, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP: {
      // Released over the switch after a press on it: a click.
      const bool click = switch_.Release();
      if (GetCapture() == msSwitch) ReleaseCapture();
      if (click) {
        InvalidateRect(msSwitch, nullptr, FALSE);
        meter_->OnMsSwitchClick();
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (switch_.Cancel()) InvalidateRect(msSwitch, nullptr, FALSE);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return 0;
    default:
      return DefWindowProcA(msSwitch, message, wParam, lParam);
  }
}

LRESULT CALLBACK Win32MeterWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = WindowObject<Win32MeterWindow>(window, message, lParam);
  if (self == nullptr || self->meter_ == nullptr) {
    if (message == WM_PAINT && self != nullptr) {
      self->Paint();
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return self->OnMessage(message, wParam, lParam);
}

LRESULT Win32MeterWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case winmm::DataMessage:
      waveIn_->Deliver(wParam, lParam);
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_SYSCOLORCHANGE:
      // The border takes the scheme's colour at the next paint.
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !activated_ && IsWindowVisible(window_)) {
        activated_ = true;
        meter_->OnFirstActivation();
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      // Moved by someone else while the first place is still being kept:
      // back to it (once the move has been handled).
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!ownMove_ && !(pos->flags & SWP_NOMOVE) && GetTickCount64() < keepPlaceUntil_ &&
          (pos->x != keptPlace_.x || pos->y != keptPlace_.y))
        PostMessageA(window_, RestorePlaceMessage, 0, 0);
      break;
    }
    case RestorePlaceMessage:
      if (GetTickCount64() < keepPlaceUntil_) {
        ownMove_ = true;
        SetWindowPos(window_, nullptr, keptPlace_.x, keptPlace_.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ownMove_ = false;
      }
      return 0;
    case WM_LBUTTONDOWN:
      keepPlaceUntil_ = 0;  // the user moves the window from now on
      SetCapture(window_);
      meter_->OnMouseDown(MouseButton::Left);
      return 0;
    case WM_LBUTTONDBLCLK:
      keepPlaceUntil_ = 0;
      SetCapture(window_);
      meter_->OnDoubleClick();
      meter_->OnMouseDown(MouseButton::Left);
      return 0;
    case WM_RBUTTONDOWN:
      meter_->OnMouseDown(MouseButton::Right);
      return 0;
    case WM_MBUTTONDOWN:
      meter_->OnMouseDown(MouseButton::Middle);
      return 0;
    case WM_MOUSEMOVE:
      meter_->OnMouseMove();
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      meter_->OnMouseUp(MouseButton::Left);
      return 0;
    case WM_RBUTTONUP:
      meter_->OnMouseUp(MouseButton::Right);
      return 0;
    case WM_MBUTTONUP:
      meter_->OnMouseUp(MouseButton::Middle);
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The channel labels: white on black.
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkColor(dc, RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(black_);
    }
    case WM_CLOSE:
      // Every close request runs the close query; the close itself comes
      // once the sound input has drained.
      meter_->Close();
      return 0;
    case WM_QUERYENDSESSION:
      // The question is a close request. While the input still has to
      // drain the answer is no, and the meter then closes itself; once the
      // program is ending (the close granted, or an error box up, which the
      // request ends) it is yes.
      meter_->Close();
      return meter_->Ending() ? TRUE : FALSE;
    case WM_ENDSESSION:
      // After a yes the session ends and the system ends the process once
      // this returns: the program ends first, with its own status.
      if (wParam) meter_->EndWithSession();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window_, message, wParam, lParam);
}
