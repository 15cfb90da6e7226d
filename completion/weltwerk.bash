# bash completion for the weltwerk tools. Installed once under each tool's
# name in bash-completion's folder (/usr/share/bash-completion/completions
# from the Debian package), where bash-completion finds it when the tool is
# first completed; or source it by hand. It needs nothing of bash-completion.

# One entry for each tool, and one for each subcommand of a tool that has
# them ("TOOL SUBCOMMAND"): its options, a bar, then what each argument that
# is not an option is, in order, the last one ending in ... when it repeats:
#   file     a file name
#   regions  the region files BEREI_00.TXT to BEREI_14.TXT, those that are
#            in the current folder (all 15 names when none is)
#   -        anything: nothing is offered
# An option is written as the tool's --help writes it, its short and long
# forms joined by a comma, and an option that takes a value with its value
# after "=", in the words of the help:
#   a|b|c    the fixed values a, b and c (lower case words), offered
#   N        a number; for --block the blocks, 1 to 14
#   PATH, FILE, FILE.html, OTHER, DIR  a file name
#   anything else (X,Y,W,H, HEX)       nothing is offered
# A tool with subcommand entries takes the subcommand as its first argument.
# Adding a tool or a subcommand is adding its entry here, and naming the tool
# in the install rules (cmake/packaging.cmake).
declare -gA _weltwerk_commands=(
  [kartex]='| file'
  [anker]='| file'
  [textkart]='-n,--dry-run -v,--verbose --undo -h,--help --version | file regions...'
  [weltwerk-worldgen]='--map -h,--help | - - - file'
  [kartgrid]='-h,--help --version | -'
  [kartgrid export]='-f,--format=png|pgm|csv|json|tmx|tmj
    --encoding=csv|base64|base64-zlib|base64-gzip|base64-zstd --tile-size=N --hex
    --view=gray|anchors -b,--block=N|all -a,--area=X,Y,W,H -o,--output=PATH -h,--help | file'
  [kartgrid import]='-n,--dry-run -v,--verbose --at=X,Y -b,--block=N --hex -h,--help
    | file file...'
  [kartgrid undo]='-n,--dry-run -v,--verbose --to=N -h,--help | file'
  [kartgrid redo]='-n,--dry-run -h,--help | file'
  [kartgrid log]='-f,--format=tsv|json -h,--help | file'
  [kartgrid forget]='-n,--dry-run -h,--help | file'
  [kartgrid diff]='-b,--block=N|all -a,--area=X,Y,W,H -m,--mask=HEX -f,--format=tsv|json
    --stat -h,--help | file file'
  [kartgrid patch]='-n,--dry-run -v,--verbose -R,--reverse -h,--help | file file'
  [kartgrid view]='-b,--block=N|all -a,--area=X,Y,W,H -d,--diff=OTHER -o,--output=FILE
    -h,--help | file'
)

# The subcommands of TOOL, from the table.
_weltwerk_subcommands() {
  local key
  for key in "${!_weltwerk_commands[@]}"; do
    [[ $key == "$1 "* ]] && printf '%s\n' "${key#"$1 "}"
  done
}

# Splits ENTRY into _weltwerk_names, every option form of it (-f, --format,
# ...), _weltwerk_values, the value of each form that takes one, and
# _weltwerk_kinds, what its arguments are.
_weltwerk_read_entry() {
  local word name options=1
  local -a words forms
  read -ra words -d '' <<<"$1" || true
  _weltwerk_names=() _weltwerk_values=() _weltwerk_kinds=()
  for word in "${words[@]}"; do
    if [[ $word == '|' ]]; then
      options=0
    elif ((options)); then
      IFS=, read -ra forms <<<"${word%%=*}"
      for name in "${forms[@]}"; do
        _weltwerk_names+=("$name")
        [[ $word == *=* ]] && _weltwerk_values[$name]=${word#*=}
      done
    else
      _weltwerk_kinds+=("$word")
    fi
  done
}

# Offers, for the word CUR, the values that VALUE (the value of option NAME
# in the table's words) names, each after PREFIX.
_weltwerk_offer_values() {
  local value=$1 cur=$2 prefix=$3 name=$4 choice
  local -a choices words=()
  IFS='|' read -ra choices <<<"$value"
  for choice in "${choices[@]}"; do
    case $choice in
      N) [[ $name == -b || $name == --block ]] && words+=(1 2 3 4 5 6 7 8 9 10 11 12 13 14) ;;
      PATH | FILE | FILE.* | OTHER | DIR)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
      *) [[ $choice =~ ^[a-z][a-z0-9-]*$ ]] && words+=("$choice") ;;
    esac
  done
  mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "${words[*]}" -- "$cur")
}

_weltwerk_complete() {
  local tool=${COMP_WORDS[0]##*/} cur=${COMP_WORDS[COMP_CWORD]}
  local key=$tool word i j options=1 position=0 subcommands value= name=
  local -a named=() _weltwerk_names=() _weltwerk_kinds=()
  local -A _weltwerk_values=()
  subcommands=$(_weltwerk_subcommands "$tool")
  COMPREPLY=()
  [[ -n ${_weltwerk_commands[$tool]+set} ]] || return 0
  _weltwerk_read_entry "${_weltwerk_commands[$tool]}"
  # The words before the one completed: options and their values until --,
  # the subcommand, then the arguments, counted. bash splits "--block=2"
  # into three words, the "=" one of them.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $value ]]; then
      [[ $word == = ]] || value=
    elif ((options)) && [[ $word == -- ]]; then
      options=0
    elif ((options)) && [[ $word == --?* ]]; then
      [[ $word == *=* ]] || value=${_weltwerk_values[$word]-} name=$word
    elif ((options)) && [[ $word == -?* ]]; then
      # A group of short options: a value takes the rest of it, or else the
      # next word.
      for ((j = 1; j < ${#word}; j++)); do
        if [[ -n ${_weltwerk_values[-${word:j:1}]+set} ]]; then
          ((j + 1 == ${#word})) && value=${_weltwerk_values[-${word:j:1}]} name=-${word:j:1}
          break
        fi
      done
    elif [[ -n $subcommands && $key == "$tool" ]]; then
      key="$tool $word"
      [[ -n ${_weltwerk_commands[$key]+set} ]] || return 0
      _weltwerk_read_entry "${_weltwerk_commands[$key]}"
    else
      named+=("$word")
      ((position++))
    fi
  done
  local -a kinds=("${_weltwerk_kinds[@]}")

  if [[ -n $value ]]; then
    [[ $cur == = ]] && cur=
    _weltwerk_offer_values "$value" "$cur" "" "$name"
    return 0
  fi
  if ((options)) && [[ $cur == --*=* && -n ${_weltwerk_values[${cur%%=*}]+set} ]]; then
    _weltwerk_offer_values "${_weltwerk_values[${cur%%=*}]}" "${cur#*=}" "${cur%%=*}=" "${cur%%=*}"
    return 0
  fi
  if ((options)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_weltwerk_names[*]}" -- "$cur")
    return 0
  fi
  if [[ -n $subcommands && $key == "$tool" ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
    return 0
  fi
  local kind=${kinds[position]-}
  if [[ -z $kind && ${#kinds[@]} -gt 0 && ${kinds[-1]} == *... ]]; then
    kind=${kinds[-1]}
  fi
  case ${kind%...} in
    file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
    regions)
      local -a regions=() present=()
      local name
      for i in 00 01 02 03 04 05 06 07 08 09 10 11 12 13 14; do
        name=BEREI_$i.TXT
        regions+=("$name")
        [[ -f $name ]] && present+=("$name")
      done
      ((${#present[@]})) && regions=("${present[@]}")
      # A region file already named is not offered again.
      for name in "${regions[@]}"; do
        [[ $name == "$cur"* ]] || continue
        for word in "${named[@]}"; do [[ $word == "$name" ]] && continue 2; done
        COMPREPLY+=("$name")
      done
      ;;
  esac
  return 0
}

# Each tool of the table, wherever it was called from.
complete -F _weltwerk_complete $(for key in "${!_weltwerk_commands[@]}"; do
  [[ $key == *' '* ]] || echo "$key"
done)
