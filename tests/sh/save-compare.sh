#!/usr/bin/env bash
# `quorvel --save` against The Sleuth Kit on every image the project has: the undamaged
# test volumes of data/testvol, the demo disk, and the Windows-made samples beside the
# source tree when they are present.
#
#   tests/sh/save-compare.sh QUORVEL SOURCE_DIR [IMAGE]   (IMAGE: one image's name, e.g. deleted.img.gz)      (exit 77 when sleuthkit is missing)
#
# The volumes of a disk are those of its MBR (through mmls) or its GPT (read directly), in
# the order "Logical Drives" numbers them; a disk of 4 KiB sectors (its GPT header at byte
# 4096) is handed to TSK with -b 4096 and its start in those sectors (tests/sh/lib/volumes.py).
#
# For each NTFS volume:
#   - saved with 8.3 names and deleted entries (--save DIR --deleted): every file of the
#     listing, live or deleted, that is not flagged overwritten lies at its 8.3 path and
#     holds exactly what icat reads for its record (resident, empty, fragmented, sparse,
#     compressed files, data in extension records, deleted files whose clusters are free);
#   - saved with long names (--save DIR --long-names): every file tsk_recover -a writes
#     is there under the same path with the same bytes.
# Files are compared by digests that skip zero blocks (and the holes of the saved file),
# so that a sparse file of 5 GiB costs what its data costs, not 5 GiB of memory.
set -u
quorvel=${1:?quorvel binary}
src=${2:?source dir}
only=${3:-}
for t in fls icat tsk_recover mmls; do command -v $t >/dev/null || exit 77; done
[[ -x $quorvel ]] || { echo "no quorvel binary at $quorvel"; exit 1; }

work=$(mktemp -d /tmp/quorvel-save.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$quorvel" "$src" "$work" "$only" <<'PY'
import glob, io, os, subprocess, sys

quorvel, src, work, only = sys.argv[1:5]
failures = 0

sys.dont_write_bytecode = True  # (nothing written into the source tree)
sys.path.insert(0, os.path.join(src, "tests", "sh", "lib"))
from sparse import digest_file, digest_stream, unpack
from volumes import tsk_args, volumes

def run(cmd):
    p = subprocess.run(cmd, capture_output=True)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")

def icat(img, loc, rec):
    """(length of what icat reads, the digest the save must have for it); icat's output
    is read as it comes (a file may be 5 GiB of which a few KiB are data)."""
    p = subprocess.Popen(["icat"] + loc + [img, str(rec)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    out = Counted(p.stdout)
    got = digest_stream(out)
    err = p.stderr.read().decode("utf-8", "replace")
    if p.wait() != 0 and "Attribute 128 not found" in err:
        return out.n, digest_stream(io.BytesIO())  # no data attribute: saved empty
    if p.returncode != 0:
        return out.n, None
    return out.n, got

class Counted:
    """A reader that counts the bytes read through it."""
    def __init__(self, f):
        self.f, self.n = f, 0
    def read(self, size):
        b = self.f.read(size)
        self.n += len(b)
        return b

def icat_all(img, loc, records):
    """icat of many records, a few at a time."""
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(8) as pool:
        return dict(zip(records, pool.map(lambda r: icat(img, loc, r), records)))

def report(label, bad, checked):
    global failures
    if bad:
        failures += 1
        print("FAIL %s: %d of %d mismatch(es)" % (label, len(bad), checked))
        for b in bad[:30]:
            print("    " + b)
    else:
        print("ok   %s (%d files)" % (label, checked))

images = sorted(g for g in glob.glob(os.path.join(src, "data/testvol/*.img.gz"))
                if not os.path.exists(g[:-len(".img.gz")] + ".damage.tsv"))
images += glob.glob(os.path.join(src, "data/demo-disk.img.gz"))
images += sorted(glob.glob(os.path.join(src, "../shared/samples/*.raw.gz")))
if only:
    # One image: the others are compared by tests of their own.
    images = [g for g in images if os.path.basename(g) == only]
    if not images:
        print("no image %s here" % only)
        sys.exit(77)

for gz in images:
    base = os.path.basename(gz)
    stem = base.split(".")[0]
    img = os.path.join(work, stem + ".img")
    unpack(gz, img)
    rc, listing, err = run([quorvel, "--list", img])
    rows = [l.split("\t") for l in listing.decode("utf-8", "replace").splitlines()[1:]]
    for v in volumes(img):
        vol, loc = v.number, tsk_args(v)
        label = "%s volume %d" % (base, vol)
        short = os.path.join(work, "short")
        longd = os.path.join(work, "long")
        subprocess.run(["rm", "-rf", short, longd])
        rc1, _, e1 = run([quorvel, "--save", short, "--deleted", "--volume", str(vol), img])
        rc2, _, e2 = run([quorvel, "--save", longd, "--long-names", "--volume", str(vol), img])
        bad = []
        if rc1 != 0 or rc2 != 0:
            bad.append("--save exited with %d / %d: %s %s" % (rc1, rc2, e1.strip()[:200], e2.strip()[:200]))
        # 8.3 save: every file of the listing at its 8.3 path (paths named by two
        # entries, where the save had to give one of them another name, are left out)
        mine = [r for r in rows if len(r) == 12 and r[0] == str(vol)]
        uses = {}
        for r in mine:
            uses[r[9].upper()] = uses.get(r[9].upper(), 0) + 1
        checked = 0
        def wanted(r):
            kind, state, flags, path = r[3], r[4], r[5], r[9]
            return not (kind != "f" or state == "lost" or "overwritten" in flags or
                        path.startswith("?") or uses[path.upper()] > 1)
        seen = icat_all(img, loc, sorted({int(r[1]) for r in mine if wanted(r)}))
        for r in mine:
            record, kind, state, flags, path = int(r[1]), r[3], r[4], r[5], r[9]
            if not wanted(r):
                continue
            want_len, want = seen[record]
            # (NTFS metadata files without a data attribute, such as $ObjId, are
            # listed with size 0, where icat shows one of their index attributes)
            if (record < 16 or path.startswith("/$Extend/")) and str(want_len) != r[7]:
                continue
            checked += 1
            got = digest_file(os.path.join(short, "VOLUME%d" % vol) + path)
            if want != got:
                bad.append("8.3 %s %r (record %d): %s" % (state, path, record,
                           "missing" if got is None else "bytes differ"))
        # long names: what tsk_recover -a writes
        rec = os.path.join(work, "tsk")
        subprocess.run(["rm", "-rf", rec])
        run(["tsk_recover", "-a"] + loc + [img, rec])
        for root, _, files in os.walk(rec):
            for f in files:
                p = os.path.join(root, f)
                rel = os.path.relpath(p, rec)
                checked += 1
                got = digest_file(os.path.join(longd, "VOLUME%d" % vol, rel))
                if got != digest_file(p):
                    bad.append("long %r: %s" % (rel, "missing" if got is None else "bytes differ"))
        report(label, bad, checked)
    os.unlink(img)

sys.exit(1 if failures else 0)
PY
