// The fire key as a weapon's trigger (`time` 0): in a network game only the
// shooter's key counts, and it sets the burst off at the same tick of the
// volley on every machine.
#pragma once

#include <cstdint>

// The shooter's press acts this many ticks after it is made, on the
// shooter's machine too: the others replay the shot from the power message
// after their own gauge, so they fly it later than the shooter and need the
// word before they reach the tick. About 0.14 s.
enum { TRIGGER_LEAD_TICKS = 4, MAX_PENDING_TRIGGERS = 64 };

// Whether the fire key sets off Space-triggered bursts in this tick. Decided
// once per tick, before the projectiles move, by decide_space_trigger.
extern bool space_trigger;

// Once per game tick before the projectiles' update. A local game reads the
// key; in a network game the shooter's held key schedules a trigger
// TRIGGER_LEAD_TICKS ahead and sends it (CLN_TRIGGER), and every machine
// fires at the ticks scheduled.
void decide_space_trigger();
// Every pass: a trigger the shooter sent (SVR_TRIGGER) is scheduled here.
void collect_trigger_message();
// A new volley starts with none scheduled.
void forget_space_triggers();
// Schedules a trigger at this tick of the volley (for the messages, and for
// tests); ticks already scheduled or too many are left out.
void schedule_space_trigger(int32_t tick);
