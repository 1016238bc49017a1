# bash completion for datrepack: the commands and options of the option mode, the values of
# --level, archives for -l, -t and -x, folders for -c, -u and -C, and the entry names of the
# archive that -x reads for its NAME operands. Installed into bash-completion's folder, where
# it is loaded the first time `datrepack` is completed; `source` it to try it by hand.

# The commands, then the other options; long options that take a value end in '='.
_datrepack_commands='-l --list -t --test -x --extract -c --create -u --update -h --help -V --version'
_datrepack_options='-C --directory= -f --file= -k --keep-old-files -q --quiet -v --verbose
  -j --threads= -o --output= --add --flat --level= --json --null -O --to-stdout --exclude=
  -T --files-from= --'

# Adds to COMPREPLY the words of $1 that begin with $2, each as the shell must read it back.
_datrepack_add_words() {
  local word
  while IFS= read -r word; do
    [[ -n $word ]] && COMPREPLY+=("$word")
  done < <(compgen -W "$1" -- "$2")
}

# Adds the paths that begin with $2: folders only when $1 is "d", files and folders otherwise.
_datrepack_add_paths() {
  local path
  compopt -o filenames 2>/dev/null
  while IFS= read -r path; do
    COMPREPLY+=("$path")
  done < <(if [[ $1 == d ]]; then compgen -d -- "$2"; else compgen -f -- "$2"; fi)
}

# Adds the entry names of the archive $1 that begin with $2, as `datrepack -l --null` lists
# them (the names a -x NAME matches), each quoted for the shell.
_datrepack_add_members() {
  local name
  [[ -f $1 ]] || return 0
  while IFS= read -r -d '' name; do
    [[ $name == "$2"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
  done < <(command "${_datrepack_tool:-datrepack}" -l --null -q -- "$1" 2>/dev/null)
}

_datrepack() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=''
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  _datrepack_tool=${COMP_WORDS[0]}

  # A value of the option before the word, or after its '='.
  local option=$prev value=$cur
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    value=${cur#*=}
  fi
  case $option in
    --level)
      _datrepack_add_words 'store fast best' "$value"
      return 0
      ;;
    -C | --directory)
      _datrepack_add_paths d "$value"
      return 0
      ;;
    -f | --file | -o | --output | -T | --files-from)
      _datrepack_add_paths f "$value"
      return 0
      ;;
    -j | --threads | --exclude)
      return 0
      ;;
  esac

  # The command, the archive -f names, and the operands before the word.
  local command='' archive='' ended=0 i word
  local operands=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((ended)) || [[ $word != -?* ]]; then
      operands+=("$word")
      continue
    fi
    case $word in
      --) ended=1 ;;
      --list) command=l ;;
      --test) command=t ;;
      --extract) command=x ;;
      --create) command=c ;;
      --update) command=u ;;
      --help | --version) command=h ;;
      --file=*) archive=${word#*=} ;;
      --file) archive=${COMP_WORDS[i + 1]}; ((i++)) ;;
      --directory | --output | --threads | --level | --exclude | --files-from) ((i++)) ;;
      --*) ;;
      -*)
        # A group of short options: its command letter, and -f's value when it is in the group
        # or the next word. -C, -j, -o and -T take the next word too, when they end the group.
        local group=${word#-} at letter
        for ((at = 0; at < ${#group}; at++)); do
          letter=${group:at:1}
          case $letter in
            [ltxcu]) command=$letter ;;
            [hV]) command=h ;;
            f)
              if ((at + 1 < ${#group})); then archive=${group:at+1}; else
                archive=${COMP_WORDS[i + 1]}; ((i++))
              fi
              break
              ;;
            [CjoT])
              ((at + 1 == ${#group})) && ((i++))
              break
              ;;
          esac
        done
        ;;
    esac
  done

  if [[ $cur == -* ]] && ((!ended)); then
    if [[ -z $command ]]; then
      _datrepack_add_words "$_datrepack_commands $_datrepack_options" "$cur"
    else
      _datrepack_add_words "$_datrepack_options" "$cur"
    fi
    # A long option that takes a value waits for it after its '='.
    [[ ${COMPREPLY[*]} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
  fi

  case $command in
    l | t) _datrepack_add_paths f "$cur" ;;
    x)
      # The archive is -f's, or else the first operand; the operands after it are NAMEs.
      if [[ -z $archive && ${#operands[@]} -eq 0 ]]; then
        _datrepack_add_paths f "$cur"
      else
        [[ -z $archive ]] && archive=${operands[0]}
        _datrepack_add_members "$archive" "$cur"
      fi
      ;;
    c | u) _datrepack_add_paths d "$cur" ;;
    h) ;;
    *)
      # No command: the drag-and-drop mode, whose arguments are archives and folders.
      _datrepack_add_paths f "$cur"
      ;;
  esac
  return 0
}

complete -F _datrepack datrepack
