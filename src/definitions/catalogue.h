// The catalogue of weapons and shields found at start-up, and the category
// grid that the shop and the weapon selection show.
#pragma once

#include <allegro.h>
#include <cstdint>

#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "shell/object_list.h"

extern ObjectList<WeaponType> weapon_list; // every main record, in load order
extern ObjectList<ShieldType> shield_list;
// The weapon classes in order of first appearance (each entry is the
// class_name of the weapon that opened it, not a copy), then "Shields".
extern ObjectList<const char> category_list;
extern int32_t category_count; // entries of category_list, "Shields" included
extern int32_t column_count;   // grid width in cells
extern BITMAP* default_bitmap; // 2 by 2 in HIGHLIGHT, the sprite of a weapon without one

enum { GRID_CELL_WIDTH = 26 }; // a selection-grid cell, and the unit of name widths

// Start-up: builds the catalogue from weapons/*.wep and shields/*.shl of the
// working folder. A game without a single weapon cannot play a round, so it
// stops there with one line on stderr and exit status 1.
void load_catalogue();

// The catalogue build itself, from the folder that holds weapons/ and
// shields/ ("" for the working folder); leaves empty lists when there are no
// files. A catalogue built before is freed first, so nothing may still point
// into it. Used by load_catalogue, the tests and the weapon checker.
void build_catalogue(const char* folder);

// True when a weapon takes a cell of the grid: it is sold, or players can own
// it from the start. The others are never drawn and keep cell (0, 0).
bool weapon_in_grid(const WeaponType* weapon);
// What a player fires once `emptied` has run out: their unlimited weapon if
// they own one, else the next weapon they own after it in the grid's order
// (row by row, then the weapons outside the grid in list order), wrapping.
// `emptied` itself when the player owns nothing else.
ListNode<WeaponType>* fallback_weapon(int player, ListNode<WeaponType>* emptied);

// Every player's count of every weapon and shield back to the catalogue's
// starting stock: the start of every game, so that a game never inherits
// what the last one bought or used up.
void give_starting_stocks();

// Frees everything build_catalogue made, so the catalogue can be built again.
void free_catalogue();
