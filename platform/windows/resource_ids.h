// The Windows program's resources (quorvel.rc).
#pragma once

#define IDI_QUORVEL 1        // the program icon: 16, 32 (the drawing in 16 colours), 48 and 256 pixels
#define IDB_SWITCH_GLYPH 101  // the M/S switch: four 52 x 32 images side by side
