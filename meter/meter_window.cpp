#include "meter/meter_window.h"

#include <cstdlib>
#include <exception>

#include "metering/calibration.h"

MeterWindow::MeterWindow(MeterWindowView& view, SettingsDialog& dialog, SettingsStore& store,
                         wave::WaveInInterface& waveIn, Desktop& desktop, std::string decimalSeparator)
    : view_(view),
      dialog_(dialog),
      store_(store),
      desktop_(desktop),
      decimalSeparator_(std::move(decimalSeparator)),
      input_(waveIn, *this) {}

void MeterWindow::Create() {
  settings_ = store_.Load();
  SetStripShown(settings_.showStrip);
  core_.ResetReadings();
  input_.OpenWaveInput();
}

void MeterWindow::Show() { view_.ShowAt(settings_.savedLeft, settings_.savedTop); }

void MeterWindow::OnFirstActivation() {
  // As stored, without a check against the screen.
  view_.MoveTo(settings_.savedLeft, settings_.savedTop);
  ScreenRect b = view_.Bounds();
  b.width = MeterWidth * view_.Scale();
  view_.SetBounds(b);
}

void MeterWindow::Paint() {
  ApplyTopmost();
  // The field is the meter's live calibration: while the dialog is open it
  // holds what the user is typing, which a repaint (a window dragged across
  // the meter) must not throw away.
  if (!dialog_.IsOpen()) dialog_.SetCalibrationFieldText(settings_.calibrationText);
  const ScreenRect b = view_.Bounds();
  face_.Scale = view_.Scale();
  PaintFace(view_.FaceCanvas(), face_, b.width, b.height);
  core_.BuildScaleTable();
}

void MeterWindow::ApplyTopmost() { view_.SetStayOnTop(settings_.alwaysOnTop); }

void MeterWindow::OnMouseDown(MouseButton button) {
  if (button == MouseButton::Left) {
    dragging_ = true;
    const ScreenPoint p = view_.CursorPos();
    const ScreenRect b = view_.Bounds();
    dragOffset_ = {p.x - b.left, p.y - b.top};
  }
  if (button == MouseButton::Right) OpenSettingsDialog();
}

void MeterWindow::OnMouseMove() {
  if (!dragging_) return;
  const ScreenPoint p = view_.CursorPos();
  ScreenRect b = view_.Bounds();
  b.left = p.x - dragOffset_.x;
  b.top = p.y - dragOffset_.y;
  view_.SetBounds(b);
}

void MeterWindow::OnMouseUp(MouseButton button) {
  if (button == MouseButton::Left) dragging_ = false;
}

void MeterWindow::OnDoubleClick() {
  settings_.showStrip = !settings_.showStrip;
  SetStripShown(settings_.showStrip);
}

void MeterWindow::SetStripShown(bool shown) {
  const int height = (shown ? MeterHeightWithStrip : MeterHeightWithoutStrip) * view_.Scale();
  ScreenRect b = view_.Bounds();
  if (b.height == height) return;
  b.height = height;
  view_.SetBounds(b);
}

void MeterWindow::OnMsSwitchClick() {
  if (channels_ != ChannelMode::AB) {
    channels_ = ChannelMode::AB;
    view_.SetChannelLabels("A", "B");
  } else {
    channels_ = MidSideMode(settings_.minus6dBLaw);
    view_.SetChannelLabels("M", "S");
  }
  view_.RepaintNow();
}

void MeterWindow::OpenSettingsDialog() {
  if (const auto choices = dialog_.Open(settings_)) {
    settings_.calibrationText = choices->calibrationText;
    settings_.alwaysOnTop = choices->alwaysOnTop;
    settings_.showStrip = choices->showStrip;
    SetStripShown(settings_.showStrip);
    settings_.minus6dBLaw = choices->minus6dBLaw;
    if (channels_ != ChannelMode::AB) channels_ = MidSideMode(settings_.minus6dBLaw);
    RedrawNumeralsAndBezel();
    if (auto failure = store_.SaveDialogSettings(settings_)) desktop_.ShowMessageBox(DialogCaption, *failure);
  }
  ApplyTopmost();
}

void MeterWindow::RedrawNumeralsAndBezel() {
  ::RedrawNumeralsAndBezel(view_.FaceCanvas(), face_);
  view_.ShowFaceChanges();
}

void MeterWindow::Close() {
  // Once an error box is up the program is ending, and once the close has
  // been granted it is completing: nothing is left to drain or store. A
  // request then ends the box that is up (the wave-error box, or the
  // report of a failed store at close) as its OK would, and the program
  // ends as after that OK.
  if (Ending()) {
    desktop_.EndMessageBoxes();
    return;
  }
  if (!input_.CloseQuery()) return;
  closed_ = true;
  // An open dialog closes without OK, and a message box that is up as with
  // its OK; their loops end once this returns.
  dialog_.EndWithoutOk();
  desktop_.EndMessageBoxes();
  OnClose();
  view_.Hide();
}

void MeterWindow::EndWithSession() {
  if (input_.ErrorShown()) desktop_.EndProgram(1);
  if (closed_) desktop_.EndProgram(0);
}

void MeterWindow::OnClose() {
  const ScreenRect b = view_.Bounds();
  if (auto failure = store_.SaveWindowPosition(b.left, b.top)) desktop_.ShowMessageBox(DialogCaption, *failure);
}

double MeterWindow::FetchCalibration() {
  try {
    dialog_.SetCalibrationFieldColour(FieldColour::Window);
    std::string text = dialog_.CalibrationFieldText();
    if (!lastCalibration_ || lastCalibration_->text != text) {
      const auto C = ParseCalibration(text, decimalSeparator_);
      lastCalibration_ = ReadCalibration{std::move(text), C, C ? HeadroomText(*C, decimalSeparator_) : ""};
    }
    if (lastCalibration_->C) {
      dialog_.SetHeadroomText(lastCalibration_->headroom);
      return *lastCalibration_->C;
    }
  } catch (const std::exception&) {
    // Treated like a text that is not a number.
    lastCalibration_.reset();
  }
  dialog_.SetCalibrationFieldColour(FieldColour::Red);
  return 0.0;
}

void MeterWindow::MeasureAndShow(std::span<const uint8_t, BytesPerBuffer> frames) {
  const double C = FetchCalibration();
  const BufferReading reading = core_.Measure(frames, C, channels_);
  Canvas& canvas = view_.FaceCanvas();
  for (const LampRequest& request : reading.lamps) {
    DrawOverloadLamp(canvas, face_, request.lamp == Lamp::A ? LeftLampX : RightLampX, request.lit);
    view_.ShowFaceChanges();
  }
  canvas.Pen.Style = PenStyle::Solid;
  DrawNeedles(canvas, face_, reading.left, reading.right);
  view_.ShowFaceChanges();
}

void MeterWindow::HaltWithError(std::string_view text, std::string_view caption) {
  desktop_.ShowMessageBox(caption, text);
  desktop_.EndProgram(1);
  std::abort();  // EndProgram does not return; a call through the interface may not say so
}
