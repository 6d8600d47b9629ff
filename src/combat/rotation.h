// Rotated sprite drawing for sprites that may lie partly off the screen.
// The library's rotate_sprite and pivot_sprite turn coordinates into fixed
// point with a left shift, which is undefined for the negative coordinates
// of a tank or shell at the screen's left or top edge; these compute the
// same fixed-point values by multiplication and call the same drawing.
#pragma once

#include <allegro.h>

// itofix without its left shift, for the negative angles of a spinning or
// turning sprite.
inline fixed angle_to_fixed(int units) {
    return static_cast<fixed>(units * 65536);
}

// rotate_sprite (v_flip false) or rotate_sprite_v_flip (true).
void draw_rotated_sprite(BITMAP* bitmap, BITMAP* sprite, int x, int y, fixed angle, bool v_flip);
// pivot_sprite.
void draw_pivoted_sprite(BITMAP* bitmap, BITMAP* sprite, int x, int y, int cx, int cy, fixed angle);
