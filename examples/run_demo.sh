#!/bin/sh
# The demo: copies the tool into a scratch program folder, runs it on the sample archive there
# with no keypress needed, and shows the console, each progress line on a line of its own, and
# the files it made.
set -e
tool=$1
examples=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$tool" "$scratch/"
cp "$examples/sample.dat" "$scratch/"
cd "$scratch"
echo "== datrepack sample.dat (in $scratch)"
./datrepack sample.dat </dev/null | tr '\b' '\n' | sed '/^$/d'
echo "== extracted into sample/:"
ls -l sample
echo "== packed again: $(ls -l sample.dat.dat | awk '{print $5}') bytes in sample.dat.dat"
