#pragma once

// Builds AIFF files byte by byte, so tests can make good ones and break them on purpose.

#include <QByteArray>
#include <QtEndian>

#include <bit>

namespace AiffBytes {

inline QByteArray Be16(quint16 value)
{
    QByteArray out(2, '\0');
    qToBigEndian(value, out.data());
    return out;
}

inline QByteArray Be32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// A whole number of frames per second as the 80-bit extended number of the COMM chunk.
inline QByteArray Extended(quint32 rate)
{
    if (rate == 0)
        return QByteArray(10, '\0');
    const int top = 31 - std::countl_zero(rate);
    const quint64 mantissa = quint64(rate) << (63 - top);
    QByteArray out = Be16(quint16(16383 + top));
    out.resize(10);
    qToBigEndian(mantissa, out.data() + 2);
    return out;
}

// A chunk with its id, size (the body's own unless declared) and pad byte.
inline QByteArray Chunk(const char* id, const QByteArray& body, qint64 declaredSize = -1)
{
    QByteArray out(id, 4);
    out += Be32(quint32(declaredSize < 0 ? body.size() : declaredSize));
    out += body;
    if (body.size() % 2 != 0)
        out += '\0';
    return out;
}

inline QByteArray CommBody(int channels, quint32 frames, int bits, const QByteArray& rate)
{
    return Be16(quint16(channels)) + Be32(frames) + Be16(quint16(bits)) + rate;
}

inline QByteArray Comm(int channels, quint32 frames, int bits, quint32 rate)
{
    return Chunk("COMM", CommBody(channels, frames, bits, Extended(rate)));
}

// The AIFF-C form of COMM: the compression type and its (empty) name follow.
inline QByteArray CommAifc(int channels, quint32 frames, int bits, quint32 rate, const char* compression)
{
    return Chunk("COMM",
        CommBody(channels, frames, bits, Extended(rate)) + QByteArray(compression, 4) + QByteArray(1, '\0'));
}

inline QByteArray Ssnd(const QByteArray& samples, quint32 offset = 0)
{
    return Chunk("SSND", Be32(offset) + Be32(0) + QByteArray(qsizetype(offset), '\x55') + samples);
}

inline QByteArray Form(const char* type, const QByteArray& chunks, qint64 declaredSize = -1)
{
    return QByteArray("FORM", 4) + Be32(quint32(declaredSize < 0 ? chunks.size() + 4 : declaredSize))
        + QByteArray(type, 4) + chunks;
}

// 16-bit big-endian samples.
inline QByteArray Samples16(std::initializer_list<qint16> values)
{
    QByteArray out;
    for (qint16 v : values)
        out += Be16(quint16(v));
    return out;
}

// A small good file: four frames of 16-bit mono at 22050 frames per second.
inline QByteArray Mono16()
{
    return Form("AIFF", Comm(1, 4, 16, 22050) + Ssnd(Samples16({0, 1000, -1000, 32767})));
}

} // namespace AiffBytes
