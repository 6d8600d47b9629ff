// Decoration: a small burst of sparks where a shell falls out of the world
// through its bottom (a crater dug down to the last row leaves an open
// shaft). The flight rules take such a shell off the field as one that left
// over an edge, with no blast, no crater and no harm: every machine of a
// network game and every recorded battle plays it so, and it stays so. The
// sparks only show the player where the shell went, instead of a shell that
// seems to vanish. They draw only from std::rand, touch nothing of the
// battle (the landscape, the lists a turn waits for) and never hold up a
// turn.
#pragma once

// A burst at the world column where a shell leaves through the bottom.
void burst_sparks_at(int world_x);
// At the start of a pass's drawing, before anything else comes off or is
// drawn: the sparks come off the back buffer (the landscape as it is now is
// drawn back under them).
void erase_sparks();
// The frame loop's screen update: once a game tick the sparks fly and fade;
// they are drawn, and where they were and are goes to the screen.
void update_sparks();
// The view was drawn anew (it moved): nothing of the sparks is on it.
void forget_drawn_sparks();
// No sparks at all (a new round, a new program's state).
void clear_sparks();
// Sparks still flying (for tests).
int sparks_flying();
