#!/usr/bin/env bash
# The explorer in a real terminal: opens the demo disk's first volume through
# the dialogs, walks into a subdirectory and back, opens the shell and comes
# back from it, leaves the explorer for "Logical Drives" and ends the program;
# then once more with a shell that cannot be started.
set -u
bin=$1 src=$2
source "$src/tests/sh/lib/tmux.sh"
tmux_start "$src/data/demo-disk.img.gz" demo.img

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
