#!/bin/bash
# The two packages as users get them, each run on the sample archive: /usr/bin/datrepack from the
# installed .deb, and datrepack.exe unzipped and run under Wine; each in option mode (test,
# extract where asked, pack, and for the .deb a round trip) and in drag-and-drop mode.
# Run by .ci/run once the packages are built and the .deb installed; the page's zip, where it was
# built, is checked for its files.
set -euo pipefail
cd "$(dirname "$0")/.."

sample=$PWD/examples/sample.dat
report="$sample: tested 4, damaged 0, checksum differs 0"
closing='全ての処理が終了しました'
closing_cp932=$(printf '%s' "$closing" | iconv -f UTF-8 -t CP932)
scratch=$(mktemp -d)
# Drag-and-drop mode would write each new archive beside the executable: for the installed
# tool, into /usr/bin, which it refuses; should it not, that file is removed again.
trap 'rm -rf "$scratch"; rm -f /usr/bin/drop.dat.dat' EXIT

deb=$(ls build/packages/datrepack_*_amd64.deb)
dpkg-deb -c "$deb" | grep -q ' \./usr/share/man/man1/datrepack\.1$'
dpkg-deb -c "$deb" | grep -q ' \./usr/share/bash-completion/completions/datrepack$'
dpkg-deb -f "$deb" Depends | grep -q libc6

# The installed tool in option mode, in a UTF-8 locale: the sample tests sound, extracts where
# -C says under UTF-8 names, and the files packed again extract to the same files.
export LC_ALL=C.UTF-8
mkdir "$scratch/deb"
test "$(/usr/bin/datrepack -t "$sample")" = "$report"
/usr/bin/datrepack -q -x "$sample" -C "$scratch/deb/sample"
test "$(ls "$scratch/deb/sample" | wc -l)" -eq 4
test -f "$scratch/deb/sample/ソフト.txt"
/usr/bin/datrepack -q -c -f "$scratch/deb/again.dat" "$scratch/deb/sample"
/usr/bin/datrepack -q -x "$scratch/deb/again.dat" -C "$scratch/deb/again"
diff -r "$scratch/deb/sample" "$scratch/deb/again"
echo "installed .deb, option mode: sample tested, extracted into -C's folder, round trip intact"

# Drag-and-drop mode: the installed tool refuses it, with status 2 and the reason, since it
# would pack beside itself into /usr/bin; a copy in a folder of the user's own extracts beside
# the archive and packs beside itself.
cp "$sample" "$scratch/deb/drop.dat"
status=0
/usr/bin/datrepack "$scratch/deb/drop.dat" </dev/null >"$scratch/deb/console" || status=$?
test "$status" -eq 2
grep -qF 'datrepack: this copy is installed in /usr/bin' "$scratch/deb/console"
test ! -e /usr/bin/drop.dat.dat && test ! -e "$scratch/deb/drop"
mkdir "$scratch/deb/mine" && cp /usr/bin/datrepack "$scratch/deb/mine/"
"$scratch/deb/mine/datrepack" "$scratch/deb/drop.dat" </dev/null >"$scratch/deb/console"
grep -qF "$closing" "$scratch/deb/console"  # UTF-8
diff -r "$scratch/deb/sample" "$scratch/deb/drop"
test -s "$scratch/deb/mine/drop.dat.dat"
echo "installed .deb, drag-and-drop mode: refused for /usr/bin, a copy of the user's own extracts and packs"

# The zip: datrepack.exe and its texts in one folder, run in an English locale (ANSI code page
# 1252): the names reach the disk as the installed tool's (UTF-8 on this side of Wine), and the
# drag-and-drop console, redirected, gets Shift-JIS bytes.
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
wine=$(command -v wine64 || command -v wine)
unzip -q build/packages/datrepack-*-win64.zip -d "$scratch/zip"
program=$(echo "$scratch"/zip/datrepack-*-win64)
for f in datrepack.exe README.txt README-ja.txt LICENSE.txt; do test -s "$program/$f"; done
mkdir "$scratch/zip/play"
cp "$sample" "$scratch/zip/play/sample.dat"
windows=$(printf 'Z:%s\\zip' "${scratch//\//\\}")
"$wine" "$program/datrepack.exe" -t "$windows\\play\\sample.dat" | tr -d '\r' >"$scratch/zip/report"
grep -qF "tested 4, damaged 0, checksum differs 0" "$scratch/zip/report"
"$wine" "$program/datrepack.exe" -q -x "$windows\\play\\sample.dat" -C "$windows\\out" \
  readme.txt image.bin script.txt
for f in readme.txt image.bin script.txt; do cmp "$scratch/zip/out/$f" "$scratch/deb/sample/$f"; done
test "$(ls "$program" | wc -l)" -eq 4  # nothing written beside the exe
echo "zipped datrepack.exe under Wine, option mode: sample tested and extracted into -C's folder"

"$wine" "$program/datrepack.exe" "$windows\\play\\sample.dat" </dev/null >"$scratch/zip/console"
grep -qF "$closing_cp932" "$scratch/zip/console"
for f in readme.txt image.bin script.txt ソフト.txt; do
  cmp "$scratch/zip/play/sample/$f" "$scratch/deb/sample/$f"
done
test -s "$program/sample.dat.dat"
echo "zipped datrepack.exe under Wine, drag-and-drop mode: sample extracted, packed beside the exe"

# The page's zip, where emscripten built it: one folder that any static server serves, holding
# the page, its worker, the module and the zip library, each with its licence.
web_zip=$(ls build/packages/datrepack-*-web.zip 2>/dev/null || true)
if [ -n "$web_zip" ]; then
  unzip -q "$web_zip" -d "$scratch/web"
  site=$(echo "$scratch"/web/datrepack-*-web)
  for f in index.html app.js worker.js style.css datrepack.js datrepack.wasm fflate.js \
           LICENSE.txt fflate-LICENSE.txt; do
    test -s "$site/$f"
  done
  echo "web zip: the page's folder complete"
fi
