#!/usr/bin/env bash
# Starts the real program in a tmux terminal as a person would, reads the
# opening screen, leaves with Esc and " Yes ", and checks that the shell
# prompt comes back on a cleared screen and that --dump got the last screen.
set -u
bin=$1 src=$2
source "$src/tests/sh/lib/tmux.sh"
# A plain shell with a known prompt in an 80 x 25 window.
tmux_start "$src/data/demo-disk.img.gz" demo.img
wait_for 'READY$' || exit 1
tmux -S "$sock" send-keys "clear; '$bin' --dump '$work/dump' '$work/demo.img'; echo EXIT=\$?" Enter
wait_for "Brimlot Quorvel For NTFS File System" || exit 1
wait_for "Select Disk for Partition Info" || exit 1
wait_for "Hard Disk   1" || exit 1
grep -qF "Supports Windows NT/2000/XP" "$work/pane" || { echo "second heading missing"; exit 1; }
grep -qF "Version 1.0" "$work/pane" || { echo "version mark missing"; exit 1; }
grep -qF "█" "$work/pane" || { echo "banner missing"; exit 1; }

tmux -S "$sock" send-keys Escape
wait_for "Are You Sure To Exit" || exit 1
tmux -S "$sock" send-keys Enter
wait_for "EXIT=0" || exit 1
# Nothing of the program's screen is left; the prompt is back.
if grep -qE "Brimlot|Select Disk|Are You Sure|Version 1.0|█" "$work/pane"; then
    echo "screen not cleared:"; cat "$work/pane"; exit 1
fi
grep -qF 'READY$' "$work/pane" || { echo "no prompt"; cat "$work/pane"; exit 1; }
# The dump file holds one snapshot: the blank screen the program leaves.
[[ $(grep -c '^=== screen ===$' "$work/dump") == 1 ]] || { echo "no final snapshot"; cat "$work/dump"; exit 1; }
grep -qF -- '--- cursor 1 1 visible ---' "$work/dump" || { echo "snapshot without its cursor line"; exit 1; }
echo "tmux session ok"
