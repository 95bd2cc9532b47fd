/*
 * Computes SHA-256 through OpenSSL's EVP interface and CRC-32 through zlib, and reads and writes
 * the two kinds of checksum file that sit beside a set. Sha256 keeps its EVP context behind a
 * pointer. HexAndReset finishes the digest and starts afresh, so one object can hash piece after
 * piece; HexWith finishes a copy instead. Both readers go through ReadSmallFile, which caps the
 * size. In a SHA-256 file, a line starting with "SHA256 (" is parsed in the tagged form and any
 * other line in the sha256sum form, and one line that fits neither rejects the whole file;
 * ChecksumFileText writes only the sha256sum form.
 */
#include "engine/pieces/checksums.h"

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"

#include <QFile>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

struct Sha256::Context {
    // The EVP context lives and dies with Context, so Sha256 owns it through the unique_ptr alone.
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    // Initialised at construction, so Add can be called at once.
    EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::Add(const char* data, qint64 size)
{
    EVP_DigestUpdate(m_context->md, data, static_cast<size_t>(size));
}

QByteArray Sha256::HexAndReset()
{
    // EVP_MAX_MD_SIZE bounds any digest. For SHA-256 the length comes back as 32 bytes, which
    // toHex turns into 64 lowercase digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->md, digest, &length);
    // A finalised context takes no more data; re-initialising lets the next Add begin a new
    // digest.
    EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
}

QByteArray Sha256::HexWith(const QByteArray& tail) const
{
    Sha256 copy;
    // The running state is copied into a fresh object and finished there, so this const object can
    // keep adding.
    EVP_MD_CTX_copy_ex(copy.m_context->md, m_context->md);
    copy.Add(tail.constData(), tail.size());
    return copy.HexAndReset();
}

std::optional<QByteArray> FileSha256(const QString& path, qint64 length, const std::function<bool()>& stop)
{
    RawFile file = RawFile::OpenForReading(path);
    if (!file.IsOpen())
        return std::nullopt;
    Sha256 sum;
    // A negative length means the whole file, as its current length gives it. Failing to open or
    // to read the range gives nothing.
    if (!ReadRange(
            file.Descriptor(), 0, length < 0 ? file.Length() : length,
            [&sum](const char* data, qint64 n) { sum.Add(data, n); }, stop))
        return std::nullopt;
    return sum.HexAndReset();
}

quint32 Crc32(quint32 crc, const char* data, qint64 size)
{
    // zlib takes at most 4 GiB per call.
    while (size > 0) {
        // Each call takes at most 1 GiB, well within uInt. For 3 GiB the loop makes three calls,
        // each continuing the previous crc.
        const uInt chunk = static_cast<uInt>(std::min<qint64>(size, 1 << 30));
        crc = static_cast<quint32>(::crc32(crc, reinterpret_cast<const Bytef*>(data), chunk));
        data += chunk;
        size -= chunk;
    }
    return crc;
}

namespace {

// The largest checksum file taken seriously: a line per piece of a very large set.
constexpr qint64 kMaxSidecarBytes = qint64 {4} * 1024 * 1024;

// A checksum file is read only when it is a regular file (a link to one too): it is
// opened without waiting, so that a named pipe under its name never holds a run up.
bool ReadSmallFile(const QString& path, QByteArray& content)
{
    RawFile file = RawFile::OpenForReading(path);
    // The length is taken before the open is checked; a failed open is still rejected in the same
    // test. The 4 MiB cap applies to files that did open.
    const qint64 length = file.Length();
    if (!file.IsOpen() || length < 0 || length > kMaxSidecarBytes)
        return false;
    content.resize(length);
    // A short read counts as failure.
    return ReadAllAt(file.Descriptor(), 0, content.data(), length) == length;
}

bool IsHex(const QByteArray& text)
{
    // Only lowercase digits pass, so callers lowercase first. Empty text passes, so callers must
    // check the length before.
    return std::all_of(
        text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

QByteArray ChecksumFileText(const std::vector<ChecksumEntry>& entries)
{
    QByteArray text;
    for (const ChecksumEntry& entry : entries) {
        const QByteArray name = NativePath(entry.name);
        const bool escaped = name.contains('\\') || name.contains('\n') || name.contains('\r');
        if (escaped)
            text += '\\';
        text += entry.hex;
        text += "  ";
        if (escaped) {
            for (const char c : name) {
                if (c == '\\')
                    text += "\\\\";
                else if (c == '\n')
                    text += "\\n";
                else if (c == '\r')
                    text += "\\r";
                else
                    text += c;
            }
        } else {
            text += name;
        }
        text += '\n';
    }
    return text;
}

namespace {

// The BSD form, "SHA256 (NAME) = <hex>", as shasum --tag and macOS write it.
std::optional<ChecksumEntry> ParseTaggedLine(const QByteArray& line)
{
    // lastIndexOf lets a name contain ") = ", because the hex must fill the last 64 bytes. With
    // "SHA256 (a) = " followed by 64 hex digits, close is 9 and the size is 9 + 4 + 64 = 77.
    const qsizetype close = line.lastIndexOf(") = ");
    if (close < 8 || line.size() != close + 4 + 64)
        return std::nullopt;
    ChecksumEntry entry;
    entry.hex = line.mid(close + 4).toLower();
    if (!IsHex(entry.hex))
        return std::nullopt;
    entry.name = PathFromNative(line.mid(8, close - 8));
    return entry;
}

// sha256sum's escapes in a name: "\\" for a backslash, "\n" and "\r" for line breaks.
QByteArray Unescaped(const QByteArray& name)
{
    QByteArray plain;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A lone trailing backslash is kept as it is. After a backslash, n and r become line
        // breaks and any other character passes as itself, so two backslashes give one.
        if (name.at(i) != '\\' || i + 1 == name.size()) {
            plain += name.at(i);
            continue;
        }
        const char next = name.at(++i);
        plain += next == 'n' ? '\n' : (next == 'r' ? '\r' : next);
    }
    return plain;
}

// sha256sum's form, "<64 hex><space><space or *><name>", a leading backslash when
// the name holds escapes.
std::optional<ChecksumEntry> ParsePlainLine(QByteArray line)
{
    const bool escaped = line.startsWith('\\');
    if (escaped)
        line.remove(0, 1);
    // The sizes are checked after the backslash is stripped: 64 hex digits, a space, the mode
    // character and at least one name byte make 67.
    if (line.size() < 67 || line.at(64) != ' ' || (line.at(65) != ' ' && line.at(65) != '*'))
        return std::nullopt;
    ChecksumEntry entry;
    entry.hex = line.left(64).toLower();
    if (!IsHex(entry.hex))
        return std::nullopt;
    const QByteArray name = line.mid(66);
    entry.name = PathFromNative(escaped ? Unescaped(name) : name);
    return entry;
}

} // namespace

std::optional<std::vector<ChecksumEntry>> ReadChecksumFile(const QString& path)
{
    QByteArray content;
    if (!ReadSmallFile(path, content))
        return std::nullopt;
    std::vector<ChecksumEntry> entries;
    // CRLF files lose their carriage returns, and blank lines, including the one after a final
    // newline, are skipped.
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        auto entry = line.startsWith("SHA256 (") ? ParseTaggedLine(line) : ParsePlainLine(line);
        if (!entry)
            return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    // A file with no entries counts as not in the format.
    if (entries.empty())
        return std::nullopt;
    return entries;
}

bool WriteChecksumFile(const QString& path, const std::vector<ChecksumEntry>& entries)
{
    return WriteWholeFile(path, ChecksumFileText(entries));
}

std::optional<CrcSidecar> ReadCrcFile(const QString& path)
{
    QByteArray content;
    if (!ReadSmallFile(path, content))
        return std::nullopt;
    CrcSidecar sidecar;
    bool haveCrc = false;
    for (QByteArray line : content.split('\n')) {
        // Lines without '=' and unknown keys are skipped. Keys are lowercased, so "CRC32" also
        // matches; a repeated key overwrites the earlier one.
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        bool ok = false;
        if (key == "filename") {
            sidecar.fileName = PathFromNative(value); // compared with the set's name, byte for byte
        } else if (key == "size") {
            sidecar.size = value.toLongLong(&ok);
            if (!ok || sidecar.size < 0)
                return std::nullopt;
        } else if (key == "crc32") {
            // The value must be exactly 8 characters and read as base 16.
            sidecar.crc = value.toUInt(&ok, 16);
            if (!ok || value.size() != 8)
                return std::nullopt;
            haveCrc = true;
        }
    }
    // The size starts at -1, so a file without a size line is rejected as well as one without a
    // crc32 line.
    if (!haveCrc || sidecar.size < 0)
        return std::nullopt;
    return sidecar;
}
