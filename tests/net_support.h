// What the network tests share: the kit made ready as a set-up leaves it,
// channels to an address, and peer records built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// Every datagram waiting on a channel, oldest first.
inline std::vector<std::string> drain(NetChannel* c) {
    std::vector<std::string> all;
    char buffer[NET_MESSAGE_SIZE];
    int n;
    while ((n = net_receive(c, buffer, NET_MESSAGE_SIZE, nullptr)) > 0)
        all.emplace_back(buffer, static_cast<size_t>(n));
    return all;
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

// A machine that mirrors a network game: its own channel and a test socket
// standing for the host, joined over the loop-back; this machine's record
// is the first of peer_list and the host's address is known.
inline void open_mirror_link(NetChannel** host, NetChannel** own) {
    *host = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    *own = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(*host, nullptr);
    ASSERT_NE(*own, nullptr);
    ASSERT_EQ(net_assign_target(*own, loopback_address(*host).c_str()), 0);
    ASSERT_EQ(net_assign_target(*host, loopback_address(*own).c_str()), 0);
    peer_list.add(new PeerRecord{nullptr, *own, nullptr});
    std::strcpy(host_address, loopback_address(*host).c_str());
}

// Undoes open_mirror_link, with every peer record added since.
inline void close_mirror_link(NetChannel* host, NetChannel* own) {
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next)
        delete n->data;
    peer_list.clear();
    net_close_channel(own);
    net_close_channel(host);
    host_address[0] = 0;
}
