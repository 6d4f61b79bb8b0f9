#!/usr/bin/env bash
# The Debian package, built the way Debian's own are (debian/ and
# dpkg-buildpackage) from a copy of the source, into DIST:
#   packaging/debian-package.sh BUILD DIST
# BUILD is a configured build tree: BUILD/packaging/package.env gives the
# version. DIST receives quorvel_<version>-1_<arch>.deb, its -dbgsym package
# and the .buildinfo and .changes files. When DIST already holds a package
# built from the same sources (their fingerprint is kept beside it), that
# one is kept and nothing is built.
set -euo pipefail
build=$(realpath "${1:?usage: debian-package.sh BUILD DIST}")
mkdir -p "${2:?usage: debian-package.sh BUILD DIST}"
dist=$(realpath "$2")
# shellcheck source=/dev/null
source "$build/packaging/package.env"
src=$QUORVEL_SOURCE_DIR

revision=1
version=$QUORVEL_VERSION-$revision
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes=quorvel_${version}_${arch}.changes
deb=quorvel_${version}_${arch}.deb
work=$build/packaging/deb
stage=$work/quorvel-$QUORVEL_VERSION
fingerprint_file=$dist/.$deb.sources

# The sources: in a git checkout, what a clone would hold with the changes
# in progress (tracked files and new ones that are not ignored); otherwise
# the folder without build trees and packages.
rm -rf "$work"
mkdir -p "$stage"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      [[ -f $src/$file ]] && printf '%s\0' "$file"
    done |
    tar -C "$src" --null -T - -cf - | tar -C "$stage" -xf -
else
  tar -C "$src" --exclude=./.git --exclude='./build*' --exclude=./dist --exclude=./testenv -cf - . |
    tar -C "$stage" -xf -
fi

# The changelog entry of this version, dated with the release.
maintainer=$(sed -n 's/^Maintainer: *//p' "$stage/debian/control")
cat >"$stage/debian/changelog" <<CHANGELOG
quorvel ($version) unstable; urgency=medium

  * Quorvel $QUORVEL_VERSION.

 -- $maintainer  $(LC_ALL=C date -u -R -d "$QUORVEL_RELEASE_DATE 12:00 UTC")
CHANGELOG

fingerprint=$( (cd "$stage" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum; echo "$arch") |
  sha256sum | cut -d' ' -f1)
if [[ -f $dist/$deb && -f $dist/$changes && -f $fingerprint_file && $(cat "$fingerprint_file") == "$fingerprint" ]]; then
  echo "$dist/$deb is up to date"
  exit 0
fi

echo "building $deb (dpkg-buildpackage; log in $work/build.log)"
if ! (cd "$stage" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
    >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is $work/build.log" >&2
  exit 1
fi

# The .changes file names everything the build made.
rm -f "$fingerprint_file"
cp "$work/$changes" "$dist/"
sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]\+ [^ ]\+ [^ ]\+ \(.*\)$/\1/p' "$work/$changes" |
  while read -r file; do cp "$work/$file" "$dist/"; done
echo "$fingerprint" >"$fingerprint_file"
ls -l "$dist/$deb"
