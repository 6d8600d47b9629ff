// Every picture of graphics.dat and loading.dat, drawn from code in the game
// palette. Each function returns a new bitmap owned by the caller.
#pragma once

#include <allegro.h>

// Fonts the pictures write with: the game font and the large colour font.
struct PictureFonts {
    FONT* game;
    FONT* large;
};

BITMAP* make_loading_pip();
BITMAP* make_splash(const PictureFonts& f);

BITMAP* make_cloud(int which); // 0..5
BITMAP* make_intro_picture();
BITMAP* make_intro_sprite(const PictureFonts& f);
BITMAP* make_mouse_pointer();
BITMAP* make_explosion_frame(int frame); // 0..6
BITMAP* make_unlimited_mark();
BITMAP* make_readme_picture();
BITMAP* make_marker();
BITMAP* make_shop_title();
BITMAP* make_tank_body();
BITMAP* make_turret();
BITMAP* make_exit_picture_top(const PictureFonts& f);    // entry 0
BITMAP* make_exit_picture_bottom(const PictureFonts& f); // entry 27
BITMAP* make_buried_object(int which);                   // 0..6
BITMAP* make_title();
BITMAP* make_status_bottom_tile();
BITMAP* make_status_top_tile();
BITMAP* make_status_left_end();
BITMAP* make_status_right_end();
BITMAP* make_status_slot();
BITMAP* make_status_ornament();
BITMAP* make_spare_entry(); // entry 8
