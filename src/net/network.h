// Network play: the game's datagram protocol and the per-frame network step.
#pragma once

#include <cstdint>

extern uint8_t network_game;  // set while a hosted or joined game runs
extern uint8_t network_host;  // 1 on the machine that hosts it, 0 on a client

void network_step();
