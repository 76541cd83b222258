#!/usr/bin/env bash
# Makes the photo sets that bench_scan measures beside its own (tests/data/scan), none of them
# kept in git: the first generator with another seed, the second generator, and the third and
# fourth, held-out ones. The fonts the others need are fetched from Debian's archive and
# unpacked under DIR/fonts (the fourth's under DIR/fonts/fourth), not installed.
#
#     bench/scan/make_sets.sh DIR
#     build/bench/scan/bench_scan DIR/heldout --verbose     # and DIR/seed77, DIR/second, DIR/fourth
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:?usage: make_sets.sh DIR}"
mkdir -p "$out/fonts"
fonts="$(cd "$out/fonts" && pwd)"
if [ ! -d "$fonts/usr" ]; then
    debs="$(mktemp -d)"
    (cd "$debs" && apt-get download -qq fonts-wqy-zenhei fonts-wqy-microhei fonts-lxgw-wenkai \
        fonts-smiley-sans fonts-arphic-gbsn00lp fonts-arphic-gkai00mp fonts-babelstone-han \
        fonts-hanazono fonts-urw-base35 fonts-droid-fallback fonts-dejavu-core)
    for d in "$debs"/*.deb; do dpkg-deb -x "$d" "$fonts"; done
    rm -rf "$debs"
fi
if [ ! -d "$fonts/fourth/usr" ]; then
    debs="$(mktemp -d)"
    (cd "$debs" && apt-get download -qq fonts-noto-cjk-extra fonts-lato fonts-linuxlibertine \
        fonts-cantarell)
    for d in "$debs"/*.deb; do dpkg-deb -x "$d" "$fonts/fourth"; done
    rm -rf "$debs"
fi
data="$root/tests/data/scan"
mkdir -p "$out/seed77" "$out/second" "$out/heldout" "$out/fourth"
/usr/bin/python3 "$data/make_cards.py" "$out/seed77" --count 40 --seed 77 >/dev/null
/usr/bin/python3 "$data/paint_cards.py" "$out/second" --count 40 --seed 2027 --fonts "$fonts"
/usr/bin/python3 "$data/shoot_cards.py" "$out/heldout" --count 60 --seed 4049 --fonts "$fonts"
/usr/bin/python3 "$data/take_cards.py" "$out/fourth" --count 60 --seed 8191 --fonts "$fonts/fourth"
sha256sum "$out/heldout/truth.json" "$out/fourth/truth.json"
