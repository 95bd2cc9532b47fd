#include "aiff_writer.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

using Bytes = std::vector<unsigned char>;

void PutU16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v & 0xFF));
}

void PutU32(Bytes& out, std::uint32_t v)
{
    PutU16(out, static_cast<std::uint16_t>(v >> 16));
    PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}

void PutTag(Bytes& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

// The sample rate as the 80-bit IEEE 754 extended value that COMM carries: sign and
// 15-bit exponent (bias 16383), then a 64-bit mantissa with an explicit leading 1.
void PutExtended(Bytes& out, double value)
{
    int exponent = 0;
    const double fraction
        = std::frexp(value, &exponent); // value = fraction * 2^exponent, 0.5 <= fraction < 1
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    PutU16(out, static_cast<std::uint16_t>(16383 + exponent - 1));
    PutU32(out, static_cast<std::uint32_t>(mantissa >> 32));
    PutU32(out, static_cast<std::uint32_t>(mantissa & 0xFFFFFFFFu));
}

} // namespace

bool WriteMonoAiff(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate)
{
    constexpr std::uint32_t kCommSize = 18;
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    const std::uint32_t ssndSize = 8 + dataSize; // offset and block size, then the samples
    const std::uint32_t formSize = 4 + (8 + kCommSize) + (8 + ssndSize); // dataSize is even: no pad byte

    Bytes out;
    out.reserve(8 + formSize);
    PutTag(out, "FORM");
    PutU32(out, formSize);
    PutTag(out, "AIFF");

    PutTag(out, "COMM");
    PutU32(out, kCommSize);
    PutU16(out, 1); // channels
    PutU32(out, static_cast<std::uint32_t>(samples.size())); // sample frames
    PutU16(out, 16); // bits per sample
    PutExtended(out, sampleRate);

    PutTag(out, "SSND");
    PutU32(out, ssndSize);
    PutU32(out, 0); // offset
    PutU32(out, 0); // block size
    for (const std::int16_t s : samples)
        PutU16(out, static_cast<std::uint16_t>(s));

    // Written beside the target and renamed over it, so that a failed run leaves no
    // half-written sound behind.
    const std::string temporary = path + ".part";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    file.close();
    if (file.fail() || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
