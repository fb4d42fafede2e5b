// LZNT1, the compression of NTFS compressed files: each compression unit
// (16 clusters as a rule) is stored as a sequence of chunks that each
// decompress to at most 4096 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Decompresses the chunks in in[0, inLen) into out[0, outLen). Returns the
// number of bytes produced; decoding stops at a chunk header of 0, at the
// end of the input or when out is full. A chunk whose back reference points
// before the start of its own output, or that reaches past the input, ends
// the decoding there (what was produced stays); nothing is ever read or
// written outside the two buffers.
size_t NtLznt1Decompress(const uint8_t *in, size_t inLen, uint8_t *out, size_t outLen);
