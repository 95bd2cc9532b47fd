#pragma once

// Building blocks of the alert sounds: a mono buffer of samples between -1 and 1 at one
// fixed rate, oscillators whose pitch and loudness follow functions of time, envelopes,
// two filters, noise, and the finishing step that levels a sound and softens its ends.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

inline constexpr int kSampleRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kNyquist = kSampleRate / 2.0;

using Buffer = std::vector<double>;

// A silent buffer lasting the given number of seconds.
Buffer Silence(double seconds);

// The sample index of a time in seconds (rounded down).
std::size_t Index(double seconds);

// Rises from 0 to 1 over `attack` seconds along a half cosine, then decays exponentially
// with the time constant `decay` (seconds).
double AttackDecay(double t, double attack, double decay);

// 0 before t = 0 and after `length`; rises over `in` seconds and falls over the last `out`
// seconds along half cosines; 1 in between.
double Swell(double t, double length, double in, double out);

// Adds an oscillator to `out` from `start` for `length` seconds. At each moment t (seconds
// from its start) the pitch is freq(t) in Hz and the loudness amp(t). The waveform is the
// sum of harmonics: harmonics[k] is the weight of (k + 1) times the pitch; harmonics above
// the audible band are left out, so a bright tone does not alias. The phase is accumulated,
// so a gliding pitch stays smooth.
template<class Freq, class Amp>
void AddOscillator(Buffer& out, double start, double length, Freq freq, Amp amp,
    const std::vector<double>& harmonics = {1.0})
{
    const std::size_t first = Index(start);
    const std::size_t count = Index(length);
    double phase = 0.0;
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double f = freq(t);
        double v = 0.0;
        for (std::size_t k = 0; k < harmonics.size(); ++k) {
            const double n = static_cast<double>(k + 1);
            if (n * f >= kNyquist * 0.9)
                break;
            v += harmonics[k] * std::sin(n * phase);
        }
        out[first + i] += amp(t) * v;
        phase += 2.0 * kPi * f / kSampleRate;
        if (phase > 2.0 * kPi)
            phase -= 2.0 * kPi;
    }
}

// A steady sine partial: pitch `freq`, peak `amp`, with the envelope of AttackDecay.
void AddPartial(
    Buffer& out, double start, double length, double freq, double amp, double attack, double decay);

// Adds `source` scaled by `gain` into `out`, starting at `start` seconds.
void Mix(Buffer& out, const Buffer& source, double start, double gain);

// White noise from a fixed seed, so every build makes the same sound.
class Noise {
public:
    explicit Noise(std::uint32_t seed)
        : m_state(seed ? seed : 1u)
    { }
    double Next(); // uniform between -1 and 1

private:
    std::uint32_t m_state;
};

// A second-order filter (the usual "cookbook" biquad). The cut-off can be changed between
// samples, which is how a sweeping ("wah") filter is made.
class Biquad {
public:
    void SetLowpass(double freq, double q);
    void SetBandpass(double freq, double q); // unity gain at the centre
    double Process(double x);

private:
    void Set(double b0, double b1, double b2, double a0, double a1, double a2);
    double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// Runs the whole buffer through a fixed low-pass or band-pass filter.
void Lowpass(Buffer& b, double freq, double q);
void Bandpass(Buffer& b, double freq, double q);

// Scales the buffer so its loudest sample reaches `peak`.
void Normalize(Buffer& b, double peak);

// The last step of every sound: fades the first 2 ms in and the last 20 ms out, so the
// sound starts and ends at silence without a click, then levels it to `peak`.
void Finish(Buffer& b, double peak);

// 16-bit samples, rounded and clipped.
std::vector<std::int16_t> ToPcm16(const Buffer& b);

} // namespace synth
