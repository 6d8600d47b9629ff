#include "combat/triggers.h"

#include <allegro.h>

#include "combat/projectiles.h"
#include "combat/tanks.h"
#include "definitions/weapons.h"
#include "net/network.h"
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

void schedule_space_trigger(int32_t tick) {
    if (tick < 0 || tick > MAX_TRIGGER_TICK || scheduled(tick)) return;
    if (pending_count >= MAX_PENDING_TRIGGERS) return;
    pending[pending_count++] = tick;
}

static bool trigger_weapon_in_flight() {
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
    if (!network_game) {
        space_trigger = key[KEY_SPACE] != 0;
        return;
    }
    if (local_player_has_turn() && turn_phase != TURN_AIMING && key[KEY_SPACE] &&
        trigger_weapon_in_flight()) {
        int32_t at = volley_ticks + TRIGGER_LEAD_TICKS;
        if (!scheduled(at)) {
            schedule_space_trigger(at);
            InGameMessage m;
            m.kind = MESSAGE_TRIGGER;
            m.tick = at;
            send_to_host(m);
        }
    }
    space_trigger = take_due(volley_ticks);
}

void collect_trigger_message() {
    InGameMessage m;
    if (!network_game || local_player_has_turn()) return;
    if (take_server_message(MESSAGE_TRIGGER, &m)) schedule_space_trigger(m.tick);
}
