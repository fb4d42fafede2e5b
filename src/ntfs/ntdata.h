// The bytes of a file as they are on the volume: its unnamed data (else its
// first stream) read from its record and its extension records, holes as
// zeros, LZNT1-compressed units decompressed, zeros past the initialized
// size, and an unreadable sector as zeros (counted). What a save writes and
// what a viewer shows come from here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class NTFileSys;

// The modification and access times of a record (NTFS times: 100 ns since
// 1601): those of its $STANDARD_INFORMATION, or, where those were never set
// (0), those of its first name. False when neither has a modification time.
bool NtRecordTimes(const unsigned char *rec, uint64_t &modified, uint64_t &accessed);

class NtDataReader {
public:
    explicit NtDataReader(NTFileSys &fs);
    ~NtDataReader();
    NtDataReader(const NtDataReader &) = delete;
    NtDataReader &operator=(const NtDataReader &) = delete;

    enum class OpenResult { kOk, kNoRecord };
    // Reads record n with its extension records and finds its data; the
    // reader then stands at byte 0. kNoRecord when the record cannot be read.
    OpenResult Open(uint32_t record);
    // The same from the bytes of record n (kMaxRecordBytes, as ReadMftRecord
    // gives them) that the caller read, for a record without an attribute
    // list (NtHasAttributeList): nothing is read and nothing of the volume
    // changes, so that readers on several threads may open this way while
    // one thread goes on using the volume. (Open reads a record's extension
    // records.)
    void OpenRecord(uint32_t record, const unsigned char *rec);

    // Whether the record has a data attribute (without one the file is empty).
    bool HasData() const;
    bool Resident() const;
    // The bytes the reader gives: the size the record claims, but never more
    // than the clusters the data has (a damaged size would make a file of
    // terabytes of zeros).
    uint64_t Size() const;
    uint64_t ClaimedSize() const;
    bool Cut() const { return Size() < ClaimedSize(); }
    // The sectors the data's runs cover: the unit of the pieces' progress.
    uint64_t Sectors() const;
    // The record's times (NtRecordTimes); false when it has none.
    bool Times(uint64_t &modified, uint64_t &accessed) const;

    // One piece of the data from where the reader stands: `bytes` of data
    // (in the buffer given to Next) or of a hole (zeros that are not
    // stored), the sectors of the runs it took (for progress), and whether
    // a long read came before it (after which a caller looks for a key).
    struct Piece {
        uint64_t bytes = 0;
        bool hole = false;
        uint64_t sectors = 0;
        bool read = false;
    };
    // The next piece, at most `room` bytes of data into buf (room must be at
    // least kPieceBytes); false at the end of the data. Plain data comes in
    // one read of as many whole sectors as room holds, up to the end of its
    // run, straight into buf; compressed data one compression unit a piece.
    bool Next(uint8_t *buf, size_t room, Piece &piece);
    // The room Next needs (the largest compression unit it decodes), and so
    // the smallest buffer it takes.
    static constexpr size_t kPieceBytes = size_t(2048) * 512;
    // Sectors that could not be read so far (given as zeros); a sector that
    // Read meets more than once counts once.
    uint32_t UnreadableSectors() const;

    // Random access, beside Next and independent of where it stands: up to n
    // bytes from byte `offset` into buf, the same bytes Next gives there
    // (holes, the parts past the initialized size and unreadable sectors as
    // zeros, compressed units decompressed). It goes straight to the run
    // holding the offset, or for compressed data to the start of the
    // compression unit holding it (the last unit decoded is kept, so reading
    // on through a unit decodes it once). Returns the bytes given: n, or
    // fewer at the end of the data (0 at or past Size()).
    size_t Read(uint64_t offset, uint8_t *buf, size_t n);

private:
    // Finds the data of the record in the state's copy (with its extension
    // records read first when extensions).
    void Load(uint32_t record, bool extensions);
    struct State;
    std::unique_ptr<State> m_state;
};
