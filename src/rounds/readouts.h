// What the current player aims with, shown without a key press: a strip
// along the status bar's lower edge (under every slot's weapon window and
// health figure) with the player's name, the turret angle and the angle the
// shot really leaves at on a tilted tank, the power F fires with and the
// last shot's, the weapon in hand and how many are left, the money and the
// round of the match; and on the power gauge, the power while it rises and a
// mark at the last shot's.
#pragma once

#include <cstdint>
#include <string>

#include "shell/state.h"

// The strip's rows in the status bar, and the first row of the slots'
// pictures, over which the players' names stand.
enum { READOUT_TOP = 40, READOUT_BOTTOM = 49, SLOT_TOP = 10 };

// The angle a shot leaves at: the turret's plus the body's tilt, in
// -179..180 degrees (below 0 it points under the horizon).
int32_t firing_angle(int32_t turret_angle, int32_t tilt_degrees);
// "45°", or "45° (71° on this slope)" when the tilt bends the shot. The
// degree sign is the font's Latin-1 0xB0.
void format_angle(char* out, int size, int32_t turret_angle, int32_t tilt_degrees);
// "Round 3 of 10".
void format_round(char* out, int size);

// The power a player fires with at the exact-power key (F): the last
// shot's, whatever gave it, until Up or Down sets another, which then
// stands until the next shot; DEFAULT_SET_POWER before the first. Not part
// of the battle: a person's setting at this machine.
enum { DEFAULT_SET_POWER = 16, LEAST_SET_POWER = 1 };
extern int32_t set_power[MAX_PLAYERS];       // -1: none set, the last shot's
extern int32_t set_power_after[MAX_PLAYERS]; // the last shot's power it was set after
int32_t power_to_fire_with(int player);
// One step up (1) or down (-1), kept to 1..32.
void change_power_to_fire_with(int player, int by);
// "Power 21 (20)": the power F fires with, and in brackets the last
// shot's; "Power 16 (-)" before the player's first shot.
void format_powers(char* out, int size, int player);

// A text cut from the right until it fits the width in the game's font.
std::string fitted_text(const std::string& text, int width);
// A player's name for a column: one too long loses its bracketed part
// first ("Computer 2 (Veteran)" becomes "Computer 2"), then letters.
std::string fitted_name(const std::string& name, int width);

// The strip's background (draw_status_bar) and its texts (a frame loop
// step, every pass).
void draw_readout_strip();
void draw_readouts();

// Whether "F1: keys" stands in the strip: at the start of a game's first
// round, until the player whose turn it is acts (turns the turret, drives,
// chooses a weapon, fires) or a few seconds have passed.
bool showing_key_hint();
// A round begins: the hint watches its first player afresh.
void begin_key_hint();

// The power gauge's extras, drawn over the bar that ends at column
// bar_end: the rest of the gauge cleared, the mark of the current player's
// last shot, and the power written at the bar's end.
void draw_gauge_readout(int bar_end, int power);
