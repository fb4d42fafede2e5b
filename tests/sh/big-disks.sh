#!/usr/bin/env bash
# quorvel on disks of 2 TiB and more, made as sparse files at test time from the test
# volumes of data/testvol (in a temporary directory, removed at the end):
#   a. a 3 TiB GPT disk with the contents volume in a partition at sector 5,000,000,000:
#      --list gives the bare volume's rows, --save --deleted its tree byte for byte, and
#      --search=quick finds it; the same with the first 34 sectors zeroed, where the
#      partitions come from the backup GPT and stderr says so in one line, and where
#      the full --search (stepping over the holes) finds it too;
#   b. an MBR disk of 2 TiB + 1 MiB whose MBR names only a small Linux partition, the
#      volume in its last 16 MiB (ending past sector 2^32): --list does not list it,
#      --search=quick and --search list it with the bare volume's rows;
#   c. the xp-style volume (512-byte clusters) grown to 3 TiB, more than 2^32 clusters
#      (which mkntfs refuses), half of one file's data moved above cluster 2^32: the
#      listing and the save are those of the volume before, TSK sees the same, and the
#      moved file holds its bytes.
#
#   tests/sh/big-disks.sh QUORVEL SOURCE_DIR      (exit 77 when a tool is missing)
set -u
quorvel=${1:?quorvel binary}
src=${2:?source dir}
for t in sgdisk sfdisk fls icat tsk_recover python3 truncate timeout; do
  command -v $t >/dev/null || { echo "skipped: $t is not installed"; exit 77; }
done
[[ -x $quorvel ]] || { echo "no quorvel binary at $quorvel"; exit 1; }

work=$(mktemp -d /tmp/quorvel-big.XXXXXX)
trap 'rm -rf "$work"' EXIT
truncate -s 3T "$work/probe" 2>/dev/null || { echo "skipped: no sparse file of 3 TiB in /tmp"; exit 77; }
rm -f "$work/probe"

failures=0
started=$SECONDS
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# check WHAT COMMAND...: the command's success is the check's
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
# same WHAT EXPECTED GOT: two files (listings, say) are the same, or the first lines that differ
same() {
  if cmp -s "$2" "$3"; then pass "$1"; return; fi
  fail "$1:"; diff "$2" "$3" | head -6 | sed 's/^/    /'
}
# same_tree WHAT EXPECTED GOT [diff options]: two saved trees hold the same files and bytes
same_tree() {
  local what=$1 a=$2 b=$3; shift 3
  if diff -r "$@" "$a" "$b" >"$work/tree.diff" 2>&1; then pass "$what"; return; fi
  fail "$what:"; head -6 "$work/tree.diff" | sed 's/^/    /'
}
# search MODE WHAT DISK OUT: --list --search=MODE (quick, or full for --search) into
# OUT; a search of more than 60 s fails (the full one steps over the disk's holes)
search() {
  local mode=$1 t0=$SECONDS opt=--search
  shift
  [[ $mode == quick ]] && opt=--search=quick
  if ! timeout 60 "$quorvel" --list $opt "$2" >"$3" 2>"$work/search.err"; then
    fail "$1: --list $opt failed or took over 60 s: $(head -c 300 "$work/search.err")"
    return 1
  fi
  echo "     (--list $opt of $1 took $((SECONDS - t0)) s)"
}
rows_of() { "$quorvel" --list "$1" 2>"$work/list.err"; }
put() { dd if="$1" of="$2" bs=1M seek=$(($3 * 512)) oflag=seek_bytes conv=notrunc status=none; }

vol=$work/contents.img
gzip -dc "$src/data/testvol/contents.img.gz" >"$vol"
sectors=$(($(stat -c %s "$vol") / 512))
rows_of "$vol" >"$work/bare.tsv" || { echo "FAIL --list of the bare contents volume"; exit 1; }
"$quorvel" --save "$work/bare" --deleted "$vol" >/dev/null || { echo "FAIL --save of the bare volume"; exit 1; }

# --- a. a 3 TiB GPT disk, the volume at sector 5,000,000,000 ---------------------------
echo "== a. 3 TiB GPT disk, partition at sector 5000000000"
disk=$work/gpt-3t.img
start=5000000000
truncate -s 3T "$disk"
sgdisk -a 8 -n 1:$start:$((start + sectors - 1)) -t 1:0700 "$disk" >/dev/null ||
  { echo "FAIL sgdisk"; exit 1; }
put "$vol" "$disk" $start
for state in "intact table" "first 34 sectors zeroed"; do
  if [[ $state != intact* ]]; then
    dd if=/dev/zero of="$disk" bs=512 count=34 conv=notrunc status=none
  fi
  rows_of "$disk" >"$work/a.tsv"
  same "a ($state): --list gives the bare volume's rows" "$work/bare.tsv" "$work/a.tsv"
  if [[ $state == intact* ]]; then
    check "a ($state): --list writes nothing on stderr" test ! -s "$work/list.err"
  else
    check "a ($state): stderr holds one line, the note on the backup GPT" \
      test "$(wc -l <"$work/list.err")" = 1 -a -n "$(grep 'taken from the backup GPT' "$work/list.err")"
  fi
  rm -rf "$work/a-save"
  "$quorvel" --save "$work/a-save" --deleted "$disk" >/dev/null 2>&1
  same_tree "a ($state): --save --deleted gives the bare volume's tree" "$work/bare/VOLUME1" "$work/a-save/VOLUME1"
  search quick "a ($state)" "$disk" "$work/aq.tsv" &&
    same "a ($state): --search=quick finds the volume, with its rows" "$work/bare.tsv" "$work/aq.tsv"
done
search full "a (first 34 sectors zeroed)" "$disk" "$work/af.tsv" &&
  same "a: --search finds the volume, with its rows" "$work/bare.tsv" "$work/af.tsv"
rm -f "$disk"

# --- b. an MBR disk of 2 TiB + 1 MiB, the volume at its end, unnamed by the MBR ---------
echo "== b. 2 TiB + 1 MiB MBR disk, the volume in its last 16 MiB, not in the MBR"
disk=$work/mbr-2t.img
total=$(((1 << 32) + 2048))
start=$((total - sectors))
truncate -s $((total * 512)) "$disk"
printf 'label: dos\nlabel-id: 0x0b16d15c\nstart=2048, size=2048, type=83\n' |
  sfdisk -q --no-reread --no-tell-kernel "$disk" >/dev/null 2>&1 || { echo "FAIL sfdisk"; exit 1; }
put "$vol" "$disk" $start
(( start + sectors > 1 << 32 )) || { echo "FAIL the volume does not reach past sector 2^32"; exit 1; }
rows_of "$disk" >"$work/b.tsv"
status=$?
check "b: --list lists no volume (the MBR names none) and exits with 1" \
  test "$(tail -n +2 "$work/b.tsv" | wc -l)" = 0 -a $status = 1
search quick "b" "$disk" "$work/bq.tsv" &&
  same "b: --search=quick finds the volume at sector $start, with its rows" "$work/bare.tsv" "$work/bq.tsv"
search full "b" "$disk" "$work/bf.tsv" &&
  same "b: --search finds the volume at sector $start, with its rows" "$work/bare.tsv" "$work/bf.tsv"
rm -f "$disk"

# --- c. a volume of more than 2^32 clusters ----------------------------------------------
echo "== c. xp-style (512-byte clusters) grown to 3 TiB, data above cluster 2^32"
small=$work/xp-style.img
gzip -dc "$src/data/testvol/xp-style.img.gz" >"$small"
moved="Program Files/Internet Explorer/IEXPLORE.EXE"
rec=$(fls -r -p "$small" | awk -F'\t' -v p="$moved" '$2 == p { split($1, a, "[ -]"); print a[2] }')
[[ -n $rec ]] || { echo "FAIL no record for $moved in xp-style"; exit 1; }
rows_of "$small" >"$work/small.tsv"
"$quorvel" --save "$work/small-save" --deleted "$small" >/dev/null
fls -r -p "$small" >"$work/small.fls"
grown=$work/grown.img
cp --sparse=always "$small" "$grown"
md5=$(python3 -B "$src/tests/sh/lib/grow.py" "$grown" $((3 << 40)) "$rec" 5000000000) ||
  { echo "FAIL growing the volume: $md5"; exit 1; }
rows_of "$grown" >"$work/grown.tsv"
same "c: --list gives the rows of the volume before it grew" "$work/small.tsv" "$work/grown.tsv"
fls -r -p "$grown" >"$work/grown.fls" 2>&1
same "c: fls -r -p sees the tree it saw before" "$work/small.fls" "$work/grown.fls"
"$quorvel" --save "$work/grown-save" --deleted "$grown" >/dev/null 2>&1
same_tree "c: --save --deleted gives the tree of before (\$Boot and \$MFT aside)" \
  "$work/small-save/VOLUME1" "$work/grown-save/VOLUME1" -x '$Boot' -x '$MFT'
check "c: the saved \$Boot is what icat reads of record 7 (the new size in it)" \
  cmp -s "$work/grown-save/VOLUME1/\$Boot" <(icat "$grown" 7)
check "c: the saved \$MFT is what icat reads of record 0 (the new run list in it)" \
  cmp -s "$work/grown-save/VOLUME1/\$MFT" <(icat "$grown" 0)
path=$(awk -F'\t' -v r="$rec" '$2 == r { print $10 }' "$work/grown.tsv")
check "c: the moved file ($path) holds its bytes" \
  test "$(md5sum <"$work/grown-save/VOLUME1$path" | cut -d' ' -f1)" = "$md5"
check "c: icat reads the moved file's bytes (TSK reads the 64-bit LCN)" \
  test "$(icat "$grown" "$rec" | md5sum | cut -d' ' -f1)" = "$md5"
"$quorvel" --save "$work/grown-long" --long-names "$grown" >/dev/null 2>&1
tsk_recover -a "$grown" "$work/tsk" >/dev/null
differ=$(cd "$work/tsk" && find . -type f | while read -r f; do
  cmp -s "$f" "$work/grown-long/VOLUME1/$f" || echo "$f"; done)
check "c: --save --long-names holds every file tsk_recover writes, byte for byte${differ:+ (not: $differ)}" \
  test -z "$differ" -a -n "$(ls "$work/tsk")"

echo "($((SECONDS - started)) s)"
exit $((failures > 0))
