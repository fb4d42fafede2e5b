"""The NTFS volumes of a test image as "Logical Drives" numbers them, and how The Sleuth
Kit is told where each one lies."""
import collections
import re
import struct
import subprocess

# sector: the disk's logical sector size in bytes; start: the volume's first sector in
# those sectors (what fls, istat, icat and tsk_recover take as -b and -o).
Volume = collections.namedtuple("Volume", "number sector start")

# Microsoft basic data and Windows recovery environment, as the type GUIDs lie on disk.
GPT_NTFS_TYPES = (bytes.fromhex("a2a0d0ebe5b9334487c068b6b72699c7"),
                  bytes.fromhex("a4bb94ded106404da16abfd50179d6ac"))
MBR_NTFS_TYPES = (0x07, 0x86, 0x87)


def tsk_args(v):
    """-b and -o for one volume (no -b for 512-byte sectors, TSK's default)."""
    return (["-b", str(v.sector)] if v.sector != 512 else []) + ["-o", str(v.start)]


def gpt_sector(f):
    """The sector size whose LBA 1 holds a GPT header ("EFI PART"), or None."""
    for size in (512, 4096):
        f.seek(size)
        if f.read(8) == b"EFI PART":
            return size
    return None


def gpt_volumes(f, sector):
    """NTFS partitions of the primary GPT in entry order."""
    f.seek(sector)
    hdr = f.read(92)
    table, count, esize = struct.unpack_from("<QII", hdr, 0x48)
    f.seek(table * sector)
    raw = f.read(count * esize)
    found = []
    for k in range(count):
        e = raw[k * esize:(k + 1) * esize]
        if e[:16] in GPT_NTFS_TYPES:
            found.append(Volume(len(found) + 1, sector, struct.unpack_from("<Q", e, 32)[0]))
    return found


def mbr_volumes(img):
    """NTFS partitions of the MBR and its extended tables in table order (as mmls lists
    them: primary slots, then each extended table's)."""
    p = subprocess.run(["mmls", "-t", "dos", img], capture_output=True)
    if p.returncode != 0:
        return None
    found = []
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        m = re.match(r"\s*\d+:\s+(\d+):(\d+)\s+(\d+)\s+\d+\s+\d+\s+.*\((0x[0-9a-fA-F]+)\)\s*$", line)
        if m and int(m.group(4), 16) in MBR_NTFS_TYPES:
            found.append((int(m.group(1)), int(m.group(2)), int(m.group(3))))
    found.sort()
    return [Volume(i + 1, 512, start) for i, (_, _, start) in enumerate(found)]


def volumes(img):
    """The NTFS volumes of img; a bare volume (or an image without a table mmls reads) is
    volume 1 at sector 0."""
    with open(img, "rb") as f:
        if f.read(16)[3:11] == b"NTFS    ":
            return [Volume(1, 512, 0)]
        sector = gpt_sector(f)
        if sector:
            return gpt_volumes(f, sector)
    found = mbr_volumes(img)
    return [Volume(1, 512, 0)] if found is None else found
