#include "platform/windows/win32_settings_dialog.h"

#include "platform/windows/system_colours.h"

#include "face/scale.h"
#include "platform/windows/resource_ids.h"
#include "platform/windows/win32_desktop.h"
#include "platform/windows/window_object.h"

namespace {

constexpr char ClassName[] = "QuorvelSettings";
constexpr int FirstControlId = 1000;
constexpr DWORD Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD ExStyle = WS_EX_DLGMODALFRAME;

}  // namespace

Win32SettingsDialog::Win32SettingsDialog(HINSTANCE instance, HWND owner, const Win32Desktop& desktop, int scale)
    : instance_(instance), owner_(owner), desktop_(desktop) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.lpszClassName = ClassName;
  RegisterClassExA(&windowClass);
  icon_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_QUORVEL), IMAGE_ICON, 32, 32, 0));

  // A dialog frame with a close box; the client area as the layout has it
  // (LayOut sizes it). Not clipping its children: a group box leaves its
  // inside to the dialog. Owned by the meter window only while shown
  // (RunModal): under Wine an owner of a hidden dialog no longer takes the
  // stay-on-top state.
  window_ = CreateWindowExA(ExStyle, ClassName, std::string(SettingsDialogLayout.Caption).c_str(), Style, 0, 0,
                            SettingsDialogLayout.Width, SettingsDialogLayout.Height, nullptr, nullptr, instance, this);

  // The controls in the table's order, which is the tab order; LayOut
  // places them.
  int id = FirstControlId;
  bool inRadioGroup = false;
  for (const auto& c : SettingsDialogControls) {
    const ControlOrigin origin = OriginOf(SettingsDialogControls, SettingsDialogLayout, c);
    const ColourNumber background = c.Colour == ParentColour ? origin.parentColour : c.Colour;
    const char* windowClassName = nullptr;
    DWORD controlStyle = WS_CHILD | WS_VISIBLE;
    DWORD controlExStyle = 0;
    switch (c.Kind) {
      case ControlKind::Panel:
      case ControlKind::Image:
        break;  // drawn on the dialog itself
      case ControlKind::Label:
        windowClassName = "STATIC";
        controlStyle |= SS_LEFT | SS_NOPREFIX;
        break;
      case ControlKind::Edit:
        windowClassName = "EDIT";
        controlStyle |= ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP | WS_GROUP;
        controlExStyle = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::CheckBox:
        windowClassName = "BUTTON";
        controlStyle |= BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP | WS_GROUP;
        break;
      case ControlKind::GroupBox:
        windowClassName = "BUTTON";
        controlStyle |= BS_GROUPBOX;
        break;
      case ControlKind::RadioButton:
        windowClassName = "BUTTON";
        controlStyle |= BS_AUTORADIOBUTTON | BS_LEFTTEXT;
        if (!inRadioGroup) controlStyle |= WS_GROUP | WS_TABSTOP;
        break;
      case ControlKind::Button:
        windowClassName = "BUTTON";
        controlStyle |= BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP;
        break;
      case ControlKind::SpeedButton:
        break;
    }
    inRadioGroup = c.Kind == ControlKind::RadioButton;
    if (windowClassName == nullptr) continue;
    HWND control = CreateWindowExA(controlExStyle, windowClassName, std::string(c.Caption).c_str(), controlStyle, 0,
                                   0, c.Width, c.Height, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
    controls_[Index(c.Control)] = control;
    backgrounds_[control] = background;
  }
  LayOut(scale);
}

void Win32SettingsDialog::LayOut(int scale) {
  scale_ = scale;
  const UINT dpi = static_cast<UINT>(96 * scale);
  RECT frame{0, 0, SettingsDialogLayout.Width * scale, SettingsDialogLayout.Height * scale};
  AdjustWindowRectExForDpi(&frame, Style, FALSE, ExStyle, dpi);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (const auto& c : SettingsDialogControls) {
    HWND control = Control(c.Control);
    if (control == nullptr) continue;  // drawn on the dialog itself
    const ControlOrigin origin = OriginOf(SettingsDialogControls, SettingsDialogLayout, c);
    SetWindowPos(control, nullptr, (origin.parentX + c.Left) * scale, (origin.parentY + c.Top) * scale,
                 c.Width * scale, c.Height * scale, SWP_NOZORDER | SWP_NOACTIVATE);
    const FontSpec& font = c.Font.Height > 0 ? c.Font : SettingsDialogLayout.DefaultFont;
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(font)), FALSE);
    if (c.Kind == ControlKind::Label) {
      std::string text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
      text.resize(static_cast<size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
      SetLabel(control, text);
    }
  }
  InvalidateRect(window_, nullptr, TRUE);
}

Win32SettingsDialog::~Win32SettingsDialog() {
  if (window_) DestroyWindow(window_);
  for (auto& [key, font] : fonts_) DeleteObject(font);
  for (auto& [colour, brush] : brushes_) DeleteObject(brush);
  if (icon_) DestroyIcon(icon_);
}

HFONT Win32SettingsDialog::FontFor(const FontSpec& font) {
  // At the dialog's scale.
  const auto key = std::make_tuple(std::string(font.Name), font.Height * scale_, font.Bold);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  HFONT made = CreateFontA(-std::get<1>(key), 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, std::get<0>(key).c_str());
  fonts_[key] = made;
  return made;
}

HBRUSH Win32SettingsDialog::BrushFor(ColourNumber colour) {
  if (auto it = brushes_.find(colour); it != brushes_.end()) return it->second;
  HBRUSH made = CreateSolidBrush(Gdi(colour));
  brushes_[colour] = made;
  return made;
}

void Win32SettingsDialog::SetLabel(HWND label, std::string_view text) {
  const std::string caption(text);
  HDC dc = GetDC(label);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(label, dc);
  // An empty label keeps a sliver of width, as a label sized to nothing does.
  SetWindowPos(label, nullptr, 0, 0, size.cx > 0 ? size.cx : 5, metrics.tmHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowTextA(label, caption.c_str());
  InvalidateRect(label, nullptr, TRUE);
}

void Win32SettingsDialog::SetHeadroomText(std::string_view text) {
  // Asked for at every buffer: the label is touched only when its text
  // changes.
  if (text == headroomText_) return;
  headroomText_ = text;
  SetLabel(Control(DialogControl::headroomLabel), text);
}

std::string Win32SettingsDialog::CalibrationFieldText() const {
  HWND field = Control(DialogControl::calibrationField);
  std::string text(static_cast<size_t>(GetWindowTextLengthA(field)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(field, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Win32SettingsDialog::SetCalibrationFieldText(std::string_view text) {
  SetWindowTextA(Control(DialogControl::calibrationField), std::string(text).c_str());
}

void Win32SettingsDialog::SetCalibrationFieldColour(FieldColour colour) {
  const ColourNumber c = colour == FieldColour::Red ? RedColour : WindowColour;
  if (c == fieldColour_) return;
  fieldColour_ = c;
  InvalidateRect(Control(DialogControl::calibrationField), nullptr, TRUE);
}

bool Win32SettingsDialog::Checked(DialogControl control) const {
  return SendMessageA(Control(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32SettingsDialog::SetChecked(DialogControl control, bool checked) {
  SendMessageA(Control(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32SettingsDialog::SelectLaw(bool minus6dB) {
  SetChecked(DialogControl::minus6dBLawButton, minus6dB);
  SetChecked(DialogControl::minus3dBLawButton, !minus6dB);
}

void Win32SettingsDialog::RunModal() {
  // At the scale of the monitor the dialog is on, centred on the screen.
  if (const int scale = ScaleForDpi(static_cast<int>(GetDpiForWindow(window_))); scale != scale_) LayOut(scale);
  RECT r{};
  GetWindowRect(window_, &r);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  SetWindowPos(window_, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2,
               0, 0, SWP_NOSIZE);
  // Above the meter window, which takes no input meanwhile; its buffers and
  // repaints go on.
  SetWindowLongPtrA(window_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner_));
  EnableWindow(owner_, FALSE);
  ShowWindow(window_, SW_SHOW);
  HWND field = Control(DialogControl::calibrationField);
  SetFocus(field);
  SendMessageA(field, EM_SETSEL, 0, -1);

  MSG msg;
  while (IsWindowVisible(window_) && !desktop_.EndRequested()) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
      break;
    }
    if (!IsDialogMessageA(window_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  EnableWindow(owner_, TRUE);
  if (IsWindowVisible(window_)) ShowWindow(window_, SW_HIDE);
  SetWindowLongPtrA(window_, GWLP_HWNDPARENT, 0);
}

void Win32SettingsDialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window_, &ps);
  RECT client{};
  GetClientRect(window_, &client);
  FillRect(dc, &client, BrushFor(SettingsDialogLayout.Colour));
  const int t = scale_;
  for (const auto& c : SettingsDialogControls) {
    const ControlOrigin origin = OriginOf(SettingsDialogControls, SettingsDialogLayout, c);
    RECT box{(origin.parentX + c.Left) * t, (origin.parentY + c.Top) * t, (origin.parentX + c.Left + c.Width) * t,
             (origin.parentY + c.Top + c.Height) * t};
    if (c.Kind == ControlKind::Panel) {
      // A raised outer and a lowered inner bevel, each as thick as the scale
      // (at scale 1 in one call, as the system draws a panel's two edges).
      FillRect(dc, &box, BrushFor(c.Colour == ParentColour ? origin.parentColour : c.Colour));
      if (t == 1) DrawEdge(dc, &box, BDR_RAISEDOUTER | BDR_SUNKENINNER, BF_RECT);
      for (int i = 0; t > 1 && i < t; ++i) {
        RECT outer{box.left + i, box.top + i, box.right - i, box.bottom - i};
        DrawEdge(dc, &outer, BDR_RAISEDOUTER, BF_RECT);
        RECT inner{box.left + t + i, box.top + t + i, box.right - t - i, box.bottom - t - i};
        DrawEdge(dc, &inner, BDR_SUNKENINNER, BF_RECT);
      }
    } else if (c.Kind == ControlKind::Image) {
      DrawIconEx(dc, box.left, box.top, icon_, c.Width * t, c.Height * t, 0, nullptr, DI_NORMAL);
    }
  }
  EndPaint(window_, &ps);
}

LRESULT CALLBACK Win32SettingsDialog::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = WindowObject<Win32SettingsDialog>(window, message, lParam);
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

LRESULT Win32SettingsDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_DPICHANGED: {
      // Moved onto a monitor of another DPI: laid out at its scale, at the
      // place the system suggests.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      LayOut(ScaleForDpi(LOWORD(wParam)));
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SYSCOLORCHANGE:
      // The user chose another scheme: the brushes made of the old system
      // colours go, and every control is drawn again in the new ones.
      for (auto& [colour, brush] : brushes_) DeleteObject(brush);
      brushes_.clear();
      RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return 0;
    case WM_CTLCOLORSTATIC: {
      // Labels, check boxes, radio buttons and the group box show their
      // parent's colour.
      HDC dc = reinterpret_cast<HDC>(wParam);
      auto it = backgrounds_.find(reinterpret_cast<HWND>(lParam));
      const ColourNumber background = it != backgrounds_.end() ? it->second : SettingsDialogLayout.Colour;
      SetBkColor(dc, Gdi(background));
      SetTextColor(dc, Gdi(WindowTextColour));
      return reinterpret_cast<LRESULT>(BrushFor(background));
    }
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, Gdi(fieldColour_));
      SetTextColor(dc, Gdi(WindowTextColour));
      return reinterpret_cast<LRESULT>(BrushFor(fieldColour_));
    }
    case WM_COMMAND: {
      if (dialog_ == nullptr || HIWORD(wParam) != BN_CLICKED) break;
      // Enter and Escape arrive as IDOK and IDCANCEL: the dialog has no
      // default and no cancel button, so they do nothing.
      const HWND from = reinterpret_cast<HWND>(lParam);
      if (from != nullptr && from == Control(DialogControl::okButton)) {
        dialog_->OnOkClick();
        return 0;
      }
      if (from != nullptr && from == Control(DialogControl::exitProgramButton)) {
        dialog_->OnExitProgramClick();
        return 0;
      }
      break;
    }
    case WM_CLOSE:
      if (dialog_ != nullptr) dialog_->OnCloseBox();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window_, message, wParam, lParam);
}
