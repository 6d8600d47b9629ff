#include "definitions/catalogue.h"

ObjectList<WeaponType> weapon_list;
ObjectList<ShieldType> shield_list;

// The weapon and shield files are read once the definition reader exists.
void load_catalogue() {}
