#!/usr/bin/env bash
# Writes what a quorvel binary shows and writes into OUTDIR, so that two
# builds can be compared with `diff -r`: the --list output (and its stderr)
# of every test volume, the demo disk and the shared samples, with and
# without --search; every --save tree (files, sizes, times and SHA-256,
# LFN.DAT unscrambled), with and without --deleted and --long-names; and
# the screen after every key of a set of key scripts that walk through the
# dialogs, the menus, the tools and F2 of the explorer.
#
#   scripts/compare-outputs.sh QUORVEL OUTDIR
#   diff -r OUTDIR-before OUTDIR-after
set -euo pipefail

q="$(realpath "$1")"
out="$(mkdir -p "$2" && realpath "$2")"
src="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
started="$(date +%s)"
trap 'rm -rf "$work"' EXIT

images=()
for gz in "$src"/data/testvol/*.img.gz "$src"/data/demo-disk.img.gz "$src"/../shared/samples/*.raw.gz; do
    [ -e "$gz" ] || continue
    name="$(basename "$gz" .gz)"
    gzip -dc "$gz" >"$work/$name"
    images+=("$name")
done

# The tree under a directory: one line per entry, path, kind, size, mtime,
# and the SHA-256 of a file's bytes.
tree_of() {
    (cd "$1" && find . -mindepth 1 -printf '%P\t%y\t%s\t%T@\n' | LC_ALL=C sort |
        while IFS=$'\t' read -r p y s t; do
            if [ "$y" = f ]; then h="$(sha256sum "$p" | cut -d' ' -f1)"; else h=-; s=-; fi
            # (LFN.DAT and VOLUME<n> are made by the save: their times are the save's.)
            case "$p" in LFN.DAT | */LFN.DAT) t=- ;; esac
            [[ "$p" =~ ^VOLUME[0-9]+$ ]] && t=-
            # (A directory with no record to take times from gets the save's.)
            [ "$t" != - ] && [ "${t%.*}" -ge "$started" ] && t=now
            printf '%s\t%s\t%s\t%s\t%s\n' "$p" "$y" "$s" "$t" "$h"
        done)
}

for img in "${images[@]}"; do
    d="$out/$img"
    mkdir -p "$d"
    for mode in "" "--search"; do
        tag="list${mode:+-search}"
        set +e
        "$q" --list $mode "$work/$img" >"$d/$tag.out" 2>"$d/$tag.err"
        echo "status $?" >>"$d/$tag.err"
        set -e
    done
    for flags in "" "--deleted" "--long-names" "--deleted --long-names"; do
        tag="save$(echo "$flags" | tr -d ' -')"
        rm -rf "$work/save"
        set +e
        "$q" --save "$work/save" $flags "$work/$img" >"$d/$tag.out" 2>"$d/$tag.err"
        echo "status $?" >>"$d/$tag.err"
        set -e
        sed -i "s|$work/save|SAVE|g" "$d/$tag.err"
        [ -d "$work/save" ] && tree_of "$work/save" >"$d/$tag.tree"
    done
done

# Key scripts for the explorer (the first logical drive of each disk), each
# key followed by a snapshot.
scripts=(
    "Enter Enter Enter"
    "Enter Enter Enter Down Down Right Down Right Tab Down Down Up"
    "Enter Enter Enter \"*\" Tab End PgUp Home Space Space C-A C-U"
    "Enter Enter Enter A-F Right Right Right Right Esc"
    "Enter Enter Enter A-F Down Down Down Enter"
    "Enter Enter Enter A-F Enter \"*.TXT\" Enter Esc"
    "Enter Enter Enter A-T Enter \"A\" Enter F3 F3"
    "Enter Enter Enter Tab A-T Down Down Enter Esc"
    "Enter Enter Enter Tab F10 Esc F11 Esc C-F5 Esc"
    "Enter Enter Enter A-T Down Down Down Down Enter Esc"
    "Enter Enter Enter Tab A-S Down Enter A-S Down Down Enter A-S Enter"
    "Enter Enter Enter A-H Enter Esc A-H Down Down Enter Esc A-H Down Down Down Enter Esc"
    "Enter Enter Enter F4 Down Down Down F4"
    "Enter Enter Enter Tab Space Down Space F2 Tab Tab Enter"
    "Enter Enter Enter Tab C-A F2 Tab Tab Enter F2 Tab Tab Enter"
    "Enter Tab Enter Down Enter"
    "Enter Down Enter Esc Enter"
)
for img in demo-disk.img contents.img deleted.img lost-dir.img no-mft0.img; do
    [ -e "$work/$img" ] || continue
    i=0
    for s in "${scripts[@]}"; do
        i=$((i + 1))
        keys=""
        read -r -a ks <<<"$s"  # (no globbing of "*")
        for k in "${ks[@]}"; do keys+="$k dump "; done
        printf '%s\n' "$keys" >"$work/keys"
        rm -rf "$work/f2" && mkdir "$work/f2"
        rm -f "$work/dump"
        set +e
        (cd "$work/f2" && "$q" --keys "$work/keys" --dump "$work/dump" "$work/$img" \
            >/dev/null 2>"$work/err")
        st=$?
        set -e
        {
            echo "status $st"
            [ -e "$work/dump" ] && sed "s|$work|WORK|g" "$work/dump"
            sed "s|$work|WORK|g" "$work/err"
        } >"$out/$img.keys$i"
        [ -n "$(ls -A "$work/f2")" ] && tree_of "$work/f2" >"$out/$img.keys$i.tree"
    done
done
echo "written to $out"
