// Feeds arbitrary datagrams to the readers of games found on the LAN: a
// host's look at a seek, and a searcher's at an answer, which, when well
// formed, goes into the list of games found as the search would take it
// (under the nonce it carries, so that answers get past the nonce too).
// Nothing may read or write outside the datagram or the outputs, and what
// is read must hold to the bounds the readers promise.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A searcher reads at most 511 bytes of a datagram.
    if (size > NET_MESSAGE_SIZE - 1) size = NET_MESSAGE_SIZE - 1;
    // Exactly the datagram's bytes, so the sanitizer sees any read past them.
    std::vector<char> bytes(data, data + size);
    const char* d = bytes.data();
    const int n = static_cast<int>(size);

    uint32_t nonce = 0;
    int version = 0;
    if (read_seek(d, n, &nonce, &version) && (n != SEEK_BYTES || version < 0 || version > 9999))
        __builtin_trap();

    GameOffer offer;
    if (read_game_answer(d, n, &nonce, &offer)) {
        if (offer.players < 1 || offer.players > MAX_PLAYERS || offer.free_seats < 0 ||
            offer.free_seats > MAX_PLAYERS - offer.players)
            __builtin_trap();
        for (int i = 0; i < offer.players; i++) {
            const size_t length = strnlen(offer.names[i], NET_NAME_SIZE);
            if (length < 1 || length > NET_NAME_LIMIT) __builtin_trap();
        }
        // What was read is built again to the same bytes (the nonce's hex
        // digits may have come in capitals).
        SetupMessage again;
        build_game_answer(&again, nonce, offer);
        std::vector<char> lower(bytes);
        for (int i = 11; i < 19; i++)
            if (lower[static_cast<size_t>(i)] >= 'A' && lower[static_cast<size_t>(i)] <= 'F')
                lower[static_cast<size_t>(i)] += 'a' - 'A';
        if (again.length != n || memcmp(again.bytes, lower.data(), static_cast<size_t>(n)) != 0)
            __builtin_trap();
    }

    static GameSearch search;
    search.nonce = nonce;
    char from[NET_ADDRESS_SIZE];
    snprintf(from, sizeof from, "127.0.0.%u:%u", size ? data[0] : 0u, 24785u);
    take_game_answer(&search, d, n, from, static_cast<int64_t>(size));
    if (search.games.size() > FOUND_GAMES_LIMIT) __builtin_trap();
    if (search.games.size() == FOUND_GAMES_LIMIT) search.games.clear();

    // The answerer's limits with an address made of the bytes.
    static SeekLimits limits;
    std::vector<char> address(bytes);
    address.push_back('\0');
    may_answer_seek(&limits, address.data(), static_cast<int64_t>(size) * 37);
    return 0;
}
