#!/bin/bash
# The two packages as users get them, each run on the sample archive in drag-and-drop mode:
# /usr/bin/datrepack from the installed .deb, and datrepack.exe unzipped and run under Wine.
# Run by .ci/run once the packages are built and the .deb installed.
set -euo pipefail
cd "$(dirname "$0")/.."

sample=$PWD/examples/sample.dat
closing=$(printf '全ての処理が終了しました' | iconv -f UTF-8 -t CP932)
scratch=$(mktemp -d)
# Drag-and-drop mode writes each new archive beside the executable: for the installed tool,
# into /usr/bin. Those two are removed again whatever happens.
trap 'rm -rf "$scratch"; rm -f /usr/bin/sample.dat.dat /usr/bin/again.dat.dat' EXIT

deb=$(ls build/packages/datrepack_*_amd64.deb)
dpkg-deb -c "$deb" | grep -q ' \./usr/share/man/man1/datrepack\.1$'
dpkg-deb -f "$deb" Depends | grep -q libc6

# The installed tool: extracts beside the archive, packs beside itself, and its archive
# extracts again to the same files.
mkdir "$scratch/deb"
cp "$sample" "$scratch/deb/sample.dat"
/usr/bin/datrepack "$scratch/deb/sample.dat" </dev/null >"$scratch/deb/console"
grep -qF "$closing" "$scratch/deb/console"
test "$(ls "$scratch/deb/sample" | wc -l)" -eq 4
mv /usr/bin/sample.dat.dat "$scratch/deb/again.dat"
/usr/bin/datrepack "$scratch/deb/again.dat" </dev/null >/dev/null
diff -r "$scratch/deb/sample" "$scratch/deb/again"
echo "installed .deb: sample extracted, packed beside /usr/bin/datrepack, round trip intact"

# The zip: datrepack.exe and its texts in one folder; the exe extracts a sample given by its
# Windows path, and packs it again beside itself. Wine cannot carry the sample's Shift-JIS
# name to the disk unchanged, so the ASCII-named files are compared.
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
wine=$(command -v wine64 || command -v wine)
unzip -q build/packages/datrepack-*-win64.zip -d "$scratch/zip"
program=$(echo "$scratch"/zip/datrepack-*-win64)
for f in datrepack.exe README.txt LICENSE.txt HOW-TO-USE.txt; do test -s "$program/$f"; done
mkdir "$scratch/zip/play"
cp "$sample" "$scratch/zip/play/sample.dat"
windows_path="Z:${scratch//\//\\}\\zip\\play\\sample.dat"
"$wine" "$program/datrepack.exe" "$windows_path" </dev/null >"$scratch/zip/console"
grep -qF "$closing" "$scratch/zip/console"
for f in readme.txt image.bin script.txt; do
  cmp "$scratch/zip/play/sample/$f" "$scratch/deb/sample/$f"
done
test -s "$program/sample.dat.dat"
echo "zipped datrepack.exe under Wine: sample extracted, packed beside the exe"
