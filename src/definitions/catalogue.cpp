#include "definitions/catalogue.h"

// The weapon and shield files are read once the definition reader exists.
void load_catalogue() {}
