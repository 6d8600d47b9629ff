#include "palette_layout.h"

#include <initializer_list>

namespace respal {

const int kept_body_colours[14] = {31, 59, 76, 83, 90, 94, 95, 99, 101, 105, 111, 114, 119, 121};

namespace {

bool is_kept(int i) {
    for (int k : kept_body_colours)
        if (k == i) return true;
    return false;
}

Rgb mix(Rgb a, Rgb b, int num, int den) {
    auto m = [&](int x, int y) { return static_cast<uint8_t>(x + (y - x) * num / den); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Fills first..last (skipping the kept metal indices) with a gradient through the stops.
void ramp(Rgb* p, int first, int last, std::initializer_list<Rgb> stops) {
    int slots[256];
    int n = 0;
    for (int i = first; i <= last; i++)
        if (!is_kept(i)) slots[n++] = i;
    const Rgb* s = stops.begin();
    int segs = static_cast<int>(stops.size()) - 1;
    for (int k = 0; k < n; k++) {
        if (n == 1 || segs == 0) {
            p[slots[k]] = s[0];
            continue;
        }
        int pos = k * segs * 1000 / (n - 1); // position along the stops, in thousandths
        int seg = pos / 1000;
        if (seg >= segs) seg = segs - 1;
        p[slots[k]] = mix(s[seg], s[seg + 1], pos - seg * 1000, 1000);
    }
}

} // namespace

void build_game_palette(Rgb p[256]) {
    for (int i = 0; i < 256; i++)
        p[i] = {0, 0, 0};

    // Dark outline shades.
    ramp(p, 1, 6, {{14, 14, 16}, {92, 92, 96}});

    p[ORANGE] = {255, 99, 0};
    p[SHOP_ORANGE] = {255, 148, 0};
    p[DIRT] = {150, 125, 0};
    p[GREY100] = {100, 100, 100};
    p[GREY125] = {125, 125, 125};
    p[GREY150] = {150, 150, 150};
    p[GREY200] = {200, 200, 200};
    p[BLUE150] = {0, 0, 150};
    p[BLUE175] = {0, 0, 175};
    p[CREAM] = {250, 244, 216};
    p[YELLOW] = {255, 255, 0};
    p[WHITE] = {255, 255, 255};
    ramp(p, GREYS, 27, {{236, 236, 236}, {40, 40, 44}});

    p[CRUST] = {58, 118, 36};
    p[29] = {84, 148, 52};
    p[30] = {38, 84, 26};

    // Metal and tracks, kept for every player.
    const Rgb metal[14] = {{30, 30, 34},    {52, 54, 58},    {78, 80, 86},    {104, 106, 112},
                           {128, 132, 138}, {156, 160, 166}, {184, 188, 192}, {64, 58, 50},
                           {92, 84, 70},    {120, 110, 92},  {210, 212, 214}, {44, 40, 36},
                           {140, 120, 60},  {236, 236, 230}};
    for (int k = 0; k < 14; k++)
        p[kept_body_colours[k]] = metal[k];

    ramp(p, EARTH, 58, {{40, 24, 12}, {120, 82, 44}, {196, 160, 104}, {238, 226, 196}});
    ramp(p, FIRE, 75, {{255, 255, 224}, {255, 220, 60}, {255, 128, 0}, {200, 30, 10}, {60, 10, 4}});
    ramp(p, 77, 96, {{60, 60, 60}, {210, 210, 210}});                // smoke
    ramp(p, 97, 122, {{8, 24, 64}, {40, 96, 180}, {120, 176, 232}}); // blues
    ramp(p, 123, 134, {{150, 196, 240}, {232, 242, 255}});           // pale sky
    p[SKY] = {118, 172, 232};
    ramp(p, CLOUD, 145, {{255, 255, 255}, {150, 160, 184}});
    p[GROUND] = {124, 86, 48};
    ramp(p, GROUND_SHADES, 160, {{168, 124, 76}, {72, 48, 28}, {150, 150, 140}, {70, 70, 66}});
    // Highlight text stands on the cream bar of a chosen item, on the orange
    // windows of the status bar and on the menu background: only a dark ink
    // reads on all three.
    p[HIGHLIGHT] = {24, 28, 96};
    p[STATUS_FILL] = {58, 66, 84};
    ramp(p, STATUS_METAL, 167, {{200, 206, 220}, {28, 32, 44}});
    // Menus, credits and the shop stand on it, and the selection grid draws its
    // ammunition bars with it on dark blue: a mid teal carries white and gold
    // text and stands out from the blue.
    p[MENU_BG] = {28, 96, 108};
    ramp(p, TITLE, 177, {{255, 248, 200}, {255, 170, 40}, {140, 40, 10}});
    p[EXIT_BG] = {8, 8, 24};
    p[179] = {20, 20, 20};

    // Player ramps, dark to light.
    const Rgb hues[5][3] = {
        {{60, 8, 8}, {200, 40, 32}, {255, 176, 160}},   // red
        {{8, 20, 72}, {48, 96, 220}, {176, 208, 255}},  // blue
        {{8, 52, 12}, {48, 176, 56}, {184, 248, 168}},  // green
        {{72, 56, 0}, {224, 184, 24}, {255, 246, 168}}, // yellow
        {{44, 8, 60}, {156, 56, 200}, {232, 184, 255}}, // violet
    };
    for (int i = 0; i < 5; i++) {
        int base = PLAYER_RAMP + 12 * i;
        for (int k = 0; k < 12; k++) {
            Rgb c =
                k < 6 ? mix(hues[i][0], hues[i][1], k, 6) : mix(hues[i][1], hues[i][2], k - 6, 6);
            p[base + k] = c;
        }
    }

    // Shields: body, brightest point, glow.
    const Rgb shields[5][3] = {
        {{40, 220, 240}, {220, 255, 255}, {20, 120, 160}},  // cyan
        {{60, 230, 80}, {210, 255, 200}, {20, 130, 40}},    // green
        {{230, 60, 220}, {255, 210, 250}, {130, 20, 120}},  // magenta
        {{250, 200, 40}, {255, 250, 210}, {150, 100, 10}},  // gold
        {{160, 210, 255}, {245, 250, 255}, {90, 130, 210}}, // ice
    };
    const int shield_base[5] = {SHIELD_CYAN, SHIELD_GREEN, SHIELD_MAGENTA, SHIELD_GOLD, SHIELD_ICE};
    for (int s = 0; s < 5; s++)
        for (int k = 0; k < 3; k++)
            p[shield_base[s] + k] = shields[s][k];
    p[252] = {255, 255, 255};
}

} // namespace respal
