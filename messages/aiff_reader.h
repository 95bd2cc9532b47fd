#pragma once

// Reads the alert sounds: uncompressed AIFF files (and AIFF-C files that declare no
// compression), big-endian PCM of 1 to 32 bits per sample. QtCore only; a pure
// function over the file's bytes, which are treated as untrusted input.

#include <QByteArray>

#include <optional>

struct AiffSound {
    int sampleRate = 0; // frames per second
    int channels = 0; // samples per frame, interleaved
    int bitsPerSample = 0; // as the file declares it, 1..32
    // Bytes each sample takes in `samples`: 1 (qint8), 2 (qint16) or 4 (qint32).
    // Samples keep the file's left-justified scale: a 24-bit sample fills the high
    // three bytes of its qint32.
    int sampleBytes = 0;
    qint64 frames = 0;
    QByteArray samples; // frames * channels samples, signed, native byte order
};

// The sound held in bytes, or nothing when they are not a well-formed uncompressed
// AIFF file. Never reads outside bytes.
std::optional<AiffSound> ReadAiff(const QByteArray& bytes);
