// Tank control, firing and the per-tick simulation step.
#pragma once

void update_tanks_tick();
void draw_combat_frame();
