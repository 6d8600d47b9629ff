// A list of files the player chooses from (the replays, the saved
// matches): one line each and "Back", in a panel across the screen.
#pragma once

#include <string>
#include <vector>

// Enter on a line asks `take` for it: true ends the list with 1; false
// shows the reason (one line until a key) and the list stays. "Back" and
// Escape end it with 0.
int run_list_menu(const std::vector<std::string>& lines,
                  bool (*take)(size_t line, std::string* reason, void* context), void* context);

// One line in the middle of the screen until Enter or Escape.
void tell_in_menu(const std::string& line);
