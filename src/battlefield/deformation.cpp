#include "battlefield/deformation.h"

// Settling comes with the craters that make it necessary.
void settle_terrain() {}
