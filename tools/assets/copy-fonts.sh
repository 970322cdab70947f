#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copies the game's fonts into the data directory: DejaVu Sans (regular and
# bold) from Debian's fonts-dejavu-core package, unmodified, with the
# package's copyright file, whose licence allows redistribution of the
# unchanged fonts. Run from the repository root after scripts/install-deps.
set -eu
src=/usr/share/fonts/truetype/dejavu
out=assets/fonts
mkdir -p "$out"
cp "$src/DejaVuSans.ttf" "$out/dejavusans.ttf"
cp "$src/DejaVuSans-Bold.ttf" "$out/dejavusans-bold.ttf"
cp /usr/share/doc/fonts-dejavu-core/copyright "$out/LICENSE-DejaVu.txt"
