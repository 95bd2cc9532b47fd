#pragma once

// The whole-file checks worked out over a file's bytes in order: its SHA-256 and its
// CRC-32, each only when asked for (a set that has the line or the CRC file).

#include "engine/pieces/checksums.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

class WholeSums {
public:
    enum class Sha { No, Yes };
    enum class Crc { No, Yes };
    WholeSums(Sha sha, Crc crc)
        : m_sha(sha == Sha::Yes)
        , m_crc(crc == Crc::Yes)
    { }

    bool Any() const { return m_sha || m_crc; }
    void Add(const char* data, qint64 n)
    {
        if (m_sha)
            m_whole.Add(data, n);
        if (m_crc)
            m_crcValue = Crc32(m_crcValue, data, n);
    }
    // What was worked out over every byte added (once: the SHA-256 is then reset).
    std::optional<QByteArray> TakeSha256()
    {
        return m_sha ? std::optional<QByteArray>(m_whole.HexAndReset()) : std::nullopt;
    }
    std::optional<quint32> Crc32Value() const
    {
        return m_crc ? std::optional<quint32>(m_crcValue) : std::nullopt;
    }

private:
    bool m_sha;
    bool m_crc;
    Sha256 m_whole;
    quint32 m_crcValue = 0;
};
