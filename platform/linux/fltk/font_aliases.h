// The window layouts name the faces of the desktop they were drawn for
// ("MS Sans Serif", "Arial"). fontconfig maps "Arial" to a face of the same
// metrics, but "MS Sans Serif" only to its default sans face, which sets
// text about a fifth wider than the layouts allow for: captions then run
// into their neighbours. This adds the missing alias to fontconfig's
// current configuration, preferring faces of MS Sans Serif's widths, so that
// every lookup by name (FLTK's Xft fonts included) finds one.
#pragma once

// Call once at start, before the first text is drawn. Returns false when
// fontconfig refused the alias; names then resolve as before.
bool AddFontAliases();
