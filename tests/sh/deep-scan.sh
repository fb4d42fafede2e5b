#!/usr/bin/env bash
# The deep scan on the volumes a quick format wrote over (data/testvol/formatted*.img.gz,
# made by scripts/make-test-volumes.sh with the old files' digests in NAME.files.tsv):
#   - `--list --deep` lists every old file whose record survived the format, live or
#     deleted before it, as a deleted entry with its size, flagged `overwritten` exactly
#     when the new volume's $Bitmap gives any of its clusters to a file: at its old path
#     (of long names) when the records of its directories survived too, else in a lost
#     directory BRIMnnnn; `--list` alone lists none of them;
#   - `--save --deep --long-names` writes every such file that is not overwritten at its
#     old path with exactly the bytes it held before the format.
#
#   tests/sh/deep-scan.sh QUORVEL SOURCE_DIR
set -u
quorvel=${1:?quorvel binary}
src=${2:?source dir}
[[ -x $quorvel ]] || { echo "no quorvel binary at $quorvel"; exit 1; }
shopt -s nullglob
images=("$src"/data/testvol/formatted*.img.gz)
(( ${#images[@]} )) || { echo "no quick-formatted test volume in data/testvol"; exit 77; }
work=$(mktemp -d /tmp/quorvel-deep.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$quorvel" "$work" "${images[@]}" <<'PY'
import hashlib, os, subprocess, sys

quorvel, work, images = sys.argv[1], sys.argv[2], sys.argv[3:]
failures = 0

def fail(label, msg):
    global failures
    failures += 1
    print("FAIL %s: %s" % (label, msg))

def listing(img, *extra):
    p = subprocess.run([quorvel, "--list", *extra, img], capture_output=True)
    if p.returncode != 0:
        raise SystemExit("quorvel --list %s: status %d: %s" % (" ".join(extra), p.returncode, p.stderr.decode()))
    lines = p.stdout.decode("utf-8").splitlines()[1:]
    rows = [l.split("\t") for l in lines]
    # volume record parent kind state flags name size date path long_name
    dirs = {r[1]: r for r in rows if r[3] == "d"}
    def long_path(r):
        parts, seen = [], set()
        while True:
            parts.append(r[10] if r[10] != "-" else r[6])
            if r[2] == "5" or r[2] in seen or r[2] not in dirs:
                return "/".join(reversed(parts)) if r[2] == "5" else "?/" + "/".join(reversed(parts))
            seen.add(r[2]); r = dirs[r[2]]
    return {long_path(r): r for r in rows if r[3] == "f"}

def lost(deep, path, size, overwritten):
    """The entries that can be a file whose directory is gone: in a lost directory, under
    its name, with its size and its overwritten flag (many old directories held files
    of the same names)."""
    leaf = path.split("/")[-1]
    return [(p, r) for p, r in deep.items()
            if p.startswith("BRIM") and p.split("/")[-1] == leaf and r[7] == size
            and ("overwritten" in r[5].split(",")) == (overwritten == "1")]

def digest(f):
    try:
        return hashlib.sha256(open(f, "rb").read()).hexdigest()
    except OSError as e:
        return "not saved: %s" % e

for gz in images:
    name = os.path.basename(gz)[:-len(".img.gz")]
    img = os.path.join(work, name + ".img")
    with open(img, "wb") as out:
        subprocess.run(["gzip", "-dc", gz], stdout=out, check=True)
    expect = [l.rstrip("\n").split("\t") for l in open(gz[:-len(".img.gz")] + ".files.tsv", encoding="utf-8")][1:]
    plain, deep = listing(img), listing(img, "--deep")
    target = os.path.join(work, name + "-saved")
    p = subprocess.run([quorvel, "--save", target, "--deep", "--long-names", img], capture_output=True)
    if p.returncode != 0:
        fail(name, "--save --deep: status %d: %s" % (p.returncode, p.stderr.decode()[:400]))
    checked = over = 0
    for state, survived, placed, overwritten, size, sha, path in expect:
        label = "%s: %s" % (name, path)
        if path in plain:
            fail(label, "listed without --deep")
        if survived != "1":
            continue
        r = deep.get(path)
        saved = os.path.join(target, "VOLUME1", path)
        if placed != "1":
            # (its path is gone with its directory's record: it is looked for by name)
            if r is not None:
                fail(label, "listed at a path its directories' records no longer tell")
            cands = lost(deep, path, size, overwritten)
            if not cands:
                fail(label, "not listed in a lost directory with its size and flags"); continue
            if overwritten == "1":
                over += 1; continue
            if sha not in [digest(os.path.join(target, "VOLUME1", p)) for p, _ in cands]:
                fail(label, "not saved in a lost directory with its bytes")
            checked += 1; continue
        if r is None:
            fail(label, "not listed by --list --deep"); continue
        if r[4] != "deleted" or r[7] != size:
            fail(label, "listed as %s with %s bytes, not deleted with %s" % (r[4], r[7], size))
        if ("overwritten" in r[5].split(",")) != (overwritten == "1"):
            fail(label, "flags %s, the new bitmap says overwritten=%s" % (r[5], overwritten))
        if overwritten == "1":
            over += 1; continue
        if digest(saved) != sha:
            fail(label, "saved with other bytes (%s)" % digest(saved)[:40])
        checked += 1
    print("%s: %d old files saved as they were, %d flagged overwritten" % (name, checked, over))
    if checked < 50 or over < 10:
        fail(name, "too few files compared (%d saved, %d overwritten)" % (checked, over))
    os.unlink(img)
sys.exit(1 if failures else 0)
PY
