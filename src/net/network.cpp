#include "net/network.h"

uint8_t network_game = 0;
uint8_t network_host = 0;

// Network play comes with the networking kit.
void network_step() {}
