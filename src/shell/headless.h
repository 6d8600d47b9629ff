// Allegro without a display, for tests and tools: memory bitmaps, a screen
// that is a memory bitmap, no timers (the waits raise the counters), no
// keyboard driver (key[] is set by hand).
#pragma once

// Installs Allegro with no system driver, 8-bit colour and a 800x600 memory
// screen, and makes every wait raise both timer counters by one. Returns
// false if Allegro cannot start.
bool start_headless_allegro();

// Loads loading.dat and graphics.dat from a folder into the game's globals;
// returns false when either is missing or not a datafile of this game.
bool load_datafiles_from(const char* folder);
