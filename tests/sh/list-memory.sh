#!/usr/bin/env bash
# The memory `--list` takes grows with the volume by a bounded amount per record: on a
# volume of 20,000 files in 200 directories (long names, every tenth file deleted
# again), made here with mkntfs and an ntfs-3g mount, the peak resident set less that
# of the same listing on a volume of 2,000 such files in 20 directories, divided by the
# records more it lists, stays below 250 bytes (the pool's own entries are 44; about
# 160 at this size, where the 1 MiB chunks of names and kept records still weigh; under
# 100 at a million files). Both listings are large enough to be written by the
# listing's threads, so that their fixed cost is in both peaks and not taken for a
# cost per record. The listing must also hold every file, so that a run that stopped
# early never passes.
#
#   tests/sh/list-memory.sh QUORVEL SOURCE_DIR
set -u
quorvel=${1:?quorvel binary}
[[ -x $quorvel ]] || { echo "no quorvel binary at $quorvel"; exit 1; }
# (a sanitizer's shadow memory and quarantine are no measure of the program's own)
if grep -qa -e __asan_init -e __tsan_init -e __msan_init "$quorvel"; then
  echo "a sanitizer build: its memory is not the program's"; exit 77
fi
for t in mkntfs ntfs-3g python3; do
  command -v $t >/dev/null || { echo "$t not installed"; exit 77; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time not installed"; exit 77; }
[[ -e /dev/fuse && $(id -u) == 0 ]] || { echo "needs root and /dev/fuse for an ntfs-3g mount"; exit 77; }

work=$(mktemp -d /tmp/quorvel-listmem.XXXXXX)
mnt=$work/mnt
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"; }
trap cleanup EXIT
mkdir "$mnt"

make_volume() {  # make_volume IMG DIRS FILES
  truncate -s 256M "$1"
  mkntfs -F -f -q -c 4096 "$1" >/dev/null 2>&1 || { echo "mkntfs failed"; exit 77; }
  ntfs-3g "$1" "$mnt" -o big_writes || { echo "ntfs-3g mount failed"; exit 77; }
  python3 - "$mnt" "$2" "$3" <<'PY'
import os, sys
root, dirs, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(dirs):
    sub = os.path.join(root, "Folder number %03d" % d)
    os.mkdir(sub)
    for i in range(files):
        with open(os.path.join(sub, "A file with a long name %05d.txt" % (d * files + i)), "wb") as f:
            if i % 5 == 0:
                f.write(b"some bytes %d\n" % i)
# (Deleted once every file is written, so that no new file takes a freed record.)
for d in range(dirs):
    sub = os.path.join(root, "Folder number %03d" % d)
    for i in range(0, files, 10):
        os.unlink(os.path.join(sub, "A file with a long name %05d.txt" % (d * files + i)))
PY
  umount "$mnt"
}

make_volume "$work/small.img" 20 100
make_volume "$work/full.img" 200 100

peak() {  # peak IMG OUT -> peak resident set in KB; the listing into OUT
  /usr/bin/time -o "$work/time" -f %M "$quorvel" --list "$1" >"$2" || { echo "quorvel --list $1 failed"; exit 1; }
  tail -1 "$work/time"
}
base=$(peak "$work/small.img" "$work/out.small")
full=$(peak "$work/full.img" "$work/out")
python3 - "$work/out" "$base" "$full" "$work/out.small" <<'PY'
import sys
out, base, full = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = [l.split("\t") for l in open(out, encoding="utf-8").read().splitlines()[1:]]
small = len(open(sys.argv[4], encoding="utf-8").read().splitlines()) - 1
files = [r for r in rows if r[3] == "f" and r[10].startswith("A file with a long name ")]
live = sum(1 for r in files if r[4] == "live")
gone = sum(1 for r in files if r[4] == "deleted")
if (live, gone) != (18000, 2000):
    sys.exit("FAIL: the listing holds %d live and %d deleted files, not 18000 and 2000" % (live, gone))
per = (full - base) * 1024 / (len(rows) - small)
print("peak %d KB (%d records: %d KB): %.0f bytes a record over %d records more" % (full, small, base, per, len(rows) - small))
if per >= 250:
    sys.exit("FAIL: %.0f bytes a record (bound 250)" % per)
PY
