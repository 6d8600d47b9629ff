// Impacts, damage and the end of a turn.
#pragma once

void after_frame_checks();
