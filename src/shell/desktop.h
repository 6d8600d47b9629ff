// The game's window on today's desktops: why a display could not be had,
// and the enlargement of the 800x600 picture to fit the screen.
//
// The game draws exactly as it always did, into the library's 800x600
// screen; the enlargement happens only where the library hands a finished
// rectangle of the window's picture to the X server, and the pointer's
// place is taken back to the picture's pixels where the library reads the
// X server's events. So the battle, its digests and the network never see
// it, and the pointer keeps pointing where it appears.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why the library found no display to use, as one line that names the
// cause and what to do. `library_error` is the library's own word, often
// empty.
std::string display_failure(const char* library_error);

// ---- The enlargement, as arithmetic ----

constexpr int PICTURE_W = 800, PICTURE_H = 600;

// The picture's size in an area of w by h: `scale` times when it is given
// (1 or more) and fits; otherwise, with `whole_pixels_first`, the largest
// whole factor of 2 or more that fits; otherwise the largest size that
// keeps the picture's shape (4:3), never below 1 pixel.
void picture_size_in(int w, int h, int scale, bool whole_pixels_first, int* picture_w,
                     int* picture_h);

// Where each pixel of the enlarged picture comes from (nearest neighbour:
// the source pixel under the centre of the enlarged one) and where the
// picture stands in its window.
struct Enlargement {
    int window_w, window_h;
    int picture_x, picture_y, picture_w, picture_h;
    std::vector<int> source_column; // for each column of the enlarged picture
    std::vector<int> source_row;
    std::vector<int> first_column; // for each source column and one past: its first
    std::vector<int> first_row;    // enlarged column (row)
};

// A picture of picture_w by picture_h centred in a window of window_w by
// window_h.
Enlargement make_enlargement(int window_w, int window_h, int picture_w, int picture_h);

// A rectangle, in pixels.
struct PixelRect {
    int x, y, w, h;
};

// Copies source rectangle `r` (clipped to 800x600) of an 800x600 picture of
// `bytes` bytes a pixel (1 to 4) enlarged into the picture-sized `to`;
// returns the rectangle of `to` that it wrote (empty when `r` is outside).
PixelRect enlarge_rect(const Enlargement& e, const uint8_t* from, int from_pitch, uint8_t* to,
                       int to_pitch, int bytes, PixelRect r);

// A point of the window to the picture's pixel shown there (outside the
// picture: beyond its edges, as far as the point is), and a picture's
// pixel to the window's point at its centre.
void window_to_picture(const Enlargement& e, int x, int y, int* px, int* py);
void picture_to_window(const Enlargement& e, int px, int py, int* x, int* y);

// ---- The game's window ----

// How the window is shown: full screen or not, and `scale` times (0: as
// large as fits).
struct DisplayChoice {
    bool full_screen;
    int scale;
};

// Called before the library opens its display mode: from then on the window
// is fitted to the desktop as `choice` says. Without it (the tests and the
// tools) nothing is ever enlarged.
void begin_fitting_window(DisplayChoice choice);
// Changes the choice while the game runs: the window is resized (or made
// full screen, or a window again) at once.
void choose_display(DisplayChoice choice);
DisplayChoice display_choice();
// The largest whole factor a window may have on this desktop (at least 1).
int largest_window_scale();
