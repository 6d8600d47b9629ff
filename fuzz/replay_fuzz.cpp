// Feeds arbitrary bytes to the replay reader, with and without a catalogue
// to hold them to. A read replay's counts and fields must be ones the
// battle can take; nothing may be read outside the bytes.
#include <cstdint>
#include <string>

#include "feed/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (uint64_t catalogue : {uint64_t{0}, uint64_t{0x1234}}) {
        Replay r;
        std::string reason;
        if (!decode_replay(bytes, catalogue, &r, &reason)) continue;
        if (r.header.players < 2 || r.header.players > MAX_PLAYERS) __builtin_trap();
        for (const Command& c : r.commands)
            if (!command_fields_valid(c)) __builtin_trap();
        // What was read writes back to the same commands and turns.
        Replay again;
        if (!decode_replay(encode_replay(r), catalogue, &again, &reason)) __builtin_trap();
        if (again.commands.size() != r.commands.size() || again.turns.size() != r.turns.size())
            __builtin_trap();
    }
    return 0;
}
