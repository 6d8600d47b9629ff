#include "combat/impacts.h"

// Tank deaths and the end of a turn come with combat.
void after_frame_checks() {}
