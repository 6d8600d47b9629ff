// How well each computer level aims: ordnivan-sim --accuracy. A computer of
// the level shoots turn after turn at a still target (a seat that never
// acts, its health put back to full before every shot so that it stands
// for the whole battle); each shot counts as a hit when it took health off
// the target. Every round is laid out anew on flat ground, the target 250
// to 600 columns away, in the open in every other battle and behind a
// rounded hill of 60 to 160 rows in the rest (the hill's craters may open
// the way for later shots); the first shot of each round is counted apart
// from the rest. A measuring rig: it lays out the field and puts back the
// target's health, nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShotCount {
    long shots = 0;
    long hits = 0;
};

struct LevelAccuracy {
    int level = 0;
    ShotCount first_open, first_hill; // the first shot of each round
    ShotCount open, hill;             // every shot
    // Every shot by the level's intent: aimed true at the tank, or aimed
    // off beside it.
    ShotCount aimed_true, aimed_off;
    long battles = 0;
};

struct AccuracySettings {
    int level = 0;
    int battles = 40;
    uint32_t first_seed = 1;
    int shots = 8; // shooter's turns per battle
    // Every item on sale this many times for the shooter (0: the
    // catalogue's starting stock).
    int stock = 0;
};

// The catalogue must be prepared (prepare_headless_battle).
LevelAccuracy measure_level_accuracy(const AccuracySettings& settings);

// One line per level: first shots and all shots, in the open and behind a
// hill, with the hit rates.
std::string format_level_accuracy(const std::vector<LevelAccuracy>& levels);
