// Impacts, damage and the end of a turn.
#pragma once

void after_frame_checks();

// The current weapon's (or the pending shield's) icon and every player's
// health in the status bar.
void draw_status_icons();
