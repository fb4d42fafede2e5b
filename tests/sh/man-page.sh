#!/usr/bin/env bash
# The man page is clean for mandoc's lint and for man-db and groff with
# their warnings on: nothing at all on stderr from either.
set -u
src=$(realpath "$2")
page="$src/doc/quorvel.1"
for tool in mandoc man groff; do
    command -v $tool >/dev/null || { echo "$tool not installed"; exit 77; }
done
fail=0
out=$(mandoc -T lint -W warning "$page" 2>&1) || fail=1
[[ -z $out ]] || { echo "mandoc:"; echo "$out"; fail=1; }
err=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail=1
[[ -z $err ]] || { echo "man:"; echo "$err"; fail=1; }
# The page renders: its name line and every section heading are there.
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$heading" <<< "$text" || { echo "no section $heading"; fail=1; }
done
exit $fail
