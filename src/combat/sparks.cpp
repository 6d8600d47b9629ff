#include "combat/sparks.h"

#include <allegro.h>

#include <cstdlib>
#include <vector>

#include "battlefield/terrain.h"
#include "combat/tanks.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

namespace {

// A spark is a square of 2 by 2 pixels of the fire ramp, from white-yellow
// as it leaves to ember as it dies.
enum {
    SPARKS_PER_BURST = 14,
    MOST_SPARKS = 4 * SPARKS_PER_BURST,
    SPARK_SIZE = 2,
    FIRE_FIRST = 60,
    FIRE_LAST = 75,
    LONGEST_LIFE = 18,
};

struct Spark {
    float x, y; // world position
    float vx, vy;
    int life, lived;
    bool drawn;           // on the back buffer at (shown_x, shown_y)
    bool erased;          // taken off at (shown_x, shown_y), not yet shown so
    int shown_x, shown_y; // screen position where it was drawn
};

std::vector<Spark> sparks;

float spread(int range) {
    return static_cast<float>(std::rand() % (2 * range + 1) - range);
}

void take_off(const Spark& s) {
    if (!terrain_bitmap) return;
    // The landscape as it is now (ground may have settled meanwhile): what
    // lies under a spark in the view is the terrain at that world place.
    const int wx = s.shown_x + camera_x, wy = s.shown_y + camera_y;
    blit(terrain_bitmap, back_buffer, wx, wy, s.shown_x, s.shown_y, SPARK_SIZE, SPARK_SIZE);
}

int colour_of(const Spark& s) {
    return FIRE_FIRST + (FIRE_LAST - FIRE_FIRST) * s.lived / (s.life > 0 ? s.life : 1);
}

} // namespace

void burst_sparks_at(int world_x) {
    if (static_cast<int>(sparks.size()) + SPARKS_PER_BURST > MOST_SPARKS) return;
    const float bottom = static_cast<float>(world_height - SPARK_SIZE);
    for (int i = 0; i < SPARKS_PER_BURST; i++) {
        Spark s{};
        s.x = static_cast<float>(world_x) + spread(3);
        s.y = bottom;
        s.vx = spread(20) / 10.0f;
        s.vy = -(2.0f + static_cast<float>(std::rand() % 40) / 10.0f);
        s.life = LONGEST_LIFE / 2 + std::rand() % (LONGEST_LIFE / 2 + 1);
        sparks.push_back(s);
    }
    trace("sparks at %d, the bottom of the world", world_x);
}

void erase_sparks() {
    for (Spark& s : sparks) {
        if (!s.drawn) continue;
        take_off(s);
        s.drawn = false;
        s.erased = true;
    }
}

void update_sparks() {
    if (sparks.empty()) return;
    // They fly by the battle's ticks, as the shells do.
    const bool tick = tick_in_pass;
    for (Spark& s : sparks) {
        // Drawn and not yet taken off (no pass's start came in between).
        if (s.drawn) take_off(s);
        if (s.drawn || s.erased) show_area(s.shown_x, s.shown_y, SPARK_SIZE, SPARK_SIZE);
        s.drawn = s.erased = false;
        if (tick) {
            s.x += s.vx;
            s.y += s.vy;
            s.vy += 0.3f;
            s.lived++;
        }
    }
    std::vector<Spark> flying;
    for (const Spark& s : sparks)
        if (s.lived < s.life && s.y < world_height) flying.push_back(s);
    sparks.swap(flying);
    for (Spark& s : sparks) {
        s.shown_x = static_cast<int>(s.x) - camera_x;
        s.shown_y = static_cast<int>(s.y) - camera_y;
        rectfill(back_buffer, s.shown_x, s.shown_y, s.shown_x + SPARK_SIZE - 1,
                 s.shown_y + SPARK_SIZE - 1, colour_of(s));
        s.drawn = true;
        show_area(s.shown_x, s.shown_y, SPARK_SIZE, SPARK_SIZE);
    }
}

void forget_drawn_sparks() {
    for (Spark& s : sparks)
        s.drawn = s.erased = false;
}

void clear_sparks() {
    sparks.clear();
}

int sparks_flying() {
    return static_cast<int>(sparks.size());
}
