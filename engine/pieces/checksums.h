#pragma once

// Checksums that travel with a set of pieces: the SHA-256 file a split writes beside
// them (the format `sha256sum -c` reads), and the CRC-32 file other splitters write.

#include "engine/pieces/set_files.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A running SHA-256 (OpenSSL's libcrypto, which uses the CPU's SHA instructions).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(const char* data, qint64 size);
    // The digest as 64 lowercase hex digits; starts the next one afresh.
    QByteArray HexAndReset();
    // The digest of what was added so far followed by `tail`, leaving this one as it
    // is (a file's hash from its payload's, with a trailer added).
    QByteArray HexWith(const QByteArray& tail) const;

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The SHA-256 of the first `length` bytes of a regular file (all of it when -1);
// nothing when it cannot be read that far.
std::optional<QByteArray> FileSha256(
    const QString& path, qint64 length = -1, const std::function<bool()>& stop = nullptr);

// CRC-32 as zlib computes it, continued from `crc` (0 to start).
quint32 Crc32(quint32 crc, const char* data, qint64 size);

struct ChecksumEntry {
    QString name; // a file name in the checksum file's folder
    QByteArray hex; // 64 lowercase hex digits
    friend bool operator==(const ChecksumEntry&, const ChecksumEntry&) = default;
};

// The file's bytes: "<hex>  <name>\n" per entry; a name holding a backslash, a line
// feed or a carriage return is written escaped and its line starts with a backslash,
// as sha256sum writes it.
QByteArray ChecksumFileText(const std::vector<ChecksumEntry>& entries);
// Reads such a file (also one written by sha256sum, "*" binary marks included);
// nothing when it is missing, unreadable, or not in that format.
std::optional<std::vector<ChecksumEntry>> ReadChecksumFile(const QString& path);
// Writes the file so that it appears whole under its name or not at all.
bool WriteChecksumFile(const QString& path, const std::vector<ChecksumEntry>& entries);

// The CRC-32 file of other splitters: "filename=NAME", "size=BYTES", "crc32=8 hex".
struct CrcSidecar {
    QString fileName;
    qint64 size = -1;
    quint32 crc = 0;
};
std::optional<CrcSidecar> ReadCrcFile(const QString& path);
