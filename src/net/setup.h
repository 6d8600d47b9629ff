// Hosting and joining a network game: the lobby that builds the peer list
// and hands every machine the shared random seed.
#pragma once

enum SetupOutcome { SETUP_STARTED, SETUP_CANCELLED, SETUP_FAILED };

// Both run their own screens and report how the set-up ended; only a
// started game leaves the network menu.
SetupOutcome host_game();
SetupOutcome join_game();
