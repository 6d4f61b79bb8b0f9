/*
 * Reads the user's decimal separator through a locale object of its own, leaving the program's
 * locale untouched.
 */
#include "platform/linux/user_locale.h"

#include <langinfo.h>
#include <locale.h>

std::string UserDecimalSeparator() {
  std::string separator = ".";
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user != static_cast<locale_t>(0)) {
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    // A null or empty radix keeps ".".
    if (radix != nullptr && *radix != '\0') separator = radix;
    freelocale(user);
  }
  return separator;
}
