// The hand that presses a player's keys through the turn controller and its
// modal screens, so that a simulated or computer player's turn takes the
// very paths a person's does.
#include <allegro.h>

#include "ai/computer.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "shell/platform.h"
#include "shell/state.h"

Hand hand = {};

namespace {

// Every cell of a full grid twice over: a wanted item that is not in the
// grid at all is given up after this many taps, and the highlighted one
// taken.
enum { MAX_TAPS = 160 };

bool chosen() {
    if (hand.shield) return pending_shield == hand.shield;
    return !pending_shield && current_weapon == hand.weapon;
}

void begin(int task) {
    after_wait_hook = hand_after_wait;
    // Whatever the last task left down comes up: Enter or the space bar
    // held into the selection would close it at once.
    key[KEY_TAB] = key[KEY_ENTER] = key[KEY_SPACE] = 0;
    hand.task = task;
    hand.taps = 0;
    hand.steps = 0;
    hand.passes = 0;
    hand.tab_down = false;
}

} // namespace

void hand_choose_weapon(ListNode<WeaponType>* weapon) {
    begin(HAND_CHOOSING);
    hand.weapon = weapon;
    hand.shield = nullptr;
    key[KEY_TAB] = 1;
    hand.tab_down = true;
}

void hand_choose_shield(ShieldType* shield) {
    begin(HAND_CHOOSING);
    hand.weapon = nullptr;
    hand.shield = shield;
    key[KEY_TAB] = 1;
    hand.tab_down = true;
}

void hand_hold_fire(int power) {
    begin(HAND_GAUGE);
    if (power < LEAST_AIM_POWER) power = LEAST_AIM_POWER;
    if (power > MAX_AIM_POWER) power = MAX_AIM_POWER;
    hand.power = power;
    key[KEY_SPACE] = 1;
}

bool hand_busy() {
    return hand.task != HAND_IDLE;
}

void hand_let_go() {
    // Keys a person holds are a person's: only a hand at work lets go.
    if (hand.task != HAND_IDLE) key[KEY_TAB] = key[KEY_ENTER] = key[KEY_SPACE] = 0;
    hand.task = HAND_IDLE;
    hand.tab_down = false;
}

void hand_before_pass() {
    if (hand.task == HAND_IDLE) return;
    hand.passes++;
    // The pass that was to open the selection or the gauge has gone by: a
    // screen that has closed is left, and one that never opened (the
    // controller would not take the key) is given up, so the hand never
    // holds a key for good.
    if (hand.passes >= 2) hand_let_go();
}

void hand_after_wait(bool timed) {
    switch (hand.task) {
    case HAND_CHOOSING:
        if (timed) return;
        if (hand.tab_down) {
            // One moment down, one up: the selection takes a tap only once
            // the key has been seen up.
            key[KEY_TAB] = 0;
            hand.tab_down = false;
        } else if (chosen() || hand.taps >= MAX_TAPS) {
            key[KEY_ENTER] = 1;
            hand.task = HAND_LEAVING;
        } else {
            key[KEY_TAB] = 1;
            hand.tab_down = true;
            hand.taps++;
        }
        break;
    case HAND_GAUGE:
        if (!timed) return;
        // The gauge looks at the space bar before each of its steps: let go
        // after `power` steps and it reads that power. Until then the bar is
        // held again at every step: the window losing the keyboard's focus
        // (the host's player turning to another window while the host plays
        // its computer) lets go of every key, and would cut the shot short.
        key[KEY_SPACE] = ++hand.steps < hand.power;
        break;
    default:
        break;
    }
}
