"""Grow a small NTFS volume image into a sparse one of more than 2^32 clusters, which
mkntfs refuses to make, and move part of one file's data above cluster 2^32.

    python3 grow.py IMAGE BYTES RECORD LCN

IMAGE becomes BYTES long (sparse); the boot sector and its backup in the new last sector
say so; the first half of the clusters of record RECORD's unnamed data moves to LCN (so
its run list holds an offset of five bytes up, and one of five bytes back down to the
half that stays). The old data and the old backup boot sector are zeroed; the volume's
bitmap keeps its old size. Prints the MD5 of the file's bytes, read before the move.
"""
import hashlib
import struct
import sys

STRIDE = 512  # update sequences stride 512 bytes whatever the sector size


def fixup(r, apply):
    """Undo (apply=False) or redo the update sequence of record r, in place."""
    uo, un = struct.unpack_from("<HH", r, 4)
    if un - 1 != len(r) // STRIDE:
        sys.exit("update sequence of %d entries for a %d-byte record" % (un, len(r)))
    for i in range(1, un):
        end, saved = i * STRIDE - 2, uo + 2 * i
        if apply:
            r[saved:saved + 2], r[end:end + 2] = r[end:end + 2], r[uo:uo + 2]
        else:
            if r[end:end + 2] != r[uo:uo + 2]:
                sys.exit("torn record: stride %d does not end in the update sequence number" % i)
            r[end:end + 2] = r[saved:saved + 2]


def attributes(r):
    p = struct.unpack_from("<H", r, 0x14)[0]
    while p + 8 <= len(r):
        t, ln = struct.unpack_from("<II", r, p)
        if t == 0xFFFFFFFF or ln < 16:
            return
        yield t, p
        p += ln


def decode_runs(r, p):
    """[(lcn or None for a hole, clusters)] of the non-resident attribute at p."""
    q = p + struct.unpack_from("<H", r, p + 0x20)[0]
    out, lcn = [], 0
    while r[q]:
        ln, lo = r[q] & 15, r[q] >> 4
        n = int.from_bytes(r[q + 1:q + 1 + ln], "little")
        if lo:
            lcn += int.from_bytes(r[q + 1 + ln:q + 1 + ln + lo], "little", signed=True)
        out.append((lcn if lo else None, n))
        q += 1 + ln + lo
    return out


def signed(v):
    n = 1
    while not -(1 << (8 * n - 1)) <= v < 1 << (8 * n - 1):
        n += 1
    return v.to_bytes(n, "little", signed=True)


def encode_runs(runs):
    out, prev = bytearray(), 0
    for lcn, n in runs:
        ln = signed(n)
        if lcn is None:
            out += bytes([len(ln)]) + ln
        else:
            off = signed(lcn - prev)
            prev = lcn
            out += bytes([len(off) << 4 | len(ln)]) + ln + off
    return bytes(out) + b"\0"


def set_runs(r, p, runs):
    """Write runs into the attribute at p, widening it (and moving the attributes after
    it) when the mapping pairs grow."""
    pairs = encode_runs(runs)
    at = struct.unpack_from("<H", r, p + 0x20)[0]
    old = struct.unpack_from("<I", r, p + 4)[0]
    new = max(old, (at + len(pairs) + 7) & ~7)
    used, room = struct.unpack_from("<II", r, 0x18)
    if used + new - old > room:
        sys.exit("the record has no room for a run list of %d bytes" % len(pairs))
    r[p + new:used + new - old] = r[p + old:used]
    struct.pack_into("<I", r, p + 4, new)
    struct.pack_into("<I", r, 0x18, used + new - old)
    r[p + at:p + new] = pairs + bytes(new - at - len(pairs))


def main(image, size, record, lcn):
    size, record, lcn = int(size), int(record), int(lcn)
    with open(image, "r+b") as f:
        boot = bytearray(f.read(512))
        bps, spc = struct.unpack_from("<HB", boot, 0x0B)
        cs = bps * spc
        cpr = struct.unpack_from("<b", boot, 0x40)[0]
        rs = cpr * cs if cpr > 0 else 1 << -cpr
        old_total = struct.unpack_from("<Q", boot, 0x28)[0]
        total = size // bps - 1  # the backup boot sector takes the last sector
        if total // spc <= 1 << 32 or lcn + 1024 > total // spc:
            sys.exit("%d bytes hold %d clusters: not above 2^32, or LCN %d outside" % (size, total // spc, lcn))

        def read(off, n):
            f.seek(off)
            return f.read(n)

        mft = struct.unpack_from("<Q", boot, 0x30)[0] * cs
        rec0 = bytearray(read(mft, rs))
        fixup(rec0, False)
        mft_runs = next(decode_runs(rec0, p) for t, p in attributes(rec0) if t == 0x80)
        want, at = record * rs, None
        for l, n in mft_runs:
            if want < n * cs:
                at = l * cs + want
                break
            want -= n * cs
        r = bytearray(read(at, rs))
        if r[:4] != b"FILE":
            sys.exit("record %d is no FILE record" % record)
        fixup(r, False)
        p = next((p for t, p in attributes(r) if t == 0x80 and r[p + 8] and r[p + 9] == 0), None)
        if p is None or struct.unpack_from("<Q", r, p + 0x10)[0] != 0:
            sys.exit("record %d has no non-resident unnamed data from VCN 0" % record)
        length = struct.unpack_from("<Q", r, p + 0x30)[0]
        clusters = [c for l, n in decode_runs(r, p) for c in ([None] * n if l is None else range(l, l + n))]
        data = b"".join(bytes(cs) if c is None else read(c * cs, cs) for c in clusters)[:length]
        if None in clusters or len(clusters) < 2:
            sys.exit("record %d: pick a file of two clusters or more and no holes" % record)
        half = len(clusters) // 2
        for i in range(half):  # the first half moves up, its old place is zeroed
            block = read(clusters[i] * cs, cs)
            f.seek((lcn + i) * cs)
            f.write(block)
            f.seek(clusters[i] * cs)
            f.write(bytes(cs))
        runs = [(lcn, half)]
        for c in clusters[half:]:
            if runs[-1][0] + runs[-1][1] == c:
                runs[-1] = (runs[-1][0], runs[-1][1] + 1)
            else:
                runs.append((c, 1))
        set_runs(r, p, runs)
        if decode_runs(r, p) != runs:
            sys.exit("record %d: the run list does not read back" % record)
        fixup(r, True)
        f.seek(at)
        f.write(r)
        f.truncate(size)
        struct.pack_into("<Q", boot, 0x28, total)
        f.seek(old_total * bps)  # the old backup: the volume goes on past it now
        f.write(bytes(bps))
        for sector in (0, total):
            f.seek(sector * bps)
            f.write(boot)
    print(hashlib.md5(data).hexdigest())


if __name__ == "__main__":
    main(*sys.argv[1:])
