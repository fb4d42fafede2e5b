"""Helpers shared by the shell comparisons of tests/sh."""
import gzip
import hashlib
import os

BLOCK = 1 << 20
ZERO = bytes(BLOCK)


def unpack(gz, dest):
    """Decompress gz into dest keeping the image sparse (the samples are 1 GiB each)."""
    with gzip.open(gz, "rb") as f, open(dest, "wb") as o:
        while True:
            b = f.read(BLOCK)
            if not b:
                break
            if b == ZERO[:len(b)]:
                o.seek(len(b), 1)
            else:
                o.write(b)
        o.truncate()


class Digest:
    """An MD5 of some bytes that leaves out their zero blocks: each 1 MiB block that is
    not all zeros goes in with its offset, and the length at the end. Equal bytes give
    equal digests, so a file of 5 GiB that is mostly holes is compared by reading its
    data only (or, from a pipe, by skipping the zeros cheaply)."""

    def __init__(self):
        self.md5, self.length = hashlib.md5(), 0

    def block(self, at, b):
        if b != ZERO[:len(b)]:
            self.md5.update(at.to_bytes(8, "little"))
            self.md5.update(b)
        self.length = max(self.length, at + len(b))

    def hexdigest(self):
        h = self.md5.copy()
        h.update(b"length" + self.length.to_bytes(8, "little"))
        return h.hexdigest()


def digest_stream(f):
    """The Digest of everything f (a pipe, say) gives until its end."""
    d, at = Digest(), 0
    while True:
        b = f.read(BLOCK)
        if not b:
            return d.hexdigest()
        while len(b) < BLOCK:  # (a pipe may give less than asked before its end)
            more = f.read(BLOCK - len(b))
            if not more:
                break
            b += more
        d.block(at, b)
        at += len(b)


def digest_file(path):
    """The Digest of a file's bytes, its holes skipped unread; None when it cannot be read."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return None
    try:
        d, size, k = Digest(), os.fstat(fd).st_size, 0
        d.length = size
        while k * BLOCK < size:
            try:  # the next block that holds data
                k = max(k, os.lseek(fd, k * BLOCK, os.SEEK_DATA) // BLOCK)
            except OSError:
                break  # nothing but a hole to the end
            d.block(k * BLOCK, os.pread(fd, BLOCK, k * BLOCK))
            k += 1
        return d.hexdigest()
    except OSError:
        return None
    finally:
        os.close(fd)
