#!/usr/bin/env bash
# `quorvel --list` against The Sleuth Kit on every image the project has: the test
# volumes of data/testvol, the demo disk, and the Windows-made samples beside the source
# tree when they are present.
#
#   tests/sh/tsk-compare.sh QUORVEL SOURCE_DIR [IMAGE]   (IMAGE: one image's name, e.g. deleted.img.gz)      (exit 77 when fls is missing)
#
# The volumes of a disk are those of its MBR (through mmls) or its GPT (read directly), in
# the order "Logical Drives" numbers them; a disk of 4 KiB sectors (its GPT header at byte
# 4096) is handed to TSK with -b 4096 and its start in those sectors (tests/sh/lib/volumes.py).
#
# Undamaged images are compared with what fls/istat see now:
#   - every live file and directory appears exactly once under its parent, with the same
#     record, kind and (files) size; its long name, or its 8.3 name when it has none, is
#     the name fls shows (a file with several links in one directory once under each);
#     its path climbs to the root and ends in its 8.3 name;
#   - every named record that fls shows as an unallocated MFT entry, and that has no
#     attribute list, appears as deleted with the same kind, parent, name and size;
#   - on the Windows-made samples, every live entry's date is the modification time of its
#     record's $STANDARD_INFORMATION, to the second;
#   - every live entry's long_path is the path fls -r -p gives it, and so is that of every
#     deleted entry fls shows under a live directory;
#   - the 8.3 names of a directory's entries are unique; on the test volumes, an entry
#     with an 8.3 name on disk is listed under exactly that name, and one without gets a
#     well-formed 8.3 alias.
# Deliberately damaged volumes (those with a NAME.damage.tsv) are compared with their
# NAME.expect.tsv, the view fls had before the damage, by the rules their damage implies
# (the `effect` column):
#   boot-backup, mft-mirror  everything as above
#   no-root                  everything except the root itself (the pool is rebuilt from
#                            the MFT records)
#   scan-rebuild             every user file appears as a file with its name and size
#                            (record numbers come from the scan, parents are lost)
#   lost-parent R            entries whose parent was R appear, with a lost placeholder
#                            directory R; R's own directory entry is gone
#   unlisted-children R      R is listed (by its 8.3 name: its own record, which holds the
#                            long name, is unreadable), what lies below it cannot be
# Every live file is compared with its size, the NTFS metadata files (records 0-15 and
# everything under $Extend) included: the sizes shown are those of the files' own records,
# not the copies in the directory entries that NTFS never brings up to date. Only a record
# that a damage destroyed, and whose copy in the MFT mirror is gone too or was never
# there, shows the size of its directory entry.
set -u
quorvel=${1:?quorvel binary}
src=${2:?source dir}
only=${3:-}
command -v fls >/dev/null && command -v istat >/dev/null && command -v mmls >/dev/null || exit 77
[[ -x $quorvel ]] || { echo "no quorvel binary at $quorvel"; exit 1; }

work=$(mktemp -d /tmp/quorvel-tsk.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$quorvel" "$src" "$work" "$only" <<'PY'
import glob, os, re, subprocess, sys

quorvel, src, work, only = sys.argv[1:5]
HEADER = "volume\trecord\tparent\tkind\tstate\tflags\tname\tsize\tdate\tpath\tlong_name\tlong_path"
LIMIT = 40
failures = 0

sys.dont_write_bytecode = True  # (nothing written into the source tree)
sys.path.insert(0, os.path.join(src, "tests", "sh", "lib"))
from sparse import unpack
from volumes import tsk_args, volumes

def run(cmd):
    # (istat gives times in the local zone: UTC, as the listing gives them)
    p = subprocess.run(cmd, capture_output=True, env=dict(os.environ, TZ="UTC"))
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

def metadata(rec, path):
    return rec < 16 or path.startswith("$Extend/") or path == "$Extend"

def istat_info(img, loc, rec):
    """(allocated, has attribute list, parent of the first $FILE_NAME) of one record."""
    rc, out, _ = run(["istat"] + loc + [img, str(rec)])
    if rc != 0:
        return None
    parent = re.search(r"Parent MFT Entry: (\d+)", out)
    return ("Not Allocated" not in out, "$ATTRIBUTE_LIST" in out,
            int(parent.group(1)) if parent else None)

def fls_view(img, loc):
    """Rows (state, kind, record, parent, size, short, name, path) of what fls sees."""
    rc, out, err = run(["fls", "-r", "-p", "-l"] + loc + [img])
    if rc != 0:
        return None, "fls failed: " + err.strip()
    rows, dirrec, seen = {}, {"": 5}, {}
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) < 7 or f[0].startswith("V/V"):
            continue
        typ, rest = f[0].split(" ", 1)
        deleted = rest.startswith("*")
        ino = rest.lstrip("* ").split("-")[0].split("(")[0].rstrip(":")
        if "(realloc)" in rest or not ino.isdigit():
            continue  # a deleted name whose record now belongs to something else
        rec, path = int(ino), f[1]
        stream = None
        base = path.rsplit("/", 1)[-1]
        if ":" in base:  # a named stream: the file itself is what is compared
            base, stream = base.split(":", 1)
            path = path[:len(path) - len(f[1].rsplit("/", 1)[-1])] + base
        kind = "d" if typ.endswith("/d") else "f"
        if deleted and base.startswith("OrphanFile-") or base in (".", ".."):
            continue  # a free record without a name, or a back link
        if path.startswith("$OrphanFiles/") and not deleted:
            continue  # allocated but unreachable: not part of the tree
        if kind == "d" and not deleted:
            dirrec[path] = rec
        key = (rec, path)
        size = f[6] if (kind == "f" and stream is None) else "-"
        if key in rows:
            if size != "-":
                rows[key][4] = size
            if stream is None:  # the file's own row gives its kind, not a stream's
                rows[key][1] = kind
            continue
        parent_path = path.rsplit("/", 1)[0] if "/" in path else ""
        parent = dirrec.get(parent_path, -1) if not deleted else None
        rows[key] = ["deleted" if deleted else "live", kind, rec, parent, size, None, base, path]
    out_rows = []
    for key, r in rows.items():
        if r[0] == "deleted":
            info = istat_info(img, loc, r[2])
            if info is None or info[0] or info[1] or r[2] == 5:
                continue  # unreadable, allocated again, or with an attribute list
            r[3] = info[2]
        out_rows.append(r)
    return out_rows, None

def read_expect(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            s = line.rstrip("\n").split("\t")
            rows.append([s[0], s[1], int(s[2]), int(s[3]), s[4], s[5], s[6], s[7]])
    return rows

def read_damage(path):
    eff = []
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            s = line.rstrip("\n").split("\t")
            eff.append((s[5], int(s[3]) if s[3].isdigit() else None))
    return eff

listed = {}

def unescape(s):
    """A name field of the listing as the name itself: \\t, \\n, \\\\ and \\xHH (one byte each)."""
    if "\\" not in s:
        return s
    out, i, raw = bytearray(), 0, s.encode("utf-8", "surrogateescape")
    while i < len(raw):
        if raw[i:i + 1] == b"\\" and i + 1 < len(raw):
            c = raw[i + 1:i + 2]
            if c in (b"t", b"n", b"\\"):
                out += {b"t": b"\t", b"n": b"\n", b"\\": b"\\"}[c]
                i += 2
                continue
            if c == b"x":
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
        out += raw[i:i + 1]
        i += 1
    return out.decode("utf-8", "replace")

def listing(img, vol):
    if img not in listed:
        listed[img] = run([quorvel, "--list", img])
    rc, out, err = listed[img]
    if rc != 0:
        return None, "quorvel --list exited with %d: %s" % (rc, err.strip()[:200])
    lines = out.split("\n")
    if not lines or lines[0] != HEADER:
        return None, "unexpected header line: %r" % (lines[0] if lines else "")
    ents = []
    for n, line in enumerate(lines[1:], 2):
        if not line:
            continue
        f = line.split("\t")
        if len(f) != 12:
            return None, "line %d has %d fields: %r" % (n, len(f), line[:120])
        if f[0] != str(vol):
            continue
        try:
            ents.append(dict(record=int(f[1]), parent=int(f[2]), kind=f[3], state=f[4],
                             flags=f[5], name=unescape(f[6]), size=f[7], date=f[8],
                             path=unescape(f[9]), long=f[10] if f[10] == "-" else unescape(f[10]),
                             long_path=unescape(f[11])))
        except ValueError:
            return None, "line %d: record or parent not a number: %r" % (n, line[:120])
    return ents, None

ALIAS = re.compile(r"^[^a-z\s./\\:*?\"<>|]{1,8}(\.[^a-z\s./\\:*?\"<>|]{1,3})?$")

def shown(e):
    return e["long"] if e["long"] != "-" else e["name"]

def same_name(e, name):
    # the 8.3 name stands in for the long one only when there is none; an 8.3 name may
    # be shown in upper case where the volume holds it in mixed case
    return e["long"] == name if e["long"] != "-" else e["name"].upper() == name.upper()

def compare(label, ents, rows, skip_records=(), skip_below=(), by_name=False, lost=(), destroyed=(),
            live_dirs=None):
    bad = []
    by_rec = {}
    for e in ents:
        by_rec.setdefault(e["record"], []).append(e)
    below = set(skip_below)
    changed = True
    while changed:  # everything under a directory that cannot be listed
        changed = False
        for r in rows:
            if r[3] in below and r[2] not in below and r[1] == "d":
                below.add(r[2]); changed = True
    if by_name:
        for r in rows:
            if r[0] == "live" and r[1] == "f" and not metadata(r[2], r[7]):
                if not any(e["kind"] == "f" and same_name(e, r[6]) and e["size"] == r[4] for e in ents):
                    bad.append("file %r (%s bytes) is not listed" % (r[7], r[4]))
        return bad
    for r in rows:
        state, kind, rec, parent, size, short, name, path = r
        if rec in skip_records and kind == "d":
            continue
        if parent in below or rec in below and rec not in skip_below:
            continue
        cands = [e for e in by_rec.get(rec, []) if e["state"] == ("live" if state == "live" else "deleted")]
        if state == "live":
            cands = [e for e in cands if e["parent"] == parent]
            # a file with several links in the directory: the entry of this name
            named = [e for e in cands if same_name(e, name)]
            if len(cands) > 1 and named:
                cands = named
            if not cands:
                got = ["%s/%s parent %d" % (e["state"], e["kind"], e["parent"]) for e in by_rec.get(rec, [])]
                bad.append("live %s %r (record %d, parent %d) missing%s" %
                           (kind, path, rec, parent, "; listed as " + ", ".join(got) if got else ""))
                continue
            if len(cands) > 1:
                bad.append("live %r (record %d) listed %d times under parent %d" % (path, rec, len(cands), parent))
        else:
            if not cands:
                bad.append("deleted %s %r (record %d) missing" % (kind, path, rec))
                continue
            match = [e for e in cands if e["parent"] == parent]
            if not match:
                bad.append("deleted %r (record %d): parent %s, expected %d" %
                           (path, rec, ",".join(str(e["parent"]) for e in cands), parent))
                continue
            cands = match
        e = cands[0]
        if e["kind"] != kind:
            bad.append("%r (record %d): kind %s, expected %s" % (path, rec, e["kind"], kind))
        # a record that cannot be read has no long name to show: only the 8.3 name from
        # its parent's index is checked for it
        if not same_name(e, name) and rec not in skip_below:
            bad.append("%r (record %d): name %r / long name %r, expected %r" % (path, rec, e["name"], e["long"], name))
        if short not in (None, "-") and e["name"] != short:
            bad.append("%r (record %d): 8.3 name %r, expected %r" % (path, rec, e["name"], short))
        if short == "-" and not ALIAS.match(e["name"]):
            bad.append("%r (record %d): %r is not a well-formed 8.3 alias" % (path, rec, e["name"]))
        if kind == "f" and size != "-" and rec not in destroyed and e["size"] != size:
            bad.append("%r (record %d): size %s, expected %s" % (path, rec, e["size"], size))
        # the path by long names is the one fls gives: for every live entry, and for a
        # deleted one that fls shows under a live directory
        parent_path = path.rsplit("/", 1)[0] if "/" in path else ""
        if (live_dirs is not None and not path.startswith("$OrphanFiles/") and
                (state == "live" or parent_path in live_dirs) and e["long_path"] != "/" + path):
            bad.append("%r (record %d): long path %r, expected %r" % (path, rec, e["long_path"], "/" + path))
        if state == "live" and not path.startswith("$OrphanFiles/"):
            parts = e["path"].split("/")
            if not e["path"].startswith("/") or parts[-1] != e["name"] or len(parts) - 1 != path.count("/") + 1:
                bad.append("%r (record %d): path %r does not lead from the root to its 8.3 name" % (path, rec, e["path"]))
    for rec in lost:
        if not any(e["state"] == "lost" and e["kind"] == "d" for e in by_rec.get(rec, [])):
            bad.append("no lost placeholder directory for record %d" % rec)
    names = {}
    for e in ents:
        if e["state"] == "live":
            names.setdefault((e["parent"], e["name"].upper()), set()).add(e["record"])
    for (p, n), recs in names.items():
        if len(recs) > 1:
            bad.append("8.3 name %r used by records %s in directory %d" % (n, sorted(recs), p))
    return bad

def dates(img, loc, ents):
    """The date of every live entry is the File Modified time of its record's
    $STANDARD_INFORMATION as istat gives it (UTC), to the second."""
    bad, seen = [], {}
    for e in ents:
        if e["state"] != "live":
            continue
        rec = e["record"]
        if rec not in seen:
            rc, out, _ = run(["istat"] + loc + [img, str(rec)])
            m = re.search(r"\$STANDARD_INFORMATION Attribute Values:.*?File Modified:\s+"
                          r"(\d{4}-\d\d-\d\d \d\d:\d\d):(\d\d)", out, re.S)
            seen[rec] = "%s:%s" % (m.group(1), m.group(2)) if rc == 0 and m else None
        want = seen[rec]
        if want and e["date"] != want:
            bad.append("%r (record %d): date %s, expected %s" % (e["path"], rec, e["date"], want))
    return bad

def report(label, bad):
    global failures
    if bad:
        failures += 1
        print("FAIL %s: %d mismatch(es)" % (label, len(bad)))
        for b in bad[:LIMIT]:
            print("    " + b)
        if len(bad) > LIMIT:
            print("    ... %d more" % (len(bad) - LIMIT))
    else:
        print("ok   %s" % label)

images = sorted(glob.glob(os.path.join(src, "data/testvol/*.img.gz")))
images += glob.glob(os.path.join(src, "data/demo-disk.img.gz"))
samples = sorted(glob.glob(os.path.join(src, "../shared/samples/*.raw.gz")))
if not samples:
    print("(no samples beside the source tree; only the project's images are compared)")
images += samples
if only:
    # One image: the others are compared by tests of their own.
    images = [g for g in images if os.path.basename(g) == only]
    if not images:
        print("no image %s here" % only)
        sys.exit(77)
if not images:
    print("no images found under %s/data" % src)
    sys.exit(1)

for gz in images:
    base = os.path.basename(gz)
    stem = base[:-len(".img.gz")] if base.endswith(".img.gz") else base[:-len(".raw.gz")]
    img = os.path.join(work, stem + ".img")
    unpack(gz, img)
    expect = gz[:-len(".img.gz")] + ".expect.tsv"
    damage = gz[:-len(".img.gz")] + ".damage.tsv"
    shorts = {}
    if os.path.exists(expect):
        for r in read_expect(expect):
            shorts[(r[2], r[3])] = r[5]
    listed.clear()
    for v in volumes(img):
        vol, loc = v.number, tsk_args(v)
        label = "%s volume %d" % (base, vol)
        ents, err = listing(img, vol)
        if err:
            report(label, [err]); continue
        if not ents:
            report(label, ["volume %d is not in the listing" % vol]); continue
        if os.path.exists(damage):
            rows = read_expect(expect)
            eff = read_damage(damage)
            kinds = {k for k, _ in eff}
            if "scan-rebuild" in kinds:
                bad = compare(label, ents, rows, by_name=True)
            else:
                lostp = [r for k, r in eff if k == "lost-parent"]
                unl = [r for k, r in eff if k == "unlisted-children"]
                skip = set(lostp) | ({5} if "no-root" in kinds else set())
                # (a record the damage destroyed can only show the size its
                # directory index gives, unless its copy in the mirror is read)
                gone = {r for k, r in eff if r is not None and k != "mft-mirror"}
                bad = compare(label, ents, rows, skip_records=skip, skip_below=unl, lost=lostp,
                              destroyed=gone)
            report(label + " (against the view before the damage)", bad)
        else:
            rows, err = fls_view(img, loc)
            if err:
                report(label, [err]); continue
            for r in rows:
                if shorts:
                    r[5] = shorts.get((r[2], r[3]), None)
            live_dirs = {""} | {r[7] for r in rows if r[0] == "live" and r[1] == "d"}
            bad = compare(label, ents, rows, live_dirs=live_dirs)
            if gz in samples:  # Windows-made: every record has its times
                bad += dates(img, loc, ents)
            report(label, bad)
    os.unlink(img)

sys.exit(1 if failures else 0)
PY
