/*
 * Expands LZNT1 data in one pass: each chunk header decides between a plain copy and decoding flag
 * bytes into literals and back references, while ip moves through the input and op through the
 * output.
 */
#include "ntfs/ntlznt1.h"

#include <cstring>

size_t NtLznt1Decompress(const uint8_t *in, size_t inLen, uint8_t *out, size_t outLen)
{
    constexpr size_t kChunkOut = 4096;
    size_t ip = 0, op = 0;
    while (ip + 2 <= inLen && op < outLen) {
        const unsigned header = unsigned(in[ip] | (in[ip + 1] << 8));
        if (header == 0) break;
        // The low 12 bits hold the size less one: header 0xB003 is a compressed chunk of 4 bytes.
        const size_t size = (header & 0x0FFF) + 1;  // bytes of the chunk after its header
        const bool compressed = (header & 0x8000) != 0;
        ip += 2;
        if (ip + size > inLen) break;
        const uint8_t *c = in + ip;
        const size_t chunkStart = op;
        const size_t chunkEnd = chunkStart + kChunkOut < outLen ? chunkStart + kChunkOut : outLen;
        if (!compressed) {
            const size_t n = size < chunkEnd - op ? size : chunkEnd - op;
            std::memcpy(out + op, c, n);
            op += n;
            ip += size;
            continue;
        }
        size_t cp = 0;
        bool bad = false;
        while (cp < size && op < chunkEnd && !bad) {
            const uint8_t flags = c[cp++];
            for (int bit = 0; bit < 8 && cp < size && op < chunkEnd; bit++) {
                if (!(flags & (1u << bit))) {
                    out[op++] = c[cp++];
                    continue;
                }
                if (cp + 2 > size) {
                    bad = true;
                    break;
                }
                const unsigned token = unsigned(c[cp] | (c[cp + 1] << 8));
                cp += 2;
                // The split between offset and length bits depends on how
                // much of this chunk has been produced: the more output,
                // the longer the offsets it can refer to.
                const size_t done = op - chunkStart;
                unsigned lengthBits = 12;
                // Up to 16 bytes done leave 12 length bits, 17 leave 11 and 4095 leave 4. At 0 the
                // subtraction wraps, and the done > 0 test keeps that value out of the loop.
                for (size_t i = done - 1; i >= 0x10 && done > 0; i >>= 1) lengthBits--;
                const unsigned lengthMask = (1u << lengthBits) - 1;
                const size_t back = (token >> lengthBits) + 1;
                size_t length = (token & lengthMask) + 3;
                if (back > done) {
                    bad = true;
                    break;
                }
                // Copied byte by byte because source and output may overlap: back 1 with length 5
                // repeats the last byte five times.
                for (; length > 0 && op < chunkEnd; length--, op++) out[op] = out[op - back];
            }
        }
        // The breaks above leave only the bit loop, so the flag carries the stop out here.
        if (bad) break;
        ip += size;
    }
    return op;
}
