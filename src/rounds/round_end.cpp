#include "rounds/round_end.h"

#include "combat/impacts.h"
#include "combat/tanks.h"
#include "shell/frame_loop.h"
#include "shell/state.h"
#include "shell/view.h"

void destroy_tank(int player) {
    if (player < 0 || player >= player_count) return;
    Tank& t = tanks[player];
    if (t.destroyed) return;
    // Takes the tank out of the picture before it is flagged, since a
    // destroyed tank is neither restored nor drawn again.
    restore_tank_background(t);
    t.money -= 750;
    t.destroyed = 1;
    tanks_left--;
    if (tanks_left <= 1) {
        // Whoever was destroyed last opens the next round.
        current_player = player;
        round_counter = 0;
        request_frame_restart();
        return;
    }
    // Blown up while aiming: the turn passes at once.
    if (turn_phase == 0) {
        next_turn();
        redraw_view();
    }
}
