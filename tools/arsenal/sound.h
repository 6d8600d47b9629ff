// A tiny synthesiser for the arsenal's sounds: noise, tones and sweeps with
// decaying envelopes, mixed into one mono buffer and written as 16-bit WAV.
#pragma once

#include <string>
#include <vector>

namespace synth {

enum { RATE = 22050 };

enum Shape { SINE, SQUARE, TRIANGLE, SAW };

struct Sound {
    std::vector<float> samples;
};

Sound silence(float seconds);
// Filtered white noise; smooth 0..1 (1 leaves it raw, small values rumble).
void add_noise(Sound& s, float start, float length, float amplitude, float decay, float smooth,
               unsigned seed);
// A tone gliding exponentially from f0 to f1 Hz.
void add_tone(Sound& s, float start, float length, float f0, float f1, float amplitude, float decay,
              Shape shape);
// Sparse clicks, like crackling sparks.
void add_crackle(Sound& s, float start, float length, float amplitude, float density,
                 unsigned seed);
// Scales to a comfortable peak, fades the ends, writes RIFF WAVE 16-bit mono.
bool write_wav(const std::string& path, Sound s);

} // namespace synth
