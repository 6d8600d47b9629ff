// Round set-up and terrain generation.
#pragma once

// Starts a round: terrain, wind, clouds and the tanks in their places.
void set_up_round();
