#include "messages/aiff_reader.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// Limits a sound must keep to be played; anything beyond them is a damaged file.
constexpr int kMaxChannels = 32; // no output device takes more in one stream
constexpr int kMaxBitsPerSample = 32; // the widest PCM sample AIFF defines
constexpr int kMaxSampleRate = 768000; // the fastest rate audio hardware offers

// Sizes fixed by the file format.
constexpr qint64 kFormHeader = 12; // "FORM", size, form type
constexpr qint64 kChunkHeader = 8; // id, size
constexpr qint64 kCommAiff = 18; // channels 2, frames 4, bits 2, rate 10
constexpr qint64 kCommAifc = 22; // the same, then the compression type 4
constexpr qint64 kSsndHeader = 8; // offset 4, block size 4
constexpr int kExtendedBias = 16383; // exponent bias of the 80-bit rate
constexpr int kMantissaBits = 63; // fraction bits after the explicit integer bit

bool IsId(const uchar* at, const char (&id)[5])
{
    return std::memcmp(at, id, 4) == 0;
}

quint32 U32(const uchar* at)
{
    return qFromBigEndian<quint32>(at);
}

qint16 S16(const uchar* at)
{
    return qFromBigEndian<qint16>(at);
}

// The sample rate, an 80-bit IEEE extended number; nothing when it is not a
// positive finite rate within the limits.
std::optional<int> SampleRate(const uchar* at)
{
    const quint16 signAndExponent = qFromBigEndian<quint16>(at);
    const quint64 mantissa = qFromBigEndian<quint64>(at + 2);
    const int exponent = signAndExponent & 0x7FFF;
    if ((signAndExponent & 0x8000) != 0 || exponent == 0x7FFF || mantissa == 0)
        return std::nullopt;
    const double rate = std::ldexp(static_cast<double>(mantissa), exponent - kExtendedBias - kMantissaBits);
    // Written so that NaN fails too.
    if (!(rate >= 0.5 && rate < kMaxSampleRate + 0.5))
        return std::nullopt;
    return static_cast<int>(std::lround(rate));
}

// AIFF-C types whose samples are plain big-endian PCM, as in AIFF.
bool IsUncompressed(const uchar* type)
{
    return IsId(type, "NONE") || IsId(type, "twos");
}

template<typename T> void Put(char* out, T value)
{
    std::memcpy(out, &value, sizeof value);
}

// The two chunks a sound needs, each once at most.
struct Chunks {
    const uchar* comm = nullptr;
    qint64 commSize = 0;
    const uchar* ssnd = nullptr;
    qint64 ssndSize = 0;
};

// Walks the chunks of the FORM chunk; each must lie wholly inside it. False when one
// does not, or when COMM or SSND comes twice.
bool FindChunks(const uchar* data, qint64 formEnd, Chunks& chunks)
{
    qint64 pos = kFormHeader;
    while (pos < formEnd) {
        if (formEnd - pos < kChunkHeader)
            return false;
        const uchar* header = data + pos;
        const qint64 body = pos + kChunkHeader;
        const qint64 chunkSize = U32(header + 4);
        if (chunkSize > formEnd - body)
            return false;
        const bool isComm = IsId(header, "COMM");
        if (isComm || IsId(header, "SSND")) {
            const uchar*& at = isComm ? chunks.comm : chunks.ssnd;
            if (at)
                return false;
            at = data + body;
            (isComm ? chunks.commSize : chunks.ssndSize) = chunkSize;
        }
        // Chunks start at even offsets; a last odd chunk may lack its pad byte.
        pos = body + chunkSize + (chunkSize & 1);
    }
    return true;
}

} // namespace

std::optional<AiffSound> ReadAiff(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < kFormHeader || !IsId(data, "FORM"))
        return std::nullopt;
    const qint64 formEnd = kChunkHeader + U32(data + 4);
    if (formEnd > size || formEnd < kFormHeader)
        return std::nullopt;
    bool aifc = false;
    if (IsId(data + 8, "AIFC"))
        aifc = true;
    else if (!IsId(data + 8, "AIFF"))
        return std::nullopt;

    Chunks chunks;
    if (!FindChunks(data, formEnd, chunks))
        return std::nullopt;
    const uchar* comm = chunks.comm;
    const qint64 commSize = chunks.commSize;
    const uchar* ssnd = chunks.ssnd;
    const qint64 ssndSize = chunks.ssndSize;

    if (!comm || commSize < (aifc ? kCommAifc : kCommAiff))
        return std::nullopt;
    const int channels = S16(comm);
    const qint64 frames = U32(comm + 2);
    const int bits = S16(comm + 6);
    const std::optional<int> rate = SampleRate(comm + 8);
    if (channels < 1 || channels > kMaxChannels || bits < 1 || bits > kMaxBitsPerSample || !rate)
        return std::nullopt;
    if (aifc && !IsUncompressed(comm + kCommAiff))
        return std::nullopt;

    const int fileBytes = (bits + 7) / 8;
    const int outBytes = fileBytes == 3 ? 4 : fileBytes;
    AiffSound sound;
    sound.sampleRate = *rate;
    sound.channels = channels;
    sound.bitsPerSample = bits;
    sound.sampleBytes = outBytes;
    sound.frames = frames;
    if (frames == 0)
        return sound; // a silent file needs no sound data chunk

    if (!ssnd || ssndSize < kSsndHeader)
        return std::nullopt;
    const qint64 offset = U32(ssnd);
    const qint64 available = ssndSize - kSsndHeader - offset;
    // At most 2^32 frames of 32 samples of 4 bytes: no overflow in 64 bits.
    const qint64 count = frames * channels;
    if (available < count * fileBytes)
        return std::nullopt;

    const uchar* in = ssnd + kSsndHeader + offset;
    sound.samples.resize(count * outBytes);
    char* out = sound.samples.data();
    for (qint64 i = 0; i < count; ++i, in += fileBytes, out += outBytes) {
        switch (fileBytes) {
        case 1: Put(out, static_cast<qint8>(in[0])); break;
        case 2: Put(out, qFromBigEndian<qint16>(in)); break;
        case 3:
            Put(out,
                static_cast<qint32>((quint32(in[0]) << 24) | (quint32(in[1]) << 16) | (quint32(in[2]) << 8)));
            break;
        default: Put(out, qFromBigEndian<qint32>(in)); break;
        }
    }
    return sound;
}
