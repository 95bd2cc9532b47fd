/*
 * Builds alert sounds as sample buffers: oscillators and partials add sine sums, envelopes shape
 * their loudness, Biquad filters and seeded Noise colour them, and Mix layers buffers at offsets.
 * Finish, then ToPcm16, turns the result into 16-bit samples. Times are seconds, mapped to samples
 * by Index at kSampleRate.
 */
#include "synth.h"

#include <algorithm>

namespace synth {

Buffer Silence(double seconds)
{
    return Buffer(Index(seconds), 0.0);
}

std::size_t Index(double seconds)
{
    // Negative times give 0 and the product is truncated, so 0.002 s gives 88.2, then 88 samples.
    return static_cast<std::size_t>(std::max(0.0, seconds) * kSampleRate);
}

double AttackDecay(double t, double attack, double decay)
{
    if (t < 0.0)
        return 0.0;
    // Tested after t < 0, so an attack of 0 never divides by zero; at t == attack both branches
    // give 1.
    if (t < attack)
        return 0.5 - 0.5 * std::cos(kPi * t / attack);
    return std::exp(-(t - attack) / decay);
}

double Swell(double t, double length, double in, double out)
{
    if (t < 0.0 || t > length)
        return 0.0;
    // The rise is tested first, so it wins where in and out overlap; at t == length the fall
    // reaches 0.
    if (t < in)
        return 0.5 - 0.5 * std::cos(kPi * t / in);
    if (t > length - out)
        return 0.5 - 0.5 * std::cos(kPi * (length - t) / out);
    return 1.0;
}

void AddPartial(
    Buffer& out, double start, double length, double freq, double amp, double attack, double decay)
{
    AddOscillator(
        out, start, length, [freq](double) { return freq; },
        [=](double t) { return amp * AttackDecay(t, attack, decay); });
}

void Mix(Buffer& out, const Buffer& source, double start, double gain)
{
    const std::size_t first = Index(start);
    // Source samples past the end of out are dropped.
    for (std::size_t i = 0; i < source.size() && first + i < out.size(); ++i)
        out[first + i] += gain * source[i];
}

double Noise::Next()
{
    // xorshift32: small, fast and the same on every machine.
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    // Dividing by half of 4294967295 and subtracting 1 maps states 0..4294967295 onto -1..1.
    return static_cast<double>(m_state) / 2147483647.5 - 1.0;
}

void Biquad::Set(double b0, double b1, double b2, double a0, double a1, double a2)
{
    m_b0 = b0 / a0;
    m_b1 = b1 / a0;
    m_b2 = b2 / a0;
    m_a1 = a1 / a0;
    m_a2 = a2 / a0;
}

void Biquad::SetLowpass(double freq, double q)
{
    const double w = 2.0 * kPi * freq / kSampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    Set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::SetBandpass(double freq, double q)
{
    const double w = 2.0 * kPi * freq / kSampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    Set(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

double Biquad::Process(double x)
{
    // The previous two inputs and outputs live in the members, so one Biquad must run over one
    // signal in order.
    const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    m_y1 = y;
    return y;
}

void Lowpass(Buffer& b, double freq, double q)
{
    Biquad f;
    f.SetLowpass(freq, q);
    for (double& x : b)
        x = f.Process(x);
}

void Bandpass(Buffer& b, double freq, double q)
{
    // Each call starts a fresh filter with zero history; two calls, as in Blow, act as two stages
    // in series.
    Biquad f;
    f.SetBandpass(freq, q);
    for (double& x : b)
        x = f.Process(x);
}

void Normalize(Buffer& b, double peak)
{
    double loudest = 0.0;
    for (const double x : b)
        loudest = std::max(loudest, std::abs(x));
    if (loudest > 0.0)
        for (double& x : b)
            x *= peak / loudest;
}

void Finish(Buffer& b, double peak)
{
    const std::size_t in = std::min(b.size(), Index(0.002));
    const std::size_t out = std::min(b.size(), Index(0.020));
    // At 44100 Hz this is 88 samples in and 882 out; the first and last samples become 0, and
    // shorter buffers get both fades overlapping.
    for (std::size_t i = 0; i < in; ++i)
        b[i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(in));
    for (std::size_t i = 0; i < out; ++i)
        b[b.size() - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(out));
    Normalize(b, peak);
}

std::vector<std::int16_t> ToPcm16(const Buffer& b)
{
    std::vector<std::int16_t> pcm;
    pcm.reserve(b.size());
    for (const double x : b)
        pcm.push_back(static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0)));
    return pcm;
}

} // namespace synth
