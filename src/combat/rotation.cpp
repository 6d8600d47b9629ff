#include "combat/rotation.h"

#include <algorithm>

// Far enough off the screen that nothing of any sprite shows, and small
// enough that the fixed-point value cannot overflow.
static int32_t to_fixed(int v) {
    return std::clamp(v, -16384, 16384) * 65536;
}

void draw_rotated_sprite(BITMAP* bitmap, BITMAP* sprite, int x, int y, fixed angle, bool v_flip) {
    bitmap->vtable->pivot_scaled_sprite_flip(
        bitmap, sprite, to_fixed(x) + (sprite->w * 0x10000) / 2,
        to_fixed(y) + (sprite->h * 0x10000) / 2, sprite->w * 32768, sprite->h * 32768, angle,
        0x10000, v_flip ? TRUE : FALSE);
}

void draw_pivoted_sprite(BITMAP* bitmap, BITMAP* sprite, int x, int y, int cx, int cy,
                         fixed angle) {
    bitmap->vtable->pivot_scaled_sprite_flip(bitmap, sprite, to_fixed(x), to_fixed(y), cx * 65536,
                                             cy * 65536, angle, 0x10000, FALSE);
}
