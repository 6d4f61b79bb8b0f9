// The user's number conventions, from the LC_NUMERIC locale of the
// environment, without changing the program's own locale.
#pragma once

#include <string>

// The decimal separator of the user's LC_NUMERIC locale ("." when it cannot
// be read).
std::string UserDecimalSeparator();
