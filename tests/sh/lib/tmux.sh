# What the tests in a real terminal share: a plain shell with a known prompt
# ("READY$ ") in an 80 x 25 tmux window of its own, and reading its pane.
#
#   source "$src/tests/sh/lib/tmux.sh"
#   tmux_start IMAGE.gz NAME   the image unpacked to $work/NAME; sets work and
#                              sock, and an EXIT trap that ends both (exit 77
#                              without tmux)

tmux_start() {
  command -v tmux >/dev/null || { echo "tmux not installed"; exit 77; }
  work=$(mktemp -d)
  sock="$work/tmux.sock"
  trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
  gzip -dc "$1" > "$work/$2" || exit 1
  tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
      "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=tmux-256color HOME=$work PS1='READY\$ ' bash --norc --noprofile -i"
  sleep 0.5
  tmux -S "$sock" set-option -g status off >/dev/null
}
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
