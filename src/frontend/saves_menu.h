// The main menu's "Resume": the matches saved with Save and Leave, newest
// first, and before them a match a crash or a power cut interrupted.
#pragma once

// The list; returns 1 when a save was chosen and its match is ready to go
// on (the frame loop's next round puts it in place), 0 for "Back" or
// Escape.
int run_resume_menu();
