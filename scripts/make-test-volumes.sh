#!/usr/bin/env bash
# Builds the small NTFS test volumes of data/testvol (NAME.img.gz, NAME.expect.tsv,
# NAME.damage.tsv and README.md) with mkntfs and an ntfs-3g FUSE mount.
#
#   scripts/make-test-volumes.sh [OUTDIR]        (default: data/testvol)
#   ONLY="NAME ..." scripts/make-test-volumes.sh  only those volumes (the others stay)
#
# Needs root, /dev/fuse, mkntfs and ntfs-3g (package ntfs-3g), setfattr (attr),
# fls and istat (sleuthkit), sfdisk and fdisk (fdisk), python3 and gzip.
#
# Every volume is made by the same steps in the same order, so record numbers, names,
# sizes and contents come out the same on every run; time stamps and the volume serial
# number differ.  NAME.expect.tsv is what The Sleuth Kit sees in the volume BEFORE it is
# damaged (see the column list in README.md), so tests can check that a damaged volume
# still yields the real tree.  Damage is placed with the boot sector's own fields (MFT and
# mirror cluster at 30h/38h, cluster size, record size) and the $MFT run list, never with
# fixed offsets.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$repo/data/testvol}

die() { echo "make-test-volumes: $*" >&2; exit 1; }
for t in mkntfs ntfs-3g setfattr fls istat sfdisk fdisk python3 gzip; do
  command -v "$t" >/dev/null || die "$t is not installed"
done
[[ -e /dev/fuse ]] || die "/dev/fuse is missing: ntfs-3g needs FUSE"
[[ $(id -u) == 0 ]] || die "run as root (FUSE mounts and allow_other)"

work=$(mktemp -d /tmp/quorvel-testvol.XXXXXX)
mnt=$work/mnt
mkdir -p "$mnt" "$out"
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

tool=$work/ntfstool.py
cat >"$tool" <<'PY'
"""Small NTFS reader/patcher for building test volumes (boot sector, $MFT run list,
records with update sequence fix-ups, index entries)."""
import os, random, struct, subprocess, sys

def boot(f, base=0):
    f.seek(base); b = f.read(512)
    if b[3:11] != b"NTFS    ":
        raise SystemExit("no NTFS boot sector at byte %d" % base)
    bps = struct.unpack_from("<H", b, 0x0B)[0]
    spc = b[0x0D]
    if spc > 0x80:
        spc = 1 << (256 - spc)
    cs = bps * spc
    cpr = struct.unpack_from("<b", b, 0x40)[0]
    rs = cpr * cs if cpr > 0 else 1 << (-cpr)
    return dict(base=base, bps=bps, cs=cs, rs=rs,
                tot=struct.unpack_from("<Q", b, 0x28)[0],
                mft=base + struct.unpack_from("<Q", b, 0x30)[0] * cs,
                mirr=base + struct.unpack_from("<Q", b, 0x38)[0] * cs)

# The update sequence covers a record or index block in strides of 512 bytes whatever
# the sector size: a 4 KiB record holds 8 of them (an array of 9 with the number itself),
# on a volume of 512-byte sectors as on one of 4 KiB sectors.
STRIDE = 512

def unfix(r):
    r = bytearray(r)
    uo, un = struct.unpack_from("<HH", r, 4)
    if un - 1 > len(r) // STRIDE or uo + 2 * un > len(r):
        raise SystemExit("update sequence of %d entries does not fit a %d-byte record" % (un, len(r)))
    for i in range(1, un):
        p = i * STRIDE - 2
        r[p:p + 2] = r[uo + 2 * i:uo + 2 * i + 2]
    return r

def refix(r):
    r = bytearray(r)
    uo, un = struct.unpack_from("<HH", r, 4)
    if un - 1 != len(r) // STRIDE:
        raise SystemExit("update sequence of %d entries for a %d-byte record" % (un, len(r)))
    usn = r[uo:uo + 2]
    for i in range(1, un):
        p = i * STRIDE - 2
        r[uo + 2 * i:uo + 2 * i + 2] = r[p:p + 2]
        r[p:p + 2] = usn
    return bytes(r)

def attrs(r):
    p = struct.unpack_from("<H", r, 0x14)[0]
    while p + 8 <= len(r):
        t, l = struct.unpack_from("<II", r, p)
        if t == 0xFFFFFFFF or l < 16 or p + l > len(r):
            break
        yield t, p, l
        p += l

def runs(r, p):
    q = p + struct.unpack_from("<H", r, p + 0x20)[0]
    end = p + struct.unpack_from("<I", r, p + 4)[0]
    lcn, out = 0, []
    while q < end and r[q]:
        h = r[q]; ln, lo = h & 15, h >> 4; q += 1
        n = int.from_bytes(r[q:q + ln], "little"); q += ln
        if lo:
            lcn += int.from_bytes(r[q:q + lo], "little", signed=True)
            out.append((lcn, n))
        else:
            out.append((None, n))
        q += lo
    return out

class Vol:
    def __init__(self, path, base=0, write=False):
        self.f = open(path, "r+b" if write else "rb")
        self.B = boot(self.f, base)
        self.ext = None
        r = self.raw(0, at=self.B["mft"])
        for t, p, l in attrs(r):
            if t == 0x80 and r[p + 8]:
                self.ext = [(self.B["base"] + a * self.B["cs"] if a is not None else None,
                             n * self.B["cs"]) for a, n in runs(r, p)]
        if self.ext is None:
            raise SystemExit("record 0 has no $DATA run list")
    def nrec(self):
        return sum(n for _, n in self.ext) // self.B["rs"]
    def recoff(self, n):
        want = n * self.B["rs"]
        for off, ln in self.ext:
            if want < ln:
                return off + want
            want -= ln
        raise SystemExit("record %d lies outside the $MFT" % n)
    def raw(self, n, at=None):
        self.f.seek(self.recoff(n) if at is None else at)
        r = self.f.read(self.B["rs"])
        return unfix(r) if r[:4] == b"FILE" else bytearray(r)
    def put(self, n, r):
        self.f.seek(self.recoff(n)); self.f.write(refix(r))
    def names(self, r):
        """(namespace, parent, name, offset of the namespace byte) of each $FILE_NAME."""
        out = []
        for t, p, l in attrs(r):
            if t == 0x30 and r[p + 8] == 0:
                c = p + struct.unpack_from("<H", r, p + 0x14)[0]
                nl = r[c + 0x40]
                out.append((r[c + 0x41], struct.unpack_from("<I", r, c)[0],
                            r[c + 0x42:c + 0x42 + 2 * nl].decode("utf-16-le"), c + 0x41))
        return out
    def extensions(self):
        """base record -> the extension records in use that belong to it."""
        if not hasattr(self, "_ext"):
            self._ext = {}
            for n in range(self.nrec()):
                r = self.raw(n)
                if r[:4] == b"FILE" and r[0x16] & 1:
                    b = struct.unpack_from("<I", r, 0x20)[0]
                    if b:
                        self._ext.setdefault(b, []).append(n)
        return self._ext
    def all_names(self, n, r):
        """names() of a file's record and of its extension records (names NTFS moved
        out of a full record behind an attribute list)."""
        out = self.names(r)
        for e in self.extensions().get(n, []):
            out += self.names(self.raw(e))
        return out
    def dos_attr(self, r):
        """The file attribute flags of $STANDARD_INFORMATION, as hex, or -."""
        for t, p, l in attrs(r):
            if t == 0x10 and r[p + 8] == 0:
                c = p + struct.unpack_from("<H", r, p + 0x14)[0]
                return "%08x" % struct.unpack_from("<I", r, c + 0x20)[0]
        return "-"
    def index_blocks(self, r):
        """(byte offset, size) of each block of the $I30 allocation of record r."""
        bs = None
        for t, p, l in attrs(r):
            if t == 0x90 and r[p + 8] == 0:
                c = p + struct.unpack_from("<H", r, p + 0x14)[0]
                bs = struct.unpack_from("<I", r, c + 8)[0]
        out = []
        for t, p, l in attrs(r):
            if t == 0xA0 and r[p + 8] and bs is None:
                raise SystemExit("index root in an extension record: not handled here")
            if t == 0xA0 and r[p + 8]:
                for a, n in runs(r, p):
                    if a is None:
                        continue
                    start = self.B["base"] + a * self.B["cs"]
                    for k in range(n * self.B["cs"] // bs):
                        out.append((start + k * bs, bs))
        return out

def walk_entries(buf, hdr):
    """Offsets of the keys of the index entries under the index header at hdr."""
    p = hdr + struct.unpack_from("<I", buf, hdr)[0]
    end = hdr + struct.unpack_from("<I", buf, hdr + 4)[0]
    while p + 16 <= min(end, len(buf)):
        ln, kl, fl = struct.unpack_from("<HHI", buf, p + 8)
        if fl & 2 or ln < 16:
            break
        yield p + 16
        p += ln

def cmd_boot(img, base=0):
    B = Vol(img, int(base)).B
    print(B["bps"], B["cs"], B["rs"], B["tot"], B["mft"], B["mirr"])

def cmd_recoff(img, n, base=0):
    print(Vol(img, int(base)).recoff(int(n)))

def cmd_mirrcount(img, base=0):
    v = Vol(img, int(base))
    r = v.raw(1)
    for t, p, l in attrs(r):
        if t == 0x80:
            size = (struct.unpack_from("<Q", r, p + 0x30)[0] if r[p + 8]
                    else struct.unpack_from("<I", r, p + 0x10)[0])
            print(size // v.B["rs"]); return
    raise SystemExit("no $MFTMirr data")

def cmd_win32(img):
    """Turn every POSIX name (namespace 0) into a Win32 name (namespace 1), in the records
    and in the directory indexes, as Windows Vista and later write them."""
    v = Vol(img, write=True)
    dirs = []
    for n in range(16, v.nrec()):
        r = v.raw(n)
        if r[:4] != b"FILE" or not (struct.unpack_from("<H", r, 0x16)[0] & 1):
            continue
        changed = False
        for ns, par, nm, at in v.names(r):
            if ns == 0:
                r[at] = 1; changed = True
        for t, p, l in attrs(r):
            if t == 0x90 and r[p + 8] == 0:
                c = p + struct.unpack_from("<H", r, p + 0x14)[0]
                for k in walk_entries(r, c + 16):
                    if r[k + 0x41] == 0:
                        r[k + 0x41] = 1; changed = True
        if changed:
            v.put(n, r)
        dirs.append(n)
    for n in [5] + dirs:
        r = v.raw(n)
        for off, bs in v.index_blocks(r):
            v.f.seek(off); b = v.f.read(bs)
            if b[:4] != b"INDX":
                continue
            b = unfix(b); changed = False
            for k in walk_entries(b, 0x18):
                if b[k + 0x41] == 0:
                    b[k + 0x41] = 1; changed = True
            if changed:
                v.f.seek(off); v.f.write(refix(b))

def cmd_names(img, base=0):
    """record, flags, then namespace:parent:name of each $FILE_NAME (for the README)."""
    v = Vol(img, int(base))
    for n in range(v.nrec()):
        r = v.raw(n)
        if r[:4] != b"FILE":
            continue
        nm = v.names(r)
        if nm:
            print(n, struct.unpack_from("<H", r, 0x16)[0],
                  " | ".join("%d:%d:%s" % (a, b, c) for a, b, c, _ in nm), sep="\t")

def cmd_expect(img, base=0, sector=512):
    """The Sleuth Kit's view of the volume as TSV (see README.md); base is the volume's
    byte offset in a disk of sector-byte sectors."""
    base, sector = int(base), int(sector)
    v = Vol(img, base)
    cmd = (["fls", "-r", "-p", "-l"] + (["-b", str(sector)] if sector != 512 else []) +
           (["-o", str(base // sector)] if base else []) + [img])
    lines = subprocess.run(cmd, check=True, capture_output=True).stdout.decode("utf-8", "replace")
    rows, dirrec, seen = [], {"": 5}, {}
    for line in lines.splitlines():
        f = line.split("\t")
        head, path = f[0], f[1]
        if head.startswith("V/V"):
            continue  # $OrphanFiles itself
        stream = ":" in path.rsplit("/", 1)[-1]
        if stream:  # a named stream stands for its file; the size is the unnamed stream's
            path = path[:path.rindex(":")]
        typ, rest = head.split(" ", 1)
        deleted = rest.startswith("*")
        ino = rest.lstrip("* ").split("-")[0].split("(")[0].rstrip(":")
        if "(realloc)" in rest or not ino.isdigit():
            continue
        rec = int(ino)
        kind = "d" if typ.endswith("/d") else "f"
        name = path.rsplit("/", 1)[-1]
        if deleted and name.startswith("OrphanFile-") or name in (".", ".."):
            continue  # a free record with no name
        r = v.raw(rec)
        nms = v.all_names(rec, r) if r[:4] == b"FILE" else []
        if kind == "d" and not deleted:
            dirrec[path] = rec
        parent_path = path.rsplit("/", 1)[0] if "/" in path else ""
        if deleted or parent_path not in dirrec:
            parent = nms[0][1] if nms else -1
        else:
            parent = dirrec[parent_path]
        short = [c for a, b, c, _ in nms if a in (2, 3) and b == parent]
        size = f[6] if kind == "f" and not stream else "-"
        if (rec, path) in seen:
            if size != "-":
                seen[(rec, path)][4] = size
            if not stream:  # the row of the file itself gives its kind, not a stream's
                seen[(rec, path)][1] = kind
            continue
        row = ["deleted" if deleted else "live", kind, rec, parent, size,
               short[0] if short else "-", name, path, v.dos_attr(r)]
        seen[(rec, path)] = row
        rows.append(row)
    print("state\tkind\trecord\tparent\tsize\tshort\tname\tpath\tattr")
    for row in rows:
        print("\t".join(str(x) for x in row))

def cmd_gen(path, size, kind, seed):
    """Write SIZE bytes of reproducible content: text lines or pseudo-random bytes."""
    size, rnd = int(size), random.Random(int(seed))
    with open(path, "wb") as f:
        if kind == "random":
            f.write(rnd.randbytes(size))
        else:
            words = b"alpha bravo charlie delta echo foxtrot golf hotel india juliet".split()
            buf = bytearray(); k = 0
            while len(buf) < size:
                buf += b"%06d " % k + b" ".join(rnd.choice(words) for _ in range(8)) + b"\n"
                k += 1
            f.write(bytes(buf[:size]))

def cmd_saverec(img, n, path):
    v = Vol(img); v.f.seek(v.recoff(int(n)))
    open(path, "wb").write(v.f.read(v.B["rs"]))

def cmd_undelete_names(img, n, path):
    """Put back a record saved before ntfs-3g deleted it, marked not in use and with the
    sequence number of the freed record: the form Windows leaves, which keeps every
    $FILE_NAME (ntfs-3g removes the 8.3 name before it frees a record)."""
    v = Vol(img, write=True); off = v.recoff(int(n))
    old = bytearray(open(path, "rb").read())
    v.f.seek(off); cur = v.f.read(v.B["rs"])
    if cur[:4] != b"FILE" or struct.unpack_from("<H", cur, 0x16)[0] & 1:
        raise SystemExit("record %s is not a freed record" % n)
    old[0x10:0x12] = cur[0x10:0x12]
    struct.pack_into("<H", old, 0x16, struct.unpack_from("<H", old, 0x16)[0] & ~1)
    v.f.seek(off); v.f.write(old)

def cmd_extrecs(img, n):
    """The extension records in use of base record n, one per line."""
    for e in Vol(img).extensions().get(int(n), []):
        print(e)

def signed_bytes(v):
    """v in the fewest little-endian two's complement bytes (as mapping pairs hold it)."""
    n = 1
    while not -(1 << (8 * n - 1)) <= v < 1 << (8 * n - 1):
        n += 1
    return v.to_bytes(n, "little", signed=True)

def encode_runs(rl):
    """Mapping pairs of [(lcn or None for a hole, length)], with the closing zero."""
    out, prev = bytearray(), 0
    for lcn, n in rl:
        ln = signed_bytes(n)
        if lcn is None:
            out += bytes([len(ln)]) + ln
        else:
            off = signed_bytes(lcn - prev); prev = lcn
            out += bytes([len(off) << 4 | len(ln)]) + ln + off
    return bytes(out) + b"\0"

def set_runs(r, p, rl):
    """Write the run list rl into the non-resident attribute at p of record r, growing or
    shrinking the attribute (and moving those after it) to fit."""
    mp = encode_runs(rl)
    old = struct.unpack_from("<I", r, p + 4)[0]
    new = (struct.unpack_from("<H", r, p + 0x20)[0] + len(mp) + 7) & ~7
    used, alloc = struct.unpack_from("<II", r, 0x18)
    if used - old + new > alloc:
        raise SystemExit("the run list needs %d bytes more than the record holds" % (used - old + new - alloc))
    rest = bytes(r[p + old:used])
    r[p + new:p + new + len(rest)] = rest
    r[p + new + len(rest):used] = bytes(max(0, old - new))
    struct.pack_into("<I", r, p + 4, new)
    struct.pack_into("<I", r, 0x18, used - old + new)
    q = p + struct.unpack_from("<H", r, p + 0x20)[0]
    r[q:p + new] = mp + bytes(p + new - q - len(mp))

def cmd_splitholes(img, n):
    """Cut every hole of record n's unnamed data into runs no longer than the volume: The
    Sleuth Kit refuses any run, a hole too, that is longer than the volume has clusters."""
    v = Vol(img, write=True); r = v.raw(int(n))
    most = v.B["tot"] * v.B["bps"] // v.B["cs"] - 1
    for t, p, l in attrs(r):
        if t == 0x80 and r[p + 8] and r[p + 9] == 0:
            rl = []
            for lcn, k in runs(r, p):
                while lcn is None and k > most:
                    rl.append((None, most)); k -= most
                rl.append((lcn, k))
            set_runs(r, p, rl)
            if runs(r, p) != rl:
                raise SystemExit("record %s: the run list did not read back" % n)
            v.put(int(n), r); return
    raise SystemExit("record %s has no non-resident unnamed data" % n)

def cmd_interleave(a, b, chunks):
    """Append 4 KiB chunks to two files in turn, syncing each, so both fragment."""
    with open(a, "wb") as fa, open(b, "wb") as fb:
        for k in range(int(chunks)):
            for f, c in ((fa, b"A"), (fb, b"B")):
                f.write((c + b"%05d" % k) * 682 + c * 4); f.flush(); os.fsync(f.fileno())

def cmd_oldfiles(img, files):
    """For each file of FILES (record, path, size, digest, state: one per line), the
    place of its record in the image, a digest of the record's bytes there and the
    bytes its unnamed data holds as offset+length (base and extension records; the
    clusters of the volume that is formatted over), tab-separated."""
    import hashlib
    v = Vol(img)
    ext = {}
    for n in range(v.nrec()):
        r = v.raw(n)
        if r[:4] == b"FILE":
            b = struct.unpack_from("<I", r, 0x20)[0]
            if b:
                ext.setdefault(b, []).append(n)
    for line in open(files, encoding="utf-8"):
        rec = int(line.split("\t")[0])
        clusters = []
        for n in [rec] + ext.get(rec, []):
            r = v.raw(n)
            for t, p, l in attrs(r):
                if t == 0x80 and r[p + 8] and r[p + 9] == 0:
                    clusters += ["%d+%d" % (a * v.B["cs"], k * v.B["cs"])
                                 for a, k in runs(r, p) if a is not None]
        v.f.seek(v.recoff(rec))
        digest = hashlib.sha256(v.f.read(v.B["rs"])).hexdigest()
        print("%d\t%d\t%s\t%s" % (rec, v.recoff(rec), digest, ",".join(clusters) or "-"))

def cmd_formatted(img, files, old):
    """After the format: FILES joined with whether each file's record survived (the same
    bytes where it lay) and whether the new $Bitmap gives any of its clusters to a file."""
    import hashlib
    v = Vol(img)
    r = v.raw(6)
    bitmap = b""
    for t, p, l in attrs(r):
        if t == 0x80 and r[p + 8]:
            for a, k in runs(r, p):
                v.f.seek(v.B["base"] + a * v.B["cs"]); bitmap += v.f.read(k * v.B["cs"])
    used = lambda c: c // 8 < len(bitmap) and bitmap[c // 8] >> (c % 8) & 1
    places = {}
    for line in open(old):
        rec, off, digest, cl = line.rstrip("\n").split("\t")
        places[rec] = (int(off), digest, cl)
    rows, kept = [], {}
    for line in open(files, encoding="utf-8"):
        rec, path, size, sha, state = line.rstrip("\n").split("\t")
        off, digest, cl = places[rec]
        v.f.seek(off)
        survived = hashlib.sha256(v.f.read(v.B["rs"])).hexdigest() == digest
        cs = v.B["cs"]
        over = any(used(c) for x in (cl.split(",") if cl != "-" else [])
                   for a, k in [map(int, x.split("+"))] for c in range(a // cs, (a + k - 1) // cs + 1))
        if state == "dir":
            kept[path] = survived
        else:
            rows.append((state, survived, over, size, sha, path))
    print("state\tsurvived\tplaced\toverwritten\tsize\tsha256\tpath")
    for state, survived, over, size, sha, path in rows:
        parts = path.split("/")[:-1]
        placed = survived and all(kept["/".join(parts[:i + 1])] for i in range(len(parts)))
        print("%s\t%d\t%d\t%d\t%s\t%s\t%s" % (state, survived, placed, over, size, sha, path))

globals()["cmd_" + sys.argv[1]](*sys.argv[2:])
PY
nt() { python3 "$tool" "$@"; }

# --- helpers -----------------------------------------------------------------------

want() { [[ -z ${ONLY:-} || " $ONLY " == *" $1 "* ]]; }  # is volume NAME to be made

# newvol NAME MB CLUSTER [mkntfs options...]: a fresh sparse volume file
newvol() {
  local name=$1 mb=$2 cl=$3; shift 3
  img=$work/$name.img
  rm -f "$img"
  truncate -s "${mb}M" "$img"
  mkntfs -F -f -q -c "$cl" -L "$name" "$@" "$img" >/dev/null 2>&1 || die "mkntfs failed for $name"
}
mountvol() { ntfs-3g "$img" "$mnt" "$@" || die "ntfs-3g mount of $img failed"; }
umountvol() { sync; umount "$mnt"; }
dos() { setfattr -n system.ntfs_dos_name -v "$2" "$mnt/$1"; }        # set the 8.3 name
put() { nt gen "$mnt/$1" "$2" "${3:-text}" "${4:-1}"; }              # PATH SIZE [KIND SEED]
rec() { stat -c %i "$mnt/$1"; }                                      # MFT record of PATH
# zero LEN bytes at byte OFFSET of the image (or of FILE)
zero() { dd if=/dev/zero of="${3:-$img}" bs=1 seek="$1" count="$2" conv=notrunc status=none; }
expect() { nt expect "$img" "${1:-0}" "${2:-512}" >"$out/$name.expect.tsv"; }  # [BYTE SECTOR]
damage() { printf '%s\n' "$@" >>"$out/$name.damage.tsv"; }
finish() { gzip -9 -n -c "$img" >"$out/$name.img.gz"; }
begin() {  # begin NAME: start a damage list
  name=$1
  printf 'where\toffset\tlength\trecord\twhat\teffect\n' >"$out/$name.damage.tsv"
}

# The tree shared by the damaged volumes: long names with 8.3 names, Win32-only names,
# nested directories, resident and non-resident files, one deleted file.
fill_standard() {
  mkdir "$mnt/Documents and Settings"; dos "Documents and Settings" DOCUME~1
  mkdir "$mnt/Documents and Settings/Administrator"; dos "Documents and Settings/Administrator" ADMINI~1
  mkdir "$mnt/Documents and Settings/Administrator/My Documents"
  dos "Documents and Settings/Administrator/My Documents" MYDOCU~1
  put "Documents and Settings/Administrator/My Documents/Quarterly Report.txt" 3000 text 11
  dos "Documents and Settings/Administrator/My Documents/Quarterly Report.txt" QUARTE~1.TXT
  put "Documents and Settings/Administrator/My Documents/todo.txt" 120 text 12
  dos "Documents and Settings/Administrator/My Documents/todo.txt" TODO.TXT
  mkdir "$mnt/WINDOWS"; dos WINDOWS WINDOWS
  put "WINDOWS/win.ini" 400 text 13; dos "WINDOWS/win.ini" WIN.INI
  put "WINDOWS/setuplog.txt" 20000 text 14; dos "WINDOWS/setuplog.txt" SETUPLOG.TXT
  mkdir "$mnt/WINDOWS/system32"; dos "WINDOWS/system32" SYSTEM32
  put "WINDOWS/system32/config.nt" 2600 text 15; dos "WINDOWS/system32/config.nt" CONFIG.NT
  put "WINDOWS/system32/Long Driver Name.sys" 9000 random 16
  mkdir "$mnt/Only Long Directory Name"
  put "Only Long Directory Name/inside a long directory.txt" 50 text 17
  put "AUTOEXEC.BAT" 0; dos AUTOEXEC.BAT AUTOEXEC.BAT
  put "boot.ini" 211 text 18; dos boot.ini BOOT.INI
  put "Removed Later.txt" 700 text 19; dos "Removed Later.txt" REMOVE~1.TXT
  rm "$mnt/Removed Later.txt"
}

# A whole run rewrites the folder; an ONLY run replaces just the volumes it makes.
[[ -n ${ONLY:-} ]] || rm -f "$out"/*.img.gz "$out"/*.expect.tsv "$out"/*.damage.tsv "$out"/*.files.tsv

# --- xp-style: 8.3 names beside long names, 512-byte clusters ----------------------
if want xp-style; then
name=xp-style
newvol xp-style 8 512
mountvol
mkdir "$mnt/Program Files"; dos "Program Files" PROGRA~1
mkdir "$mnt/Program Files/Internet Explorer"; dos "Program Files/Internet Explorer" INTERN~1
put "Program Files/Internet Explorer/IEXPLORE.EXE" 70000 random 1
dos "Program Files/Internet Explorer/IEXPLORE.EXE" IEXPLORE.EXE
put "Program Files/Internet Explorer/Readme First.txt" 900 text 2
dos "Program Files/Internet Explorer/Readme First.txt" README~1.TXT
mkdir "$mnt/Program Files/Common Files"; dos "Program Files/Common Files" COMMON~1
put "Program Files/Common Files/shared component.dll" 12000 random 3
dos "Program Files/Common Files/shared component.dll" SHARED~1.DLL
mkdir "$mnt/Documents and Settings"; dos "Documents and Settings" DOCUME~1
mkdir "$mnt/Documents and Settings/All Users"; dos "Documents and Settings/All Users" ALLUSE~1
mkdir "$mnt/Documents and Settings/All Users/Start Menu"
dos "Documents and Settings/All Users/Start Menu" STARTM~1
put "Documents and Settings/All Users/Start Menu/desktop.ini" 84 text 4
dos "Documents and Settings/All Users/Start Menu/desktop.ini" DESKTOP.INI
mkdir "$mnt/WINDOWS"; dos WINDOWS WINDOWS
mkdir "$mnt/WINDOWS/system32"; dos "WINDOWS/system32" SYSTEM32
put "WINDOWS/system32/ntoskrnl.exe" 40000 random 5; dos "WINDOWS/system32/ntoskrnl.exe" NTOSKRNL.EXE
put "AUTOEXEC.BAT" 0; dos AUTOEXEC.BAT AUTOEXEC.BAT
put "CONFIG.SYS" 0; dos CONFIG.SYS CONFIG.SYS
put "boot.ini" 211 text 6; dos boot.ini BOOT.INI
put "My Long Document Name.doc" 5000 text 7; dos "My Long Document Name.doc" MYLONG~1.DOC
put "My Long Document Name 2.doc" 5100 text 8; dos "My Long Document Name 2.doc" MYLONG~2.DOC
put "index.html" 1500 text 9; dos index.html INDEX~1.HTM
put "archive.tar.gz" 3000 random 10; dos archive.tar.gz ARCHIV~1.GZ
put "Café Menu.txt" 60 text 11; dos "Café Menu.txt" CAFMEN~1.TXT
umountvol
expect; finish
fi

# --- modern: no 8.3 names at all, names in the Win32 name space (as Vista+ writes) ----
if want modern; then
name=modern
newvol modern 8 4096
mountvol
mkdir "$mnt/Program Files" "$mnt/Program Data" "$mnt/Users" "$mnt/Users/Public"
mkdir "$mnt/Users/Public/Documents"
put "Program Files/application settings.json" 700 text 21
put "Program Data/cache.bin" 20000 random 22
put "Users/Public/Documents/Long File Name With Many Words.txt" 1500 text 23
put "Users/Public/Documents/readme.txt" 40 text 24
put "Users/Public/Documents/README.TXT.bak" 40 text 25
put "Users/Public/Documents/a+b=c;d [1].txt" 10 text 26
put "Users/Public/Documents/Résumé.txt" 300 text 27
put "Users/Public/Documents/日本語のファイル.txt" 30 text 28
put "Users/Public/Documents/.hidden" 5 text 29
put "Users/Public/Documents/many.dots.in.name.txt" 12 text 30
put "Users/Public/Documents/noextension" 12 text 31
put "Users/Public/Documents/extension.toolong" 12 text 32
put "SHORT.TXT" 3 text 33
put "Mixed Case Name.Txt" 3 text 34
umountvol
nt win32 "$img"
expect; finish
fi

# --- deleted: deleted files and deleted directories, 1 KiB clusters ----------------
if want deleted; then
# ntfs-3g removes a file's 8.3 name before it frees the record; three of the deleted
# files are put back afterwards in the form Windows leaves (both names kept, record
# marked free), the others keep the ntfs-3g form (long name only).
name=deleted
newvol deleted 8 1024
mountvol
mkdir "$mnt/Letters"; dos Letters LETTERS
put "Letters/Letter to Alice.txt" 300 text 41; dos "Letters/Letter to Alice.txt" LETTER~1.TXT
put "Letters/Letter to Bob.txt" 500 text 42; dos "Letters/Letter to Bob.txt" LETTER~2.TXT
put "Letters/Big Report.doc" 30000 text 43; dos "Letters/Big Report.doc" BIGREP~1.DOC
put "Letters/notes.txt" 80 text 44
mkdir "$mnt/Old Stuff"; dos "Old Stuff" OLDSTU~1
put "Old Stuff/old one.txt" 200 text 45; dos "Old Stuff/old one.txt" OLDONE~1.TXT
put "Old Stuff/old two.bin" 9000 random 46
mkdir "$mnt/Old Stuff/Older"
put "Old Stuff/Older/oldest.txt" 100 text 47
mkdir "$mnt/Old Stuff/Older/Oldest Of All"
put "Old Stuff/Older/Oldest Of All/fossil.dat" 4000 random 48
mkdir "$mnt/Empty Deleted Dir"
mkdir "$mnt/Keep"; dos Keep KEEP
put "Keep/kept.txt" 100 text 49; dos Keep/kept.txt KEPT.TXT
put "deleted in root.txt" 250 text 50; dos "deleted in root.txt" DELETE~1.TXT
put "KEEPME.TXT" 10 text 51; dos KEEPME.TXT KEEPME.TXT
keep=()
for f in "Letters/Letter to Bob.txt" "Letters/Big Report.doc" "Old Stuff/old one.txt"; do
  keep+=("$(rec "$f")")
done
umountvol
for r in "${keep[@]}"; do nt saverec "$img" "$r" "$work/rec-$r"; done
mountvol
rm "$mnt/Letters/Letter to Bob.txt" "$mnt/Letters/Big Report.doc" "$mnt/deleted in root.txt"
rm -r "$mnt/Old Stuff" "$mnt/Empty Deleted Dir"
umountvol
for r in "${keep[@]}"; do nt undelete_names "$img" "$r" "$work/rec-$r"; done
expect; finish
fi

# --- bigdir: one directory of several index blocks ---------------------------------
if want bigdir; then
name=bigdir
newvol bigdir 16 4096
mountvol
# "Plain Big Folder": 500 files, an index of many blocks under a small index root.
# "Big Folder" has an 8.3 name of its own; ntfs-3g then moves its index root into an
# extension record, so its record carries an attribute list.  Every other file of it
# has an 8.3 name, like a volume that had them switched on half-way.
mkdir "$mnt/Plain Big Folder"
mkdir "$mnt/Big Folder"; dos "Big Folder" BIGFOL~1
python3 - "$mnt" <<'PY'
import os, sys
d = os.path.join(sys.argv[1], "Plain Big Folder")
for i in range(500):
    with open(os.path.join(d, "Track %03d - a song title long enough to matter.mp3" % i), "wb") as f:
        f.write(b"track %03d\n" % i)
d = os.path.join(sys.argv[1], "Big Folder")
for i in range(600):
    p = os.path.join(d, "Holiday photograph number %03d from the long summer.jpg" % i)
    with open(p, "wb") as f:
        f.write(b"photo %03d\n" % i)
    if i % 2 == 0:
        os.setxattr(p, "system.ntfs_dos_name", b"HOL%03d~1.JPG" % i)
PY
mkdir "$mnt/Big Folder/Last Subfolder"
put "Big Folder/Last Subfolder/after the big listing.txt" 30 text 61
put "small.txt" 5 text 62
umountvol
expect; finish
fi

# --- contents: resident, non-resident, empty, compressed, sparse, fragmented --------
if want contents; then
name=contents
newvol contents 16 4096
mountvol -o compression
put "tiny.txt" 5 text 71
put "resident-600.txt" 600 text 72
put "empty.txt" 0
put "exactly-4096.bin" 4096 random 73
put "odd-size.bin" 10001 random 74
put "nonresident.txt" 50000 text 75
put "with-stream.txt" 20 text 76
setfattr -n user.comment -v "a named data stream" "$mnt/with-stream.txt"
mkdir "$mnt/Compressed"
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/Compressed"
put "Compressed/compressible.txt" 200000 text 77
put "Compressed/incompressible.bin" 65536 random 78
put "Compressed/tiny-compressed.txt" 10 text 79
python3 - "$mnt/Compressed/holes-compressed.bin" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:          # data, a 256 KiB hole, data
    f.write(b"head " * 4000); f.seek(20000 + 262144); f.write(b"tail " * 4000)
PY
python3 - "$mnt/sparse.bin" "$mnt/hole-at-end.bin" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:          # hole, data, hole, data, hole
    f.seek(262144); f.write(b"S" * 4096); f.seek(716800); f.write(b"T" * 4096); f.truncate(1048576)
with open(sys.argv[2], "wb") as f:          # data, then a hole to the end
    f.write(b"E" * 4096); f.truncate(524288)
PY
nt interleave "$mnt/fragmented-a.bin" "$mnt/fragmented-b.bin" 24
mkdir "$mnt/Linked"
put "hardlink-a.txt" 33 text 80
ln "$mnt/hardlink-a.txt" "$mnt/Linked/hardlink-b.txt"
umountvol
expect; finish
fi

# --- lost-dir: directories whose own records are gone while their children remain --
if want lost-dir; then
name=lost-dir
newvol lost-dir 8 4096
begin lost-dir
mountvol
mkdir "$mnt/Keep Me"; put "Keep Me/still here.txt" 40 text 81
# (a) a deleted tree whose top record is later overwritten with zeros
mkdir "$mnt/Old Projects"; dos "Old Projects" OLDPRO~1
put "Old Projects/plan.txt" 300 text 82
put "Old Projects/budget 2004.xls" 6000 random 83; dos "Old Projects/budget 2004.xls" BUDGET~1.XLS
mkdir "$mnt/Old Projects/Drafts"
put "Old Projects/Drafts/draft one.txt" 200 text 84; dos "Old Projects/Drafts/draft one.txt" DRAFTO~1.TXT
rec_a=$(rec "Old Projects")
# (b) a live directory whose record loses its FILE signature
mkdir "$mnt/Photos 2004"; dos "Photos 2004" PHOTOS~1
put "Photos 2004/beach.jpg" 5000 random 85
put "Photos 2004/Mountain View.jpg" 7000 random 86; dos "Photos 2004/Mountain View.jpg" MOUNTA~1.JPG
mkdir "$mnt/Photos 2004/Scans"; put "Photos 2004/Scans/scan001.png" 3000 random 87
rec_b=$(rec "Photos 2004")
# (c) a deleted directory whose record is taken by a new file after a remount
mkdir "$mnt/Temp Folder"; put "Temp Folder/temp1.tmp" 100 text 88; put "Temp Folder/temp2.tmp" 100 text 89
rec_c=$(rec "Temp Folder")
rm -r "$mnt/Temp Folder"
umountvol
mountvol
put "Overwriter.txt" 64 text 90        # ntfs-3g hands out the lowest free record again
rec_new=$(rec "Overwriter.txt")
rm -r "$mnt/Old Projects"
umountvol
[[ $rec_new == "$rec_c" ]] || die "lost-dir: the new file took record $rec_new, not $rec_c"
expect                                  # the state just before the records are damaged
read -r _ _ rs _ _ _ < <(nt boot "$img")
off_a=$(nt recoff "$img" "$rec_a"); zero "$off_a" "$rs"
off_b=$(nt recoff "$img" "$rec_b"); printf 'BAAD' | dd of="$img" bs=1 seek="$off_b" conv=notrunc status=none
damage "$(printf 'mft\t%s\t%s\t%s\tdeleted directory "Old Projects": record zeroed; its deleted children remain\tlost-parent' "$off_a" "$rs" "$rec_a")"
damage "$(printf 'mft\t%s\t4\t%s\tlive directory "Photos 2004": FILE signature overwritten with BAAD; its children are live\tunlisted-children' "$off_b" "$rec_b")"
damage "$(printf 'mft\t-\t-\t%s\tdeleted directory "Temp Folder": record reused by the file Overwriter.txt; its deleted children remain\tlost-parent' "$rec_c")"
finish
fi

# --- bad-boot: an MBR disk whose NTFS partition lost its boot sector -----------------
if want bad-boot; then
name=bad-boot
begin bad-boot
newvol bad-boot-part 8 4096 -p 63 -H 255 -S 63
mountvol; fill_standard; umountvol
part=$img
img=$work/bad-boot.img
sectors=$(( $(stat -c %s "$part") / 512 ))
truncate -s $(( (63 + sectors) * 512 )) "$img"
printf 'label: dos\nlabel-id: 0x51aeb007\nunit: sectors\nstart=63, size=%d, type=7\n' "$sectors" \
  | sfdisk -q --no-reread --no-tell-kernel "$img" >/dev/null
dd if="$part" of="$img" bs=512 seek=63 conv=notrunc,sparse status=none
expect $((63 * 512))
last=$(( (63 + sectors - 1) * 512 ))
cmp -s <(dd if="$img" bs=512 skip=63 count=1 status=none) \
       <(dd if="$img" bs=512 skip=$((63 + sectors - 1)) count=1 status=none) \
  || die "bad-boot: the last sector of the partition is not the backup boot sector"
zero $((63 * 512)) 512
damage "$(printf 'boot\t%s\t512\t-\tpartition 1 (start 63, %d sectors): boot sector zeroed; the backup in its last sector (byte %s) is intact\tboot-backup' $((63 * 512)) "$sectors" "$last")"
finish
fi

# --- bad-mft0: MFT record 0 destroyed, the mirror intact -----------------------------
if want bad-mft0; then
name=bad-mft0
begin bad-mft0
newvol bad-mft0 8 4096
mountvol; fill_standard; umountvol
expect
read -r _ _ rs _ mft mirr < <(nt boot "$img")
zero "$mft" "$rs"
damage "$(printf 'mft\t%s\t%s\t0\trecord 0 zeroed; the mirror copy at byte %s is intact\tmft-mirror' "$mft" "$rs" "$mirr")"
finish
fi

# --- no-root: root directory record 5 destroyed --------------------------------------
if want no-root; then
name=no-root
begin no-root
newvol no-root 8 4096
mountvol; fill_standard; umountvol
expect
read -r _ _ rs _ mft mirr < <(nt boot "$img")
off=$(nt recoff "$img" 5); zero "$off" "$rs"
damage "$(printf 'mft\t%s\t%s\t5\troot directory record zeroed\tno-root' "$off" "$rs")"
if (( $(nt mirrcount "$img") > 5 )); then
  zero $((mirr + 5 * rs)) "$rs"
  damage "$(printf 'mirror\t%s\t%s\t5\troot directory record zeroed in the mirror too\tno-root' $((mirr + 5 * rs)) "$rs")"
fi
finish
fi

# --- no-mft0: record 0 destroyed in the MFT and in the mirror ------------------------
if want no-mft0; then
name=no-mft0
begin no-mft0
newvol no-mft0 8 4096
mountvol; fill_standard; umountvol
expect
read -r _ _ rs _ mft mirr < <(nt boot "$img")
zero "$mft" "$rs"; zero "$mirr" "$rs"
damage "$(printf 'mft\t%s\t%s\t0\trecord 0 zeroed\tscan-rebuild' "$mft" "$rs")"
damage "$(printf 'mirror\t%s\t%s\t0\trecord 0 zeroed in the mirror too\tscan-rebuild' "$mirr" "$rs")"
finish
fi

# --- extension: files whose names and data NTFS moved into extension records ----------
if want extension; then
# Thirty named streams fill a record; what is added afterwards (an 8.3 name, a new name,
# the data, a directory's index root) goes to an extension record behind an attribute
# list. A file with forty hard links spreads its names over several records.
name=extension
newvol extension 8 4096
mountvol
streams() { local i; for i in $(seq 1 30); do setfattr -n "user.stream$i" -v "value of stream $i, padded out a little" "$mnt/$1"; done; }
put "Names Moved Out.txt" 100 text 61; streams "Names Moved Out.txt"; dos "Names Moved Out.txt" NAMESM~1.TXT
put "Renamed.txt" 50 text 62; streams "Renamed.txt"; mv "$mnt/Renamed.txt" "$mnt/Renamed After Streams Were Added.txt"
: >"$mnt/Data After Streams.bin"; streams "Data After Streams.bin"; put "Data After Streams.bin" 300000 random 63
mkdir "$mnt/Folder With Streams"; streams "Folder With Streams"
put "Folder With Streams/first file in it.txt" 30 text 64
put "Folder With Streams/second file in it.txt" 40 text 65
dos "Folder With Streams" FOLDER~1
mkdir "$mnt/Links"
put "Links/target.txt" 20 text 66
for i in $(seq 1 40); do ln "$mnt/Links/target.txt" "$mnt/Links/a rather long link name number $i.txt"; done
umountvol
expect; finish
fi

# --- pieces: files whose run lists fill several records --------------------------------
# Two files written 4 KiB at a time in turn, each chunk 4 KiB past the end of the one
# before: some eight hundred runs of data and as many holes each, fragmented against each
# other. Their run lists outgrow one record, so each data attribute is cut into pieces
# that start at later clusters in extension records behind an attribute list. The second
# one is deleted again, in the form Windows leaves (its clusters stay free).
if want pieces; then
name=pieces
newvol pieces 16 4096
mountvol
python3 - "$mnt/Scattered Photo A.jpg" "$mnt/Scattered Photo B.jpg" <<'PIECES'
import os, sys
fa, fb = (os.open(p, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644) for p in sys.argv[1:3])
for k in range(800):
    for fd, tag in ((fa, b"A"), (fb, b"B")):
        os.pwrite(fd, (tag + b"%05d" % k) * 682 + tag * 4, k * 8192)
        os.fsync(fd)
for fd in (fa, fb):
    os.ftruncate(fd, 800 * 8192)  # a hole at the end too
    os.close(fd)
PIECES
dos "Scattered Photo A.jpg" SCATTE~1.JPG
b=$(rec "Scattered Photo B.jpg")
umountvol
# B is deleted in the form Windows leaves: its base and extension records freed with
# every attribute kept (ntfs-3g removes the names before it frees the records).
keep=("$b" $(nt extrecs "$img" "$b"))
for r in "${keep[@]}"; do nt saverec "$img" "$r" "$work/rec-$r"; done
mountvol
rm "$mnt/Scattered Photo B.jpg"
umountvol
for r in "${keep[@]}"; do nt undelete_names "$img" "$r" "$work/rec-$r"; done
expect; finish
fi

# --- four-k: a volume of 4 KiB sectors, and the same volume on a 4 KiB-sector disk --------
# mkntfs -s 4096 makes 4 KiB clusters, MFT records and index blocks; their update
# sequences still stride 512 bytes. The boot sector's hidden sectors say 256, the start
# of the partition the volume is put in on four-k-disk.
if want four-k; then
name=four-k
newvol four-k 16 4096 -s 4096 -p 256 -H 255 -S 63
read -r bps _ rs _ _ _ < <(nt boot "$img")
[[ $bps == 4096 && $rs == 4096 ]] || die "four-k: $bps-byte sectors and $rs-byte records, not 4096"
mountvol -o compression
mkdir "$mnt/Program Files"; dos "Program Files" PROGRA~1
mkdir "$mnt/Program Files/Accessories"; dos "Program Files/Accessories" ACCESS~1
put "Program Files/Accessories/WordPad.exe" 70000 random 101; dos "Program Files/Accessories/WordPad.exe" WORDPAD.EXE
put "Program Files/Accessories/Read Me First.txt" 1500 text 102
dos "Program Files/Accessories/Read Me First.txt" README~1.TXT
mkdir "$mnt/Program Files/Accessories/Deeper Still"
put "Program Files/Accessories/Deeper Still/config.ini" 300 text 103
mkdir "$mnt/Only Long Directory Name"
# resident only because the record is 4 KiB
put "Only Long Directory Name/three thousand bytes.txt" 3000 text 104
put "tiny.txt" 5 text 105
put "empty.txt" 0
put "odd-size.bin" 10001 random 106
mkdir "$mnt/Compressed"
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/Compressed"
put "Compressed/compressible.txt" 200000 text 107
put "Compressed/incompressible.bin" 65536 random 108
nt interleave "$mnt/fragmented-a.bin" "$mnt/fragmented-b.bin" 16
mkdir "$mnt/Letters"; dos Letters LETTERS
put "Letters/Letter to Carol.txt" 500 text 109; dos "Letters/Letter to Carol.txt" LETTER~1.TXT
put "Letters/Long Report.doc" 30000 text 110; dos "Letters/Long Report.doc" LONGRE~1.DOC
put "Letters/kept letter.txt" 80 text 111
mkdir "$mnt/Old Folder"; dos "Old Folder" OLDFOL~1
put "Old Folder/old file.txt" 200 text 112
put "deleted in root.bin" 9000 random 113
keep=()
for f in "Letters/Letter to Carol.txt" "Letters/Long Report.doc"; do keep+=("$(rec "$f")"); done
umountvol
for r in "${keep[@]}"; do nt saverec "$img" "$r" "$work/rec-$r"; done
mountvol
rm "$mnt/Letters/Letter to Carol.txt" "$mnt/Letters/Long Report.doc" "$mnt/deleted in root.bin"
rm -r "$mnt/Old Folder"
umountvol
for r in "${keep[@]}"; do nt undelete_names "$img" "$r" "$work/rec-$r"; done
expect; finish
fi

# four-k-disk: a GPT disk of 4 KiB logical sectors (fdisk -b 4096: sgdisk knows only
# 512-byte sectors on a file) of 18 MiB, the four-k volume dd'd into a Microsoft basic
# data partition at LBA 256 (byte 1 MiB) of 4096 sectors. The GUIDs are fixed.
if want four-k-disk; then
name=four-k-disk
[[ -f $out/four-k.img.gz ]] || die "four-k-disk: make four-k first"
part=$work/four-k-part.img
gzip -dc "$out/four-k.img.gz" >"$part"
img=$work/four-k-disk.img
rm -f "$img"; truncate -s 18M "$img"
printf '%s\n' g n 1 256 4351 t EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 \
  x i 4B0A51F6-3C0D-4E2B-9D5A-0F0A4B3E6C01 u 4B0A51F6-3C0D-4E2B-9D5A-0F0A4B3E6C02 n four-k r w \
  | fdisk -b 4096 "$img" >/dev/null || die "four-k-disk: fdisk failed"
dd if="$part" of="$img" bs=4096 seek=256 conv=notrunc,sparse status=none
expect $((256 * 4096)) 4096; finish
fi

# --- large-file: a file of 5 GiB, its data past 4 GiB ----------------------------------
# A sparse file of exactly 5 GiB on a 32 MiB volume: 3000 bytes at its start, 6000 bytes
# straddling byte 2^32, 5000 bytes at 2^32 + 100 KiB, 7000 bytes ending at its last byte;
# holes between, each cut into runs no longer than the volume (so that The Sleuth Kit
# reads them; ntfs-3g writes one run per hole). And one plain file.
if want large-file; then
name=large-file
newvol large-file 32 4096
mountvol
python3 - "$mnt/five gigabytes.bin" <<'PY'
import random, sys
rnd, G = random.Random(121), 1 << 30
with open(sys.argv[1], "wb") as f:
    for at, n in ((0, 3000), (4 * G - 3000, 6000), (4 * G + 102400, 5000), (5 * G - 7000, 7000)):
        f.seek(at); f.write(rnd.randbytes(n))
PY
put "plain file.txt" 20000 text 122
big=$(rec "five gigabytes.bin")
umountvol
nt splitholes "$img" "$big"
expect; finish
fi

# --- scripts: names in many scripts, long names only, some deleted ----------------
if want scripts; then
name=scripts
newvol scripts 8 4096
mountvol
mkdir "$mnt/写真" "$mnt/Фото" "$mnt/مستندات" "$mnt/Ελληνικά" "$mnt/削除済み"
put "写真/旅行.png" 9000 random 131
put "写真/家族の写真-2024年.jpg" 12000 random 132
put "Фото/отпуск-2023.jpg" 15000 random 133
put "Фото/ЗАМЕТКИ Летом.txt" 700 text 134
put "emoji-😀-file.txt" 300 text 135
put "🎉🎂 party plan.txt" 200 text 136
put "مستندات/تقرير السنة.txt" 1200 text 137
put "Ελληνικά/ΣΊΣΥΦΟΣ και σίσυφος.txt" 400 text 138
put "$(printf 'Cafe\xcc\x81 decomposed.txt')" 90 text 139
put "$(printf 'x\xcc\x88y\xcc\xa3 marks.txt')" 80 text 140
put "plain ascii.txt" 100 text 141
put "削除済み/消えたファイル.txt" 500 text 142
put "Фото/удалённый снимок.jpg" 8000 random 143
put "ünïcödé déleted.txt" 600 text 144
keep=("$(rec "Фото/удалённый снимок.jpg")")
umountvol
for r in "${keep[@]}"; do nt saverec "$img" "$r" "$work/rec-$r"; done
mountvol
rm "$mnt/Фото/удалённый снимок.jpg" "$mnt/ünïcödé déleted.txt"
rm -r "$mnt/削除済み"
umountvol
nt win32 "$img"
for r in "${keep[@]}"; do nt undelete_names "$img" "$r" "$work/rec-$r"; done
expect; finish
fi

# --- viewer: files to view as text or hex ---------------------------------------------
# Text in several encodings and line ends, a binary file, a compressed file of many
# compression units, a sparse file, and a deleted file whose clusters another file took
# over (it grew into them after the deletion, so its record stays free).
if want viewer; then
name=viewer
newvol viewer 8 4096
mountvol -o compression
python3 - "$mnt" <<'PY'
import os, sys
d = sys.argv[1]
def w(name, data):
    with open(os.path.join(d, name), "wb") as f: f.write(data)
w("notes.txt", b"First line\r\n\tindented by a tab\r\nlast line, no line end")
text = "Gr\u00fc\u00dfe aus K\u00f6ln\r\n\u65e5\u672c\u8a9e \U0001F600 ok\r\n"
w("utf16le.txt", b"\xff\xfe" + text.encode("utf-16-le"))
w("utf16be.txt", b"\xfe\xff" + text.encode("utf-16-be"))
w("utf8.txt", "caf\u00e9 na\u00efve\n\u00bd price\n".encode("utf-8"))
w("dos437.txt", b"\xc9\xcd\xcd\xbb\r\n\xba\x82t\x82\xba\r\n\xc8\xcd\xcd\xbc\r\n")
w("program.bin", bytes((i * 7) % 256 for i in range(3000)))
with open(os.path.join(d, "sparse.bin"), "wb") as f:
    f.seek(131072); f.write(b"DATA after a hole of 128 KiB\n"); f.truncate(262144)
PY
mkdir "$mnt/Compressed"
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/Compressed"
python3 - "$mnt/Compressed/numbered.txt" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(b"line %06d of the compressed file\n" % i for i in range(8000)))
PY
put "grown.log" 4096 text 131
put "old.log" 16384 text 132
umountvol
mountvol
rm "$mnt/old.log"
umountvol
mountvol
# (appended to an existing file: a new file would take the freed record too)
python3 -c 'import sys; open(sys.argv[1], "ab").write(b"grown into freed clusters\n" * 700)' "$mnt/grown.log"
umountvol
expect; finish
fi

# --- formatted, formatted-1k: a volume quick-formatted over an older one ------------------
# The older volume: a few hundred files in nested directories (resident and not), a
# compressed directory, two files fragmented against each other whose run lists went to
# extension records, and deleted files and a deleted directory. Every file is hashed
# before anything is deleted. Then `mkntfs -Q` writes a new, empty volume over it (with
# the same cluster size, and with 1 KiB clusters): NAME.files.tsv says, per old file,
# whether its record (and those of its directories) survived the format, whether the new volume's $Bitmap gives any of
# its clusters to a file now, its size, its SHA-256 and its path of long names.
make_formatted() {
  local name=$1 newcl=$2
  newvol "$name" 16 4096
  mountvol -o compression
  python3 - "$mnt" <<'OLDTREE'
import os, random, sys
root, rnd = sys.argv[1], random.Random(171)
words = "alpha beta gamma delta epsilon zeta theta kappa lambda sigma omega".split()
for top in ("Projects", "Photos", "Letters and Notes"):
    for sub in range(3):
        d = os.path.join(root, top, "%s %d" % (rnd.choice(words), sub), "deeper")
        os.makedirs(d)
        for i in range(28):
            size = rnd.choice((0, 50, 700, 1500, 3000, 9000))
            where = d if i % 2 else os.path.dirname(d)
            text = " ".join(rnd.choice(words) for _ in range(size // 4 + 1)).encode()
            with open(os.path.join(where, "file %02d of %s.txt" % (i, top)), "wb") as f:
                f.write(text[:size])
OLDTREE
  mkdir "$mnt/Packed"
  setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/Packed"
  put "Packed/compressible.txt" 150000 text 172
  put "Packed/small.txt" 400 text 173
  nt interleave "$mnt/fragmented-a.bin" "$mnt/fragmented-b.bin" 300
  put "in the root.txt" 1234 text 174
  # past the middle of the volume, where the new volume's $LogFile goes
  python3 -c 'import sys; open(sys.argv[1], "wb").write(b"".join(b"filler block %04d ".ljust(4096, b".") % (i % 10) for i in range(1700)))' "$mnt/filler.bin"
  # record, path of long names, size, SHA-256, and what becomes of it
  (cd "$mnt" && find . -type f -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
     printf '%s\t%s\t%s\t%s\t%s\n' "$(stat -c %i "$f")" "$f" "$(stat -c %s "$f")" \
       "$(sha256sum <"$f" | cut -d' ' -f1)" \
       "$([[ $f == Letters\ and\ Notes/* || $f == "in the root.txt" ]] && echo deleted || echo live)"
   done) >"$work/files.tsv"
  # (and the directories, whose records decide whether a path can still be told)
  (cd "$mnt" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort | while IFS= read -r d; do
     printf '%s\t%s\t-\t-\tdir\n' "$(stat -c %i "$d")" "$d"
   done) >>"$work/files.tsv"
  rm -r "$mnt/Letters and Notes" "$mnt/in the root.txt"
  umountvol
  nt oldfiles "$img" "$work/files.tsv" >"$work/old.tsv"
  mkntfs -Q -F -q -c "$newcl" -L new "$img" >/dev/null 2>&1 || die "mkntfs -Q failed for $name"
  # and, as happens, something written to the new volume before anyone noticed
  mountvol
  mkdir "$mnt/New Work"
  for i in $(seq 1 40); do put "New Work/new file $i.txt" 30000 text $((180 + i)); done
  umountvol
  nt formatted "$img" "$work/files.tsv" "$work/old.tsv" >"$out/$name.files.tsv"
  finish
}
if want formatted; then make_formatted formatted 4096; fi
if want formatted-1k; then make_formatted formatted-1k 1024; fi

# --- README.md -------------------------------------------------------------------------
{
cat <<'EOF'
# NTFS test volumes

Made by `scripts/make-test-volumes.sh` with mkntfs and ntfs-3g (run it as root with FUSE;
it rewrites everything in this folder). Every image is a sparse raw image compressed with
`gzip -9 -n`; decompress before use (`gzip -dc NAME.img.gz > NAME.img`). All are bare
volumes (sector 0 is the NTFS boot sector) except `bad-boot`, which is a whole disk with an
MBR, and `four-k-disk`, a whole disk of 4 KiB logical sectors with a GPT. Record numbers,
names, sizes and contents come out the same on every run; time stamps and volume serial
numbers do not.

| image | volume | clusters | what it holds |
|---|---|---|---|
| xp-style | 8 MiB | 512 B | an XP-like tree: long names each with an 8.3 name (Win32 + DOS name spaces), 8.3-fitting names in the combined name space (`AUTOEXEC.BAT`, and lower-case ones such as `boot.ini`, which ntfs-3g keeps as one combined name in their own case), nested directories, a name with `é`, a multi-dot name, resident and non-resident files |
| modern | 8 MiB | 4 KiB | no 8.3 names at all: every name is in the Win32 name space only (ntfs-3g writes POSIX names; the script turns them into Win32 names in the records and the indexes); colliding aliases (`Program Files`/`Program Data`), names with `+=;[]`, accents, CJK characters, a leading dot, many dots, no extension, a long extension, lower-case 8.3-fitting names |
| deleted | 8 MiB | 1 KiB | deleted files in a live directory, a deleted tree three directories deep, a deleted empty directory, a deleted file in the root; `Letter to Bob.txt`, `Big Report.doc` and `old one.txt` are in the form Windows leaves (record marked free, both names kept), the others in the form ntfs-3g leaves (the 8.3 name removed before the record was freed, so a Win32 name without its DOS companion) |
| bigdir | 16 MiB | 4 KiB | `Plain Big Folder`: 500 files with long POSIX names only, an index of many INDX blocks below a small index root; `Big Folder`: 600 files, every other one with an 8.3 name, and the folder's own record carries a non-resident attribute list with its index root in an extension record; a subdirectory listed after them |
| contents | 16 MiB | 4 KiB | resident (5 and 600 bytes), empty, exactly one cluster, odd-sized and non-resident files; a file with a named stream; a compressed directory (LZNT1) with a compressible file, an incompressible one, a resident one and one with a hole; sparse files (holes at start, middle and end; initialized size below the file size); two interleaved files of 24 fragments each; a file with two hard links in two directories |
| lost-dir | 8 MiB | 4 KiB | lost parents, see the damage list: a deleted tree whose top directory record was zeroed, a live directory whose record lost its FILE signature, a deleted directory whose record now holds a new file |
| bad-boot | disk, 8 MiB partition at sector 63 | 4 KiB | the standard tree (below) in an MBR partition of type 07h whose boot sector is zeroed; the backup boot sector in the partition's last sector is intact |
| bad-mft0 | 8 MiB | 4 KiB | the standard tree; MFT record 0 zeroed, its copy in $MFTMirr intact |
| no-root | 8 MiB | 4 KiB | the standard tree; record 5 (the root directory) zeroed (the mirror holds records 0-3 only, so it has no copy to damage) |
| no-mft0 | 8 MiB | 4 KiB | the standard tree; record 0 zeroed in the MFT and in the mirror, so the volume can only be rebuilt by scanning for FILE records |
| extension | 8 MiB | 4 KiB | records that filled up: files with thirty named streams whose 8.3 name, new long name or data went to an extension record behind an attribute list; a directory with streams whose index root went there too; a file with forty hard links in one directory |
| pieces | 16 MiB | 4 KiB | two sparse files of 6.4 MB written 4 KiB at a time in turn (800 runs of data between holes each, fragmented against each other), whose data attributes are cut into pieces in several extension records; the second one deleted again in the form Windows leaves (base and extension records freed with their names and runs) |
| four-k | 16 MiB | 4 KiB | a volume of 4 KiB sectors (`mkntfs -s 4096`: 4 KiB MFT records and index blocks, update sequences of 9 entries striding 512 bytes): nested directories with long and 8.3 names, a directory with long names only, resident files (5 bytes to 3000 bytes, which only a 4 KiB record holds), empty, odd-sized and non-resident files, two interleaved files of 16 fragments each, a compressed directory (LZNT1) with a compressible and an incompressible file, `Letter to Carol.txt` and `Long Report.doc` deleted in the form Windows leaves, a deleted directory with a file and a deleted file in the root in the form ntfs-3g leaves |
| four-k-disk | disk, 16 MiB partition at LBA 256 | 4 KiB | a disk of 4 KiB logical sectors (18 MiB, made by `fdisk -b 4096`) with a GPT whose one Microsoft basic data partition (LBA 256, byte 1 MiB, 4096 sectors) holds the four-k volume byte for byte |
| viewer | 8 MiB | 4 KiB | files to view: CR LF text with a tab, UTF-16 LE and BE with byte-order marks (a character outside the BMP), UTF-8 without a mark, code page 437 text, a binary file, a compressed file of 8000 numbered lines, a sparse file, and the deleted `old.log` whose clusters `grown.log` took over after it was deleted |
| large-file | 32 MiB | 4 KiB | `five gigabytes.bin`, a sparse file of exactly 5 GiB: 3000 bytes at its start, 6000 bytes straddling byte 2^32, 5000 bytes at 2^32 + 100 KiB and 7000 bytes up to its last byte, holes between (each hole cut into runs no longer than the volume, which The Sleuth Kit needs), and `plain file.txt` |
| formatted | 16 MiB | 4 KiB | quick-formatted (`mkntfs -Q`) over an older volume of 4 KiB clusters, then given `New Work` (40 files of 30000 bytes, which take old files' clusters and records); the older volume held about 250 text files in nested directories (`Projects/…/deeper`, `Photos/…`), a compressed directory `Packed`, `fragmented-a.bin` and `fragmented-b.bin` fragmented against each other (300 runs each, their run lists in extension records), and `filler.bin` (7 MB, reaching where the new volume puts its `$LogFile`), and `Letters and Notes` (a tree) and `in the root.txt` deleted before the format; `formatted.files.tsv` lists every old file (see below) |
| formatted-1k | 16 MiB | 1 KiB | the same older volume quick-formatted with 1 KiB clusters; `formatted-1k.files.tsv` |
| scripts | 8 MiB | 4 KiB | long names only (Win32 name space), in many scripts: CJK (`写真/旅行.png`), Cyrillic (`Фото/отпуск-2023.jpg`), Arabic, Greek with case pairs, emoji (`emoji-😀-file.txt`, `🎉🎂 party plan.txt`), combining accents (`Cafe` + U+0301, `x` + U+0308 with no precomposed form), one plain ASCII name; deleted: `Фото/удалённый снимок.jpg` in the form Windows leaves, `ünïcödé déleted.txt` and the directory `削除済み` with a file in the form ntfs-3g leaves |

The standard tree of the damaged volumes: `Documents and Settings/Administrator/My
Documents` with two files, `WINDOWS` with two files and `system32` with two more, a
directory and a file with long names only, `AUTOEXEC.BAT`, `boot.ini`, and a deleted
`Removed Later.txt`; the other long names carry 8.3 names.

`NAME.expect.tsv` is what The Sleuth Kit (`fls -r -p -l`, with the records read for names
and parents) saw in the volume before it was damaged; one line per file or directory
(named streams folded into their file, nameless free records and `.`/`..` left out):

| column | meaning |
|---|---|
| state | `live` or `deleted` (an unallocated MFT record that still has its name) |
| kind | `d` directory, `f` file |
| record | MFT record number |
| parent | parent's record: from the directory that lists it, or, for deleted entries, from the record's first $FILE_NAME |
| size | the unnamed data stream's size; `-` for directories and for files without one |
| short | the entry's name in the DOS or combined name space, under that parent; `-` when it has none |
| name | the name fls shows (the long name) |
| path | fls's path from the root (`$OrphanFiles/...` for deleted entries whose parent is gone) |
| attr | the file attribute flags of the record's $STANDARD_INFORMATION in hex (`00000800` compressed, `00000200` sparse, `00004000` encrypted, `00000020` archive), or `-` when the record cannot be read |

`NAME.files.tsv` lists the files of the volume a quick format wrote over: `state` (`live`
or `deleted` before the format), `survived` (1 when the file's record still lies where it
lay), `placed` (1 when the records of all the directories above it did too, so that its
path can still be told), `overwritten` (1 when the new volume's `$Bitmap` gives any of its clusters to a
file), `size`, `sha256` (of its data before the format) and `path` (of long names).

`NAME.damage.tsv` lists what was done to a damaged volume: where (`boot`, `mft`,
`mirror`), byte offset in the image, length, record, a description, and the `effect` that
`tests/sh/tsk-compare.sh` checks (`boot-backup`, `mft-mirror`, `no-root`, `scan-rebuild`,
`lost-parent` for a record whose orphans must appear under a lost directory,
`unlisted-children` for a listed directory whose contents cannot be read).

## Sizes

| image | image size | compressed |
|---|---|---|
EOF
for f in "$out"/*.img.gz; do
  n=$(basename "$f" .img.gz)
  printf '| %s | %d bytes | %d bytes |\n' "$n" "$(gzip -dc "$f" | wc -c)" "$(stat -c %s "$f")"
done
printf '\n## Damage\n\n'
for f in "$out"/*.damage.tsv; do
  n=$(basename "$f" .damage.tsv)
  # shellcheck disable=SC2016
  tail -n +2 "$f" | while IFS=$'\t' read -r where off len rec what effect; do
    printf -- '- %s: %s (%s, byte %s, %s bytes, record %s; effect `%s`)\n' \
      "$n" "$what" "$where" "$off" "$len" "$rec" "$effect"
  done
done
} >"$out/README.md"

ls -l "$out"
