// The fire key as a weapon's trigger (`time` 0): in a network game only the
// shooter's key counts, and it sets the burst off at the same tick of the
// volley on every machine.
#pragma once

#include <cstdint>

// The shooter's press acts this many ticks after it is made, on the
// shooter's machine too: the others replay the shot from the power message
// after their own gauge, so they fly it later than the shooter and need the
// word before they reach the tick. About 0.14 s.
enum { TRIGGER_LEAD_TICKS = 4, MAX_PENDING_TRIGGERS = 64, MOST_TRIGGER_TICK = 2000 };

// Whether the fire key sets off Space-triggered bursts in this tick. Decided
// once per tick, before the projectiles move, by decide_space_trigger.
extern bool space_trigger;

// Once per game tick before the projectiles' update: the bursts go off at
// the ticks scheduled. The fire key's commands (CMD_TRIGGER) schedule them:
// at once at one computer, TRIGGER_LEAD_TICKS ahead in a shared battle.
void decide_space_trigger();
// Whether a weapon that the fire key sets off is in the air.
bool trigger_weapon_in_flight();
// A new volley starts with none scheduled.
void forget_space_triggers();
// Schedules a trigger at this tick of the volley (for the messages, and for
// tests); ticks already scheduled or too many are left out (false).
bool schedule_space_trigger(int32_t tick);
