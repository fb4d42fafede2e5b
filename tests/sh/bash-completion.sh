#!/usr/bin/env bash
# The bash completion: a table of command lines and what each completes to,
# in a small folder of files and directories and a made-up /sys/block; the
# lines with --option=value both as readline splits them at "=" and as one
# word; and, when tmux is there, the same script in a real interactive bash.
set -u
src=$(realpath "$2")
script="$src/completion/quorvel.bash"
work=$(mktemp -d)
trap 'tmux -S "$work/tmux.sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/here/dirA" "$work/here/dirB" "$work/block/sda" "$work/block/loop0" \
    "$work/block/cciss!c0d0" "$work/block/sr0"
touch "$work/here/fileA" "$work/here/keys.txt" "$work/here/--odd"
echo 1953525168 > "$work/block/sda/size"
echo 0 > "$work/block/loop0/size"            # an unused loop device: no disk
echo 8 > "$work/block/cciss!c0d0/size"       # a name with "!" for "/"
# (sr0 has no size file: no disk)

# shellcheck source=/dev/null
source "$script" || { echo "the completion script does not load"; exit 1; }
_quorvel_sys_block="$work/block"
cd "$work/here" || exit 1

# complete LINE [joined]: what _quorvel offers with the cursor at the end of
# LINE, sorted, one line. Words split at blanks and, unless "joined", at the
# "=" of --option=value, as readline does with "=" in COMP_WORDBREAKS.
complete_line() {
    local line=$1 joined=${2-} words
    read -ra words <<< "$line"
    [[ $line == *" " ]] && words+=("")
    local last=${words[${#words[@]}-1]}
    if [[ -z $joined && $last == --*=* ]]; then
        unset 'words[${#words[@]}-1]'
        words+=("${last%%=*}" "=" "${last#*=}")
    fi
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}
    _quorvel quorvel "${COMP_WORDS[COMP_CWORD]}" "$prev" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd' '
}

fail=0
check() {  # check LINE EXPECTED [joined]
    local got
    got=$(complete_line "$1" "${3-}")
    if [[ $got != "$2" ]]; then
        echo "'$1'${3:+ (one word)}: expected [$2], got [$got]"
        fail=1
    fi
}

while IFS='|' read -r line expected; do
    [[ -z $line || $line == \#* ]] && continue
    check "$line" "$expected"
done <<'EOF'
# options by name
quorvel --vo|--volume
quorvel --sea|--search --search=quick
quorvel --deleted|--deleted --deleted-only
quorvel --save|--save --save-to
quorvel --q|--quiet
quorvel --o|
# arguments that are files
quorvel --keys |--odd dirA dirB fileA keys.txt
quorvel --dump k|keys.txt
quorvel --save /x --report f|fileA
# arguments that are directories
quorvel --save |dirA dirB
quorvel --save-to d|dirA dirB
quorvel --save-to f|
# arguments with nothing to complete from: no file is offered
quorvel --volume |
quorvel --save /x --record 1|
quorvel --save /x --name |
quorvel --save /x --path |
# a DISK: files, and the whole disks that have a size
quorvel --list f|fileA
quorvel --volume 2 --list k|keys.txt
quorvel |--odd /dev/cciss/c0d0 /dev/sda dirA dirB fileA keys.txt
quorvel /dev/cc|/dev/cciss/c0d0
# after "--" every word is a DISK, even one that looks like an option
quorvel -- --|--odd
quorvel -- --o|--odd
EOF

# --option=value, split at "=" and as one word.
while IFS='|' read -r line split joined; do
    check "$line" "$split"
    check "$line" "$joined" joined
done <<'EOF'
quorvel --search=|quick|--search=quick
quorvel --list --search=q|quick|--search=quick
quorvel --search=full|
quorvel --save=d|dirA dirB|--save=dirA --save=dirB
quorvel --save-to=f||
quorvel --keys=k|keys.txt|--keys=keys.txt
quorvel --volume=|
EOF

# In a real interactive bash (readline splitting the line itself): what a
# Tab inserts.
if command -v tmux >/dev/null; then
    sock="$work/tmux.sock"
    tmux -S "$sock" -f /dev/null new-session -d -x 120 -y 20 \
        "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=tmux-256color HOME=$work INPUTRC=/dev/null PS1='READY\$ ' bash --norc --noprofile -i"
    tmux -S "$sock" set-option -g status off >/dev/null
    pane() { tmux -S "$sock" capture-pane -p | sed '/^$/d'; }
    wait_for() {  # wait_for TEXT
        for _ in $(seq 100); do
            pane | grep -qF -- "$1" && return 0
            sleep 0.1
        done
        echo "did not see: $1"; pane; fail=1; return 1
    }
    wait_for 'READY$'
    tmux -S "$sock" send-keys "cd '$work/here'; source '$script'; _quorvel_sys_block='$work/block'; quorvel() { :; }; echo LOADED" Enter
    wait_for LOADED
    while IFS='|' read -r typed shown; do
        tmux -S "$sock" send-keys "$typed" Tab
        sleep 0.3
        tmux -S "$sock" send-keys C-e "#END" Enter
        wait_for "READY\$ $shown#END"
    done <<'EOF'
quorvel --sea|quorvel --search
quorvel --search=|quorvel --search=quick 
quorvel --save=dirA|quorvel --save=dirA/
quorvel --keys k|quorvel --keys keys.txt 
quorvel /dev/cc|quorvel /dev/cciss/c0d0 
quorvel --volume |quorvel --volume 
EOF
fi
exit $fail
