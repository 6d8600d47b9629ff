#include "combat/tanks.h"

// Tank control and the simulation step come with combat.
void update_tanks_tick() {}
void draw_combat_frame() {}
