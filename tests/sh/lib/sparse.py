"""Helpers shared by the shell comparisons of tests/sh."""
import gzip


def unpack(gz, dest):
    """Decompress gz into dest keeping the image sparse (the samples are 1 GiB each)."""
    zero = bytes(1 << 20)
    with gzip.open(gz, "rb") as f, open(dest, "wb") as o:
        while True:
            b = f.read(1 << 20)
            if not b:
                break
            if b == zero[:len(b)]:
                o.seek(len(b), 1)
            else:
                o.write(b)
        o.truncate()
