// The catalogue of weapons and shields found at start-up.
#pragma once

#include "shell/object_list.h"

struct WeaponType;
struct ShieldType;

extern ObjectList<WeaponType> weapon_list;
extern ObjectList<ShieldType> shield_list;

void load_catalogue();
