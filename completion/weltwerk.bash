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
# A tool with subcommand entries takes the subcommand as its first argument.
# Adding a tool or a subcommand is adding its entry here, and naming the tool
# in the install rules (cmake/packaging.cmake).
declare -gA _weltwerk_commands=(
  [kartex]='| file'
  [anker]='| file'
  [textkart]='-n --dry-run -v --verbose --undo -h --help --version | file regions...'
  [weltwerk-worldgen]='--help | - - - file'
  [kartgrid]='-h --help --version | -'
  [kartgrid export]='-f --format --view -b --block -a --area -o --output --hex -h --help | file'
  [kartgrid import]='-n --dry-run -v --verbose --at -b --block --hex -h --help | file file...'
  [kartgrid undo]='-n --dry-run -v --verbose -h --help | file'
  [kartgrid forget]='-n --dry-run -h --help | file'
  [kartgrid diff]='-b --block -a --area -m --mask -f --format --stat -h --help | file file'
  [kartgrid patch]='-n --dry-run -v --verbose -R --reverse -h --help | file file'
)

# The subcommands of TOOL, from the table.
_weltwerk_subcommands() {
  local key
  for key in "${!_weltwerk_commands[@]}"; do
    [[ $key == "$1 "* ]] && printf '%s\n' "${key#"$1 "}"
  done
}

_weltwerk_complete() {
  local tool=${COMP_WORDS[0]##*/} cur=${COMP_WORDS[COMP_CWORD]}
  local key=$tool word i options=1 position=0 subcommands
  local -a named=()
  subcommands=$(_weltwerk_subcommands "$tool")
  COMPREPLY=()
  # The words before the one completed: options until --, the subcommand,
  # then the arguments, counted.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((options)) && [[ $word == -- ]]; then
      options=0
    elif ((options)) && [[ $word == -?* ]]; then
      :
    elif [[ -n $subcommands && $key == "$tool" ]]; then
      key="$tool $word"
    else
      named+=("$word")
      ((position++))
    fi
  done
  [[ -n ${_weltwerk_commands[$key]+set} ]] || return 0
  local entry=${_weltwerk_commands[$key]}
  local -a offered kinds
  read -ra offered <<<"${entry%%|*}"
  read -ra kinds <<<"${entry#*|}"

  if ((options)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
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
