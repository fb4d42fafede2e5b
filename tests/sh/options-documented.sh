#!/usr/bin/env bash
# Every option that `quorvel --help` prints has an item of its own in the
# man page's OPTIONS section and is offered by the bash completion, so that
# an option added to the program without them fails here.
set -u
bin=$(realpath "$1") src=$(realpath "$2")
page="$src/doc/quorvel.1"
options=$("$bin" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[[ -n $options ]] || { echo "--help names no option"; exit 1; }

# The tags of the OPTIONS items (the line after each .TP), without the
# escapes and font changes of the macros.
tags=$(awk '/^\.SH/ { on = ($2 == "OPTIONS") } on && prev == ".TP" { print } { prev = $0 }' "$page" |
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\&//g' -e 's/^\.[A-Z]* //' -e 's/"//g')

# What the completion offers for "--".
# shellcheck source=/dev/null
source "$src/completion/quorvel.bash" || { echo "the completion script does not load"; exit 1; }
COMP_WORDS=(quorvel --) COMP_CWORD=1 COMP_LINE="quorvel --" COMP_POINT=10
_quorvel quorvel -- quorvel
offered=" ${COMPREPLY[*]} "

fail=0
for opt in $options; do
    grep -qE -- "(^|[^a-z-])$opt([^a-z-]|$)" <<< "$tags" ||
        { echo "$opt (in --help) has no item in the OPTIONS of doc/quorvel.1"; fail=1; }
    [[ $offered == *" $opt "* ]] ||
        { echo "$opt (in --help) is not offered by completion/quorvel.bash"; fail=1; }
done
exit $fail
