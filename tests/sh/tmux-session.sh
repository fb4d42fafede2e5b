#!/usr/bin/env bash
# Starts the real program in a tmux terminal as a person would, reads the
# opening screen, leaves with Esc and " Yes ", and checks that the shell
# prompt comes back on a cleared screen and that --dump got the last screen.
set -u
bin=$1 src=$2
command -v tmux >/dev/null || { echo "tmux not installed"; exit 77; }
work=$(mktemp -d)
sock="$work/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
gzip -dc "$src/data/demo-disk.img.gz" > "$work/demo.img" || exit 1

# A plain shell with a known prompt in an 80 x 25 window.
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=tmux-256color HOME=$work PS1='READY\$ ' bash --norc --noprofile -i"
sleep 0.5
tmux -S "$sock" set-option -g status off >/dev/null
wait_for() {  # wait_for TEXT: poll the pane for up to 10 s
    for _ in $(seq 100); do
        tmux -S "$sock" capture-pane -p > "$work/pane" 2>/dev/null
        grep -qF -- "$1" "$work/pane" && return 0
        sleep 0.1
    done
    echo "did not see: $1"; cat "$work/pane"; return 1
}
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
