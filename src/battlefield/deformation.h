// Craters, debris and the settling of loose ground and tanks.
#pragma once

void settle_terrain();
