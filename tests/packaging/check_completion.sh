#!/usr/bin/env bash
# The bash completion of the three programs, as bash calls it: commands,
# options and file names after each command path.
#   check_completion.sh COMPLETION_SCRIPT PROGRAM_DIR...
set -euo pipefail
script=$1
shift
for dir in "$@"; do PATH="$dir:$PATH"; done
# shellcheck source=/dev/null
source "$script"
work=$(mktemp -d "${TMPDIR:-/tmp}/completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
touch "$work/rules-site.json"

failed=0
set +e  # as in an interactive shell, where completion runs
# expect "WORD WORD..." "WANTED WANTED..." [UNWANTED]: each wanted word is offered, the unwanted one is not.
expect() {
  local -a words
  read -r -a words <<<"$1"
  [[ $1 == *" " ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  _marketplace_agent_complete
  local offered=" ${COMPREPLY[*]} " wanted
  for wanted in $2; do
    [[ $offered == *" $wanted "* ]] || { echo "'$1': $wanted not offered (offered:$offered)"; failed=1; }
  done
  if [[ -n ${3:-} && $offered == *" $3 "* ]]; then echo "'$1': $3 offered"; failed=1; fi
}
expect "controller se" "search serve" "report"
expect "controller " "login-state search farm"
expect "controller --port 0 se" "search serve"
expect "controller search --pa" "--pages --pace"
expect "controller search --resume --no-" "--no-login-check"
expect "controller farm w" "work"
expect "controller farm work --acc" "--account"
expect "controller farm status --" "--db --help" "--account"
expect "controller extract --rules $work/rules-" "$work/rules-site.json"
expect "controller search --pages " "" "$work"
expect "agent --contr" "--controller-port"
expect "marketsim --wall" "--wall-pages"
exit $failed
