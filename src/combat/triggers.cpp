#include "combat/triggers.h"

#include "combat/projectiles.h"
#include "combat/tanks.h"
#include "definitions/weapons.h"
#include "shell/platform.h"
#include "shell/state.h"

bool space_trigger = false;

static int32_t pending[MAX_PENDING_TRIGGERS];
static int pending_count = 0;

void forget_space_triggers() {
    pending_count = 0;
    space_trigger = false;
}

static bool scheduled(int32_t tick) {
    for (int i = 0; i < pending_count; i++)
        if (pending[i] == tick) return true;
    return false;
}

bool schedule_space_trigger(int32_t tick) {
    if (tick < 0 || tick > MOST_TRIGGER_TICK || scheduled(tick)) return false;
    if (pending_count >= MAX_PENDING_TRIGGERS) return false;
    pending[pending_count++] = tick;
    return true;
}

bool trigger_weapon_in_flight() {
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        if (n->data->type && n->data->type->time == 0) return true;
    return false;
}

// True when a trigger is due at `tick`; due and overdue ones are used up.
// An overdue one (a machine that had already flown past its tick when the
// word came) still goes off at once rather than never.
static bool take_due(int32_t tick) {
    bool due = false;
    for (int i = 0; i < pending_count;) {
        if (pending[i] <= tick) {
            if (pending[i] < tick) trace("trigger for tick %d came late, at %d", pending[i], tick);
            due = true;
            pending[i] = pending[--pending_count];
        } else {
            i++;
        }
    }
    return due;
}

void decide_space_trigger() {
    space_trigger = take_due(volley_ticks);
}
