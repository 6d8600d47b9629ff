// The game's window on today's desktops: why a display could not be had,
// and (once the picture is drawn) its enlargement to fit the screen.
#pragma once

#include <string>

// Why the library found no display to use, as one line that names the
// cause and what to do. `library_error` is the library's own word, often
// empty.
std::string display_failure(const char* library_error);
