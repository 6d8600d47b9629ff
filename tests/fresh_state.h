// Every test starts from the state a freshly started test program has, so
// that the unit program passes as one process, in any order, exactly as it
// passes with a process per test. test_main.cpp remembers that state once
// Allegro has started headless and puts it back before every test.
#pragma once

// Takes note of the fresh state: the round globals, the hooks, the palette
// and the drawing settings as they are right after start-up.
void remember_fresh_state();

// Frees what earlier tests left behind (the catalogue, projectiles,
// explosions, terrain, tank sprites and shields, the back buffer, peers)
// and puts every noted value back. Datafiles are only let go of, never
// unloaded: the suites that load them keep them for all their tests.
void restore_fresh_state();
