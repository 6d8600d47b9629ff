// Feeds arbitrary datagrams to every reader of the lobby's messages, as the
// host and a client would meet them: join requests, digests and list
// requests on the host; replies, refusals, list entries, announcements and
// the start message on a client (whose own index may be anything the reply
// allows); and the watchers' messages, on the host and on a watcher.
// Nothing may read or write outside the datagram or the outputs.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/setup_messages.h"
#include "net/watchers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The kit hands over at most 511 bytes of a datagram.
    if (size > NET_MESSAGE_SIZE - 1) size = NET_MESSAGE_SIZE - 1;
    // Exactly the datagram's bytes, so the sanitizer sees any read past them.
    std::vector<char> bytes(data, data + size);
    const char* d = bytes.data();
    int n = static_cast<int>(size);

    char name[NET_NAME_SIZE], address[NET_ADDRESS_SIZE];
    int index = 0;
    int32_t seed;
    uint64_t digest;
    RefusalReason reason;
    if (read_join_request(d, n, name) && strlen(name) > NET_NAME_LIMIT) __builtin_trap();
    read_catalogue_message(d, n, &digest);
    is_list_request(d, n);
    if (read_join_reply(d, n, &index, name) && (index < 1 || index > 4)) __builtin_trap();
    read_refusal(d, n, &reason);
    for (int own = 1; own <= 4; own++)
        if (read_list_entry(d, n, own, &index, name, address) && (index < 1 || index >= own))
            __builtin_trap();
    if (read_announcement(d, n, name, address) && strlen(address) >= NET_ADDRESS_SIZE)
        __builtin_trap();
    read_start(d, n, &seed);

    WatchJoin join;
    if (read_watch_join(d, n, &join) && (join.version < 1 || strlen(join.name) > NET_NAME_LIMIT))
        __builtin_trap();
    if (read_watch_ok(d, n, name) && strlen(name) > NET_NAME_LIMIT) __builtin_trap();
    if (read_watch_seat(d, n, &index, name) && (index < 0 || index >= MAX_PLAYERS))
        __builtin_trap();
    WatchRunning running;
    if (read_watch_running(d, n, &running) && (running.turn < 1 || running.players < 2 ||
                                               running.players > MAX_PLAYERS || running.shops < 0))
        __builtin_trap();
    WatcherNames names;
    if (read_watching(d, n, &names) && (names.count < 0 || names.count > WATCHERS_LIMIT))
        __builtin_trap();
    is_watch_leaving(d, n);
    return 0;
}
