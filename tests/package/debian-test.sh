#!/usr/bin/env bash
# The Debian package as a user meets it: checked, installed, used and
# removed on this machine (the package tests in tests/package/CMakeLists.txt
# run each step as a CTest test).
#   debian-test.sh check DIST VERSION BUILD
#       lintian on the .changes and the .deb, desktop-file-validate and
#       appstreamcli on what the package holds, and the -dbgsym package
#       holding the two programs' debug symbols; any error or warning fails
#   debian-test.sh install DIST VERSION MARKER
#       installs the package with apt-get; refuses, leaving everything as it
#       is, when a quorvel package is installed that these tests did not
#       install (MARKER, written before the install, says they did)
#   debian-test.sh installed DIST VERSION MARKER BUILT_ANALYSER
#       the installed package: the analyser against the build's on a small
#       file, the man pages (each against its program's --help), the desktop
#       entry's program and icon; and the install step's refusal
#   debian-test.sh purge MARKER
#       purges the package these tests installed and checks that none of its
#       files is left
set -euo pipefail
cmd=${1:?usage: debian-test.sh check|install|installed|purge ...}
shift
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
sudo=""
[[ $(id -u) == 0 ]] || sudo="sudo -n"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# page_names_help PROGRAM WORD...: the installed PROGRAM's man page names
# every option of its --help (whole: --no-overload, not --no) and each WORD
# (as a word: jack is not jackd), or the test fails.
page_names_help() {
  local program=$1 page options word missing=()
  shift
  page=$(MANWIDTH=200 LC_ALL=C.UTF-8 man "$program" 2>/dev/null | col -b)
  options=$("/usr/bin/$program" --help | grep -oE '(^|[ ,])--?[a-z]([a-z-]*[a-z])?' | tr -d ' ,' | sort -u)
  [[ -n $options ]] || fail "no options found in $program --help"
  for word in $options "$@"; do
    grep -qwFe "$word" <<<"$page" || missing+=("$word")
  done
  ((${#missing[@]} == 0)) || fail "the man page of $program does not name ${missing[*]}"
  echo "$program: named in its --help and its man page:" $options "$@"
}

# The state of the quorvel package on this machine: not-installed,
# installed, config-files, half-installed...
package_state() {
  local state
  state=$(dpkg-query -W -f='${db:Status-Status}' quorvel 2>/dev/null) || state=not-installed
  echo "${state:-not-installed}"
}

case $cmd in
check)
  dist=$1 version=$2 build=$3
  changes=$dist/quorvel_${version}_${arch}.changes
  deb=$dist/quorvel_${version}_${arch}.deb
  dbgsym=$dist/quorvel-dbgsym_${version}_${arch}.deb
  for f in "$changes" "$deb" "$dbgsym"; do [[ -f $f ]] || fail "$f is missing"; done

  echo "== lintian $(basename "$changes") $(basename "$deb")"
  # Every tag, down to the pedantic ones, is shown; errors and warnings fail.
  lintian_out=$(lintian --display-info --pedantic --display-experimental --show-overrides --fail-on none "$changes" "$deb" 2>&1) ||
    fail "lintian did not run: $lintian_out"
  echo "$lintian_out"
  if grep -E '^[EW]: ' <<<"$lintian_out" >/dev/null; then
    fail "lintian reports errors or warnings"
  fi

  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  dpkg-deb -x "$deb" "$tree"

  echo "== desktop-file-validate"
  desktop=$tree/usr/share/applications/quorvel.desktop
  [[ -f $desktop ]] || fail "the package holds no desktop entry"
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [[ -z $out ]] || fail "desktop-file-validate: $out"

  echo "== appstreamcli validate"
  metainfo=$(find "$tree/usr/share/metainfo" -name '*.metainfo.xml')
  [[ $(wc -l <<<"$metainfo") == 1 && -f $metainfo ]] || fail "the package holds no single metainfo file: $metainfo"
  # Errors and warnings make appstreamcli fail; infos and pedantic notes do not.
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate: $metainfo"
  # The metainfo together with the desktop entry and icons it names.
  appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree"
  # The form with screenshots, once the project's pictures are published.
  appstreamcli validate --no-net --pedantic "$build/tests/package/with-screenshots.metainfo.xml" ||
    fail "appstreamcli validate: the metainfo with screenshots"

  echo "== the -dbgsym package"
  # One .debug file per program, found by the build id of the installed one.
  debug_files=$(dpkg-deb -c "$dbgsym")
  for program in quorvel quorvel-analyse; do
    id=$(readelf -n "$tree/usr/bin/$program" | sed -n 's/^ *Build ID: *//p')
    [[ -n $id ]] || fail "/usr/bin/$program has no build id"
    grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$" <<<"$debug_files" ||
      fail "the -dbgsym package holds no debug symbols for /usr/bin/$program ($id)"
  done
  echo "clean"
  ;;

install)
  dist=$1 version=$2 marker=$3
  deb=$(realpath "$dist/quorvel_${version}_${arch}.deb")
  state=$(package_state)
  if [[ $state != not-installed && ! -f $marker ]]; then
    echo "A quorvel package is already on this machine ($(dpkg-query -W -f='${Version}, ${db:Status-Status}' quorvel))," >&2
    echo "and these tests did not install it. They would replace it and then remove it," >&2
    echo "so they do not run: remove it yourself (apt-get purge quorvel) or run the tests" >&2
    echo "on another machine." >&2
    exit 1
  fi
  mkdir -p "$(dirname "$marker")"
  echo "$version" >"$marker"
  # Another install on the machine (an upgrade running) is waited for.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 "$deb"
  [[ $(package_state) == installed ]] || fail "quorvel is not installed after apt-get install"
  [[ $(dpkg-query -W -f='${Version}' quorvel) == "$version" ]] || fail "another version of quorvel is installed"
  ;;

installed)
  dist=$1 version=$2 marker=$3 built_analyser=$4
  [[ $(package_state) == installed ]] || fail "quorvel is not installed"

  echo "== the installed analyser against the build's, on a small file"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  sox -n -r 48000 -b 16 -c 2 "$work/tone.wav" synth 0.5 sine 997 remix 1v0.5 1v0.125
  /usr/bin/quorvel-analyse --ms --law 3 --cal -15 "$work/tone.wav" >"$work/installed.csv"
  "$built_analyser" --ms --law 3 --cal -15 "$work/tone.wav" >"$work/built.csv"
  # 0.5 s is 40 buffers of 600 frames, after the line of column names.
  [[ $(wc -l <"$work/installed.csv") == 41 ]] || fail "the installed analyser wrote $(wc -l <"$work/installed.csv") lines, not 41"
  cmp "$work/installed.csv" "$work/built.csv" || fail "the installed analyser's results differ from the build's"
  status=0
  /usr/bin/quorvel-analyse "$work/missing.wav" 2>/dev/null || status=$?
  [[ $status == 2 ]] || fail "the installed analyser ended a missing file with status $status, not 2"

  echo "== man pages"
  for page in quorvel quorvel-analyse; do
    found=$(man -w "$page") || fail "man -w $page finds no page"
    [[ $found == /usr/share/man/man1/$page.1.gz ]] || fail "man -w $page finds $found"
  done
  # Every option each program's --help names is in its page, whole; and the
  # analyser's FILE, and each form of the meter's INPUT its help lists.
  page_names_help quorvel-analyse FILE
  forms=$(/usr/bin/quorvel --help |
    awk '/^INPUT is one of:/ {listed = 1; next} listed && /^  [^ ]/ {print $1; next} listed {exit}')
  [[ -n $forms ]] || fail "no forms of INPUT found in quorvel --help"
  page_names_help quorvel $forms

  echo "== the desktop entry's program and icon"
  desktop=/usr/share/applications/quorvel.desktop
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [[ $(command -v "$exec_name") == /usr/bin/quorvel ]] || fail "Exec=$exec_name does not find /usr/bin/quorvel"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [[ -n $icon && $icon != */* ]] || fail "Icon=$icon is not an icon theme name"
  # The icon theme's own list of folders: the icon is found at each size a
  # menu or dock asks for, and as a scalable drawing.
  theme=/usr/share/icons/hicolor
  folders=$(sed -n 's/^Directories=//p' "$theme/index.theme" | tr ',' '\n')
  for folder in 16x16 32x32 48x48 64x64 128x128 256x256 scalable; do
    grep -qx "$folder/apps" <<<"$folders" || fail "the hicolor theme has no folder $folder/apps"
    extension=png
    [[ $folder == scalable ]] && extension=svg
    [[ -f $theme/$folder/apps/$icon.$extension ]] || fail "Icon=$icon is not found in $theme/$folder/apps"
    if [[ $extension == png ]]; then
      size=$(file -b "$theme/$folder/apps/$icon.png" | grep -oE '[0-9]+ x [0-9]+')
      [[ $size == "${folder%x*} x ${folder%x*}" ]] || fail "$theme/$folder/apps/$icon.png is $size"
    fi
  done

  echo "== the install step refuses a quorvel it did not install"
  status=0
  out=$("$0" install "$dist" "$version" "$marker.not-ours" 2>&1) || status=$?
  [[ $status != 0 ]] || fail "the install step ran over a quorvel it had not installed"
  grep -q "these tests did not install it" <<<"$out" || fail "the refusal does not say why: $out"
  [[ ! -e $marker.not-ours ]] || fail "the refusing install step marked the package as its own"
  [[ $(package_state) == installed ]] || fail "the refusing install step changed the package"
  echo "good"
  ;;

purge)
  marker=$1
  if [[ ! -f $marker ]]; then
    echo "these tests installed no quorvel package: nothing to remove"
    exit 0
  fi
  files=$(dpkg-query -L quorvel 2>/dev/null || true)
  if [[ $(package_state) != not-installed ]]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 quorvel
  fi
  [[ $(package_state) == not-installed ]] || fail "quorvel is still known to dpkg: $(package_state)"
  rm -f "$marker"
  # Its files are gone, and so are its folders, but those another package
  # still owns (/usr/bin, the icon theme's folders...).
  left=""
  while IFS= read -r path; do
    [[ -z $path || $path == /. ]] && continue
    if [[ -d $path && ! -L $path ]]; then
      dpkg-query -S "$path" >/dev/null 2>&1 || left+="$path/"$'\n'
    elif [[ -e $path || -L $path ]]; then
      left+="$path"$'\n'
    fi
  done <<<"$files"
  [[ -z $left ]] || fail "left after the purge:"$'\n'"$left"
  echo "removed: $(wc -l <<<"$files") paths"
  ;;

*)
  fail "unknown command $cmd"
  ;;
esac
