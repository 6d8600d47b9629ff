// Impacts, damage and the end of a turn: what a projectile does when it
// meets a shield, a tank or the ground, and how the turn passes once the
// volley is over.
#pragma once

struct Projectile;

// The last step of a projectile's flight: shields, direct hits, the ground.
// Returns false when the projectile was deleted.
bool test_impacts(Projectile* p);

// An explosion where the projectile is: it is erased from the view and a
// crater of its radius pick is carved there.
void explode_projectile(Projectile* p);

// Passes the turn when nothing of the volley is left: no projectile, no
// explosion, nothing settling or falling, and every round fired.
void check_volley_over();
// Called whenever a projectile leaves the list while the first shot's phase
// runs; once a projectile has hit, the checks after the frame take over, so
// that tank deaths come before the turn passes.
void volley_check_after_removal();

// After the drawing of every pass: tank deaths, the end of the turn, and
// tanks falling.
void after_frame_checks();

// Ends the current turn and starts the next living player's.
void next_turn();
// A weapon whose count is 0 is never fired, nor lowered to -1 (which would
// make it unlimited). Whenever the current player's weapon has run out (used
// up, sold, or the list's first at a new round) the fallback takes its
// place: the player's unlimited weapon, else the next one they own in the
// grid's order.
void keep_an_owned_weapon();

// The current weapon's (or the pending shield's) icon and every player's
// health in the status bar.
void draw_status_icons();

// Shields' damage factor and absorption picks.
float shield_ratio_pick(const struct ShieldType* type);
int shield_absorption_pick(const struct ShieldType* type);

// Fills a player's health box or weapon window with orange.
void flash_health_box(int player);
void clear_weapon_window(int player);
int orange_colour();
