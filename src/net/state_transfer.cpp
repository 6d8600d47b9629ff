#include "net/state_transfer.h"

#include "commands/command.h"

#include <allegro.h>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "net/kit.h"
#include "net/network.h"
#include "net/presence.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

// The battle's bytes carry the network's turn (a saved match's too).
static int32_t network_turn_now() {
    return network_turn;
}
static const bool turn_stamped = (battle_state_turn = network_turn_now, true);

// ---- Sending and taking it ----

static const char STATE_KEYWORD[] = "SVR_BATTLE_STATE";
enum { STATE_HEADER = 6 };

static bool wanted[MAX_PLAYERS];
static int32_t sent_at[MAX_PLAYERS] = {-1, -1, -1, -1, -1};

// Client: the parts of the state on its way.
static int32_t receiving_turn = -1;
static std::vector<std::string> received_parts;
static int parts_missing = 0;

void reset_state_transfer() {
    for (int p = 0; p < MAX_PLAYERS; p++) {
        wanted[p] = false;
        sent_at[p] = -1;
    }
    receiving_turn = -1;
    received_parts.clear();
    parts_missing = 0;
}

void want_battle_state_for(int player) {
    if (player >= 1 && player < MAX_PLAYERS) wanted[player] = true;
}

bool battle_state_wanted_for(int player) {
    return player >= 1 && player < MAX_PLAYERS && wanted[player];
}

int32_t battle_state_sent_at(int player) {
    return player >= 0 && player < MAX_PLAYERS ? sent_at[player] : -1;
}

int build_battle_state_part(int32_t turn, int part, int parts, const std::string& state,
                            char* out) {
    write_turn(turn, out);
    out[2] = static_cast<char>((part >> 8) & 0xff);
    out[3] = static_cast<char>(part & 0xff);
    out[4] = static_cast<char>((parts >> 8) & 0xff);
    out[5] = static_cast<char>(parts & 0xff);
    size_t from = static_cast<size_t>(part) * STATE_PART_BYTES;
    size_t length = from < state.size() ? state.size() - from : 0;
    if (length > STATE_PART_BYTES) length = STATE_PART_BYTES;
    if (length > 0) std::memcpy(out + STATE_HEADER, state.data() + from, length);
    const int k = static_cast<int>(sizeof STATE_KEYWORD) - 1;
    std::memcpy(out + STATE_HEADER + length, STATE_KEYWORD, k);
    return STATE_HEADER + static_cast<int>(length) + k;
}

void send_wanted_battle_states() {
    if (!network_game || !network_host) return;
    std::string state;
    for (int p = 1; p < MAX_PLAYERS && p < peer_list.count; p++) {
        if (!wanted[p]) continue;
        wanted[p] = false;
        if (player_departed(p)) continue;
        PeerRecord* peer = peer_list.at(static_cast<uint16_t>(p));
        if (!peer || !peer->channel) continue;
        if (state.empty()) state = capture_battle_state();
        const int parts =
            static_cast<int>((state.size() + STATE_PART_BYTES - 1) / STATE_PART_BYTES);
        if (parts > STATE_PARTS_LIMIT) continue;
        char out[STATE_MESSAGE_ROOM];
        for (int part = 0; part < parts; part++) {
            int n = build_battle_state_part(network_turn, part, parts, state, out);
            net_send(peer->channel, out, n);
        }
        sent_at[p] = network_turn;
        trace("turn %d: the battle (%d bytes in %d parts, digest %016" PRIx64 ") goes to player %d",
              static_cast<int>(network_turn), static_cast<int>(state.size()), parts,
              battle_state_digest(state), p + 1);
    }
}

bool take_battle_state_datagram(const char* bytes, int n, const char* from) {
    const int k = static_cast<int>(sizeof STATE_KEYWORD) - 1;
    if (!bytes || n < STATE_HEADER + k || n > STATE_HEADER + STATE_PART_BYTES + k ||
        std::memcmp(bytes + n - k, STATE_KEYWORD, k) != 0)
        return false;
    if (network_host || !from || !host_address[0] || std::strcmp(from, host_address) != 0)
        return true;
    const int32_t turn = read_turn(bytes);
    const int part = (static_cast<uint8_t>(bytes[2]) << 8) | static_cast<uint8_t>(bytes[3]);
    const int parts = (static_cast<uint8_t>(bytes[4]) << 8) | static_cast<uint8_t>(bytes[5]);
    if (turn < 0 || parts < 1 || parts > STATE_PARTS_LIMIT || part >= parts) return true;
    if (turn != receiving_turn || static_cast<int>(received_parts.size()) != parts) {
        // A state for another turn starts over: the latest is the one that
        // counts.
        receiving_turn = turn;
        received_parts.assign(static_cast<size_t>(parts), std::string());
        parts_missing = parts;
    }
    std::string& slot = received_parts[static_cast<size_t>(part)];
    if (slot.empty() && n > STATE_HEADER + k) {
        slot.assign(bytes + STATE_HEADER, static_cast<size_t>(n - STATE_HEADER - k));
        parts_missing--;
    }
    return true;
}

bool install_received_battle_state() {
    if (network_host || receiving_turn < 0 || parts_missing > 0 || received_parts.empty())
        return false;
    if (receiving_turn < network_turn) {
        trace("turn %d: the battle sent for turn %d came too late", static_cast<int>(network_turn),
              static_cast<int>(receiving_turn));
        reset_state_transfer();
        return false;
    }
    if (receiving_turn > network_turn || turn_phase != TURN_AIMING) return false;
    std::string state;
    for (const std::string& part : received_parts)
        state += part;
    reset_state_transfer();
    std::string reason;
    if (!install_battle_state(state, &reason)) {
        trace("turn %d: the host's battle could not be taken: %s", static_cast<int>(network_turn),
              reason.c_str());
        return false;
    }
    trace("turn %d: the host's battle taken, digest %016" PRIx64, static_cast<int>(network_turn),
          battle_digest());
    return true;
}

void stray_when_asked() {
    if (!network_game) return;
    const char* text = std::getenv(STRAY_VARIABLE);
    if (!text || !*text) return;
    char* end = nullptr;
    long turn = std::strtol(text, &end, 10);
    if (*end || turn != network_turn) return;
    next_random();
    trace("turn %d: one more draw, as %s asks", static_cast<int>(network_turn), STRAY_VARIABLE);
}
