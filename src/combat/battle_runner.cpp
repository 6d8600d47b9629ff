#include "combat/battle_runner.h"

#include <cinttypes>
#include <cstdio>
#include <random>
#include <set>

#include "armoury/shop.h"
#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/headless.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

namespace {

bool palette_selected = false;

int no_mouse_movement() {
    return 0;
}
bool no_key_waiting() {
    return false;
}
// Any modal wait for a key ends at once.
int enter_key() {
    return (KEY_ENTER << 8) | '\r';
}

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void add(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; i++) {
            h ^= (u >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
};

// The players' own choices: a Mersenne twister, whose sequence the standard
// fixes, reduced by plain remainders (the library's distributions differ
// between implementations).
struct Choices {
    std::mt19937 generator;
    explicit Choices(uint32_t seed) : generator(seed ^ 0x9e3779b9u) {}
    int below(int n) {
        return n > 0 ? static_cast<int>(generator() % static_cast<uint32_t>(n)) : 0;
    }
};

struct Battle {
    BattleSummary summary;
    bool round_over = false;
    bool shop = false;
};

void release_keys() {
    key[KEY_COMMA] = key[KEY_STOP] = key[KEY_LEFT] = key[KEY_RIGHT] = key[KEY_SPACE] = 0;
}

// One pass of the frame loop with one game tick due. A round that ends in
// it is followed by the next round's set-up, as at the top of the loop.
void pass(Battle& b) {
    game_ticks = 1;
    scroll_ticks = 1;
    b.summary.ticks++;
    if (run_frame_pass()) return;
    release_keys();
    // Between rounds, before the next set-up: the shop's place in a game.
    if (b.shop)
        for (int p = 0; p < player_count; p++) b.summary.items_bought += shop_simple_step(p);
    begin_frame_round();
    b.summary.rounds++;
    b.round_over = true;
}

template <typename T> ListNode<T>* node_at(ObjectList<T>& list, int index) {
    ListNode<T>* n = list.first();
    for (int i = 0; n && i < index; i++)
        n = n->next;
    return n;
}

// What the turn controller does on the first press of fire.
void fire_first_shot(int player) {
    Tank& t = tanks[player];
    if (marker_save && marker_prev_y != -1) {
        int mx = t.x - camera_x - marker_save->w / 2;
        int my = t.y - camera_y - 100;
        blit(marker_save, back_buffer, 0, 0, mx, my, marker_save->w, marker_save->h);
    }
    launch_shot();
    current_weapon->data->owned[player]--;
    turn_phase = 1;
    shots_fired = 1;
    proximity_armed = false;
    marker_prev_y = -1;
    clear_weapon_window(player);
}

// One of the weapons the player owns, or none.
ListNode<WeaponType>* owned_weapon(int player, Choices& choose) {
    int owned = 0;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->owned[player] != 0) owned++;
    if (owned == 0) return nullptr;
    int pick = choose.below(owned);
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->owned[player] != 0 && pick-- == 0) return n;
    return nullptr;
}

void raise_chosen_shield(int player, ShieldType* type) {
    raise_shield(tanks[player], type);
    pending_shield = nullptr;
    clear_weapon_window(player);
    tanks[player].selected_weapon = current_weapon = weapon_list.first();
}

// Holds a key for up to `passes` passes while `more` says so.
template <typename More> void hold(Battle& b, int key_index, int passes, More more) {
    for (int i = 0; i < passes && more() && !b.round_over; i++) {
        key[key_index] = 1;
        pass(b);
    }
    key[key_index] = 0;
}

bool enemies_lie_left(int player) {
    long sum = 0;
    int n = 0;
    for (int i = 0; i < player_count; i++)
        if (i != player && !tanks[i].destroyed) {
            sum += tanks[i].x;
            n++;
        }
    return n > 0 && sum < static_cast<long>(tanks[player].x) * n;
}

} // namespace

bool prepare_headless_battle(const char* folder, std::string* reason) {
    if (!load_datafiles_from(folder)) {
        *reason = std::string("no graphics.dat and loading.dat of this game in ") + folder;
        return false;
    }
    if (!back_buffer) back_buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!status_bar) status_bar = create_sub_bitmap(back_buffer, 0, 0, SCREEN_W, 50);
    // makecol finds the game's colours in its palette.
    select_palette(gfx_palette(GFX_GAME_PALETTE));
    palette_selected = true;
    build_tank_sprites();
    free_catalogue();
    build_catalogue(folder);
    if (weapon_list.count == 0) {
        *reason = std::string("no weapon in ") + folder + "/weapons";
        return false;
    }
    return true;
}

void release_headless_battle() {
    for (int i = 0; i < MAX_PLAYERS; i++)
        discard_shield(tanks[i]);
    clear_projectiles();
    free_catalogue();
    current_weapon = nullptr;
    for (int i = 0; i < MAX_PLAYERS; i++)
        tanks[i].selected_weapon = nullptr;
    if (palette_selected) unselect_palette();
    palette_selected = false;
}

uint64_t battle_digest() {
    Fnv d;
    for (int i = 0; heights && i < world_width; i++)
        d.add(heights[i]);
    for (int i = 0; i < player_count; i++) {
        d.add(tanks[i].x);
        d.add(tanks[i].y);
        d.add(tanks[i].health);
        d.add(tanks[i].destroyed);
    }
    d.add(static_cast<int32_t>(random_state()));
    return d.h;
}

std::string format_turn(const TurnRecord& r) {
    char line[200];
    snprintf(line, sizeof line, "turn %d player %d weapon \"%s\" power %d digest %016" PRIx64,
             r.turn, r.player, r.weapon.c_str(), r.power, r.digest);
    return line;
}

BattleSummary run_battle(const BattleSettings& settings, void (*on_turn)(const TurnRecord&, void*),
                         void* context) {
    Battle b;
    Choices choose(settings.seed);
    mouse_movement_hook = no_mouse_movement;
    key_waiting_hook = no_key_waiting;
    read_key_hook = enter_key;
    release_keys();
    // Rounds end and begin anew without the explosion's pictures, the
    // winner's key and the shop; the wreckage's draws are made all the same.
    bool screens = round_end_screens;
    round_end_screens = false;

    player_count = settings.players;
    current_player = 0;
    ticks_since_shot = 0;
    pending_shield = nullptr;
    start_new_game();
    seed_random(static_cast<int32_t>(settings.seed));
    b.shop = settings.shop;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = settings.shop ? n->data->initial : -1;
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = settings.shop ? n->data->initial : -1;
    begin_frame_round();

    std::set<const WeaponType*> fired;
    b.summary.weapon_count = weapon_list.count;
    for (int turn = 1; turn <= settings.turns; turn++) {
        b.round_over = false;
        int player = current_player;
        Tank& t = tanks[player];

        // Aim: now and then a few steps along the ground, then the turret.
        if (choose.below(4) == 0) {
            int steps = choose.below(21) - 10;
            hold(b, steps < 0 ? KEY_COMMA : KEY_STOP, steps < 0 ? -steps : steps,
                 [] { return true; });
        }
        // Up and towards the middle of the living enemies.
        int target = choose.below(66) + 15;
        if (enemies_lie_left(player)) target = 180 - target;
        hold(b, KEY_LEFT, 200, [&] { return t.turret_angle < target; });
        hold(b, KEY_RIGHT, 200, [&] { return t.turret_angle > target; });
        if (b.round_over) continue;

        if (settings.shop) {
            // Only what the player owns: a shield now and then, then a weapon.
            ListNode<ShieldType>* shield = node_at(shield_list, choose.below(shield_list.count));
            if (shield && shield->data->owned[player] != 0 && choose.below(8) == 0)
                raise_chosen_shield(player, shield->data);
        } else if (shield_list.count > 0 && choose.below(8) == 0) {
            raise_chosen_shield(player,
                                node_at(shield_list, choose.below(shield_list.count))->data);
        }
        ListNode<WeaponType>* weapon = node_at(weapon_list, choose.below(weapon_list.count));
        if (settings.shop && weapon->data->owned[player] == 0) weapon = owned_weapon(player, choose);
        if (!weapon) {
            // Nothing left to fire: the player's only move is to blow up.
            key[KEY_D] = 1;
            pass(b);
            key[KEY_D] = 0;
            b.summary.turns_played = turn;
            for (int t = 0; turn_phase != 0 && !b.round_over && t < MAX_TICKS_PER_TURN; t++) pass(b);
            continue;
        }
        current_weapon = t.selected_weapon = weapon;
        firing_power = static_cast<float>(choose.below(25) + 6);
        int space_at = choose.below(40) + 5;
        fired.insert(weapon->data);
        fire_first_shot(player);

        int flight = 0;
        while (turn_phase != 0 && !b.round_over) {
            // A weapon set off by the fire key gets it for a few ticks.
            key[KEY_SPACE] = weapon->data->time == 0 && flight >= space_at && flight < space_at + 3;
            pass(b);
            if (++flight > MAX_TICKS_PER_TURN) {
                b.summary.stalled = true;
                break;
            }
        }
        key[KEY_SPACE] = 0;
        b.summary.turns_played = turn;
        if (trace_enabled()) {
            trace("turn %d took %d ticks; round %d, wind %d", turn, flight, b.summary.rounds,
                  static_cast<int>(wind));
            for (int i = 0; i < player_count; i++)
                trace("  tank %d at %d,%d health %d%s%s", i, static_cast<int>(tanks[i].x),
                      static_cast<int>(tanks[i].y), static_cast<int>(tanks[i].health),
                      tanks[i].destroyed ? " destroyed" : "", tanks[i].shield ? " shielded" : "");
        }
        if (on_turn) {
            TurnRecord r{turn, player, weapon->data->name ? weapon->data->name : "",
                         static_cast<int>(firing_power), battle_digest()};
            on_turn(r, context);
        }
        if (b.summary.stalled) break;
    }
    b.summary.weapons_fired = static_cast<int>(fired.size());
    release_keys();
    round_end_screens = screens;
    return b.summary;
}
