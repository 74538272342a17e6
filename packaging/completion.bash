# Bash completion of agent, controller and marketsim: the commands and
# options that each command's --help lists, file names for FILE, DIR and PATH
# values. Installed under each program's name.

# The names a help text lists under "Commands:".
_marketplace_agent_commands() {
  awk '/^Commands:/ { listed = 1; next } /^[^ ]/ { listed = 0 } listed && /^  [a-z]/ { print $1 }' <<<"$1"
}

_marketplace_agent_complete() {
  local program=${COMP_WORDS[0]} current=${COMP_WORDS[COMP_CWORD]} previous=""
  ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
  local help
  help=$("$program" --help 2>/dev/null) || return 0
  # The command path typed so far, each word one that the help before it lists.
  local -a path=()
  local i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == -* ]] && continue
    if _marketplace_agent_commands "$help" | grep -qxF -- "$word"; then
      path+=("$word")
      help=$("$program" "${path[@]}" --help 2>/dev/null) || return 0
    fi
  done
  COMPREPLY=()
  # The value of the option before: file names where it names a file or folder.
  if [[ $previous == --* ]]; then
    local value
    value=$(grep -oE -- "^  $previous [A-Z_:[]+" <<<"$help" | head -n 1 | awk '{ print $2 }' || true)
    if [[ -n $value ]]; then
      [[ $value == FILE || $value == DIR || $value == PATH ]] && mapfile -t COMPREPLY < <(compgen -f -- "$current")
      return 0
    fi
  fi
  if [[ $current == -* ]]; then
    local options
    options=$(grep -oE -- '^  (-h, )?--[a-z0-9-]+' <<<"$help" | grep -oE -- '--[a-z0-9-]+' || true)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
  else
    mapfile -t COMPREPLY < <(compgen -W "$(_marketplace_agent_commands "$help")" -- "$current")
    ((${#COMPREPLY[@]} == 0)) && mapfile -t COMPREPLY < <(compgen -f -- "$current")
  fi
  return 0
}

complete -F _marketplace_agent_complete agent controller marketsim
