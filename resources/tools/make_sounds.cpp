// make_sounds OUTPUT_FOLDER
//
// Synthesises the fourteen alert sounds that the notify options offer and writes each
// as NAME.aiff into OUTPUT_FOLDER. Every sound is made from the same few building
// blocks (synth.h); each has its own pitch, timbre and rhythm so that none can be
// mistaken for another. The output is the same at every run.

#include "aiff_writer.h"
#include "synth.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace synth;

namespace {

// A short high bell: three inharmonic partials that die away quickly.
Buffer Tink()
{
    Buffer b = Silence(0.30);
    const double f = 2637.0; // E7
    AddPartial(b, 0, 0.30, f, 1.00, 0.001, 0.070);
    AddPartial(b, 0, 0.30, f * 2.76, 0.45, 0.001, 0.035);
    AddPartial(b, 0, 0.30, f * 5.40, 0.20, 0.001, 0.018);
    Finish(b, 0.70);
    return b;
}

// A clear ping: a pure tone with a slow shimmer from a slightly detuned twin.
Buffer Ping()
{
    Buffer b = Silence(0.70);
    const double f = 1174.7; // D6
    AddPartial(b, 0, 0.70, f, 1.00, 0.003, 0.20);
    AddPartial(b, 0, 0.70, f * 1.0025, 0.35, 0.003, 0.22);
    AddPartial(b, 0, 0.70, f * 2.0, 0.10, 0.003, 0.08);
    Finish(b, 0.70);
    return b;
}

// A struck glass: bright inharmonic partials with a long ring.
Buffer Glass()
{
    Buffer b = Silence(0.90);
    const double f = 1568.0; // G6
    const double ratios[] = {1.0, 1.0022, 2.32, 4.25, 6.63};
    const double amps[] = {1.0, 0.5, 0.55, 0.30, 0.15};
    const double decays[] = {0.30, 0.32, 0.20, 0.11, 0.06};
    for (int i = 0; i < 5; ++i)
        AddPartial(b, 0, 0.90, f * ratios[i], amps[i], 0.001, decays[i]);
    Finish(b, 0.65);
    return b;
}

// A low thud: a deep tone that falls in pitch as it starts, over a muffled knock.
Buffer Basso()
{
    Buffer b = Silence(0.60);
    AddOscillator(
        b, 0, 0.60, [](double t) { return 70.0 + 40.0 * std::exp(-t / 0.03); },
        [](double t) { return AttackDecay(t, 0.004, 0.16); }, {1.0, 0.6, 0.35, 0.2, 0.1});
    Buffer knock = Silence(0.15);
    Noise noise(7);
    for (std::size_t i = 0; i < knock.size(); ++i)
        knock[i] = noise.Next() * AttackDecay(static_cast<double>(i) / kSampleRate, 0.001, 0.012);
    Lowpass(knock, 400, 0.7);
    Normalize(knock, 1.0);
    Mix(b, knock, 0, 0.5);
    Finish(b, 0.85);
    return b;
}

// A breath blown across an opening: a band of noise around a soft, wavering tone.
Buffer Blow()
{
    const double length = 0.75;
    Buffer b = Silence(length);
    Buffer breath = Silence(length);
    Noise noise(11);
    for (std::size_t i = 0; i < breath.size(); ++i)
        breath[i] = noise.Next();
    Bandpass(breath, 850, 3.0);
    Bandpass(breath, 850, 3.0);
    Normalize(breath, 1.0);
    for (std::size_t i = 0; i < breath.size(); ++i)
        breath[i] *= Swell(static_cast<double>(i) / kSampleRate, length, 0.18, 0.35);
    Mix(b, breath, 0, 0.6);
    AddOscillator(
        b, 0, length, [](double t) { return 850.0 + 4.0 * std::sin(2 * kPi * 5.0 * t); },
        [length](double t) { return 0.45 * Swell(t, length, 0.25, 0.35); }, {1.0, 0.08});
    Finish(b, 0.65);
    return b;
}

// Two hollow "bloops", as of air rising in a bottle: odd harmonics, rising pitch.
Buffer Bottle()
{
    Buffer b = Silence(0.40);
    const std::vector<double> hollow = {1.0, 0.0, 0.3, 0.0, 0.1};
    AddOscillator(
        b, 0.00, 0.40, [](double t) { return 330.0 + 110.0 * (1 - std::exp(-t / 0.025)); },
        [](double t) { return AttackDecay(t, 0.003, 0.09); }, hollow);
    AddOscillator(
        b, 0.14, 0.26, [](double t) { return 440.0 + 147.0 * (1 - std::exp(-t / 0.020)); },
        [](double t) { return 0.6 * AttackDecay(t, 0.003, 0.07); }, hollow);
    Finish(b, 0.75);
    return b;
}

// One croak of the frog: a buzzing glottal tone chopped into rapid pulses, shaped by
// two resonances of the throat.
Buffer Croak(double length, double fromHz, double toHz)
{
    Buffer source = Silence(length + 0.03); // room for the resonances to ring out
    std::vector<double> saw;
    for (int k = 1; k <= 30; ++k)
        saw.push_back(1.0 / k);
    AddOscillator(
        source, 0, length, [=](double t) { return fromHz + (toHz - fromHz) * t / length; },
        [=](double t) {
            const double pulse = 0.5 - 0.5 * std::cos(2 * kPi * 30.0 * t);
            return pulse * pulse * Swell(t, length, 0.02, 0.06);
        },
        saw);
    Buffer low = source, high = source;
    Bandpass(low, 600, 4.0);
    Bandpass(high, 1500, 5.0);
    Buffer croak(source.size());
    for (std::size_t i = 0; i < croak.size(); ++i)
        croak[i] = low[i] + 0.5 * high[i] + 0.15 * source[i];
    return croak;
}

Buffer Frog()
{
    Buffer b = Silence(0.60);
    Mix(b, Croak(0.20, 120, 135), 0.00, 0.8);
    Mix(b, Croak(0.28, 125, 150), 0.27, 1.0);
    Finish(b, 0.80);
    return b;
}

// Two plucked bass notes through a resonant filter that opens and closes ("wah"). The
// note's buffer runs on past its end so that the filter rings out instead of stopping.
Buffer FunkNote(double length, double freq)
{
    Buffer note = Silence(length + 0.05);
    std::vector<double> saw;
    for (int k = 1; k <= 40; ++k)
        saw.push_back(1.0 / k);
    AddOscillator(
        note, 0, length, [freq](double) { return freq; },
        [length](double t) { return AttackDecay(t, 0.004, 0.25) * Swell(t, length, 0.001, 0.03); }, saw);
    Biquad wah;
    for (std::size_t i = 0; i < note.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double bump = (t - 0.06) / 0.05;
        wah.SetLowpass(300.0 + 2500.0 * std::exp(-bump * bump), 5.0);
        note[i] = wah.Process(note[i]);
    }
    return note;
}

Buffer Funk()
{
    Buffer b = Silence(0.50);
    Mix(b, FunkNote(0.16, 98.0), 0.00, 1.0); // G2
    Mix(b, FunkNote(0.28, 146.8), 0.20, 1.0); // D3
    Finish(b, 0.80);
    return b;
}

// A small fanfare: a brassy rising arpeggio ending on a held note with vibrato.
Buffer Hero()
{
    const double length = 0.95;
    Buffer b = Silence(length);
    std::vector<double> brass;
    for (int k = 1; k <= 8; ++k)
        brass.push_back(std::pow(k, -0.7));
    const double notes[] = {523.25, 659.26, 783.99}; // C5 E5 G5
    for (int i = 0; i < 3; ++i) {
        const double f = notes[i];
        AddOscillator(
            b, 0.12 * i, 0.11, [f](double) { return f; },
            [](double t) { return 0.8 * Swell(t, 0.11, 0.015, 0.04); }, brass);
    }
    const double last = length - 0.36;
    AddOscillator(
        b, 0.36, last,
        [](double t) { return 1046.5 * (1.0 + (t > 0.1 ? 0.006 * std::sin(2 * kPi * 5.5 * t) : 0.0)); },
        [last](double t) { return Swell(t, last, 0.02, 0.25) * std::exp(-t / 0.6); }, brass);
    Lowpass(b, 3500, 0.7);
    Finish(b, 0.70);
    return b;
}

// Dit dit dit dah, keyed on a steady tone with soft edges.
Buffer Morse()
{
    Buffer b = Silence(0.50);
    const double unit = 0.05;
    const double starts[] = {0.0, 2 * unit, 4 * unit, 6 * unit};
    const double lengths[] = {unit, unit, unit, 3 * unit};
    for (int i = 0; i < 4; ++i) {
        const double len = lengths[i];
        AddOscillator(
            b, starts[i], len, [](double) { return 750.0; },
            [len](double t) { return Swell(t, len, 0.005, 0.005); }, {1.0, 0.0, 0.1});
    }
    Finish(b, 0.65);
    return b;
}

// A short pop of the lips: a fast downward sweep with a tiny burst of air.
Buffer Pop()
{
    Buffer b = Silence(0.12);
    AddOscillator(
        b, 0, 0.12, [](double t) { return 180.0 + 900.0 * std::exp(-t / 0.012); },
        [](double t) { return AttackDecay(t, 0.0015, 0.03); }, {1.0, 0.25});
    Buffer air = Silence(0.06);
    Noise noise(23);
    for (std::size_t i = 0; i < air.size(); ++i)
        air[i] = noise.Next() * AttackDecay(static_cast<double>(i) / kSampleRate, 0.0005, 0.004);
    Bandpass(air, 2000, 1.5);
    Normalize(air, 1.0);
    Mix(b, air, 0, 0.3);
    Finish(b, 0.75);
    return b;
}

// One breath of a purr: low rumbling noise and a low buzz, pulsing about 24 times a
// second.
Buffer PurrBreath(double length, double brightness, double pitch, std::uint32_t seed)
{
    Buffer rumble = Silence(length);
    Noise noise(seed);
    for (std::size_t i = 0; i < rumble.size(); ++i)
        rumble[i] = noise.Next();
    Lowpass(rumble, brightness, 0.7);
    Normalize(rumble, 0.8);
    AddOscillator(
        rumble, 0, length, [pitch](double) { return pitch; }, [](double) { return 0.4; },
        {1.0, 0.5, 0.3, 0.15});
    for (std::size_t i = 0; i < rumble.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double pulse = 0.5 - 0.5 * std::cos(2 * kPi * 24.0 * t);
        rumble[i] *= (0.25 + 0.75 * pulse * pulse) * Swell(t, length, 0.10, 0.12);
    }
    return rumble;
}

Buffer Purr()
{
    Buffer b = Silence(0.90);
    Mix(b, PurrBreath(0.42, 350, 110, 31), 0.00, 0.8);
    Mix(b, PurrBreath(0.44, 260, 98, 37), 0.46, 1.0);
    Finish(b, 0.85);
    return b;
}

// Two notes on a marimba-like bar, falling a fourth.
Buffer Sosumi()
{
    Buffer b = Silence(0.80);
    const double notes[] = {783.99, 587.33}; // G5 D5
    const double starts[] = {0.0, 0.14};
    for (int i = 0; i < 2; ++i) {
        const double f = notes[i];
        AddPartial(b, starts[i], 0.80, f, 1.00, 0.002, 0.35);
        AddPartial(b, starts[i], 0.80, f * 3.93, 0.35, 0.002, 0.08);
        AddPartial(b, starts[i], 0.80, f * 9.20, 0.12, 0.002, 0.03);
    }
    Finish(b, 0.70);
    return b;
}

// A sonar ping, then its fainter, smeared echoes coming back.
Buffer Submarine()
{
    const double length = 0.98;
    Buffer ping = Silence(length);
    AddOscillator(
        ping, 0, length, [](double t) { return 1046.5 - 60.0 * t; },
        [](double t) { return AttackDecay(t, 0.006, 0.11); }, {1.0, 0.1});
    Buffer b = Silence(length);
    Mix(b, ping, 0.0, 1.0);
    const double echoes[] = {0.30, 0.60};
    const double gains[] = {0.35, 0.12};
    for (int i = 0; i < 2; ++i) {
        Mix(b, ping, echoes[i], gains[i]);
        Mix(b, ping, echoes[i] + 0.007, gains[i] * 0.6);
        Mix(b, ping, echoes[i] + 0.013, gains[i] * 0.4);
    }
    Finish(b, 0.70);
    return b;
}

struct Voice {
    const char* name;
    Buffer (*make)();
};

const Voice kVoices[] = {
    {"Basso", Basso},
    {"Blow", Blow},
    {"Bottle", Bottle},
    {"Frog", Frog},
    {"Funk", Funk},
    {"Glass", Glass},
    {"Hero", Hero},
    {"Morse", Morse},
    {"Ping", Ping},
    {"Pop", Pop},
    {"Purr", Purr},
    {"Sosumi", Sosumi},
    {"Submarine", Submarine},
    {"Tink", Tink},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const Voice& voice : kVoices) {
        const std::string path = folder + "/" + voice.name + ".aiff";
        if (!WriteMonoAiff(path, ToPcm16(voice.make()), kSampleRate)) {
            std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
