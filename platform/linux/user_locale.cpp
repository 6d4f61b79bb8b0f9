#include "platform/linux/user_locale.h"

#include <langinfo.h>
#include <locale.h>

const std::string& UserDecimalSeparator() {
  static const std::string separator = [] {
    std::string result = ".";
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (user != static_cast<locale_t>(0)) {
      const char* radix = nl_langinfo_l(RADIXCHAR, user);
      if (radix != nullptr && *radix != '\0') result = radix;
      freelocale(user);
    }
    return result;
  }();
  return separator;
}
