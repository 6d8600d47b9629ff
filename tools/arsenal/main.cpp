// ordnivan-arsenal STAGE
//
// Draws every sprite sheet and icon and synthesises every sound that the
// shipped weapons and shields name, into STAGE/weapons and STAGE/shields,
// plus weapons/explode4.wav (a tank blowing up). The sizes drawn here are
// the frame sizes the .wep files give; ordnivan-defs checks that they agree.
#include <allegro.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "art.h"
#include "sound.h"

using art::Colour;
using namespace synth;

namespace {

// Set by main before any group runs; every writer joins a file name onto one of these.
std::string weapons_dir, shields_dir;
// Counts failed writes; main exits with 1 if it is not zero.
int failures = 0;

// Reports a failed write and counts it, but lets the run carry on, so one bad file does not stop
// the rest from being written.
void check(bool ok, const std::string& path) {
    if (!ok) {
        fprintf(stderr, "ordnivan-arsenal: cannot write %s\n", path.c_str());
        failures++;
    }
}

using Painter = std::function<void(BITMAP* cell, int frame, int row)>;

// Hands every cell, row by row and frame by frame, to the painter as a sub-bitmap whose (0,0) is
// the cell's top-left, so each motif fills just its cell; each sub-bitmap is destroyed before its
// sheet, as Allegro requires.
void sheet(const std::string& dir, const std::string& name, int w, int h, int frames, int rows,
           bool border, const Painter& paint) {
    BITMAP* s = art::new_sheet(w, h, frames, rows, border);
    for (int r = 0; r < rows; r++)
        for (int f = 0; f < frames; f++) {
            BITMAP* c = art::cell(s, w, h, border, f, r);
            paint(c, f, r);
            destroy_bitmap(c);
        }
    // Only the bare file name reaches the error message, not the directory.
    check(art::save(dir + "/" + name, s), name);
    destroy_bitmap(s);
}

void weapon_sheet(const std::string& name, int w, int h, int frames, int rows, bool border,
                  const Painter& paint) {
    sheet(weapons_dir, name, w, h, frames, rows, border, paint);
}

// new_icon draws the plate and rim; the painter draws only into the 16 by 16 inside, which is
// released before the icon is saved and destroyed.
void icon(const std::string& dir, const std::string& name, Colour rim,
          const std::function<void(BITMAP*)>& paint) {
    BITMAP* i = art::new_icon(rim);
    BITMAP* inside = art::icon_inside(i);
    paint(inside);
    destroy_bitmap(inside);
    check(art::save(dir + "/" + name, i), name);
    destroy_bitmap(i);
}

// e.g. stem "pea" is written as weapons_dir/pea_icon.pcx.
void weapon_icon(const std::string& stem, Colour rim, const std::function<void(BITMAP*)>& paint) {
    icon(weapons_dir, stem + "_icon.pcx", rim, paint);
}

// A motif drawn into part of an icon.
void part(BITMAP* b, int x, int y, int w, int h, const std::function<void(BITMAP*)>& paint) {
    // Because motifs fill whatever bitmap they get, this scales one into a box: part(b, 3, 3, 10,
    // 10) on the 16 by 16 inside draws a 10-pixel motif with a 3-pixel margin on every side.
    BITMAP* s = create_sub_bitmap(b, x, y, w, h);
    paint(s);
    destroy_bitmap(s);
}

void sound(const std::string& dir, const std::string& name, const Sound& s) {
    check(write_wav(dir + "/" + name, s), name);
}

// --- Sound recipes. Every item passes its own pitch, size and seed.

Sound cannon(float pitch, float length, unsigned seed) {
    // The noise decay 14 / length * 0.3 = 4.2 / length fades every length by the same share
    // (exp(-4.2), under 2%, at the end); the tone falls from 150·pitch to 45·pitch Hz, e.g. 120 to
    // 36 Hz at pitch 0.8.
    Sound s = silence(length);
    add_noise(s, 0, length, 0.9f, 14.0f / length * 0.3f, 0.55f, seed);
    add_tone(s, 0, length, 150 * pitch, 45 * pitch, 0.9f, 9.0f, SINE);
    return s;
}

Sound blast(float size, unsigned seed) {
    // Bigger blasts last longer, fade slower and rumble deeper: size 0.15 gives 0.515 s, body
    // decay 6.25 and smooth 0.179, while size 1.0 gives 1.45 s, decay 2 and smooth 0.06; the tone
    // starts at 110 - 50·size Hz, e.g. 87.5 Hz at size 0.45, and falls to 30.
    float length = 0.35f + 1.1f * size;
    Sound s = silence(length);
    add_noise(s, 0, 0.06f, 0.6f, 30.0f, 0.85f, seed); // the crack
    // seed + 1 keeps the body's noise stream apart from the crack's.
    add_noise(s, 0, length, 1.0f, 7.0f - 5.0f * size, 0.2f - 0.14f * size, seed + 1);
    add_tone(s, 0, length * 0.8f, 110 - 50 * size, 30, 0.8f, 5.0f, SINE);
    return s;
}

Sound whoosh(float pitch, float length, unsigned seed) {
    Sound s = silence(length);
    // Decay 2.5 / length fades any length by the same share; smooth 0.25·pitch makes higher
    // pitches hiss brighter, e.g. 0.45 at pitch 1.8.
    add_noise(s, 0, length, 0.8f, 2.5f / length, 0.25f * pitch, seed);
    add_tone(s, 0, length, 260 * pitch, 140 * pitch, 0.25f, 3.0f, SAW);
    return s;
}

Sound pop(float pitch, unsigned seed) {
    Sound s = silence(0.16f);
    // A fast-decaying falling sine over a 5 ms noise tick, e.g. 1260 to 364 Hz at pitch 1.4.
    add_tone(s, 0, 0.14f, 900 * pitch, 260 * pitch, 0.8f, 22.0f, SINE);
    add_noise(s, 0, 0.05f, 0.4f, 50.0f, 0.7f, seed);
    return s;
}

Sound boing(float pitch) {
    Sound s = silence(0.35f);
    // A triangle sweeping up, from 170·pitch to 430·pitch Hz.
    add_tone(s, 0, 0.35f, 170 * pitch, 430 * pitch, 0.8f, 7.0f, TRIANGLE);
    return s;
}

Sound zap(float pitch) {
    Sound s = silence(0.28f);
    // A falling square sweep, 1300·pitch down to 220·pitch Hz.
    add_tone(s, 0, 0.28f, 1300 * pitch, 220 * pitch, 0.5f, 9.0f, SQUARE);
    return s;
}

Sound chime(float base, int notes) {
    // Note i starts at 0.12·i s and rings 0.5 s, so the buffer of 0.15·notes + 0.5 s always holds
    // the last one; chime(660, 3) lasts 0.95 s and plays 660, 831.6 and 990 Hz, and the ratios
    // repeat after four notes.
    Sound s = silence(0.15f * notes + 0.5f);
    const float steps[] = {1.0f, 1.26f, 1.5f, 2.0f};
    for (int i = 0; i < notes; i++)
        add_tone(s, 0.12f * i, 0.5f, base * steps[i % 4], base * steps[i % 4], 0.5f, 6.0f, SINE);
    return s;
}

Sound crackle(float length, unsigned seed) {
    Sound s = silence(length);
    // About 900 clicks a second, with a short noise burst from seed + 3 at the start.
    add_crackle(s, 0, length, 0.9f, 900.0f, seed);
    add_noise(s, 0, 0.08f, 0.5f, 40.0f, 0.6f, seed + 3);
    return s;
}

Sound splash(float pitch, unsigned seed) {
    Sound s = silence(0.3f);
    // Nearly raw noise (smooth 0.9) under a quick high sine falling from 1500·pitch to 500·pitch
    // Hz.
    add_noise(s, 0, 0.3f, 0.8f, 14.0f, 0.9f, seed);
    add_tone(s, 0, 0.12f, 1500 * pitch, 500 * pitch, 0.3f, 25.0f, SINE);
    return s;
}

Sound drone(float pitch, unsigned seed) {
    Sound s = silence(0.9f);
    // A saw and a square an octave above it (95 and 190 Hz at pitch 1), both falling slightly,
    // with a slow decay of 1.5 that keeps the sound near full level.
    add_tone(s, 0, 0.9f, 95 * pitch, 80 * pitch, 0.5f, 1.5f, SAW);
    add_tone(s, 0, 0.9f, 190 * pitch, 160 * pitch, 0.2f, 1.5f, SQUARE);
    add_noise(s, 0, 0.9f, 0.3f, 1.5f, 0.3f, seed);
    return s;
}

Sound ping(float pitch) {
    Sound s = silence(0.6f);
    // Three sine partials at 1200, 1870 and 2630 Hz times pitch, which are not whole multiples of
    // each other; higher partials are shorter and decay faster, so they die first.
    add_tone(s, 0, 0.6f, 1200 * pitch, 1180 * pitch, 0.5f, 7.0f, SINE);
    add_tone(s, 0, 0.5f, 1870 * pitch, 1850 * pitch, 0.3f, 9.0f, SINE);
    add_tone(s, 0, 0.4f, 2630 * pitch, 2600 * pitch, 0.2f, 12.0f, SINE);
    return s;
}

Sound chirp(float pitch) {
    Sound s = silence(0.3f);
    // Three rising blips of 0.06 s at 0, 0.08 and 0.16 s; the last ends at 0.22 s, inside the 0.3
    // s buffer.
    for (int i = 0; i < 3; i++)
        add_tone(s, 0.08f * i, 0.06f, 2400 * pitch, 3200 * pitch, 0.4f, 20.0f, TRIANGLE);
    return s;
}

// Writes stem_fire.wav and stem_hit.wav; items with extra sounds write them separately with
// sound().
void weapon_sounds(const std::string& stem, const Sound& fire, const Sound& hit) {
    sound(weapons_dir, stem + "_fire.wav", fire);
    sound(weapons_dir, stem + "_hit.wav", hit);
}

// --- Class colours of the icons' rims.
const Colour SHELLS = {150, 162, 180}, MISSILES = {220, 70, 50}, BOMBS = {240, 150, 40},
             CLUSTERS = {230, 210, 60}, BOUNCERS = {80, 200, 90}, SPECIALS = {170, 90, 230},
             SHIELDS = {60, 200, 230};

// Each weapon gets a sprite sheet, an icon and its fire and hit sounds, with its own seeds.
void shells() {
    weapon_sheet("pea.pcx", 6, 6, 1, 1, false, [](BITMAP* b, int, int) {
        art::ball(b, {150, 170, 120});
    });
    // Drawn in a 10 by 10 box so the small pea looks small on the plate.
    weapon_icon("pea", SHELLS, [](BITMAP* b) {
        part(b, 3, 3, 10, 10, [](BITMAP* p) { art::ball(p, {150, 170, 120}); });
    });
    weapon_sounds("pea", pop(0.9f, 11), blast(0.15f, 12));

    weapon_sheet("heavyshell.pcx", 10, 10, 1, 1, false, [](BITMAP* b, int, int) {
        art::ball(b, {90, 92, 100});
    });
    // Fills the whole 16 by 16 inside, larger than the pea's icon.
    weapon_icon("heavyshell", SHELLS, [](BITMAP* b) { art::ball(b, {90, 92, 100}); });
    weapon_sounds("heavyshell", cannon(0.8f, 0.45f, 21), blast(0.45f, 22));

    weapon_sheet("tripleshot.pcx", 6, 6, 1, 1, false, [](BITMAP* b, int, int) {
        art::ball(b, {200, 140, 60});
    });
    weapon_icon("tripleshot", SHELLS, [](BITMAP* b) {
        // Three 6 by 6 balls at (1,9), (6,6) and (11,3), climbing diagonally.
        for (int i = 0; i < 3; i++)
            part(b, 1 + i * 5, 9 - i * 3, 6, 6, [](BITMAP* p) { art::ball(p, {200, 140, 60}); });
    });
    weapon_sounds("tripleshot", cannon(1.2f, 0.3f, 31), blast(0.22f, 32));

    weapon_sheet("chaingun.pcx", 5, 3, 1, 1, false, [](BITMAP* b, int, int) {
        art::shell(b, {210, 180, 90}, {150, 90, 40});
    });
    weapon_icon("chaingun", SHELLS, [](BITMAP* b) {
        // Four 10 by 3 shells at y = 1, 5, 9, 13, with x alternating 2 and 6 so they stagger.
        for (int i = 0; i < 4; i++)
            part(b, 2 + (i % 2) * 4, 1 + i * 4, 10, 3, [](BITMAP* p) {
                art::shell(p, {210, 180, 90}, {150, 90, 40});
            });
    });
    weapon_sounds("chaingun", cannon(2.2f, 0.12f, 41), pop(0.5f, 42));

    // Three rows of one frame each; the row number is the rock variant, and the icon uses variant
    // 0.
    weapon_sheet("boulder.pcx", 12, 12, 1, 3, false,
                 [](BITMAP* b, int, int row) { art::rock(b, row); });
    weapon_icon("boulder", SHELLS, [](BITMAP* b) { art::rock(b, 0); });
    weapon_sounds("boulder", cannon(0.55f, 0.6f, 51), blast(0.55f, 52));
}

void missiles() {
    // Two frames; the frame number is passed as the flame, and the icon uses flame 1.
    weapon_sheet("missile.pcx", 16, 6, 2, 1, false, [](BITMAP* b, int f, int) {
        art::missile(b, {210, 210, 215}, {200, 50, 40}, f);
    });
    weapon_icon("missile", MISSILES, [](BITMAP* b) {
        part(b, 0, 4, 16, 8, [](BITMAP* p) { art::missile(p, {210, 210, 215}, {200, 50, 40}, 1); });
    });
    weapon_sounds("missile", whoosh(1.0f, 0.6f, 61), blast(0.4f, 62));

    weapon_sheet("homer.pcx", 16, 6, 2, 1, false, [](BITMAP* b, int f, int) {
        art::missile(b, {60, 80, 160}, {240, 220, 60}, f);
    });
    weapon_icon("homer", MISSILES, [](BITMAP* b) {
        part(b, 0, 6, 16, 8, [](BITMAP* p) { art::missile(p, {60, 80, 160}, {240, 220, 60}, 1); });
        // A ring of radius 3 with a centre dot at (12,4), above the missile.
        circle(b, 12, 4, 3, art::index_of({255, 60, 40})); // the target it seeks
        putpixel(b, 12, 4, art::index_of({255, 60, 40}));
    });
    weapon_sounds("homer", whoosh(1.3f, 0.7f, 71), blast(0.38f, 72));

    weapon_sheet("swarm.pcx", 10, 4, 2, 1, false, [](BITMAP* b, int f, int) {
        art::missile(b, {230, 120, 40}, {90, 90, 90}, f);
    });
    weapon_icon("swarm", MISSILES, [](BITMAP* b) {
        for (int i = 0; i < 3; i++)
            part(b, 3 + (i == 1) * 3, 1 + i * 5, 10, 4, [](BITMAP* p) {
                art::missile(p, {230, 120, 40}, {90, 90, 90}, 1);
            });
    });
    weapon_sounds("swarm", whoosh(1.8f, 0.35f, 81), blast(0.18f, 82));

    weapon_sheet("eagleeye.pcx", 12, 6, 1, 1, false, [](BITMAP* b, int, int) {
        // Flame 0 for its single frame; its dart has its own sheet and its own sound.
        art::missile(b, {240, 240, 240}, {40, 40, 40}, 0);
    });
    weapon_sheet("eagleeye_dart.pcx", 8, 3, 1, 1, false, [](BITMAP* b, int, int) {
        art::dart(b, {230, 230, 240});
    });
    weapon_icon("eagleeye", MISSILES, [](BITMAP* b) {
        // A white eye shape with an amber iris and a black pupil.
        ellipsefill(b, 8, 8, 7, 4, art::index_of({240, 240, 240}));
        circlefill(b, 8, 8, 3, art::index_of({230, 170, 30}));
        circlefill(b, 8, 8, 1, art::index_of({10, 10, 10}));
    });
    weapon_sounds("eagleeye", whoosh(0.9f, 0.5f, 91), blast(0.3f, 92));
    sound(weapons_dir, "eagleeye_dart.wav", pop(1.4f, 93));
}

void bombs() {
    // Four frames whose frame number is passed as fins_open; the icon uses 3.
    weapon_sheet("thumper.pcx", 10, 14, 4, 1, false, [](BITMAP* b, int f, int) {
        art::bomb(b, {70, 80, 70}, f);
    });
    weapon_icon("thumper", BOMBS, [](BITMAP* b) {
        part(b, 2, 0, 12, 16, [](BITMAP* p) { art::bomb(p, {70, 80, 70}, 3); });
    });
    weapon_sounds("thumper", cannon(0.6f, 0.5f, 101), blast(0.7f, 102));

    weapon_sheet("megaton.pcx", 14, 14, 2, 1, false, [](BITMAP* b, int f, int) {
        art::ball(b, {230, 200, 40});
        circle(b, 7, 7, 3, art::index_of({30, 30, 30}));
        // The centre light is bright red in frame 1 and dark in frame 0, so the two frames blink.
        putpixel(b, 7, 7, f ? art::index_of({255, 40, 30}) : art::index_of({60, 20, 10}));
    });
    weapon_icon("megaton", BOMBS, [](BITMAP* b) {
        art::ball(b, {230, 200, 40});
        int black = art::index_of({20, 20, 20});
        circlefill(b, 8, 8, 2, black);
        // The three blades of the warning sign.
        for (int a = 0; a < 3; a++) {
            // Blade a spans (120·a + 30)° to (120·a + 90)°; for a = 0 this gives corners at (13,5)
            // and (8,2), with y subtracted because screen y grows downward.
            double t0 = (a * 120 + 30) * 3.14159265 / 180, t1 = t0 + 60 * 3.14159265 / 180;
            triangle(b, 8, 8, 8 + static_cast<int>(std::lround(6 * std::cos(t0))),
                     8 - static_cast<int>(std::lround(6 * std::sin(t0))),
                     8 + static_cast<int>(std::lround(6 * std::cos(t1))),
                     8 - static_cast<int>(std::lround(6 * std::sin(t1))), black);
        }
    });
    weapon_sounds("megaton", cannon(0.45f, 0.7f, 111), blast(1.0f, 112));

    // Two propeller frames for the plane, and a separate one-frame bomb with fins_open 2.
    weapon_sheet("airstrike.pcx", 20, 10, 2, 1, false,
                 [](BITMAP* b, int f, int) { art::plane(b, f); });
    weapon_sheet("airstrike_bomb.pcx", 6, 8, 1, 1, false, [](BITMAP* b, int, int) {
        art::bomb(b, {60, 70, 60}, 2);
    });
    weapon_icon("airstrike", BOMBS, [](BITMAP* b) {
        // The plane across the top half, with three 3 by 5 bombs at x = 3, 7, 11 and y = 9, 11, 9
        // below it.
        part(b, 0, 0, 16, 8, [](BITMAP* p) { art::plane(p, 1); });
        for (int i = 0; i < 3; i++)
            part(b, 3 + i * 4, 9 + (i % 2) * 2, 3, 5, [](BITMAP* p) {
                art::bomb(p, {60, 70, 60}, 1);
            });
    });
    weapon_sounds("airstrike", drone(1.0f, 121), blast(0.25f, 122));
    // The dropped bomb has its own, larger hit than the strike's own blast(0.25).
    sound(weapons_dir, "airstrike_bomb.wav", blast(0.4f, 123));

    weapon_sheet("shovel.pcx", 8, 8, 1, 1, false, [](BITMAP* b, int, int) {
        art::ball(b, {140, 100, 60});
        // A yellow line across row 4 of the brown ball.
        hline(b, 1, 4, 6, art::index_of({230, 200, 80}));
    });
    weapon_icon("shovel", BOMBS, [](BITMAP* b) {
        // A handle two pixels wide running down to the right, a blade triangle at the lower right
        // and a grip block at the top left.
        int wood = art::index_of({150, 105, 60}), steel = art::index_of({180, 184, 190});
        line(b, 3, 2, 10, 9, wood);
        line(b, 4, 2, 11, 9, wood);
        triangle(b, 9, 8, 15, 10, 11, 15, steel);
        rectfill(b, 1, 1, 4, 2, wood);
    });
    weapon_sounds("shovel", pop(0.6f, 131), blast(0.5f, 132));
}

void clusters() {
    weapon_sheet("cluster.pcx", 10, 10, 1, 1, false, [](BITMAP* b, int, int) {
        art::ball(b, {170, 60, 50});
        // Two yellow dots on the cluster's shell; the bomblets it releases have their own 5 by 5
        // sheet.
        putpixel(b, 3, 6, art::index_of({240, 220, 80}));
        putpixel(b, 6, 3, art::index_of({240, 220, 80}));
    });
    weapon_sheet("bomblet.pcx", 5, 5, 1, 1, false, [](BITMAP* b, int, int) {
        art::ball(b, {240, 200, 80});
    });
    weapon_icon("cluster", CLUSTERS, [](BITMAP* b) {
        part(b, 1, 5, 10, 10, [](BITMAP* p) { art::ball(p, {170, 60, 50}); });
        for (int i = 0; i < 3; i++)
            part(b, 10 + (i % 2) * 2, 1 + i * 4, 5, 5, [](BITMAP* p) {
                art::ball(p, {240, 200, 80});
            });
    });
    weapon_icon("bomblet", CLUSTERS, [](BITMAP* b) {
        part(b, 3, 3, 10, 10, [](BITMAP* p) { art::ball(p, {240, 200, 80}); });
    });
    weapon_sounds("cluster", cannon(0.9f, 0.4f, 141), pop(0.7f, 142));
    // The bomblet has a hit sound only; the cluster's own hit is a pop.
    sound(weapons_dir, "bomblet_hit.wav", blast(0.2f, 143));

    weapon_sheet("mirv.pcx", 14, 6, 1, 1, false, [](BITMAP* b, int, int) {
        art::missile(b, {160, 60, 50}, {240, 220, 80}, 0);
    });
    weapon_icon("mirv", CLUSTERS, [](BITMAP* b) {
        part(b, 2, 0, 12, 6, [](BITMAP* p) { art::missile(p, {160, 60, 50}, {240, 220, 80}, 0); });
        // Four balls along y = 9, each joined by a line from (8,6) below the missile to the top
        // centre of that ball (x = 2, 6, 10, 14).
        for (int i = 0; i < 4; i++)
            part(b, i * 4, 9, 4, 4, [](BITMAP* p) { art::ball(p, {170, 60, 50}); });
        for (int i = 0; i < 4; i++)
            line(b, 8, 6, i * 4 + 2, 9, art::index_of({200, 200, 200}));
    });
    weapon_sounds("mirv", whoosh(0.8f, 0.6f, 151), pop(0.55f, 152));

    weapon_sheet("splitter.pcx", 8, 8, 2, 1, false, [](BITMAP* b, int f, int) {
        art::ball(b, {80, 200, 200});
        // The stripe is light in frame 1 and dark in frame 0.
        int line_colour = art::index_of(f ? Colour{250, 250, 250} : Colour{20, 90, 100});
        vline(b, 3, 1, 6, line_colour);
    });
    weapon_icon("splitter", CLUSTERS, [](BITMAP* b) {
        // One ball splits into two and then four: 6 pixels at the top, two of 5 pixels, four of 4
        // pixels along the bottom.
        part(b, 5, 0, 6, 6, [](BITMAP* p) { art::ball(p, {80, 200, 200}); });
        part(b, 1, 6, 5, 5, [](BITMAP* p) { art::ball(p, {80, 200, 200}); });
        part(b, 10, 6, 5, 5, [](BITMAP* p) { art::ball(p, {80, 200, 200}); });
        for (int i = 0; i < 4; i++)
            part(b, i * 4, 12, 4, 4, [](BITMAP* p) { art::ball(p, {80, 200, 200}); });
    });
    weapon_sounds("splitter", pop(1.1f, 161), zap(0.9f));

    weapon_sheet("firecracker.pcx", 8, 8, 4, 1, false,
                 [](BITMAP* b, int f, int) { art::fireball(b, f); });
    weapon_sheet("firecracker_spark.pcx", 5, 5, 5, 1, false, [](BITMAP* b, int f, int) {
        // Brightness 1.0, 0.83, 0.66, 0.49, 0.32 across the five frames.
        art::star(b, {255, 200, 60}, 1.0f - 0.17f * f); // fading out frame by frame
    });
    weapon_icon("firecracker", CLUSTERS, [](BITMAP* b) {
        for (int a = 0; a < 8; a++) {
            double t = a * 3.14159265 / 4;
            // Eight directions 45° apart; the casts truncate toward zero, so at 45° 7·cos gives
            // 4.95, which becomes 4, and the dot lands at (12,12).
            int x = 8 + static_cast<int>(7 * std::cos(t)),
                y = 8 + static_cast<int>(7 * std::sin(t));
            putpixel(b, x, y, art::index_of({255, 220, 80}));
            line(b, 8, 8, 8 + static_cast<int>(4 * std::cos(t)),
                 8 + static_cast<int>(4 * std::sin(t)), art::index_of({255, 128, 0}));
        }
        // Drawn last so the fireball covers where the rays meet.
        part(b, 5, 5, 6, 6, [](BITMAP* p) { art::fireball(p, 0); });
    });
    weapon_sounds("firecracker", pop(1.3f, 171), crackle(0.6f, 172));
    sound(weapons_dir, "firecracker_spark.wav", crackle(0.25f, 173));

    weapon_sheet("sprinkler.pcx", 10, 10, 1, 1, false, [](BITMAP* b, int, int) {
        art::ball(b, {70, 130, 220});
        int y = art::index_of({240, 200, 80});
        // Four yellow nozzle dots at the middle of each edge.
        putpixel(b, 1, 5, y);
        putpixel(b, 8, 5, y);
        putpixel(b, 5, 1, y);
        putpixel(b, 5, 8, y);
    });
    weapon_icon("sprinkler", CLUSTERS, [](BITMAP* b) {
        part(b, 3, 0, 10, 10, [](BITMAP* p) { art::ball(p, {70, 130, 220}); });
        for (int i = 0; i < 4; i++)
            part(b, 1 + i * 4, 11 + (i % 2) * 2, 3, 3, [](BITMAP* p) {
                art::ball(p, {240, 200, 80});
            });
    });
    weapon_sounds("sprinkler", cannon(1.0f, 0.35f, 181), pop(0.8f, 182));

    weapon_sheet("raincloud.pcx", 20, 10, 1, 1, false, [](BITMAP* b, int, int) { art::cloud(b); });
    weapon_sheet("raincloud_drop.pcx", 4, 6, 2, 1, false, [](BITMAP* b, int f, int) {
        // The drop is lighter blue in frame 1 than in frame 0.
        art::drop(b, f ? Colour{120, 180, 255} : Colour{70, 130, 230});
    });
    weapon_icon("raincloud", CLUSTERS, [](BITMAP* b) {
        part(b, 0, 0, 16, 9, [](BITMAP* p) { art::cloud(p); });
        for (int i = 0; i < 4; i++)
            part(b, 1 + i * 4, 10 + (i % 2) * 2, 3, 4, [](BITMAP* p) {
                art::drop(p, {70, 130, 230});
            });
    });
    weapon_sounds("raincloud", whoosh(0.6f, 0.8f, 191), splash(0.7f, 192));
    // The falling drop splashes higher (pitch 1.2) than the cloud's own hit (0.7).
    sound(weapons_dir, "raincloud_drop.wav", splash(1.2f, 193));
}

void bouncers() {
    weapon_sheet("betty.pcx", 8, 8, 1, 1, false, [](BITMAP* b, int, int) { art::mine(b, true); });
    weapon_icon("betty", BOUNCERS, [](BITMAP* b) {
        // Allegro angles run 256 to the full circle, so 0 to 128 draws an upper half circle; two
        // such arcs of radius 4 and 2 on row 14 trace the mine's bounces.
        part(b, 0, 0, 10, 10, [](BITMAP* p) { art::mine(p, true); });
        int trail = art::index_of({200, 200, 200});
        arc(b, 10, 14, itofix(0), itofix(128), 4, trail);
        arc(b, 3, 14, itofix(0), itofix(128), 2, trail);
    });
    weapon_sounds("betty", boing(0.9f), blast(0.35f, 202));

    // The only sheet here drawn with border, so its four turn frames have separator lines.
    weapon_sheet("crazyball.pcx", 8, 8, 4, 1, true,
                 [](BITMAP* b, int f, int) { art::striped_ball(b, f); });
    weapon_icon("crazyball", BOUNCERS, [](BITMAP* b) {
        part(b, 2, 2, 12, 12, [](BITMAP* p) { art::striped_ball(p, 0); });
    });
    weapon_sounds("crazyball", boing(1.3f), blast(0.3f, 212));

    weapon_sheet("grasshopper.pcx", 12, 8, 2, 1, false,
                 [](BITMAP* b, int f, int) { art::hopper(b, f); });
    weapon_sheet("grasshopper_seed.pcx", 4, 4, 1, 1, false, [](BITMAP* b, int, int) {
        art::ball(b, {150, 110, 40});
    });
    weapon_icon("grasshopper", BOUNCERS,
                [](BITMAP* b) { part(b, 0, 3, 16, 11, [](BITMAP* p) { art::hopper(p, 1); }); });
    weapon_sounds("grasshopper", chirp(1.0f), blast(0.3f, 222));
    // The seed the hopper drops has its own sprite and sound.
    sound(weapons_dir, "grasshopper_seed.wav", pop(1.6f, 223));
}

void specials() {
    weapon_sheet("repairkit.pcx", 8, 8, 2, 1, false,
                 [](BITMAP* b, int f, int) { art::medkit(b, f != 0); });
    weapon_icon("repairkit", SPECIALS,
                [](BITMAP* b) { part(b, 1, 2, 14, 12, [](BITMAP* p) { art::medkit(p, true); }); });
    weapon_sounds("repairkit", pop(1.0f, 231), chime(660.0f, 3));

    weapon_sheet("trigger.pcx", 8, 8, 2, 1, false, [](BITMAP* b, int f, int) {
        art::ball(b, {60, 60, 70});
        // The centre lamp is bright green in frame 1 and dark in frame 0.
        putpixel(b, 4, 4, f ? art::index_of({60, 255, 60}) : art::index_of({20, 90, 20}));
    });
    weapon_sheet("trigger_shard.pcx", 5, 5, 1, 1, false, [](BITMAP* b, int, int) {
        art::shard(b, {190, 190, 200}, 0);
    });
    weapon_icon("trigger", SPECIALS, [](BITMAP* b) {
        // A box with a plunger rod, a green lamp and a red handle bar across the top.
        rectfill(b, 3, 6, 12, 14, art::index_of({60, 60, 70}));
        vline(b, 8, 1, 6, art::index_of({150, 150, 160}));
        circlefill(b, 8, 10, 2, art::index_of({60, 255, 60}));
        hline(b, 6, 1, 10, art::index_of({200, 40, 30}));
    });
    weapon_sounds("trigger", cannon(1.05f, 0.35f, 241), zap(1.2f));
    sound(weapons_dir, "trigger_shard.wav", blast(0.2f, 243));

    weapon_sheet("flak.pcx", 8, 8, 2, 1, false,
                 [](BITMAP* b, int f, int) { art::mine(b, f != 0); });
    weapon_sheet("flak_shard.pcx", 4, 4, 1, 1, false, [](BITMAP* b, int, int) {
        art::shard(b, {170, 160, 150}, 1);
    });
    weapon_icon("flak", SPECIALS, [](BITMAP* b) {
        part(b, 4, 4, 8, 8, [](BITMAP* p) { art::mine(p, true); });
        // A red ring of radius 7 around the mine marks its burst range.
        circle(b, 8, 8, 7, art::index_of({255, 60, 40}));
    });
    weapon_sounds("flak", cannon(1.1f, 0.3f, 251), blast(0.3f, 252));
    sound(weapons_dir, "flak_shard.wav", crackle(0.2f, 253));
}

void shields() {
    struct Shield {
        const char* stem;
        // The mark and spark draw with c, c + 1 and c + 2; "lucky" and "bubble" share 253 and
        // differ only by mark and pitch.
        int colour; // the ring's palette triple
        float pitch;
    };
    const Shield list[] = {
        {"deflector", 240, 1.0f}, {"aegis", 249, 0.8f}, {"armour", 243, 0.6f},
        {"mendfield", 246, 1.2f}, {"lucky", 253, 1.4f}, {"bubble", 253, 1.7f},
    };
    // Each shield gets an icon with the shield rim, a one-frame 5 by 5 spark and a hit ping.
    for (const Shield& s : list) {
        std::string stem = s.stem;
        int c = s.colour;
        // The lambdas capture stem and c by reference; icon() and sheet() call them before
        // returning, so the locals are still alive.
        icon(shields_dir, stem + "_icon.pcx", SHIELDS, [&](BITMAP* b) {
            art::ring(b, c);
            // Each shield's own mark inside its ring.
            if (stem == "deflector") {
                // Three dots at x = 5, 8 and 11 on row 8.
                for (int i = 0; i < 3; i++)
                    putpixel(b, 5 + i * 3, 8, c + 1);
            } else if (stem == "aegis") {
                // Apex at (8,3), base along row 12.
                triangle(b, 8, 3, 4, 12, 12, 12, c);
            } else if (stem == "armour") {
                rectfill(b, 5, 5, 10, 11, c);
                // A stripe in c + 2 across the c block.
                hline(b, 5, 8, 10, c + 2);
            } else if (stem == "mendfield") {
                // A plus sign from two overlapping two-pixel bars.
                rectfill(b, 7, 4, 8, 11, c + 1);
                rectfill(b, 4, 7, 11, 8, c + 1);
            } else if (stem == "lucky") {
                // A four-leaf clover.
                for (int i = 0; i < 4; i++)
                    circlefill(b, 6 + (i % 2) * 4, 6 + (i / 2) * 4, 2,
                               art::index_of({60, 200, 80}));
                vline(b, 9, 10, 13, art::index_of({40, 140, 50}));
            } else {
                circlefill(b, 8, 8, 3, c + 1);
                // A white highlight pixel up and to the left of the disc's centre.
                putpixel(b, 7, 7, art::index_of({255, 255, 255}));
            }
        });
        sheet(shields_dir, stem + "_spark.pcx", 5, 5, 1, 1, false, [&](BITMAP* b, int, int) {
            // A plus centred at (2,2) with a c + 1 centre, and c + 2 glints in two opposite
            // corners.
            putpixel(b, 2, 2, c + 1);
            putpixel(b, 1, 2, c);
            putpixel(b, 3, 2, c);
            putpixel(b, 2, 1, c);
            putpixel(b, 2, 3, c);
            putpixel(b, 0, 0, c + 2);
            putpixel(b, 4, 4, c + 2);
        });
        sound(shields_dir, stem + "_hit.wav", ping(s.pitch));
    }
}

} // namespace

// Exits with 2 on a wrong argument count, 1 if Allegro fails or any write failed, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ordnivan-arsenal STAGE\n");
        return 2;
    }
    // Set before Allegro is installed, so strings are taken as plain bytes.
    set_uformat(U_ASCII);
    // SYSTEM_NONE: only bitmaps and file routines are needed, with no screen or input.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "ordnivan-arsenal: Allegro does not start\n");
        return 1;
    }
    // Bitmaps made after this are 8-bit and palette-indexed, which the index_of calls and the raw
    // indices in shields() rely on.
    set_color_depth(8);
    std::string stage = argv[1];
    weapons_dir = stage + "/weapons";
    shields_dir = stage + "/shields";
    // The stage is listed first so it exists before its subdirectories are made; mkdir's result is
    // not checked, and a missing directory shows up later as failed writes.
    for (const std::string& dir : {stage, weapons_dir, shields_dir})
        if (!file_exists(dir.c_str(), FA_DIREC | FA_RDONLY, nullptr)) mkdir(dir.c_str(), 0755);
    // Set up before the first painter calls art::index_of.
    art::init_palette();

    shells();
    missiles();
    bombs();
    clusters();
    bouncers();
    specials();
    shields();

    // A tank blowing up: a long, deep double explosion.
    Sound tank = silence(2.0f);
    // A short sharp crack, then a 2 s deep rumble (smooth 0.05); a second rumble starting at 0.25
    // s makes the explosion double.
    add_noise(tank, 0, 0.08f, 0.7f, 25.0f, 0.9f, 901);
    add_noise(tank, 0, 2.0f, 1.0f, 2.2f, 0.05f, 902);
    add_noise(tank, 0.25f, 1.6f, 0.7f, 3.0f, 0.12f, 903);
    // A low sine falling from 70 to 28 Hz, with crackle from 0.3 s for debris.
    add_tone(tank, 0, 1.4f, 70, 28, 0.9f, 2.5f, SINE);
    add_crackle(tank, 0.3f, 1.2f, 0.25f, 200.0f, 904);
    sound(weapons_dir, "explode4.wav", tank);

    return failures == 0 ? 0 : 1;
}
