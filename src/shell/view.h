// The battlefield view: the camera over the world, the status bar, the
// current-player marker, the clouds, the screen update and screenshots.
#pragma once

#include <allegro.h>
#include <cstdint>

struct Cloud {
    int32_t x; // world column of the left edge
    int32_t y; // world row of the bottom edge
    BITMAP* sprite;
};

enum { CLOUD_COUNT = 5 };

extern int32_t camera_x;
extern int32_t camera_y; // always 0: the world is one screen high
extern int32_t scroll_direction;
extern int32_t scroll_target;
extern int32_t scroll_speed;
extern BITMAP* marker_save;
extern int32_t marker_prev_x;
extern int32_t marker_prev_y;
extern Cloud clouds[CLOUD_COUNT];
extern int32_t cloud_ticks;
extern int32_t screenshot_number;

// Column where player slot j starts in the status bar.
int status_slot_x(int slot);

// The mouse's horizontal movement since the last reading. Reads the mouse
// driver unless a test or tool has put its own reading here.
extern int (*mouse_movement_hook)();
int read_mouse_movement();

// Whether the view can move at all: the world is wider than the screen
// only with three players or more.
bool camera_can_move();
void scroll_camera();
// Starts a glide that brings world column x to the middle of the screen,
// from the speed the camera has now (the next camera steps carry it out).
void glide_to_world_x(int32_t x);
void redraw_view();
void draw_status_bar();
void update_marker_and_clouds();
void update_screen();
// Copies a rectangle of the back buffer to the same place on the screen: how
// the modal screens show what they have just drawn.
void show_area(int x, int y, int w, int h);
// F12's action: saves the screen as scrshotN.pcx in the working folder,
// once a press. A call while the key is still held from the press that saved
// the last picture saves nothing: it counts as held on when it was seen down
// within this many game ticks and never seen up in between.
enum { SCREENSHOT_KEY_GAP_TICKS = 3 };
void take_screenshot();
// For the loops that look at F12 on every pass: a picture when it goes down,
// and notice of its coming up, so a quick second press counts.
void poll_screenshot_key();
// F12 taken as up (every frame pass does this while it is up; a new
// program's state for the tests).
void forget_screenshot_key();
// Saves the screen at once, whatever the key.
void save_screenshot();
