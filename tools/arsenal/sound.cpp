/*
 * A small offline synthesiser: silence makes a zeroed buffer of seconds times RATE samples, and
 * add_noise, add_tone and add_crackle each add one layer into it from a start time, lengthening
 * the buffer when a layer runs past its end. Layers are summed, so the order of the add calls
 * makes no audible difference. write_wav then takes its own copy, scales the loudest sample to
 * 0.7, fades 5 ms at each end and writes 16-bit mono PCM at RATE.
 */
#include "sound.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace synth {

namespace {

const double TWO_PI = 6.283185307179586;

// Our own generator, so every build writes the same sounds.
struct Noise {
    uint32_t state;
    float next() {
        // A linear congruential step mod 2^32; state >> 8 keeps the top 24 bits (0 to 16777215),
        // and dividing by 8388608 then subtracting 1 maps them onto -1 up to just under 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// Only ever lengthens, filling new samples with zero, so a layer may end after the buffer silence
// made.
void grow(Sound& s, size_t n) {
    if (s.samples.size() < n) s.samples.resize(n, 0.0f);
}

float wave(Shape shape, double phase) {
    // Keeps only the fractional part of the phase, so x runs 0 to 1 per cycle: the triangle is -1
    // at x = 0 and +1 at x = 0.5, and square and saw are held to ±0.6.
    double x = phase - std::floor(phase);
    switch (shape) {
    case SQUARE:
        return x < 0.5 ? 0.6f : -0.6f;
    case TRIANGLE:
        return static_cast<float>(x < 0.5 ? 4 * x - 1 : 3 - 4 * x);
    case SAW:
        return static_cast<float>(2 * x - 1) * 0.6f;
    default:
        return static_cast<float>(std::sin(TWO_PI * x));
    }
}

void put16(FILE* f, int v) {
    fputc(v & 255, f);
    fputc((v >> 8) & 255, f);
}

void put32(FILE* f, uint32_t v) {
    put16(f, static_cast<int>(v & 0xffff));
    put16(f, static_cast<int>(v >> 16));
}

} // namespace

Sound silence(float seconds) {
    Sound s;
    s.samples.assign(static_cast<size_t>(seconds * RATE), 0.0f);
    return s;
}

void add_noise(Sound& s, float start, float length, float amplitude, float decay, float smooth,
               unsigned seed) {
    size_t first = static_cast<size_t>(start * RATE), n = static_cast<size_t>(length * RATE);
    grow(s, first + n);
    // Multiplying by an odd constant is one-to-one mod 2^32, so distinct seeds such as seed and
    // seed + 1 start distinct streams.
    Noise noise{seed * 2654435761u + 1};
    float low = 0.0f, lower = 0.0f;
    for (size_t i = 0; i < n; i++) {
        float t = static_cast<float>(i) / RATE;
        low += smooth * (noise.next() - low);
        lower += smooth * (low - lower); // two poles: a softer, rounder rumble
        // A 4 ms linear ramp (88 samples at 22050 Hz) so the layer does not start with a click.
        float attack = std::fmin(1.0f, t / 0.004f);
        s.samples[first + i] += lower * amplitude * attack * std::exp(-t * decay);
    }
}

void add_tone(Sound& s, float start, float length, float f0, float f1, float amplitude, float decay,
              Shape shape) {
    size_t first = static_cast<size_t>(start * RATE), n = static_cast<size_t>(length * RATE);
    grow(s, first + n);
    double phase = 0.0;
    for (size_t i = 0; i < n; i++) {
        double t = static_cast<double>(i) / RATE;
        // Exponential glide: f0 at t = 0 and f1 at t = length, e.g. 150 to 45 Hz passes about 82
        // Hz halfway; the phase is accumulated rather than computed as f·t, so the sweep never
        // jumps.
        double f = f0 * std::pow(static_cast<double>(f1) / f0, t / length);
        phase += f / RATE;
        float attack = static_cast<float>(std::fmin(1.0, t / 0.003));
        s.samples[first + i] +=
            wave(shape, phase) * amplitude * attack * static_cast<float>(std::exp(-t * decay));
    }
}

void add_crackle(Sound& s, float start, float length, float amplitude, float density,
                 unsigned seed) {
    size_t first = static_cast<size_t>(start * RATE), n = static_cast<size_t>(length * RATE);
    grow(s, first + n);
    Noise noise{seed * 747796405u + 7};
    for (size_t i = 0; i < n; i++) {
        // A click starts on a sample with chance density / RATE: 900 / 22050 is about 4%, roughly
        // 900 clicks a second; each click is up to 40 samples of decaying noise, and its level
        // fades to exp(-2), about 0.14, by the end.
        if ((noise.next() + 1.0f) * 0.5f > density / RATE) continue;
        float t = static_cast<float>(i) / RATE;
        float level =
            amplitude * (0.4f + 0.6f * (noise.next() + 1.0f) * 0.5f) * std::exp(-t * 2.0f / length);
        for (size_t k = 0; k < 40 && first + i + k < s.samples.size(); k++)
            s.samples[first + i + k] +=
                level * noise.next() * std::exp(-static_cast<float>(k) / 8.0f);
    }
}

bool write_wav(const std::string& path, Sound s) {
    float peak = 0.0f;
    for (float v : s.samples)
        peak = std::fmax(peak, std::fabs(v));
    // A buffer that is all zero gets gain 0 instead of a division by zero.
    float gain = peak > 0.0f ? 0.7f / peak : 0.0f;
    size_t n = s.samples.size();
    // 22050 / 200 = 110 samples; n - 1 - i below is the distance from the last sample.
    size_t fade = RATE / 200; // 5 ms at each end, so nothing clicks
    for (size_t i = 0; i < n; i++) {
        float edge = 1.0f;
        if (i < fade) edge = static_cast<float>(i) / fade;
        if (n - 1 - i < fade) edge = std::fmin(edge, static_cast<float>(n - 1 - i) / fade);
        s.samples[i] *= gain * edge;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // The header is 44 bytes, and the RIFF size counts everything after its own 8 bytes: 36 +
    // data.
    uint32_t bytes = static_cast<uint32_t>(n * 2);
    fputs("RIFF", f);
    put32(f, 36 + bytes);
    fputs("WAVEfmt ", f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 1); // mono
    put32(f, RATE);
    // Byte rate and block align for one 16-bit channel: 2 bytes per frame.
    put32(f, RATE * 2);
    put16(f, 2);
    put16(f, 16);
    fputs("data", f);
    put32(f, bytes);
    for (float v : s.samples) {
        long q = std::lround(v * 32767.0f);
        if (q > 32767) q = 32767;
        if (q < -32768) q = -32768;
        put16(f, static_cast<int>(q));
    }
    return fclose(f) == 0;
}

} // namespace synth
