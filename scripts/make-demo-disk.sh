#!/usr/bin/env bash
# Builds data/demo-disk.img.gz: a 48 MiB MBR disk with two NTFS volumes, a primary one and
# a logical one behind a FAT partition and a non-NTFS logical partition, for trying the
# program and for tests of the partition walk.
#
#   scripts/make-demo-disk.sh [OUT.img.gz]       (default: data/demo-disk.img.gz)
#
# Needs root, /dev/fuse, mkntfs and ntfs-3g, setfattr, sfdisk, mkfs.fat (dosfstools),
# python3 and gzip.
#
# Layout (sectors of 512 bytes; table order is the order of the "Logical Drives" list):
#   MBR entry 1  type 07h  start  2048  size 40960  NTFS "SYSTEM" (20 MB) -> Logical Drive 1
#   MBR entry 2  type 06h  start 43008  size 16384  FAT16 "DEMO FAT" (skipped by the walk)
#   MBR entry 3  type 05h  start 59392  size 38912  extended partition
#     EBR 1      type 83h  start 61440  size  8192  Linux, left empty (skipped)
#     EBR 2      type 07h  start 73728  size 24576  NTFS "DATA" (12 MB)  -> Logical Drive 2
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$repo/data/demo-disk.img.gz}

die() { echo "make-demo-disk: $*" >&2; exit 1; }
for t in mkntfs ntfs-3g setfattr sfdisk mkfs.fat python3 gzip; do
  command -v "$t" >/dev/null || die "$t is not installed"
done
[[ -e /dev/fuse ]] || die "/dev/fuse is missing: ntfs-3g needs FUSE"

work=$(mktemp -d /tmp/quorvel-demo.XXXXXX)
mnt=$work/mnt
mkdir -p "$mnt"
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

disk=$work/demo-disk.img
total=98304
truncate -s $((total * 512)) "$disk"
sfdisk -q --no-reread --no-tell-kernel "$disk" >/dev/null <<'EOF'
label: dos
label-id: 0x0de0d15c
unit: sectors

start=2048, size=40960, type=7
start=43008, size=16384, type=6
start=59392, size=38912, type=5
start=61440, size=8192, type=83
start=73728, size=24576, type=7
EOF

gen() {  # gen PATH SIZE [text|random] [SEED]: reproducible file content
  python3 - "$mnt/$1" "$2" "${3:-text}" "${4:-1}" <<'PY'
import random, sys
path, size, kind, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
rnd = random.Random(seed)
if kind == "random":
    data = rnd.randbytes(size)
else:
    words = b"lorem ipsum dolor sit amet consectetur adipiscing elit sed do".split()
    buf = bytearray(); k = 0
    while len(buf) < size:
        buf += b"%05d " % k + b" ".join(rnd.choice(words) for _ in range(9)) + b"\n"; k += 1
    data = bytes(buf[:size])
with open(path, "wb") as f:
    f.write(data)
PY
}
dos() { setfattr -n system.ntfs_dos_name -v "$2" "$mnt/$1"; }

# ntfsvol START SECTORS LABEL FILLER: format a volume file, fill it, copy it into the disk
ntfsvol() {
  local start=$1 size=$2 label=$3 fill=$4 vol=$work/$3.img
  truncate -s $((size * 512)) "$vol"
  mkntfs -F -f -q -c 4096 -p "$start" -H 255 -S 63 -L "$label" "$vol" >/dev/null 2>&1 \
    || die "mkntfs failed for $label"
  ntfs-3g "$vol" "$mnt" -o compression || die "ntfs-3g mount of $label failed"
  "$fill"
  sync; umount "$mnt"
  dd if="$vol" of="$disk" bs=512 seek="$start" conv=notrunc,sparse status=none
}

fill_system() {  # an XP-style system volume: 8.3 names beside long names
  mkdir "$mnt/Documents and Settings"; dos "Documents and Settings" DOCUME~1
  mkdir "$mnt/Documents and Settings/Administrator"; dos "Documents and Settings/Administrator" ADMINI~1
  mkdir "$mnt/Documents and Settings/Administrator/My Documents"
  dos "Documents and Settings/Administrator/My Documents" MYDOCU~1
  gen "Documents and Settings/Administrator/My Documents/Annual Report 2004.doc" 120000 text 1
  dos "Documents and Settings/Administrator/My Documents/Annual Report 2004.doc" ANNUAL~1.DOC
  gen "Documents and Settings/Administrator/My Documents/Holiday Plans.txt" 1800 text 2
  dos "Documents and Settings/Administrator/My Documents/Holiday Plans.txt" HOLIDA~1.TXT
  gen "Documents and Settings/Administrator/My Documents/Old Budget.xls" 24000 random 3
  dos "Documents and Settings/Administrator/My Documents/Old Budget.xls" OLDBUD~1.XLS
  mkdir "$mnt/Program Files"; dos "Program Files" PROGRA~1
  mkdir "$mnt/Program Files/Text Editor"; dos "Program Files/Text Editor" TEXTED~1
  gen "Program Files/Text Editor/EDITOR.EXE" 90000 random 4; dos "Program Files/Text Editor/EDITOR.EXE" EDITOR.EXE
  gen "Program Files/Text Editor/Read Me.txt" 700 text 5; dos "Program Files/Text Editor/Read Me.txt" README~1.TXT
  mkdir "$mnt/WINDOWS"; dos WINDOWS WINDOWS
  gen "WINDOWS/win.ini" 500 text 6; dos WINDOWS/win.ini WIN.INI
  mkdir "$mnt/Deleted Folder"; dos "Deleted Folder" DELETE~1
  gen "Deleted Folder/forgotten letter.txt" 2500 text 7; dos "Deleted Folder/forgotten letter.txt" FORGOT~1.TXT
  gen "AUTOEXEC.BAT" 40 text 8; dos AUTOEXEC.BAT AUTOEXEC.BAT
  gen "boot.ini" 211 text 9; dos boot.ini BOOT.INI
  rm "$mnt/Documents and Settings/Administrator/My Documents/Old Budget.xls"
  rm -r "$mnt/Deleted Folder"
}

fill_data() {  # a data volume written without 8.3 names, as newer systems do
  mkdir -p "$mnt/Photos/Summer 2004" "$mnt/Music/Favourite Albums" "$mnt/Projects"
  gen "Photos/Summer 2004/beach day at the seaside.jpg" 60000 random 11
  gen "Photos/Summer 2004/sunset.jpg" 30000 random 12
  gen "Music/Favourite Albums/01 - Opening Track.mp3" 80000 random 13
  gen "Projects/recovery notes.txt" 3000 text 14
  gen "Projects/draft.txt" 900 text 15
  gen "Projects/very old draft that nobody needs any more.txt" 1200 text 16
  mkdir "$mnt/Archive"
  setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/Archive"   # compressed directory
  gen "Archive/server log 2004.txt" 150000 text 17
  rm "$mnt/Projects/draft.txt" "$mnt/Projects/very old draft that nobody needs any more.txt"
}

ntfsvol 2048 40960 SYSTEM fill_system
ntfsvol 73728 24576 DATA fill_data

fat=$work/fat.img
truncate -s $((16384 * 512)) "$fat"
mkfs.fat -F 16 -s 2 -n "DEMO FAT" -i 0de0fa7 -h 43008 "$fat" >/dev/null
dd if="$fat" of="$disk" bs=512 seek=43008 conv=notrunc,sparse status=none

mkdir -p "$(dirname "$out")"
gzip -9 -n -c "$disk" >"$out"
ls -l "$out"
