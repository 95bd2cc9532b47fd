#pragma once

// The whole-file checks worked out over a file's bytes in order: its SHA-256 and its
// CRC-32, each only when asked for (a set that has the line or the CRC file).

#include "engine/pieces/checksums.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>

// What was worked out over every byte of a file: its SHA-256 and its CRC-32, each
// when it was.
struct WholeValues {
    std::optional<QByteArray> sha256;
    std::optional<quint32> crc32;
};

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
    // What was worked out over every byte added (once: the sums start again after).
    WholeValues Take()
    {
        WholeValues values;
        if (m_sha)
            values.sha256 = m_whole.HexAndReset();
        if (m_crc)
            values.crc32 = std::exchange(m_crcValue, 0);
        return values;
    }

private:
    bool m_sha;
    bool m_crc;
    Sha256 m_whole;
    quint32 m_crcValue = 0;
};
