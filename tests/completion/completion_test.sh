#!/bin/bash
# The bash completion, loaded into bash as bash-completion loads it, asked for the words of a
# table of command lines. Arguments: the completion script, the built tool, an archive whose
# entries are readme.txt, ソフト.txt, image.bin and script.txt.
set -u
script=$1 tool=$2 sample=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir work 'two words' && : >plain.txt && cp "$sample" data.dat

# shellcheck source=/dev/null
source "$script" || { echo "FAILED: the script does not load"; exit 1; }
complete -p datrepack >/dev/null || { echo "FAILED: no completion for datrepack"; exit 1; }

failures=0
# expect LINE WANTED: completes the last word of LINE (words parted by '|'; the tool stands
# first) and compares the sorted words with WANTED (parted by '|'). A WANTED beginning with
# '+' need only be among them.
expect() {
  local line=$1 wanted=$2
  local rest=$line
  COMP_WORDS=()
  while [[ $rest == *'|'* ]]; do
    COMP_WORDS+=("${rest%%|*}")
    rest=${rest#*|}
  done
  COMP_WORDS+=("$rest")
  COMP_WORDS[0]=$tool
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _datrepack datrepack "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $wanted == +* ]]; then
    local each
    IFS='|' read -r -a each <<<"${wanted#+}"
    for w in "${each[@]}"; do
      [[ "|$got|" == *"|$w|"* ]] && continue
      echo "FAILED: '$line': '$w' not among '$got'"
      failures=$((failures + 1))
    done
  elif [[ $got != "$wanted" ]]; then
    echo "FAILED: '$line': got '$got', wanted '$wanted'"
    failures=$((failures + 1))
  fi
}

# Commands and options: no command yet offers the commands; a command given offers the rest.
expect 'datrepack|--ext' '--extract'
expect 'datrepack|-' '+-x|--list|-c|-u|--level=|--json'
expect 'datrepack|-l|--n' '--null'
expect 'datrepack|-x|data.dat|--to' '--to-stdout'
# --level's values, after a blank and after '='.
expect 'datrepack|-c|--level|' 'best|fast|store'
expect 'datrepack|-c|--level=b' 'best'
# Folders where a folder is wanted, files where an archive is.
expect 'datrepack|-x|data.dat|-C|' 'two words|work'
expect 'datrepack|-c|-f|new.dat|' 'two words|work'
expect 'datrepack|-u|-fdata.dat|w' 'work'
expect 'datrepack|-l|d' 'data.dat'
expect 'datrepack|-t|p' 'plain.txt'
# -x's NAMEs: the archive's entries, the archive given as an operand, by -f, or in a group.
expect 'datrepack|-x|data.dat|' 'image.bin|readme.txt|script.txt|ソフト.txt'
expect 'datrepack|-x|data.dat|s' 'script.txt'
expect 'datrepack|-xvf|data.dat|r' 'readme.txt'
expect 'datrepack|-x|-f|data.dat|ソ' 'ソフト.txt'
expect 'datrepack|--extract|--file=data.dat|-C|work|i' 'image.bin'
# An archive that is not one offers nothing, and says nothing.
expect 'datrepack|-x|plain.txt|' ''
# Drag-and-drop mode: paths.
expect 'datrepack|da' 'data.dat'

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "completion: every line completed as wanted"
