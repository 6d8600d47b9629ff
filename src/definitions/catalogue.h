// The catalogue of weapons and shields found at start-up.
#pragma once

void load_catalogue();
