// Tank control, firing and the per-tick simulation step, and the drawing of
// the tanks with their save-under backgrounds.
#pragma once

#include "shell/state.h"

// Once per game tick: the tick's flags and counters, the tanks redrawn, F12,
// the debris erased.
void update_tanks_tick();
// Every pass: projectiles, clouds, debris and the status figures.
void draw_combat_frame();

void draw_tank(Tank& tank);
void save_tank_background(Tank& tank);
void restore_tank_background(Tank& tank);

// The whole field: whenever something under or around the tanks changes,
// erase them all, change back_buffer, save them all, draw them all.
void erase_tanks();
void save_tank_backgrounds();
void draw_tanks();
// For each tank in turn: restore, save, draw.
void redraw_tanks();
