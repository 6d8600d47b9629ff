// F1: a panel of every key and mouse action of the screen the player is on,
// closed again by any key, the picture under it given back.
#pragma once

enum KeyPanel { KEY_PANEL_BATTLE, KEY_PANEL_SHOP, KEY_PANEL_GRID, KEY_PANEL_KINDS };

struct KeyLine {
    const char* keys;
    const char* action;
};

// The lines of a panel, ending with a line whose keys are null.
const KeyLine* key_panel_lines(KeyPanel panel);

// Shows the panel over the screen and waits for a key (F1, held when it
// opens, must be let go first). The key that closes it does nothing else.
void show_key_panel(KeyPanel panel);
