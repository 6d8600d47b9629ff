// Tank control, firing and the per-tick simulation step, and the drawing of
// the tanks with their save-under backgrounds.
#pragma once

#include "shell/state.h"

// Once per game tick: the tick's flags and counters, the current tank's
// moves and turret, the shields, F12, the debris erased, every projectile's
// flight and the further rounds of a volley.
void update_tanks_tick();
// Whether the frame loop's pass that runs now has had its game tick. The
// turn passes only in such a pass: every machine reaches the same tick at
// rest, whatever the number of passes its frame pacing puts between ticks.
extern bool tick_in_pass;
// Every pass: projectiles, clouds, debris and the status figures.
void draw_combat_frame();

// Fires one projectile of the current weapon from the current tank's muzzle
// with the firing power.
void launch_shot();
// Where a shot at this world angle (turret and lean together) leaves the
// tank's barrel.
void muzzle_point(const Tank& tank, int angle, int* x, int* y);

void draw_tank(Tank& tank);
void save_tank_background(Tank& tank);
// Where, in back_buffer, the tank's saved background belongs: the body with
// a margin, grown to hold a shield's whole ring.
int tank_background_left(const Tank& tank);
int tank_background_top(const Tank& tank);
void restore_tank_background(Tank& tank);
// Whether the body and turret that draw_tank puts down lie inside the saved
// background, so that restoring it leaves no trace of them (true for a
// destroyed tank). A raised shield's ring and arc always reach past it.
bool tank_body_inside_background(const Tank& tank);

// The whole field: whenever something under or around the tanks changes,
// erase them all, change back_buffer, save them all, draw them all.
void erase_tanks();
void save_tank_backgrounds();
void draw_tanks();
// The shield tick of every tank that has one raised.
void tick_tank_shields();
// For each tank in turn: restore, save, draw.
void redraw_tanks();

// Places and turret angles of another machine's tank that wait for the
// next step are applied at once: a message that acts on the tank's place
// (self-destruct, the first shot) comes after them.
void catch_up_placed_tank();

// Called as a volley's further round leaves, with the shooter's tank: the
// network tells the other machines where it stood.
extern void (*further_round_hook)(const Tank& tank);
