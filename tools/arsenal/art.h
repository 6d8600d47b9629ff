// Pictures of the arsenal: the game palette, sprite sheets and icons, and
// the motifs they are drawn from. Every motif fills whatever bitmap it is
// given, so the same drawing serves a 6-pixel sprite and a 20-pixel icon.
// Sprites face left: the game turns or mirrors them for rightward flight.
#pragma once

#include <allegro.h>
#include <string>

namespace art {

struct Colour {
    int r, g, b;
};

void init_palette();
// The nearest palette index to a colour, never 0 (the mask).
int index_of(Colour c);
// The colour made lighter (k > 1) or darker (k < 1).
int shade(Colour c, float k);

// A sheet of frames across and variants down; with border, every frame has
// a one-pixel separator line to its right and below it.
BITMAP* new_sheet(int w, int h, int frames, int rows, bool border);
// The cell of one frame (a sub-bitmap; destroy it after drawing).
BITMAP* cell(BITMAP* sheet, int w, int h, bool border, int frame, int row);
bool save(const std::string& path, BITMAP* picture);

// A 20 by 20 icon: a dark rounded plate with a rim in the class's colour,
// and the cell inside it (16 by 16) where the motif goes.
BITMAP* new_icon(Colour rim);
BITMAP* icon_inside(BITMAP* icon);

void ball(BITMAP* b, Colour c);
void shell(BITMAP* b, Colour body, Colour band);
void missile(BITMAP* b, Colour body, Colour fins, int flame);
void bomb(BITMAP* b, Colour body, int fins_open);
void rock(BITMAP* b, int variant);
void star(BITMAP* b, Colour c, float brightness);
void fireball(BITMAP* b, int variant);
void plane(BITMAP* b, int propeller);
void drop(BITMAP* b, Colour c);
void cloud(BITMAP* b);
void medkit(BITMAP* b, bool lit);
void mine(BITMAP* b, bool lit);
void striped_ball(BITMAP* b, int turn);
void hopper(BITMAP* b, int legs);
void dart(BITMAP* b, Colour c);
void shard(BITMAP* b, Colour c, int variant);
void ring(BITMAP* b, int colour_index);

} // namespace art
