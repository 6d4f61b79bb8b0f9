// Posting wave-input notifications to an FLTK user-interface thread.
#pragma once

#include <functional>

// Queues task to run on the FLTK thread, in the order posted, from whichever
// loop that thread runs at the time (Fl::run, a modal dialog's Fl::wait loop,
// fl_alert). Callable from any thread. The program must have called
// Fl::lock() once on the FLTK thread before the first post.
void PostToFltkThread(std::function<void()> task);
