// A running battle as bytes: everything that shapes what happens next (the
// landscape, the tanks, their shields, stocks and money, the standings, the
// game's generator, the turn), taken at the start of a turn, before anyone
// has acted in it, and put in place at the same point elsewhere: on a
// machine of a network game that went astray (net/state_transfer.h) or
// from a saved match (feed/save.h).
#pragma once

#include <cstdint>
#include <string>

// The battle as it stands now, as bytes. Only meaningful at a turn's start.
std::string capture_battle_state();

// Checks every value of the bytes against this machine's game (its players,
// world, catalogue) and, only when all hold, puts the battle in place and
// redraws the view. False, with nothing changed and the reason, otherwise.
bool install_battle_state(const std::string& bytes, std::string* reason);

// The digest the state's battle had where it was taken (battle_digest()),
// or 0 for bytes that are no state.
uint64_t battle_state_digest(const std::string& bytes);

// The turn number the bytes are stamped with (the network's turn, which
// the network sets); 0 when nothing set it.
extern int32_t (*battle_state_turn)();
// Told of every battle put in place (the replay recorder writes it down);
// null when nobody listens.
extern void (*battle_state_installed)(const std::string& bytes);
