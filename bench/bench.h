// Shared by the benchmarks: the game folder they read, and a battlefield
// built the same way for every run.
#pragma once

#include <cstdint>

// The folder with graphics.dat, loading.dat, weapons/ and shields/.
const char* bench_stage();

// A fresh round of `players` players from a fixed seed, as the frame loop
// starts it, with the catalogue's whole arsenal owned by everyone.
void bench_new_round(int players, int32_t seed);
