#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as scripts/package makes it, from this build tree:
# lintian finds no error and no warning in it, the game uses Debian's DejaVu
# fonts instead of copies and depends on their package, and recommends the X
# core fonts its dialogs are drawn with.
#   package_lintian.sh BUILD_DIR
set -eu
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -D CPACK_PACKAGING_INSTALL_PREFIX=/usr -B "$dir" \
        >cpack.log 2>&1; then
    cat cpack.log
    exit 1
fi
deb=$(ls "$dir"/pipwhirl_*.deb)
status=0
lintian --fail-on error,warning "$deb" >lintian.log 2>&1 || status=$?
grep -v 'running with root privileges' lintian.log || true
[ "$status" -eq 0 ] || exit "$status"

fail() { echo "package_lintian: $*" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'fonts-dejavu-core' || fail "Depends lacks fonts-dejavu-core"
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || fail "Depends lacks what dpkg-shlibdeps finds"
dpkg-deb -f "$deb" Recommends | grep -q 'xfonts-base' || fail "Recommends lacks xfonts-base (the dialogs' fonts)"
listing=$(dpkg-deb -c "$deb")
for link in "dejavusans.ttf -> ../../fonts/truetype/dejavu/DejaVuSans.ttf" \
            "dejavusans-bold.ttf -> ../../fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; do
    echo "$listing" | grep -q "usr/share/pipwhirl/fonts/$link\$" || fail "no font link $link"
done
echo "$listing" | grep -q ' ./usr/games/pipwhirl$' || fail "the game is not in /usr/games"
echo "package_lintian: $(basename "$deb") is clean"
