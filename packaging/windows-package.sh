#!/usr/bin/env bash
# The Windows installer (NSIS) and the portable zip, into DIST:
#   packaging/windows-package.sh BUILD EXE DIST
# BUILD is a configured build tree (BUILD/packaging/ holds the version and
# the files made from templates), EXE the cross-built quorvel.exe. DIST
# receives quorvel-<version>-setup-x64.exe and quorvel-<version>-win64.zip,
# each holding the stripped exe and the licence; the zip also a README.txt.
set -euo pipefail
usage="usage: windows-package.sh BUILD EXE DIST"
build=$(realpath "${1:?$usage}")
exe=$(realpath "${2:?$usage}")
mkdir -p "${3:?$usage}"
dist=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$build/packaging/package.env"

setup=quorvel-$QUORVEL_VERSION-setup-x64.exe
zip=quorvel-$QUORVEL_VERSION-win64.zip
stage=$build/packaging/windows/stage
rm -rf "$stage"
mkdir -p "$stage"

# Windows' text files: CRLF line ends.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
x86_64-w64-mingw32-strip -o "$stage/quorvel.exe" "$exe"
crlf "$QUORVEL_SOURCE_DIR/LICENSE" "$stage/LICENSE.txt"
crlf "$QUORVEL_PACKAGING_DIR/windows/README.txt" "$stage/README.txt"
# The same files give the same zip.
touch -d "$QUORVEL_RELEASE_DATE 12:00 UTC" "$stage"/*

makensis -V2 -DDEFINES="$QUORVEL_PACKAGING_DIR/windows/defines.nsh" -DSTAGE="$stage" \
  -DOUTFILE="$dist/$setup" "$here/windows/quorvel.nsi"

rm -f "$dist/$zip"
(cd "$stage" && TZ=UTC zip -q -X "$dist/$zip" quorvel.exe README.txt LICENSE.txt)
ls -l "$dist/$setup" "$dist/$zip"
