// Text that came from outside (a file name can hold any bytes) made fit to
// show: as UTF-8 that a drawing library accepts, or as one line of a
// terminal's text.
#pragma once

#include <string>
#include <string_view>

// Each byte that does not belong to a well-formed UTF-8 sequence becomes
// U+FFFD.
std::string WellFormedUtf8(std::string_view text);

// The text on one line, each of its bytes still told apart: a backslash,
// newline, tab and carriage return written as \\, \n, \t and \r; any other
// control character (C0, DEL, C1) and each byte that does not belong to a
// well-formed UTF-8 sequence as \xHH, byte by byte. Everything else as it is.
std::string OneLineText(std::string_view text);
