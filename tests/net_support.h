// What the network tests share: the kit made ready as a set-up leaves it,
// channels to an address, and peer records built by hand.
#pragma once

#include <cstring>
#include <string>

#include "net/kit.h"
#include "net/network.h"

// Driver 3 ready with the default configuration; false when it is not.
inline bool ready_kit() {
    net_init();
    net_load_config(nullptr);
    net_detect_drivers(net_driver_list_all());
    NetDriverList* list = net_driver_list_create();
    net_driver_list_clear(list);
    net_driver_list_add(list, NET_DRIVER_WINSOCK_WIN);
    const NetDriverList* ready = net_init_drivers(list);
    net_driver_list_free(list);
    return ready != nullptr;
}

// Where a channel of this machine is reached over the loop-back.
inline std::string loopback_address(const NetChannel* c) {
    return "127.0.0.1:" + std::to_string(net_local_port(c));
}

inline NetChannel* channel_to(const std::string& address) {
    NetChannel* c = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    if (c) net_assign_target(c, address.c_str());
    return c;
}

// A peer record as set-up makes them; an empty address leaves it unset.
inline PeerRecord* test_peer(const char* name, NetChannel* channel, const std::string& address) {
    PeerRecord* p = new PeerRecord;
    p->name = new char[std::strlen(name) + 1];
    std::strcpy(p->name, name);
    p->channel = channel;
    p->address = nullptr;
    if (!address.empty()) {
        p->address = new char[address.size() + 1];
        std::strcpy(p->address, address.c_str());
    }
    return p;
}
