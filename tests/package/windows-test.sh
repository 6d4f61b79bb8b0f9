#!/usr/bin/env bash
# The Windows installer and zip as a user meets them, under Wine in the test
# prefix (WINEPREFIX and the rest from the wine test fixture; the package
# tests in tests/package/CMakeLists.txt run each step as a CTest test).
#   windows-test.sh install DIST VERSION STATE
#       runs the installer silently, checks the installed files, the
#       Start-menu shortcut, the uninstall entry and its values, and the
#       version information and icons of the installer and the installed
#       program; STATE/installed-exe then names the installed program
#   windows-test.sh run-installed STATE COMMAND...
#       runs COMMAND with QUORVEL_WINDOWS_PROGRAM naming the installed program
#   windows-test.sh uninstall STATE
#       runs the uninstaller silently, as the uninstall entry says, and checks
#       that the program, the shortcut and the entry are gone and the user's
#       settings are still there
#   windows-test.sh zip-start DIST VERSION FOLDER COMMAND...
#       unpacks the zip into the empty FOLDER, checks what it holds, and runs
#       COMMAND with QUORVEL_WINDOWS_PROGRAM naming the unpacked program
set -euo pipefail
cmd=${1:?usage: windows-test.sh install|run-installed|uninstall|zip-start ...}
shift
here=$(cd "$(dirname "$0")" && pwd)
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'
settings_key='HKCU\Software\Orvane\Quorvel'

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# reg_values KEY: the key's values as NAME<tab>TYPE<tab>DATA lines (nothing
# when the key is missing).
reg_values() {
  wine reg query "$1" 2>/dev/null | tr -d '\r' |
    sed -n 's/^    \([^ ].*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1\t\2\t\3/p; s/^    \([^ ].*\)    \(REG_[A-Z_]*\)$/\1\t\2\t/p'
}
reg_value() { # KEY NAME: the value's data
  reg_values "$1" | awk -F '\t' -v name="$2" '$1 == name { print $3 }'
}
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# The shortcut, in the user's Start menu or the one for all users (Wine may
# put a shortcut for all users into the user's).
shortcuts() {
  find "$WINEPREFIX/drive_c/users"/*/AppData/Roaming/Microsoft/Windows/'Start Menu' \
    "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu" -iname 'Quorvel.lnk' 2>/dev/null || true
}

# check_program FILE WHAT VERSION ICON_SIZES: the version information and
# icons Explorer's Properties and Task Manager show.
check_program() {
  local file=$1 what=$2 version=$3 icons=$4 facts
  facts=$(/usr/bin/python3 "$here/pe_facts.py" "$file") || fail "cannot read $what ($file)"
  echo "$what:"
  sed 's/^/  /' <<<"$facts"
  for fact in "version.ProductName=Quorvel" "version.ProductVersion=$version" "version.FileVersion=$version" \
      "version.CompanyName=Orvane" "icon_sizes=$icons"; do
    grep -qxF "$fact" <<<"$facts" || fail "$what: not $fact"
  done
  grep -qE '^version\.LegalCopyright=Copyright \(c\) [0-9]{4} Orvane$' <<<"$facts" || fail "$what: no copyright"
  grep -qE '^version\.FileDescription=.+' <<<"$facts" || fail "$what: no description"
  grep -qx "fixed_product_version=$version\(\.0\)*" <<<"$facts" || fail "$what: the fixed product version is not $version"
}

case $cmd in
install)
  dist=$1 version=$2 state=$3
  setup=$dist/quorvel-$version-setup-x64.exe
  [[ -f $setup ]] || fail "$setup is missing"
  rm -rf "$state"
  mkdir -p "$state"
  key_exists "$uninstall_key" && fail "Quorvel is already installed in this Wine prefix ($WINEPREFIX)"
  check_program "$setup" "the installer" "$version" "16,32,48,256"

  echo "== wine $(basename "$setup") /S"
  wine "$setup" /S || fail "the installer ended with status $?"

  echo "== the uninstall entry"
  reg_values "$uninstall_key" | sed 's/^/  /'
  local_appdata=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
  location="$local_appdata\\Programs\\Quorvel"
  [[ $local_appdata == [A-Z]:\\* ]] || fail "no LOCALAPPDATA: $local_appdata"
  expect() { # NAME TYPE DATA
    local line
    line=$(reg_values "$uninstall_key" | awk -F '\t' -v name="$1" '$1 == name')
    [[ $line == "$1"$'\t'"$2"$'\t'"$3" ]] || fail "$1 is '${line//$'\t'/ | }', not '$1 | $2 | $3'"
  }
  expect DisplayName REG_SZ Quorvel
  expect DisplayVersion REG_SZ "$version"
  expect Publisher REG_SZ Orvane
  expect DisplayIcon REG_SZ "$location\\quorvel.exe,0"
  expect UninstallString REG_SZ "\"$location\\uninstall.exe\""
  expect QuietUninstallString REG_SZ "\"$location\\uninstall.exe\" /S"
  expect InstallLocation REG_SZ "$location"
  expect NoModify REG_DWORD 0x1
  expect NoRepair REG_DWORD 0x1

  echo "== the installed files"
  folder=$(unix_path "$location")
  [[ -d $folder ]] || fail "nothing installed in $location ($folder)"
  listing=$(cd "$folder" && ls -A | sort | tr '\n' ' ')
  [[ $listing == "LICENSE.txt quorvel.exe uninstall.exe " ]] || fail "$location holds: $listing"
  cmp <(sed 's/\r$//' "$folder/LICENSE.txt") "$QUORVEL_SOURCE_DIR/LICENSE" || fail "LICENSE.txt is not the project's licence"
  check_program "$folder/quorvel.exe" "the installed program" "$version" "16,32,48,256"
  [[ $(x86_64-w64-mingw32-objdump -h "$folder/quorvel.exe" | grep -c '\.debug') == 0 ]] ||
    fail "the installed program is not stripped"
  # "Apps & features" shows the size in KiB.
  size=$(reg_value "$uninstall_key" EstimatedSize)
  bytes=0
  for file in "$folder"/*; do bytes=$((bytes + $(stat -c %s "$file"))); done
  actual=$(((bytes + 1023) / 1024))
  (( size > 0 && size >= actual - 8 && size <= actual + 8 )) ||
    fail "EstimatedSize is $size KiB for $actual KiB of files"

  echo "== the Start-menu shortcut"
  links=$(shortcuts)
  [[ -n $links && $(wc -l <<<"$links") == 1 ]] || fail "the Start menu holds no single Quorvel shortcut: $links"
  echo "  $links"
  # The shortcut's target, as the link file records it.
  link_text=$(strings -a "$links"; strings -a -el "$links")
  grep -qiF "$location\\quorvel.exe" <<<"$link_text" || fail "the shortcut does not lead to $location\\quorvel.exe"

  echo "$folder/quorvel.exe" >"$state/installed-exe"
  echo "installed in $location"
  ;;

run-installed)
  state=$1
  shift
  [[ -f $state/installed-exe ]] || fail "no installed program (the install step did not succeed)"
  QUORVEL_WINDOWS_PROGRAM=$(cat "$state/installed-exe")
  export QUORVEL_WINDOWS_PROGRAM
  exec "$@"
  ;;

uninstall)
  state=$1
  if ! key_exists "$uninstall_key"; then
    [[ -f $state/installed-exe ]] && fail "the uninstall entry went before the uninstaller ran"
    echo "Quorvel is not installed in this prefix: nothing to remove"
    exit 0
  fi
  location=$(reg_value "$uninstall_key" InstallLocation)
  folder=$(unix_path "$location")
  quiet=$(reg_value "$uninstall_key" QuietUninstallString)
  [[ $quiet =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "QuietUninstallString is $quiet"
  uninstaller=${BASH_REMATCH[1]} arguments=${BASH_REMATCH[2]}

  # The user's settings: some there to keep.
  added_value=no
  if [[ -z $(reg_values "$settings_key") ]]; then
    wine reg add "$settings_key" /v left /t REG_DWORD /d 300 /f >/dev/null 2>&1
    added_value=yes
  fi
  settings_before=$(reg_values "$settings_key")
  [[ -n $settings_before ]] || fail "cannot store a setting in $settings_key"

  echo "== wine $uninstaller $arguments"
  # shellcheck disable=SC2086  # the arguments as the entry gives them
  wine "$uninstaller" $arguments || fail "the uninstaller ended with status $?"
  # The uninstaller copies itself to the temporary folder, starts that copy
  # and returns at once: the copy does the work. Wait for it to finish.
  for _ in $(seq 600); do
    ! key_exists "$uninstall_key" && [[ ! -e $folder ]] && break
    sleep 0.1
  done
  key_exists "$uninstall_key" && fail "the uninstall entry is still there"
  [[ ! -e $folder ]] || fail "left in $location: $(ls -A "$folder" | tr '\n' ' ')"
  [[ -z $(shortcuts) ]] || fail "the shortcut is still there: $(shortcuts)"
  settings_after=$(reg_values "$settings_key")
  [[ $settings_after == "$settings_before" ]] || fail "the settings changed: $settings_before -> $settings_after"
  [[ $added_value == yes ]] && wine reg delete "$settings_key" /f >/dev/null 2>&1
  rm -f "$state/installed-exe"
  echo "removed; the settings in $settings_key are kept"
  ;;

zip-start)
  dist=$1 version=$2 folder=$3
  shift 3
  zip=$dist/quorvel-$version-win64.zip
  [[ -f $zip ]] || fail "$zip is missing"
  rm -rf "$folder"
  mkdir -p "$folder"
  unzip -q "$zip" -d "$folder"
  listing=$(cd "$folder" && find . -mindepth 1 | sort | tr '\n' ' ')
  [[ $listing == "./LICENSE.txt ./README.txt ./quorvel.exe " ]] || fail "the zip holds: $listing"
  grep -q 'HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel' "$folder/README.txt" ||
    fail "README.txt does not say where the settings live"
  check_program "$folder/quorvel.exe" "the zip's program" "$version" "16,32,48,256"
  [[ $(x86_64-w64-mingw32-objdump -h "$folder/quorvel.exe" | grep -c '\.debug') == 0 ]] ||
    fail "the zip's program is not stripped"
  export QUORVEL_WINDOWS_PROGRAM=$folder/quorvel.exe
  status=0
  "$@" || status=$?
  rm -rf "$folder"
  exit "$status"
  ;;

*)
  fail "unknown command $cmd"
  ;;
esac
