// The object behind a window of ours: handed to CreateWindowExA as its
// creation parameter, kept in the window's user data from WM_NCCREATE on.
#pragma once

#include <windows.h>

// Returns the object for a message to window (null before WM_NCCREATE);
// at WM_NCCREATE also stores the window in the object's window_.
template <typename Object>
Object* WindowObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Object*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  return reinterpret_cast<Object*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}
