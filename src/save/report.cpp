#include "save/report.h"

#include <openssl/evp.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "save/names.h"
#include "util/fieldescape.h"
#include "util/sharedlib.h"

namespace {

// Lines are written a block at a time, by the report's thread, with at most
// so many waiting for it.
constexpr size_t kReportBlock = 64 * 1024, kBlocksWaiting = 4;

// The functions of libcrypto the digests call. The library is loaded when
// the first digest is made (a save's report), not at every start.
namespace crypto {
#define QUORVEL_LIBCRYPTO_FUNCTIONS(X) \
    X(EVP_MD_fetch) \
    X(EVP_sha256) \
    X(EVP_MD_CTX_new) \
    X(EVP_MD_CTX_free) \
    X(EVP_DigestInit_ex) \
    X(EVP_DigestUpdate) \
    X(EVP_DigestFinal_ex)
QUORVEL_LIBRARY_POINTERS(QUORVEL_LIBCRYPTO_FUNCTIONS)

bool FindFunctions(const SharedLibrary &library, std::string &error)
{
    return QUORVEL_FIND_FUNCTIONS(QUORVEL_LIBCRYPTO_FUNCTIONS);
}
}  // namespace crypto

EVP_MD_CTX *Ctx(void *p) { return static_cast<EVP_MD_CTX *>(p); }

// SHA-256 as fetched once from the library's provider (never freed): an
// init with EVP_sha256() fetches it again each time, under a lock that the
// threads of a save, which start a digest for every file, all wait on.
const EVP_MD *Sha256Md()
{
    static EVP_MD *const md = crypto::EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : crypto::EVP_sha256();
}

}  // namespace

// ---- Sha256 ----

bool Sha256::Available(std::string *why)
{
    const std::string &failure = SharedLibrary::LoadOnce<crypto::FindFunctions>(QUORVEL_LIBCRYPTO_SONAME);
    if (why) *why = failure;
    return failure.empty();
}

Sha256::Sha256() : m_ctx(Available() ? crypto::EVP_MD_CTX_new() : nullptr) { Reset(); }

Sha256::~Sha256()
{
    if (m_ctx) crypto::EVP_MD_CTX_free(Ctx(m_ctx));
}

void Sha256::Reset()
{
    if (m_ctx) crypto::EVP_DigestInit_ex(Ctx(m_ctx), Sha256Md(), nullptr);
}

void Sha256::Update(const void *data, size_t n)
{
    if (n && m_ctx) crypto::EVP_DigestUpdate(Ctx(m_ctx), data, n);
}

void Sha256::Zeros(uint64_t n)
{
    static const unsigned char kZeros[64 * 1024] = {};
    while (n && m_ctx) {
        const size_t k = n < sizeof kZeros ? size_t(n) : sizeof kZeros;
        crypto::EVP_DigestUpdate(Ctx(m_ctx), kZeros, k);
        n -= k;
    }
}

std::string Sha256::Hex()
{
    char hex[kHexDigits];
    HexInto(hex);
    return std::string(hex, sizeof hex);
}

void Sha256::HexInto(char (&out)[kHexDigits])
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (m_ctx) crypto::EVP_DigestFinal_ex(Ctx(m_ctx), md, &len);
    static const char kHex[] = "0123456789abcdef";
    std::memset(out, '0', sizeof out);
    for (unsigned i = 0; i < len && 2 * i + 1 < sizeof out; i++) {
        out[2 * i] = kHex[md[i] >> 4];
        out[2 * i + 1] = kHex[md[i] & 15];
    }
    Reset();
}

// ---- columns ----

const char *SaveEntryFlags(const tagNTDIR &e)
{
    static const char *const kFlags[8] = {"-",
                                          "compressed",
                                          "encrypted",
                                          "compressed,encrypted",
                                          "overwritten",
                                          "compressed,overwritten",
                                          "encrypted,overwritten",
                                          "compressed,encrypted,overwritten"};
    return kFlags[(e.bIsBroken ? 1 : 0) | (NtEntryEncrypted(e) ? 2 : 0) |
                  (e.bOverWritten && e.bIsDeleted ? 4 : 0)];
}

const char *SaveEntryState(const tagNTDIR &e)
{
    return e.bIsHanging ? "lost" : e.bIsDeleted ? "deleted" : "live";
}

// ---- the report ----

SaveReport::~SaveReport()
{
    StopWriter();
    if (m_fd >= 0) DosClose(m_fd);
}

void SaveReport::StopWriter()
{
    if (!m_writer.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_one();
    m_writer.join();
    m_stop = false;
}

void SaveReport::WriteBlocks()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [&] { return m_stop || !m_blocks.empty(); });
        if (m_blocks.empty()) return;
        std::string block = std::move(m_blocks.front());
        m_blocks.pop_front();
        hold.unlock();
        const bool ok = DosWrite(m_fd, block.data(), block.size());
        const int err = errno;
        block.clear();
        hold.lock();
        if (!ok) Fail(err);
        m_spare.push_back(std::move(block));
        m_room.notify_one();
    }
}

bool SaveReport::Create(int dir, const std::string &name, bool volumeColumn)
{
    // Every line holds a digest: without the library that makes them there
    // is no report, and so no save.
    if (!Sha256::Available()) {
        errno = ELIBACC;
        return false;
    }
    m_volumeColumn = volumeColumn;
    m_name = name;
    m_taken = false;
    // (A directory holds fewer names than this; the bound only ends the loop.)
    for (unsigned n = 2; n < 100000; n++) {
        m_fd = DosCreateFileAt(dir, m_name);
        if (m_fd >= 0) break;
        if (errno != EEXIST) return false;
        m_taken = true;
        m_name = NumberedForm(name, n);
    }
    if (m_fd < 0) return false;
    m_buf = m_volumeColumn ? "volume\t" : "";
    m_buf += "record\tstate\tflags\tsize\tsha256\twritten\tlong_path\tresult\n";
    return true;
}

void SaveReport::BeginLine(const tagNTDIR &e, std::string_view digest)
{
    char num[24];
    if (m_volumeColumn) {
        m_buf.append(num, size_t(std::to_chars(num, num + sizeof num, m_volume).ptr - num));
        m_buf += '\t';
    }
    m_buf.append(num, size_t(std::to_chars(num, num + sizeof num, uint32_t(e.dwFileId)).ptr - num));
    m_buf += '\t';
    m_buf += SaveEntryState(e);
    m_buf += '\t';
    m_buf += SaveEntryFlags(e);
    m_buf += '\t';
    m_buf.append(num, size_t(std::to_chars(num, num + sizeof num, NtEntrySize(e)).ptr - num));
    m_buf += '\t';
    m_buf += digest;
    m_buf += '\t';
    m_buf += m_prefix;  // (escaped as it was set)
}

void SaveReport::SetPathPrefix(const std::string &prefix)
{
    m_prefix.clear();
    AppendEscapedField(m_prefix, prefix);
}

void SaveReport::AppendEscapedOnce(std::string_view raw, std::string &seen, std::string &escaped)
{
    if (raw != seen) {
        seen.assign(raw);
        escaped.clear();
        AppendEscapedField(escaped, raw.data(), raw.size());
    }
    m_buf += escaped;
}

void SaveReport::EndLine(std::string_view result)
{
    m_buf += '\t';
    AppendEscapedField(m_buf, result.data(), result.size());
    m_buf += '\n';
    if (m_buf.size() >= kReportBlock) Flush();
}

void SaveReport::Line(const tagNTDIR &e, const std::string &digest, const std::string &written,
                      const std::string &longPath, const std::string &result)
{
    if (m_fd < 0) return;
    BeginLine(e, digest);
    AppendEscapedField(m_buf, written);
    m_buf += '\t';
    AppendEscapedField(m_buf, longPath.empty() ? std::string("/") : longPath);
    EndLine(result);
}

void SaveReport::Line(const tagNTDIR &e, std::string_view digest, std::string_view writtenDir,
                      std::string_view name, std::string_view longDir, std::string_view longName,
                      std::string_view result)
{
    if (m_fd < 0) return;
    // (Escaping goes byte by byte but for a character's lead byte and the
    // one after it: pieces that meet at a '/' or begin a name escape as
    // their join would.)
    BeginLine(e, digest);
    AppendEscapedOnce(writtenDir, m_dirSeen, m_dirEscaped);
    AppendEscapedField(m_buf, name.data(), name.size());
    m_buf += '\t';
    AppendEscapedOnce(longDir, m_longDirSeen, m_longDirEscaped);
    m_buf += '/';
    AppendEscapedField(m_buf, longName.data(), longName.size());
    EndLine(result);
}

void SaveReport::Fail(int err)
{
    if (m_error.empty()) m_error = std::strerror(err ? err : EIO);
}

void SaveReport::Flush()
{
    if (m_fd < 0 || m_buf.empty()) return;
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_writer.joinable()) m_writer = std::thread([this] { WriteBlocks(); });
    m_room.wait(hold, [&] { return m_blocks.size() < kBlocksWaiting; });
    m_blocks.push_back(std::move(m_buf));
    if (m_spare.empty()) {
        m_buf = std::string();
    } else {
        m_buf = std::move(m_spare.back());
        m_spare.pop_back();
    }
    hold.unlock();
    m_wake.notify_one();
}

bool SaveReport::Finish()
{
    if (m_fd < 0) return m_error.empty();
    Flush();
    StopWriter();  // (every block written)
    if (!DosSyncFile(m_fd)) Fail(errno);
    if (!DosClose(m_fd)) Fail(errno);
    m_fd = -1;
    return m_error.empty();
}
