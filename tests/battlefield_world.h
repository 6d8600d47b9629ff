// A battlefield for tests: a stand-in graphics datafile made of small
// bitmaps drawn here (so results do not hang on the generated pictures), the
// back buffer and status bar, and helpers to build simple landscapes.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

namespace test_world {

// Colours of the stand-in pictures.
enum {
    CLOUD_COLOUR = 140,
    MARKER_COLOUR = 170,
    BODY_COLOUR = 182,
    TURRET_COLOUR = 184,
    BURIED_COLOUR_FIRST = 40, // object k is drawn in 40 + k
};

// Sizes of the seven buried objects, the clouds and the tank.
constexpr int BURIED_SIZES[7][2] = {{10, 6}, {14, 8}, {8, 8}, {20, 10}, {12, 12}, {16, 6}, {6, 10}};
constexpr int BODY_W = 20, BODY_H = 10;
constexpr int MARKER_W = 12, MARKER_H = 16;

inline BITMAP* filled(int w, int h, int colour) {
    BITMAP* b = create_bitmap(w, h);
    clear_to_color(b, colour);
    return b;
}

struct StandIn {
    DATAFILE entries[GFX_ENTRY_COUNT + 1];
    PALETTE palette;
};

// Builds the stand-in datafile once; buried object sizes may be replaced.
inline StandIn& stand_in() {
    static StandIn* s = nullptr;
    if (s) return *s;
    s = new StandIn;
    std::memset(s->entries, 0, sizeof s->entries);
    std::memcpy(s->palette, default_palette, sizeof(PALETTE));
    for (int i = 0; i < GFX_ENTRY_COUNT; i++) {
        DATAFILE& d = s->entries[i];
        if (i == GFX_FONT || i == GFX_LARGE_FONT) {
            d.type = DAT_FONT;
            d.dat = font;
        } else if (i == GFX_GAME_PALETTE || i == GFX_EXIT_PALETTE) {
            d.type = DAT_PALETTE;
            d.dat = s->palette;
        } else {
            d.type = DAT_BITMAP;
            BITMAP* b;
            if (i >= GFX_CLOUD_FIRST && i < GFX_CLOUD_FIRST + 6)
                b = filled(30 + 4 * (i - 1), 12 + 2 * (i - 1), CLOUD_COLOUR);
            else if (i == GFX_MARKER)
                b = filled(MARKER_W, MARKER_H, MARKER_COLOUR);
            else if (i == GFX_TANK_BODY)
                b = filled(BODY_W, BODY_H, BODY_COLOUR);
            else if (i == GFX_TURRET)
                b = filled(12, 3, TURRET_COLOUR);
            else if (i >= GFX_BURIED_FIRST && i < GFX_BURIED_FIRST + 7)
                b = filled(BURIED_SIZES[i - GFX_BURIED_FIRST][0],
                           BURIED_SIZES[i - GFX_BURIED_FIRST][1],
                           BURIED_COLOUR_FIRST + i - GFX_BURIED_FIRST);
            else if (i == GFX_STATUS_LEFT || i == GFX_STATUS_RIGHT)
                b = filled(10, 50, 163);
            else if (i == GFX_STATUS_TOP || i == GFX_STATUS_BOTTOM)
                b = filled(1, 4, 164);
            else if (i == GFX_STATUS_SLOT)
                b = filled(110, 30, 165);
            else
                b = filled(8, 8, 20);
            d.dat = b;
        }
    }
    s->entries[GFX_ENTRY_COUNT].type = DAT_END;
    return *s;
}

// Replaces the pictures of the seven buried objects with w by h ones.
inline void set_buried_size(int w, int h) {
    StandIn& s = stand_in();
    for (int k = 0; k < 7; k++) {
        DATAFILE& d = s.entries[GFX_BURIED_FIRST + k];
        destroy_bitmap(static_cast<BITMAP*>(d.dat));
        int bw = w ? w : BURIED_SIZES[k][0];
        int bh = h ? h : BURIED_SIZES[k][1];
        d.dat = filled(bw, bh, BURIED_COLOUR_FIRST + k);
    }
}

// The stand-in pictures, the back buffer, the status bar and the tank sprites.
inline void use_stand_in() {
    graphics_data = stand_in().entries;
    if (!back_buffer) back_buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!status_bar) status_bar = create_sub_bitmap(back_buffer, 0, 0, SCREEN_W, 50);
    set_clip_rect(back_buffer, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
    build_tank_sprites();
    for (int i = 0; i < MAX_PLAYERS; i++) {
        tanks[i].money = 1000;
        if (tanks[i].background_save) destroy_bitmap(tanks[i].background_save);
        tanks[i].background_save = nullptr;
    }
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
    current_player = 0;
}

// A world of the size for `players` whose ground is flat at `height`: ground
// from the row under the surface row (where a tank's base stands) down, and every tank destroyed so
// that only the tanks a test places take part.
inline void flat_world(int players, int height) {
    player_count = players;
    world_width = players * 400;
    world_height = 600;
    release_round_terrain();
    heights = new int32_t[world_width + 1]();
    slopes = new float[world_width + 1]();
    if (terrain_bitmap) destroy_bitmap(terrain_bitmap);
    terrain_bitmap = create_bitmap(world_width, world_height);
    clear_to_color(terrain_bitmap, SKY);
    rectfill(terrain_bitmap, 0, world_height - height + 1, world_width - 1, world_height - 1,
             GROUND);
    for (int i = 0; i <= world_width; i++)
        heights[i] = height;
    camera_x = camera_y = 0;
    clear_projectiles();
    clear_explosions();
    settle_list.clear_and_delete();
    debris_count = 0;
    for (int i = 0; i < MAX_PLAYERS; i++) {
        tanks[i].destroyed = 1;
        if (tanks[i].background_save) destroy_bitmap(tanks[i].background_save);
        tanks[i].background_save = nullptr;
    }
    blit(terrain_bitmap, back_buffer, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

// Empty cells under the surface row of a column: what settling must close.
inline int holes_in_column(int column) {
    int n = 0;
    for (int row = world_height - heights[column] + 1; row < world_height; row++)
        if (getpixel(terrain_bitmap, column, row) == SKY) n++;
    return n;
}

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add_bytes(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void add(int32_t v) { add_bytes(&v, sizeof v); }
    void add(float v) { add_bytes(&v, sizeof v); }
};

inline int cloud_sprite_index(const Cloud& c) {
    for (int i = 0; i < 6; i++)
        if (c.sprite == gfx_bitmap(GFX_CLOUD_FIRST + i)) return GFX_CLOUD_FIRST + i;
    return -1;
}

// Everything a round's set-up decides that every machine must agree on.
inline uint64_t round_digest() {
    Digest d;
    for (int i = 0; i < world_width; i++) {
        d.add(heights[i]);
        d.add(slopes[i]);
    }
    for (int i = 0; i < player_count; i++) {
        d.add(tanks[i].x);
        d.add(tanks[i].y);
        d.add(static_cast<int32_t>(tanks[i].tilt));
        d.add(tanks[i].tilt_degrees);
    }
    d.add(wind);
    for (const Cloud& c : clouds) {
        d.add(c.x);
        d.add(c.y);
        d.add(cloud_sprite_index(c));
    }
    for (int y = 0; y < terrain_bitmap->h; y++)
        d.add_bytes(terrain_bitmap->line[y], terrain_bitmap->w);
    return d.h;
}

} // namespace test_world
