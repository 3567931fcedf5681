#!/usr/bin/env bash
# The bash completion of quillmar-cli, run as bash runs it on Tab against the built program:
#   completion_test.sh COMPLETION_SCRIPT QUILLMAR_CLI
# Each case is a command line (the word under the cursor last, "" for an empty one) and the words that
# completion must offer, sorted: all of them (check), or among others (check_includes, where commands or
# options that the program gains later would join them).
set -uo pipefail
script=$1
program=$2
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed (package bash-completion)" >&2
  exit 1
fi
source /usr/share/bash-completion/bash_completion
source "$script"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pictures" "$work/disc"
touch "$work/Quillmar.dat" "$work/pair.png" "$work/-x.png"
cd "$work"

failures=0
# offered WORD...: the sorted words that completion offers for the command line WORD...
offered() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quillmar_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
check() {
  local expected=$1
  shift
  local got
  got=$(offered "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAILED: quillmar-cli $*<Tab> offered [$got], expected [$expected]"
    failures=$((failures + 1))
  fi
}

check_includes() {
  local expected=$1
  shift
  local got word
  got=" $(offered "$@") "
  for word in $expected; do
    if [[ $got != *" $word "* ]]; then
      echo "FAILED: quillmar-cli $*<Tab> offered [$got], which lacks $word"
      failures=$((failures + 1))
    fi
  done
}

check_includes "--help --version export list render" ""
check "render" "re"
check "--format" export --f
check "--section" export --archive d: --s
check "--json" list --j
check "--help" list --h
check_includes "--help" extract --archive d: -
check_includes "--archive --output --ref -o" render --archive d: -
check "bmp png" export --format ""
check "png" export --archive d: --format p
check "disc pictures" export --out ""
check "Quillmar.dat" list --catalog Q
check "pair.png" render -o pa
check "" export --jobs ""
check "" render --ref ""
# The options that the help's prose mentions are no options of the command (import's names export's
# --editable).
check "--archive --catalog --dry-run --exact --from --help --jobs --no-lock --quiet --ref --section" import -
check "--archive --help --output --ref -o" render -
check "-x.png" import --archive d: --ref 1 -- -
check "-x.png" import --archive d: --ref 1 -- --from -

if [ $failures -gt 0 ]; then exit 1; fi
echo "completion: all cases offered the expected words"
