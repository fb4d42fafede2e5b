#!/usr/bin/env bash
# The explorer in a real terminal: opens the demo disk's first volume through
# the dialogs, walks into a subdirectory and back, opens the shell and comes
# back from it, leaves the explorer for "Logical Drives" and ends the program;
# then once more with a shell that cannot be started.
set -u
bin=$1 src=$2
command -v tmux >/dev/null || { echo "tmux not installed"; exit 77; }
work=$(mktemp -d)
sock="$work/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
gzip -dc "$src/data/demo-disk.img.gz" > "$work/demo.img" || exit 1

tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=tmux-256color HOME=$work PS1='READY\$ ' bash --norc --noprofile -i"
sleep 0.5
tmux -S "$sock" set-option -g status off >/dev/null
capture() { tmux -S "$sock" capture-pane -p > "$work/pane" 2>/dev/null; }
wait_for() {  # wait_for TEXT: poll the pane for up to 10 s
    for _ in $(seq 100); do
        capture
        grep -qF -- "$1" "$work/pane" && return 0
        sleep 0.1
    done
    echo "did not see: $1"; cat "$work/pane"; return 1
}
wait_gone() {  # wait_gone TEXT: until the pane no longer shows it
    for _ in $(seq 100); do
        capture
        grep -qF -- "$1" "$work/pane" || return 0
        sleep 0.1
    done
    echo "still see: $1"; cat "$work/pane"; return 1
}
keys() { tmux -S "$sock" send-keys "$@"; sleep 0.2; }

wait_for 'READY$' || exit 1
keys "clear; '$bin' '$work/demo.img'; echo EXIT=\$?" Enter
wait_for "Hard Disk   1" || exit 1
keys Enter
wait_for "Use Partition Information" || exit 1
keys Enter
wait_for "Logical Drive 1" || exit 1
keys Enter
wait_for "Directory Tree" || exit 1
wait_for "AUTOEXEC BAT" || exit 1
grep -qF "Linking Mode Meta Fat" "$work/pane" || { echo "no bottom line"; cat "$work/pane"; exit 1; }
grep -qF "└◄Root" "$work/pane" || { echo "no root node"; cat "$work/pane"; exit 1; }

# Into Documents and Settings: its list, then Enter on Administrator.
keys Down Down
wait_for "ADMINI~1     <dir>" || exit 1
keys Tab Enter
wait_for "MYDOCU~1     <dir>" || exit 1
wait_for "│└►ADMINI~1" || exit 1
# Back to the root.
keys Tab Up Up Up
wait_for "AUTOEXEC BAT" || exit 1
grep -qF "5 Dir(s)" "$work/pane" || { echo "status line not the root's"; cat "$work/pane"; exit 1; }

# The shell and back.
keys M-f
wait_for "Dos Shell" || exit 1
keys h
wait_for "Type Exit to Return to Brimlot Quorvel ..." || exit 1
keys "exit" Enter
wait_for "Directory Tree" || exit 1
wait_for "AUTOEXEC BAT" || exit 1

# Leave the explorer: the list of logical drives again, then the program.
keys Escape
wait_for "Are You Sure to Exit" || exit 1
keys Enter
wait_for "Logical Drives" || exit 1
wait_gone "Directory Tree" || exit 1
keys Escape
wait_for "Select Operation" || exit 1
keys Escape
wait_for "Select Disk for Partition Info" || exit 1
keys Escape
wait_for "Are You Sure To Exit" || exit 1
keys Enter
wait_for "EXIT=0" || exit 1

# A shell that cannot be started is said so, and the explorer goes on.
keys "clear; SHELL=/nonexistent/sh '$bin' '$work/demo.img'; echo EXIT=\$?" Enter
wait_for "Hard Disk   1" || exit 1
keys Enter
wait_for "Use Partition Information" || exit 1
keys Enter
wait_for "Logical Drive 1" || exit 1
keys Enter
wait_for "Directory Tree" || exit 1
keys M-f
wait_for "Dos Shell" || exit 1
keys h
wait_for "Insert Disk with command.com" || exit 1
keys Enter
wait_gone "Insert Disk with command.com" || exit 1
wait_for "AUTOEXEC BAT" || exit 1
keys Escape
wait_for "Are You Sure to Exit" || exit 1
keys Enter Escape Escape Escape
wait_for "Are You Sure To Exit" || exit 1
keys Enter
wait_for "EXIT=0" || exit 1
echo "tmux explorer session ok"
