/*
 * Turns the running battle into a byte string and back. capture_battle_state writes, through
 * Writer, a tag, the counts, the generator and round counters, each tank, every player's stocks,
 * the standings, the ground, the run-coded landscape and the battle's digest. install_battle_state
 * first has decode read all of it into a Decoded and check each value against this machine's
 * players, world size and catalogue, and only then writes the game's globals, clears what was in
 * flight, restarts the turn at aiming and redraws. battle_state_digest reads only the last eight
 * bytes, and two hooks supply the turn stamp and hear of each install.
 */
#include "rounds/battle_state.h"

#include <allegro.h>
#include <cstring>
#include <vector>

#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "commands/command.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "rounds/match.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

// Null leaves the turn stamp at 0 in capture_battle_state.
int32_t (*battle_state_turn)() = nullptr;
// Called last in install_battle_state, only after a state was fully put in place, with the very
// bytes installed.
void (*battle_state_installed)(const std::string& bytes) = nullptr;

// ---- The bytes ----
//
// Little-endian 32-bit words throughout, then the landscape's rows as runs
// of one colour (a count less one and the colour, a byte each): sky and
// ground come in long runs, so a whole world fits in a few dozen parts.

namespace {

// The first four bytes of every state; decode and battle_state_digest refuse bytes that lack them.
const char STATE_MAGIC[4] = {'O', 'B', 'S', '1'};

// Writes each word lowest byte first, so the bytes read the same on any machine whatever its own
// byte order.
struct Writer {
    std::string out;
    void word(uint32_t v) {
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
    }
    void i32(int32_t v) { word(static_cast<uint32_t>(v)); }
    // The float's bits travel unchanged; Reader::f32 copies the same bits back, so the value is
    // exact.
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        word(u);
    }
};

// Holds a reference to the bytes, which must outlive it. A short read sets ok false for good and
// every later read returns 0, so callers check ok once after a group of reads.
struct Reader {
    const std::string& in;
    size_t at = 0;
    bool ok = true;
    explicit Reader(const std::string& bytes) : in(bytes) {}
    uint32_t word() {
        // Testing at against the size first keeps size minus at from wrapping round; with 10 bytes
        // and at 8, only 2 remain and the read fails.
        if (!ok || at > in.size() || in.size() - at < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
        at += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(word()); }
    float f32() {
        uint32_t u = word();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    // Fails the same sticky way as word, at the end of the bytes.
    uint8_t byte() {
        if (!ok || at >= in.size()) {
            ok = false;
            return 0;
        }
        return static_cast<uint8_t>(in[at++]);
    }
};

// What a state holds, read and checked before any of it is put in place.
struct TankState {
    int32_t x, y, turret_angle, tilt, tilt_degrees, health, selected_weapon, money;
    int32_t facing_right, destroyed, shield, hits_left;
};

// The state as read, held apart from the game so a bad value found late changes nothing. In
// weapon_owned and shield_owned, item i of player p has its count at (i * MAX_PLAYERS + p) * 2 and
// its round-start count right after.
struct Decoded {
    int32_t turn, players, width, height;
    uint32_t rng, seed;
    int32_t seedings, round, match_round, match_length, tanks_left, current, wind;
    int32_t weapon, pending;
    float power;
    TankState tank[MAX_PLAYERS];
    std::vector<int32_t> weapon_owned, shield_owned; // [item * MAX_PLAYERS * 2]
    Standing standing[MAX_PLAYERS];
    int32_t last_power[MAX_PLAYERS], damaged_by[MAX_PLAYERS];
    std::vector<int32_t> heights;
    std::vector<float> slopes;
    std::vector<uint8_t> pixels;
    uint64_t digest;
};

bool fail(std::string* reason, const char* why) {
    if (reason) *reason = why;
    return false;
}

// Reads fields in exactly the order capture_battle_state writes them; a field added or moved must
// change both.
bool decode(const std::string& bytes, Decoded* d, std::string* reason) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), STATE_MAGIC, 4) != 0)
        return fail(reason, "not a battle state");
    Reader r(bytes);
    r.at = 4;
    d->turn = r.i32();
    d->players = r.i32();
    d->width = r.i32();
    d->height = r.i32();
    // The player count must equal this machine's, which also bounds the tank loop below.
    if (!r.ok || d->players != player_count || d->players < 2 || d->players > MAX_PLAYERS)
        return fail(reason, "another number of players");
    if (d->width != world_width || d->height != world_height || !heights || !slopes ||
        !terrain_bitmap || terrain_bitmap->w != world_width || terrain_bitmap->h != world_height)
        return fail(reason, "another world");
    d->rng = r.word();
    d->seed = r.word();
    d->seedings = r.i32();
    d->round = r.i32();
    d->match_round = r.i32();
    d->match_length = r.i32();
    d->tanks_left = r.i32();
    d->current = r.i32();
    d->wind = r.i32();
    d->weapon = r.i32();
    d->pending = r.i32();
    d->power = r.f32();
    const int weapons = r.i32();
    const int shields = r.i32();
    if (!r.ok || weapons != weapon_list.count || shields != shield_list.count)
        return fail(reason, "another arsenal");
    // A weapon or pending shield of -1 means none; the generator's word must lie from 1 to
    // 0x7ffffffe.
    if (d->current < 0 || d->current >= d->players || d->tanks_left < 0 ||
        d->tanks_left > d->players || d->weapon < -1 || d->weapon >= weapons || d->pending < -1 ||
        d->pending >= shields || d->rng == 0 || d->rng > 0x7ffffffeu ||
        d->match_length < MATCH_ROUNDS_MIN || d->match_length > MATCH_ROUNDS_MAX)
        return fail(reason, "a value out of range");
    for (int p = 0; p < d->players; p++) {
        TankState& t = d->tank[p];
        int32_t* fields[] = {&t.x,
                             &t.y,
                             &t.turret_angle,
                             &t.tilt,
                             &t.tilt_degrees,
                             &t.health,
                             &t.selected_weapon,
                             &t.money,
                             &t.facing_right,
                             &t.destroyed,
                             &t.shield,
                             &t.hits_left};
        for (int32_t* f : fields)
            *f = r.i32();
        // A tank may stand from one world height above the top to two below, with its turret from
        // 0 to 180.
        if (!r.ok || t.x < 0 || t.x >= d->width || t.y < -d->height || t.y > 2 * d->height ||
            t.turret_angle < 0 || t.turret_angle > 180 || t.selected_weapon < -1 ||
            t.selected_weapon >= weapons || t.shield < -1 || t.shield >= shields || t.hits_left < 0)
            return fail(reason, "a tank out of range");
    }
    d->weapon_owned.resize(static_cast<size_t>(weapons) * MAX_PLAYERS * 2);
    for (int32_t& v : d->weapon_owned)
        v = r.i32();
    d->shield_owned.resize(static_cast<size_t>(shields) * MAX_PLAYERS * 2);
    for (int32_t& v : d->shield_owned)
        v = r.i32();
    // Standings are read for all MAX_PLAYERS seats, not only those playing, as capture writes
    // them.
    for (int p = 0; p < MAX_PLAYERS; p++) {
        d->standing[p].rounds_won = r.i32();
        d->standing[p].tanks_destroyed = r.i32();
        d->standing[p].damage_dealt = r.i32();
        d->last_power[p] = r.i32();
        d->damaged_by[p] = r.i32();
        if (d->damaged_by[p] < -1 || d->damaged_by[p] >= MAX_PLAYERS)
            return fail(reason, "a value out of range");
    }
    // One ground height per column plus one, each from 0 to the world's height; slopes are taken
    // as they come.
    d->heights.resize(static_cast<size_t>(d->width) + 1);
    for (int32_t& v : d->heights) {
        v = r.i32();
        if (v < 0 || v > d->height) return fail(reason, "ground out of range");
    }
    d->slopes.resize(static_cast<size_t>(d->width) + 1);
    for (float& v : d->slopes)
        v = r.f32();
    if (!r.ok) return fail(reason, "cut short");
    // The landscape: exactly width * height pixels, not one more.
    const size_t total = static_cast<size_t>(d->width) * static_cast<size_t>(d->height);
    d->pixels.clear();
    d->pixels.reserve(total);
    while (d->pixels.size() < total) {
        size_t run = static_cast<size_t>(r.byte()) + 1;
        uint8_t colour = r.byte();
        if (!r.ok || run > total - d->pixels.size()) return fail(reason, "a landscape cut short");
        d->pixels.insert(d->pixels.end(), run, colour);
    }
    uint32_t low = r.word();
    uint32_t high = r.word();
    // Trailing bytes after the digest fail the state just as missing ones do.
    if (!r.ok || r.at != bytes.size()) return fail(reason, "cut short");
    d->digest = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

} // namespace

// Tanks are written for the players in play, stocks and standings for every seat, each catalogue
// item in list order; install walks the lists in that same order.
std::string capture_battle_state() {
    Writer w;
    w.out.append(STATE_MAGIC, 4);
    w.i32(battle_state_turn ? battle_state_turn() : 0);
    w.i32(player_count);
    w.i32(world_width);
    w.i32(world_height);
    w.word(random_state());
    w.word(battle_seed);
    w.i32(battle_seedings);
    w.i32(round_counter);
    w.i32(match_round);
    w.i32(match_rounds);
    w.i32(tanks_left);
    w.i32(current_player);
    w.i32(wind);
    w.i32(current_weapon ? weapon_list.index_of(current_weapon->data) : -1);
    w.i32(pending_shield ? shield_list.index_of(pending_shield) : -1);
    w.f32(firing_power);
    w.i32(weapon_list.count);
    w.i32(shield_list.count);
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++) {
        const Tank& t = tanks[p];
        w.i32(t.x);
        w.i32(t.y);
        w.i32(t.turret_angle);
        w.i32(t.tilt);
        w.i32(t.tilt_degrees);
        w.i32(t.health);
        w.i32(t.selected_weapon ? weapon_list.index_of(t.selected_weapon->data) : -1);
        w.i32(t.money);
        w.i32(t.facing_right);
        w.i32(t.destroyed);
        w.i32(t.shield ? shield_list.index_of(t.shield->type) : -1);
        w.i32(t.shield ? t.shield->hits_left : 0);
    }
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++) {
            w.i32(n->data->owned[p]);
            w.i32(n->data->owned_at_round_start[p]);
        }
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++) {
            w.i32(n->data->owned[p]);
            w.i32(n->data->owned_at_round_start[p]);
        }
    for (int p = 0; p < MAX_PLAYERS; p++) {
        w.i32(standings[p].rounds_won);
        w.i32(standings[p].tanks_destroyed);
        w.i32(standings[p].damage_dealt);
        w.i32(last_shot_power[p]);
        w.i32(last_damaged_by[p]);
    }
    // width + 1 entries, matching what decode expects; absent arrays are written as zeros.
    for (int i = 0; i <= world_width; i++)
        w.i32(heights ? heights[i] : 0);
    for (int i = 0; i <= world_width; i++)
        w.f32(slopes ? slopes[i] : 0.0f);
    // Runs run across row ends and stop at 256, sent as 255. A row of 300 sky pixels becomes (255,
    // sky) then (43, sky). Without a bitmap no pixels are written and decode elsewhere refuses the
    // state.
    if (terrain_bitmap) {
        int run = 0;
        int colour = -1;
        for (int y = 0; y < world_height; y++)
            for (int x = 0; x < world_width; x++) {
                int c = terrain_bitmap->line[y][x];
                if (c == colour && run < 256) {
                    run++;
                    continue;
                }
                if (run > 0) {
                    w.out.push_back(static_cast<char>(run - 1));
                    w.out.push_back(static_cast<char>(colour));
                }
                colour = c;
                run = 1;
            }
        if (run > 0) {
            w.out.push_back(static_cast<char>(run - 1));
            w.out.push_back(static_cast<char>(colour));
        }
    }
    // Written last, low word first; battle_state_digest finds it in the final eight bytes.
    uint64_t digest = battle_digest();
    w.word(static_cast<uint32_t>(digest));
    w.word(static_cast<uint32_t>(digest >> 32));
    return w.out;
}

// Checks only the tag and a minimum length of 16 bytes; the rest of the state is not checked here.
uint64_t battle_state_digest(const std::string& bytes) {
    if (bytes.size() < 16 || std::memcmp(bytes.data(), STATE_MAGIC, 4) != 0) return 0;
    Reader r(bytes);
    r.at = bytes.size() - 8;
    uint32_t low = r.word();
    uint32_t high = r.word();
    return (static_cast<uint64_t>(high) << 32) | low;
}

// Decodes into a local first, so a state that fails leaves this machine's battle untouched.
bool install_battle_state(const std::string& bytes, std::string* reason) {
    Decoded d;
    if (!decode(bytes, &d, reason)) return false;
    // Every value checked: from here on the battle is the sender's.
    // The generator where the sender's stands, and the seedings it counted
    // (seed_random counts one more).
    seed_random(static_cast<int32_t>(d.rng));
    battle_seed = d.seed;
    battle_seedings = d.seedings;
    round_counter = d.round;
    match_round = d.match_round;
    match_rounds = d.match_length;
    tanks_left = d.tanks_left;
    current_player = d.current;
    wind = d.wind;
    ListNode<WeaponType>* weapon = weapon_list.node_at(d.weapon);
    current_weapon = weapon;
    ListNode<ShieldType>* pending = shield_list.node_at(d.pending);
    pending_shield = pending ? pending->data : nullptr;
    firing_power = d.power;
    // Only the tanks in play are touched; seats past player_count keep what they had.
    for (int p = 0; p < d.players; p++) {
        const TankState& s = d.tank[p];
        Tank& t = tanks[p];
        t.x = s.x;
        t.y = s.y;
        t.turret_angle = s.turret_angle;
        t.tilt = s.tilt;
        t.tilt_degrees = s.tilt_degrees;
        t.health = s.health;
        t.selected_weapon = weapon_list.node_at(s.selected_weapon);
        t.money = s.money;
        t.facing_right = static_cast<uint8_t>(s.facing_right != 0);
        t.destroyed = static_cast<uint8_t>(s.destroyed != 0);
        // A shield's ring and arcs are decoration, drawn afresh; what it
        // stops and how many more is the battle's.
        discard_shield(t);
        ListNode<ShieldType>* shield = shield_list.node_at(s.shield);
        if (shield) {
            raise_shield(t, shield->data);
            // The sender's remaining count is written after raise_shield, so it is the one that
            // stays.
            if (t.shield) t.shield->hits_left = s.hits_left;
        }
    }
    int item = 0;
    // The item index rises with each list node, pairing the list's order with the decoded layout.
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next, item++)
        for (int p = 0; p < MAX_PLAYERS; p++) {
            n->data->owned[p] = d.weapon_owned[(item * MAX_PLAYERS + p) * 2];
            n->data->owned_at_round_start[p] = d.weapon_owned[(item * MAX_PLAYERS + p) * 2 + 1];
        }
    item = 0;
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next, item++)
        for (int p = 0; p < MAX_PLAYERS; p++) {
            n->data->owned[p] = d.shield_owned[(item * MAX_PLAYERS + p) * 2];
            n->data->owned_at_round_start[p] = d.shield_owned[(item * MAX_PLAYERS + p) * 2 + 1];
        }
    for (int p = 0; p < MAX_PLAYERS; p++) {
        standings[p] = d.standing[p];
        last_shot_power[p] = d.last_power[p];
        last_damaged_by[p] = d.damaged_by[p];
    }
    for (int i = 0; i <= d.width; i++) {
        heights[i] = d.heights[static_cast<size_t>(i)];
        slopes[i] = d.slopes[static_cast<size_t>(i)];
    }
    // Each row takes width bytes from the decoded pixels into the bitmap's own line.
    for (int y = 0; y < d.height; y++)
        std::memcpy(terrain_bitmap->line[y], &d.pixels[static_cast<size_t>(y) * d.width],
                    static_cast<size_t>(d.width));
    // Nothing of the battle this machine had before flies or waits.
    clear_projectiles();
    clear_commands();
    // The turn starts over as a fresh aiming phase, with no shots fired.
    turn_phase = TURN_AIMING;
    shots_fired = 0;
    ticks_since_shot = 1000;
    // Redraws only where graphics exist, so a machine without a screen can still install a state.
    if (back_buffer && graphics_data) {
        draw_status_bar();
        draw_status_icons();
        redraw_view();
    }
    // The hook hears of the state only once it is fully in place, never a refused one.
    if (battle_state_installed) battle_state_installed(bytes);
    return true;
}
