#!/usr/bin/env bash
# Long names in a real terminal: the volume of names in many scripts opened
# with --long-names shows them in the tree and the list as they are, each
# wide character in two columns (the columns after the name stay where they
# belong); F6 goes back to the 8.3 names.
set -u
bin=$1 src=$2
source "$src/tests/sh/lib/tmux.sh"
tmux_start "$src/data/testvol/scripts.img.gz" scripts.img
wait_for 'READY$' || exit 1
keys "clear; '$bin' --long-names '$work/scripts.img'; echo EXIT=\$?" Enter
wait_for "Hard Disk   1" || exit 1
keys Enter
wait_for "Use Partition Information" || exit 1
keys Enter
wait_for "Logical Drive 1" || exit 1
keys Enter
wait_for "Directory Tree" || exit 1
wait_for "写真" || exit 1
# Each wide character in two columns: what follows a name stays in its
# column (the tree's scroll bar in 27, <dir> in 42, the size up to 57).
blank=$(printf '%26s' '')
row_is() {  # row_is TEXT PREFIX: the first row holding TEXT begins with PREFIX
    local got
    got=$(grep -F -- "$1" "$work/pane" | head -1)
    [[ "$got" == "$2"* ]] && return 0
    echo "row of '$1': '$got'"; echo "expected to begin: '$2'"; cat "$work/pane"; return 1
}
row_is "  └写真" "  └写真$(printf '%19s' '')░ " || exit 1
row_is "░ 写真" "$blank░ 写真         <dir>          0 " || exit 1
row_is "emoji-" "$blank░ emoji-😀-fi…              300 " || exit 1
row_is "░ Фото" "$blank░ Фото         <dir>          0 " || exit 1
grep -qF "Ελληνικά" "$work/pane" || { echo "no Greek name"; cat "$work/pane"; exit 1; }
grep -qF "مستندات" "$work/pane" || { echo "no Arabic name"; cat "$work/pane"; exit 1; }
grep -qF "Фото" "$work/pane" || { echo "no Cyrillic name"; cat "$work/pane"; exit 1; }
grep -qF "Café decomp…" "$work/pane" || { echo "no cut accented name"; cat "$work/pane"; exit 1; }

# F6: the 8.3 names again.
keys F6
wait_for "__~1         <dir>" || exit 1
grep -qF "写真" "$work/pane" && { echo "long names left after F6"; cat "$work/pane"; exit 1; }

keys Escape
wait_for "Are You Sure to Exit" || exit 1
keys Enter Escape Escape Escape
wait_for "Are You Sure To Exit" || exit 1
keys Enter
wait_for "EXIT=0" || exit 1
echo "tmux long names ok"
