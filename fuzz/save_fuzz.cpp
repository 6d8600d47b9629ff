// Feeds arbitrary bytes to the saved match reader. The reader refuses a
// file whose check does not hold before it reads any further, so the
// target makes the check hold: half the inputs are files of their own,
// half are changes laid over a whole save, each with its check put right.
// What was read must be in range, write back to a save that reads alike, a
// network game's seats must be ones its lobby can take up, and what the
// computers remember must read or be refused, never misread.
#include <cstdint>
#include <string>

#include "ai/computer.h"
#include "feed/save.h"
#include "net/saved_game.h"
#include "net/setup_messages.h"

namespace {

void fix_check(std::string* bytes) {
    if (bytes->size() < 8) return;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i + 8 < bytes->size(); i++) {
        h ^= static_cast<uint8_t>((*bytes)[i]);
        h *= 1099511628211ull;
    }
    for (int i = 0; i < 8; i++)
        (*bytes)[bytes->size() - 8 + i] = static_cast<char>((h >> (8 * i)) & 0xffu);
}

std::string whole_save() {
    SavedMatch s;
    s.version = save_game_version();
    s.protocol = NET_PROTOCOL_VERSION;
    s.catalogue = 0x1234;
    s.players = 2;
    s.rounds = 3;
    s.round = 1;
    s.player[0].name = "Ann";
    s.player[1].name = "Computer 2 (Expert)";
    s.player[1].computer = true;
    s.player[1].level = LEVEL_EXPERT;
    // A network game's, so that its seats are read too.
    s.network = true;
    s.person[0] = true;
    s.battle = std::string("OBS1") + std::string(40, '\1');
    s.computers = capture_computer_memory();
    Replay r;
    r.header.protocol = NET_PROTOCOL_VERSION;
    r.header.catalogue = 0x1234;
    r.header.players = 2;
    r.header.rounds = 3;
    r.header.generator = 1;
    s.replay = encode_replay(r);
    s.replay_name = "20261213-120000-42.replay";
    return encode_save(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = whole_save();
    if (size == 0) return 0;
    std::string bytes;
    if (data[0] & 1) {
        bytes = base;
        // Pairs of (where, what) laid over the whole save.
        for (size_t i = 1; i + 2 < size; i += 3) {
            size_t at = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
            bytes[at] = static_cast<char>(bytes[at] ^ data[i + 2]);
        }
    } else {
        bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    fix_check(&bytes);
    for (uint64_t catalogue : {uint64_t{0}, uint64_t{0x1234}}) {
        SavedMatch s;
        std::string reason;
        if (!decode_save(bytes, catalogue, &s, &reason)) {
            if (reason.empty()) __builtin_trap();
            continue;
        }
        if (s.players < 2 || s.players > MAX_PLAYERS || s.round < 1 || s.round > s.rounds ||
            s.current < 0 || s.current >= s.players || s.command_turn < 0 || s.command_step < 0)
            __builtin_trap();
        // What was read writes back to a save that reads the same (names
        // come back with their control characters made harmless).
        SavedMatch again;
        if (!decode_save(encode_save(s), catalogue, &again, &reason) || again.battle != s.battle ||
            again.computers != s.computers || again.replay != s.replay ||
            again.players != s.players || again.round != s.round || again.network != s.network)
            __builtin_trap();
        // A network game's seats are the host's first, the people before the
        // computers: the lobby that takes it up can always seat them.
        SavedSeats seats;
        if (s.network && !saved_seats_of(s, &seats)) __builtin_trap();
        for (int p = 0; p < s.players; p++)
            if (again.person[p] != s.person[p] || (s.person[p] && s.player[p].computer))
                __builtin_trap();
        restore_computer_memory(s.computers);
    }
    return 0;
}
