// The Windows program's resources (quorvel.rc).
#pragma once

#define IDI_QUORVEL 1        // the program icon, 32 x 32 in 16 colours
#define IDB_SWITCH_GLYPH 101  // the M/S switch: four 52 x 32 images side by side
