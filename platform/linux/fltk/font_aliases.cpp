#include "platform/linux/fltk/font_aliases.h"

#include <fontconfig/fontconfig.h>

namespace {

// Microsoft Sans Serif is the outline version of MS Sans Serif; Liberation
// Sans and Arimo have Arial's widths, within a few per cent of it.
constexpr const char* Aliases = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>MS Sans Serif</family>
    <prefer>
      <family>Microsoft Sans Serif</family>
      <family>Liberation Sans</family>
      <family>Arimo</family>
    </prefer>
  </alias>
</fontconfig>
)";

}  // namespace

bool AddFontAliases() {
  if (!FcInit()) return false;
  return FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                        reinterpret_cast<const FcChar8*>(Aliases), FcTrue) == FcTrue;
}
