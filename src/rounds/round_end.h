// Tank destruction and the end of a round.
#pragma once

// Destroys player p's tank: the player pays 750, one tank fewer is left, and
// the round ends when at most one is left.
//
// Stand-in until the round end arrives: no explosion, no sound, no winner's
// message and no shop. The round's end asks the frame loop for a new round.
void destroy_tank(int player);
