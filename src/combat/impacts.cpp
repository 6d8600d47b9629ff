#include "combat/impacts.h"

#include "battlefield/deformation.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

// Tank deaths and the end of a turn come with combat; tanks whose ground has
// gone already fall.
void after_frame_checks() { drop_tanks(); }

void draw_status_icons() {
    BITMAP* icon = nullptr;
    if (pending_shield)
        icon = pending_shield->icon;
    else if (current_weapon && current_weapon->data)
        icon = current_weapon->data->icon;
    if (icon) {
        int slot = status_slot_x(current_player);
        draw_sprite(status_bar, icon, slot + 25 - icon->w / 2, 25 - icon->h / 2);
    }
    for (int i = 0; i < player_count; i++) {
        int health = tanks[i].health < 0 ? 0 : tanks[i].health;
        textprintf_centre_ex(status_bar, gfx_font(GFX_FONT), status_slot_x(i) + 80, 18, HIGHLIGHT, -1, "%d",
                             health);
    }
}
