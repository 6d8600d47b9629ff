// The game's own datafiles for the tests that draw with them, loaded once
// for a suite without disturbing the datafiles other suites have in place.
#pragma once

#include <allegro.h>

#include "shell/headless.h"
#include "shell/startup.h"

// Loads graphics.dat and loading.dat from the stage folder into *graphics and
// *loading; graphics_data and loading_data keep what they held. False when
// the files cannot be loaded.
inline bool load_stage_datafiles(DATAFILE** graphics, DATAFILE** loading) {
    DATAFILE* g = graphics_data;
    DATAFILE* l = loading_data;
    bool loaded = load_datafiles_from(ORDNIVAN_STAGE);
    *graphics = graphics_data;
    *loading = loading_data;
    graphics_data = g;
    loading_data = l;
    return loaded;
}
