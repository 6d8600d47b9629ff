// The in-game protocol: the number encodings, every message's bytes, the
// host's relay and the client's receipt over real sockets on 127.0.0.1, and
// a network game's turn played on a machine that only mirrors it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/kit.h"
#include "net/network.h"
#include "net/protocol.h"
#include "net_support.h"
#include "rounds/match.h"
#include "rounds/readouts.h"
#include "rounds_game.h"

namespace {

using rounds_game::weapon_named;

// ---- Encodings and messages ----

std::vector<int> bytes_of(const char* text, int n) {
    // Casts each char through uint8_t so that bytes above 127 come out as 128..255 rather than
    // negative, which lets them compare equal to the int vectors the tests expect.
    std::vector<int> out;
    for (int i = 0; i < n; i++)
        out.push_back(static_cast<uint8_t>(text[i]));
    return out;
}

// The expected pairs fit high = v / 255 + 1 and low = v % 255 + 1. For example, 1999 = 7*255 + 214
// gives 8, 215, 254 gives 1, 255, and 255 gives 2, 1. Singles are v + 1, so 180 becomes 181, and
// power is laid out like a pair.
TEST(NetEncodings, ValuesBecomeTheBytesTheProtocolNames) {
    struct Case {
        const char* what;
        std::vector<int> sent;
        std::vector<int> expected;
    };
    // One scratch buffer serves every lambda. Each lambda copies b into a fresh vector before
    // returning, so the next encode cannot overwrite a case already built.
    uint8_t b[2];
    auto single = [&](int v) {
        encode_single(v, b);
        return std::vector<int>{b[0]};
    };
    auto pair = [&](int v) {
        encode_pair(v, b);
        return std::vector<int>{b[0], b[1]};
    };
    auto power = [&](float v) {
        encode_power(v, b);
        return std::vector<int>{b[0], b[1]};
    };
    // The cases are built in order while the array initialises. Each call fills b and copies it
    // out at once.
    const Case cases[] = {
        {"x 0", pair(0), {1, 1}},
        {"x 1999", pair(1999), {8, 215}},
        {"pair 254", pair(254), {1, 255}},
        {"pair 255", pair(255), {2, 1}},
        {"angle 180", single(180), {181}},
        {"angle 0", single(0), {1}},
        {"facing right", {encode_facing(1)}, {3}},
        {"facing left", {encode_facing(0)}, {2}},
        {"power 20", power(20.0f), {21, 1}},
        {"power 0", power(0.0f), {1, 1}},
    };
    // The case name is streamed into the failure message so a mismatch names the value that
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.sent, c.expected) << c.what;
}

// Decode must undo encode over each value's whole range, and every encoded byte must be nonzero.
// Message text is later measured with strlen, so a zero byte would cut it short.
TEST(NetEncodings, EveryValueInRangeComesBackAndNoByteIsZero) {
    uint8_t b[2];
    // 65024 is 255*255 - 1. It is the largest value whose high byte, by the shape above, still
    // fits in 1..255.
    for (int v = 0; v <= 65024; v++) {
        encode_pair(v, b);
        ASSERT_NE(b[0], 0);
        ASSERT_NE(b[1], 0);
        ASSERT_EQ(decode_pair(b), v);
    }
    for (int v = 0; v <= 254; v++) {
        encode_single(v, b);
        ASSERT_NE(b[0], 0);
        ASSERT_EQ(decode_single(b), v);
    }
    // Power is checked only at whole values 0..32. The float is encoded and the decoded result is
    // compared as an int.
    for (int v = 0; v <= 32; v++) {
        encode_power(static_cast<float>(v), b);
        ASSERT_EQ(decode_power(b), v);
    }
    // Only 2 reads as facing left.
    for (int byte = 0; byte < 256; byte++)
        EXPECT_EQ(decode_facing(static_cast<uint8_t>(byte)), byte == 2 ? 0 : 1);
}

// parse_message checks x against world_width, column against column_count and row against
// category_count. The fixture therefore fixes these globals to known values and restores them
// afterwards so other tests see their own values.
class NetMessages : public testing::Test {
  protected:
    int32_t saved_width = 0, saved_columns = 0, saved_categories = 0;
    void SetUp() override {
        saved_width = world_width;
        saved_columns = column_count;
        saved_categories = category_count;
        world_width = 2000;
        column_count = 6;
        category_count = 4;
    }
    void TearDown() override {
        world_width = saved_width;
        column_count = saved_columns;
        category_count = saved_categories;
    }
};

// Every field is set to a value inside the fixture's ranges, so any kind builds and parses. x 1999
// is the last column of a 2000-wide world.
InGameMessage message(int kind) {
    InGameMessage m;
    m.kind = kind;
    m.x = 1999;
    m.y = 431;
    m.facing_right = 1;
    m.turret_angle = 180;
    m.tilt_degrees = 347;
    m.power = 20;
    m.column = 4;
    m.row = 2;
    return m;
}

TEST_F(NetMessages, EachMessageHasItsRawBytesThenItsKeyword) {
    struct Case {
        int kind;
        const char* keyword;
        std::vector<int> raw;
    };
    // x 1999 = 8, 215; y 431 = 2, 177; angle 180 = 181; tilt 347 = 2, 93;
    // power 20 = 21, 1; column 4 = 5; row 2 = 3.
    const Case cases[] = {
        {MESSAGE_MOVE_TANK, "MOVE_TANK", {8, 215, 2, 177, 3, 181}},
        {MESSAGE_ROTATE_TURRET, "ROTATE_TURRET", {181}},
        {MESSAGE_FIND_POWER, "FIND_POWER", {8, 215, 2, 177, 181, 2, 93, 21, 1}},
        {MESSAGE_FIRE, "FIRE", {8, 215, 2, 177, 181, 2, 93}},
        {MESSAGE_WEAP_SEL, "WEAP_SEL", {}},
        {MESSAGE_SEL_WEAP, "SEL_WEAP", {5, 3}},
        {MESSAGE_WEAPSEL, "WEAPSEL", {5, 3}},
        {MESSAGE_EXPLODE, "EXPLODE", {}},
        {MESSAGE_RAISE_SHIELD, "RAISE_SHIELD", {}},
    };
    // The table is indexed by the kind's value, so it holds each kind's total whatever the
    // constants' order. CLN_ and SVR_ are both four characters, so one table serves both sides.
    // For example, FIND_POWER is 9 raw bytes plus the 14-character keyword, giving 23.
    const int lengths[] = {0, 23, 19, 14, 12, 11, 18, 15, 13, 16};
    for (const Case& c : cases) {
        for (MessageSide side : {CLIENT_SIDE, SERVER_SIDE}) {
            std::string keyword = std::string(side == CLIENT_SIDE ? "CLN_" : "SVR_") + c.keyword;
            char out[MESSAGE_ROOM];
            int n = build_message(message(c.kind), side, out, sizeof out);
            ASSERT_EQ(n, lengths[c.kind]) << keyword;
            // A message is exactly its parameter bytes followed by its keyword. No length,
            // separator or terminator is counted in n.
            ASSERT_EQ(n, static_cast<int>(c.raw.size() + keyword.size())) << keyword;
            EXPECT_EQ(bytes_of(out, static_cast<int>(c.raw.size())), c.raw) << keyword;
            EXPECT_EQ(std::string(out + c.raw.size(), n - c.raw.size()), keyword);
            // strlen can equal n only if none of the n bytes is zero and a zero follows right
            // after them. This check therefore also proves that build_message terminates the text.
            EXPECT_EQ(std::strlen(out), static_cast<size_t>(n)) << keyword << " holds a zero byte";

            InGameMessage back;
            // The same side that built the text must accept it. The next check passes a null
            // output, so parse_message can report validity without storing anything.
            ASSERT_TRUE(parse_message(out, n, side, &back)) << keyword;
            EXPECT_EQ(back.kind, c.kind);
            // The other side's keyword is not this message.
            EXPECT_FALSE(
                parse_message(out, n, side == CLIENT_SIDE ? SERVER_SIDE : CLIENT_SIDE, nullptr));
        }
    }
    // FIND_POWER carries the most fields, so decoding its client form checks every numeric field
    // at once. Facing travels only in MOVE_TANK, so that field is checked separately below.
    InGameMessage back;
    char out[MESSAGE_ROOM];
    int n = build_message(message(MESSAGE_FIND_POWER), CLIENT_SIDE, out, sizeof out);
    ASSERT_TRUE(parse_message(out, n, CLIENT_SIDE, &back));
    EXPECT_EQ(back.x, 1999);
    EXPECT_EQ(back.y, 431);
    EXPECT_EQ(back.turret_angle, 180);
    EXPECT_EQ(back.tilt_degrees, 347);
    EXPECT_EQ(back.power, 20);
    n = build_message(message(MESSAGE_MOVE_TANK), CLIENT_SIDE, out, sizeof out);
    ASSERT_TRUE(parse_message(out, n, CLIENT_SIDE, &back));
    EXPECT_EQ(back.facing_right, 1);
}

TEST_F(NetMessages, ValuesOutsideTheBattleAreDropped) {
    struct Case {
        const char* what;
        int kind;
        // A plain function pointer is enough because each edit lambda captures nothing and so
        // converts to one.
        void (*edit)(InGameMessage&);
        bool valid;
    };
    const Case cases[] = {
        {"x at the world's last column", MESSAGE_MOVE_TANK, [](InGameMessage& m) { m.x = 1999; },
         true},
        {"x past the world", MESSAGE_MOVE_TANK, [](InGameMessage& m) { m.x = 2000; }, false},
        {"y 599", MESSAGE_FIRE, [](InGameMessage& m) { m.y = 599; }, true},
        {"y 600", MESSAGE_FIRE, [](InGameMessage& m) { m.y = 600; }, false},
        {"turret 181", MESSAGE_ROTATE_TURRET, [](InGameMessage& m) { m.turret_angle = 181; },
         false},
        {"tilt 360", MESSAGE_FIRE, [](InGameMessage& m) { m.tilt_degrees = 360; }, true},
        {"tilt 361", MESSAGE_FIND_POWER, [](InGameMessage& m) { m.tilt_degrees = 361; }, false},
        {"power 32", MESSAGE_FIND_POWER, [](InGameMessage& m) { m.power = 32; }, true},
        {"power 33", MESSAGE_FIND_POWER, [](InGameMessage& m) { m.power = 33; }, false},
        {"last cell", MESSAGE_SEL_WEAP, [](InGameMessage& m) { m.column = 5, m.row = 3; }, true},
        {"column past the grid", MESSAGE_SEL_WEAP, [](InGameMessage& m) { m.column = 6; }, false},
        {"row past the grid", MESSAGE_WEAPSEL, [](InGameMessage& m) { m.row = 4; }, false},
    };
    for (const Case& c : cases) {
        InGameMessage m = message(c.kind);
        c.edit(m);
        char out[MESSAGE_ROOM];
        // build_message still writes bytes for out-of-range values. The range check happens only
        // in parse_message, which is what each case tests.
        int n = build_message(m, SERVER_SIDE, out, sizeof out);
        ASSERT_GT(n, 0) << c.what;
        EXPECT_EQ(parse_message(out, n, SERVER_SIDE, nullptr), c.valid) << c.what;
    }
    // Zero bytes in the parameters decode below every range.
    const char zero_x[] = "\0\x05\x02\x02\x03\x05"
                          "CLN_MOVE_TANK";
    // The 19 bytes are six parameter bytes plus the 13-character keyword, and the length is passed
    // because strlen would stop at the first byte. The literal is split so that the escape \x05
    // cannot take the keyword's 'C' as another hex digit.
    EXPECT_FALSE(parse_message(zero_x, 19, CLIENT_SIDE, nullptr));
    // A keyword must end the datagram exactly where its message ends.
    EXPECT_FALSE(parse_message("CLN_EXPLODEX", 12, CLIENT_SIDE, nullptr));
    // EXPLODE has no parameter bytes, so a leading extra byte is not accepted as anything.
    EXPECT_FALSE(parse_message("XCLN_EXPLODE", 12, CLIENT_SIDE, nullptr));
    EXPECT_FALSE(parse_message("CLN_EXPLOD", 10, CLIENT_SIDE, nullptr));
}

// ---- Over sockets ----

// The host's own channel: whatever it sends comes back to it.
NetChannel* open_loopback_channel() {
    // net_assign_target returns 0 on success. On failure the half-made channel is closed, so
    // callers see only null and have nothing to clean up.
    NetChannel* c = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    if (c && net_assign_target(c, loopback_address(c).c_str()) != 0) {
        net_close_channel(c);
        return nullptr;
    }
    return c;
}

// What a channel receives within a short time; "" when nothing comes.
std::string receive_within(NetChannel* c, int ms = 300) {
    // net_receive is polled every 2 ms until the deadline. Only the first datagram is returned and
    // any others stay queued for the next call. A zero or negative result counts as nothing
    // received.
    char buffer[NET_MESSAGE_SIZE];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        int n = net_receive(c, buffer, sizeof buffer, nullptr);
        if (n > 0) return std::string(buffer, n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "";
}

// Network steps until one finds something in the message buffer, bounded
// in time.
bool step_until_message(int ms = 300) {
    // network_step places what it accepts in message_buffer and message_length. A message left
    // from an earlier step makes this return true at once, which is why callers clear the buffer
    // between checks.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        network_step();
        if (message_length > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// m is taken by value, so setting kind changes only the copy. The result is a std::string of the
// exact length, so it could hold zero bytes.
std::string built(int kind, MessageSide side, InGameMessage m = InGameMessage()) {
    m.kind = kind;
    char out[MESSAGE_ROOM];
    int n = build_message(m, side, out, sizeof out);
    return std::string(out, n);
}

// Each call sends the whole text as one datagram. The return value of net_send is not checked.
void send_text(NetChannel* c, const std::string& text) {
    net_send(c, text.data(), static_cast<int>(text.size()));
}

// The network state of one machine, with test sockets standing in for the
// others; everything is closed and reset at the end.
class NetPlay : public testing::Test {
  protected:
    // Channels standing in for other machines. The fixture owns them and closes them in TearDown.
    std::vector<NetChannel*> sockets;
    int32_t saved_width = 0, saved_players = 0, saved_current = 0, saved_columns = 0,
            saved_categories = 0;

    // ready_kit must succeed before any channel is opened. An empty host_address means the client
    // accepts any sender, as NetReceive's last test shows.
    void SetUp() override {
        ASSERT_TRUE(ready_kit());
        saved_width = world_width;
        saved_players = player_count;
        saved_current = current_player;
        saved_columns = column_count;
        saved_categories = category_count;
        world_width = 1200;
        player_count = 3;
        column_count = 4;
        category_count = 3;
        clear_message_buffer();
        host_address[0] = 0;
    }

    void TearDown() override {
        // Frees each PeerRecord the way add_peer made it: its channel, the address array with
        // delete[] (null when the address was empty) and then the record itself.
        for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next) {
            net_close_channel(n->data->channel);
            delete[] n->data->address;
            delete n->data;
        }
        peer_list.clear();
        close_listening_channel();
        for (NetChannel* c : sockets)
            net_close_channel(c);
        // The networking globals are put back to a local, single-machine state so later tests
        // start from the same place.
        network_game = network_host = 0;
        own_player = 0;
        host_address[0] = 0;
        clear_message_buffer();
        world_width = saved_width;
        player_count = saved_players;
        current_player = saved_current;
        column_count = saved_columns;
        category_count = saved_categories;
    }

    // EXPECT rather than ASSERT is used because gtest's ASSERT macros can only return from
    // functions that return void.
    NetChannel* socket() {
        NetChannel* c = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        EXPECT_NE(c, nullptr);
        sockets.push_back(c);
        return c;
    }

    // An empty address is stored as a null pointer, as the loop-back peers have. The copied string
    // belongs to peer_list and is freed in TearDown.
    void add_peer(NetChannel* channel, const std::string& address) {
        char* copy = nullptr;
        if (!address.empty()) {
            copy = new char[address.size() + 1];
            std::strcpy(copy, address.c_str());
        }
        peer_list.add(new PeerRecord{nullptr, channel, copy});
    }
};

// The host with two clients: test sockets play the clients' machines.
class NetRelay : public NetPlay {
  protected:
    NetChannel* loop = nullptr;
    // Indexed by player number. Index 0 stays null because the host is player 0.
    NetChannel* clients[3] = {};

    // The host is player 0 and its first peer is the loop-back with no address. Each client socket
    // sends to listen_channel, and a to_client channel sends back to it. That peer records the
    // client's address so the host can tell which player a datagram came from.
    void SetUp() override {
        NetPlay::SetUp();
        network_game = 1;
        network_host = 1;
        own_player = 0;
        loop = open_loopback_channel();
        ASSERT_NE(loop, nullptr);
        add_peer(loop, "");
        listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        ASSERT_NE(listen_channel, nullptr);
        for (int k = 1; k <= 2; k++) {
            clients[k] = socket();
            ASSERT_EQ(net_assign_target(clients[k], loopback_address(listen_channel).c_str()), 0);
            NetChannel* to_client = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
            ASSERT_EQ(net_assign_target(to_client, loopback_address(clients[k]).c_str()), 0);
            add_peer(to_client, loopback_address(clients[k]));
        }
    }

    // Steps the host until the relay has read everything sent to it.
    void host_steps(int count = 40) {
        // Steps a fixed number of times with 1 ms pauses, giving datagrams time to arrive. With
        // the default this is at least 40 ms.
        for (int i = 0; i < count; i++) {
            network_step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(NetRelay, TheCurrentPlayersMessageGoesToEveryOtherMachineWithItsRawBytes) {
    InGameMessage values;
    values.x = 1013;
    values.y = 377;
    values.turret_angle = 99;
    values.tilt_degrees = 352;
    values.power = 17;
    const int kinds[] = {MESSAGE_FIND_POWER, MESSAGE_MOVE_TANK, MESSAGE_EXPLODE, MESSAGE_SEL_WEAP};
    for (int current = 0; current < 3; current++) {
        current_player = current;
        for (int kind : kinds) {
            std::string client_form = built(kind, CLIENT_SIDE, values);
            std::string server_form = built(kind, SERVER_SIDE, values);
            // The parameter bytes are the same on both sides; only the keyword prefix differs.
            int raw = message_layout(kind)->raw_bytes;
            ASSERT_EQ(client_form.substr(0, raw), server_form.substr(0, raw));
            // Every player, the host included, and every kind is tried. The one loop also checks
            // that the sender never gets its own message back.
            if (current == 0) {
                // The host's own message comes back on its loop-back channel
                // and goes to the clients only.
                InGameMessage m = values;
                m.kind = kind;
                send_to_host(m);
                host_steps(5);
            } else {
                // The host hears another player's message through its own
                // loop-back channel, like every client.
                send_text(clients[current], client_form);
                // A client's message also reaches the host's own message buffer, already in its
                // SVR_ form.
                ASSERT_TRUE(step_until_message()) << "player " << current;
                EXPECT_EQ(std::string(message_buffer, message_length), server_form);
            }
            for (int k = 1; k <= 2; k++) {
                // The sender's wait is short because nothing is expected there.
                std::string got = receive_within(clients[k], k == current ? 30 : 300);
                EXPECT_EQ(got, k == current ? "" : server_form)
                    << "player " << current << " to client " << k;
            }
            // Without this, the next step_until_message would succeed at once on the stale buffer.
            clear_message_buffer();
        }
    }
}

TEST_F(NetRelay, StrangersOthersAndBrokenDatagramsAreNotRelayed) {
    current_player = 1;
    NetChannel* stranger = socket();
    // The stranger sends to the host's listening address but is not in peer_list.
    ASSERT_EQ(net_assign_target(stranger, loopback_address(listen_channel).c_str()), 0);
    struct Case {
        const char* what;
        NetChannel* from;
        std::string bytes;
    };
    InGameMessage far;
    // NetPlay sets world_width to 1200, so 1200 is the first x out of range.
    far.x = 1200; // one past the world
    // The last two cases total 511 and 600 bytes. The 600-byte datagram ends in a valid keyword
    // and is still not relayed.
    const std::vector<Case> cases = {
        {"a stranger", stranger, "CLN_EXPLODE"},
        {"a player whose turn it is not", clients[2], "CLN_EXPLODE"},
        {"a server keyword", clients[1], "SVR_EXPLODE"},
        {"x past the world", clients[1], built(MESSAGE_MOVE_TANK, CLIENT_SIDE, far)},
        {"a keyword cut short", clients[1], "CLN_E"},
        {"a keyword with more after it", clients[1], "CLN_EXPLODE!"},
        {"511 bytes", clients[1], std::string(511, 'C')},
        {"600 bytes ending in a keyword", clients[1], std::string(589, 'C') + "CLN_EXPLODE"},
    };
    for (const Case& c : cases) {
        // A whole message first, so a short one would find its bytes.
        send_text(clients[1], "CLN_EXPLODE");
        send_text(c.from, c.bytes);
        host_steps();
        // Client 2 must get exactly the one good SVR_EXPLODE and nothing after it. Client 1, the
        // sender, gets nothing.
        EXPECT_EQ(receive_within(clients[2]), "SVR_EXPLODE") << c.what;
        EXPECT_EQ(receive_within(clients[2], 100), "") << c.what << " was relayed";
        EXPECT_EQ(receive_within(clients[1], 30), "") << c.what;
    }
}

TEST_F(NetRelay, TheHostsOwnLastMessagesGoOutAfterItsTurnHasEnded) {
    // A self-destruct ends the host's turn in the frame that sends it.
    current_player = 0;
    InGameMessage m;
    m.kind = MESSAGE_EXPLODE;
    send_to_host(m);
    // The pause lets the datagram reach the loop-back channel before the turn moves on.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The turn passes to player 1 before the host reads its own message. The relay must still send
    // it out and must not put it in the host's own buffer.
    current_player = 1;
    host_steps(3);
    EXPECT_EQ(receive_within(clients[1]), "SVR_EXPLODE");
    EXPECT_EQ(receive_within(clients[2]), "SVR_EXPLODE");
    EXPECT_EQ(message_length, 0) << "the host's own message came back to it";
}

TEST_F(NetRelay, EverythingWaitingIsRelayedInOneFrame) {
    current_player = 2;
    for (int i = 0; i < 5; i++)
        send_text(clients[2], "CLN_WEAP_SEL");
    // The pause lets all five datagrams arrive, so the single network_step below has to relay
    // every one of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    network_step();
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(receive_within(clients[1]), "SVR_WEAP_SEL") << i;
}

// A client, player 2, while the host's player has the turn: a test socket
// plays the host.
class NetReceive : public NetPlay {
  protected:
    // host is the test socket playing the host's machine. own is this client's channel, listed as
    // a peer with no address.
    NetChannel* host = nullptr;
    NetChannel* own = nullptr;

    // The channels target each other over loop-back. host_address holds the test host's address,
    // so the client accepts datagrams only from it.
    void SetUp() override {
        NetPlay::SetUp();
        network_game = 1;
        network_host = 0;
        own_player = 2;
        current_player = 0;
        host = socket();
        own = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        ASSERT_EQ(net_assign_target(own, loopback_address(host).c_str()), 0);
        ASSERT_EQ(net_assign_target(host, loopback_address(own).c_str()), 0);
        add_peer(own, "");
        std::strcpy(host_address, loopback_address(host).c_str());
    }
};

TEST_F(NetReceive, AMessageCountsInItsOwnFrameOnlyAndShortOnesNeverRepeatIt) {
    // The second message carries FIRE's seven parameter bytes before its keyword. None of them is
    // zero, so strlen measures the whole message.
    for (const char* whole : {"SVR_EXPLODE", "\x02\x05\x02\x91\x5a\x01\x62SVR_FIRE"}) {
        int kind = match_message(whole, static_cast<int>(std::strlen(whole)), SERVER_SIDE);
        ASSERT_NE(kind, MESSAGE_NONE) << whole;
        send_text(host, whole);
        ASSERT_TRUE(step_until_message());
        // peek leaves the message in place. The next step, with no datagram waiting, then clears
        // it, so a message lasts one frame.
        EXPECT_TRUE(peek_server_message(kind, nullptr)) << whole;
        // A frame without a datagram leaves nothing to act on.
        network_step();
        EXPECT_EQ(message_length, 0);
        // The first bytes of the buffer are zeroed, not only the length, so no stale keyword can
        // be matched later.
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(message_buffer[i], 0) << whole;

        // A short datagram after the message: it is no message and never
        // reaches the buffer, and the old keyword is gone.
        send_text(host, whole);
        ASSERT_TRUE(step_until_message());
        send_text(host, "SVR_E");
        // The short wait is enough because the fragment arrives over loop-back at once. It must
        // not count as a message, and the earlier one must not return.
        EXPECT_FALSE(step_until_message(60)) << "a fragment was taken for a message";
        EXPECT_FALSE(peek_server_message(kind, nullptr)) << whole << " came back";
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(message_buffer[i], 0) << whole;

        // Taking a message empties the buffer.
        send_text(host, whole);
        ASSERT_TRUE(step_until_message());
        // take consumes the message, so the buffer is empty afterwards.
        EXPECT_TRUE(take_server_message(kind, nullptr));
        EXPECT_FALSE(peek_server_message(kind, nullptr));
        EXPECT_EQ(message_length, 0);
    }
}

TEST_F(NetReceive, OnlyTheHostIsHeardAndNothingIsReadOnTheOwnTurn) {
    NetChannel* stranger = socket();
    // This sender reaches the client's channel but is not at host_address.
    ASSERT_EQ(net_assign_target(stranger, loopback_address(own).c_str()), 0);
    send_text(stranger, "SVR_EXPLODE");
    EXPECT_FALSE(step_until_message(150)) << "a stranger's datagram was taken";

    // Whose turn it is decides whether anything is read at all.
    current_player = 2;
    send_text(host, "SVR_EXPLODE");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 10; i++)
        network_step();
    EXPECT_EQ(message_length, 0);
    current_player = 1;
    ASSERT_TRUE(step_until_message());
    EXPECT_TRUE(take_server_message(MESSAGE_EXPLODE, nullptr));

    // Until set-up names the host's sending address, its machine is heard.
    host_address[0] = 0;
    send_text(host, "SVR_WEAP_SEL");
    ASSERT_TRUE(step_until_message());
    EXPECT_TRUE(take_server_message(MESSAGE_WEAP_SEL, nullptr));
}

// send_to_host sends only in a network game and only on the own player's turn. Otherwise nothing
// goes out.
TEST_F(NetReceive, SendersStayQuietUnlessTheOwnPlayerHasTheTurn) {
    InGameMessage m;
    m.kind = MESSAGE_EXPLODE;
    send_to_host(m);
    EXPECT_EQ(receive_within(host, 100), "") << "sent on another player's turn";
    current_player = 2;
    send_to_host(m);
    EXPECT_EQ(receive_within(host), "CLN_EXPLODE");
    network_game = 0;
    send_to_host(m);
    EXPECT_EQ(receive_within(host, 100), "") << "sent in a local game";
}

// ---- A network game's turn on a machine that mirrors it ----

// Player 0 plays at another machine; this machine is player 1 (or 2) and
// hears the host through a test socket.
class MirroredTurn : public rounds_game::RoundGame {
  protected:
    NetChannel* host = nullptr;
    NetChannel* own = nullptr;

    void SetUp() override {
        RoundGame::SetUp();
        ASSERT_TRUE(ready_kit());
        // Fills host and own with the linked pair of channels that the test's host and this
        // machine use.
        open_mirror_link(&host, &own);
        clear_message_buffer();
    }

    // Leaving the network first means the next test's set-up starts from a local game before the
    // channels close.
    void TearDown() override {
        leave_network();
        close_mirror_link(host, own);
        RoundGame::TearDown();
    }

    void join_as(int player) {
        network_game = 1;
        network_host = 0;
        own_player = player;
    }
    // Clearing the buffer stops a message heard in one run from acting in the next.
    void leave_network() {
        network_game = 0;
        own_player = 0;
        clear_message_buffer();
    }

    void hear(const std::string& text) {
        send_text(host, text);
        // Loopback delivers at once; the wait only keeps a busy machine from
        // racing the next pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Player 0 aims and shoots a weapon; at this machine when local, else
    // heard from the host with its shooter's position messages arriving
    // `late` passes after each further round would leave. Returns the
    // digest once the turn has passed, and the projectiles launched by this
    // machine's own turn controller and tank control.
    uint64_t shoot(bool local, ListNode<WeaponType>* weapon, int power, int late) {
        // The same player count and seed each time, so digests from different runs can be
        // compared.
        new_game(3, 4242);
        ticks_since_shot = 1000;
        Tank& t = tanks[0];
        t.turret_angle = 60;
        current_weapon = t.selected_weapon = weapon;
        // Locally, holding space runs the power gauge, and on_rest releases the key once the gauge
        // rests at the wanted power.
        if (local) {
            leave_network();
            record.rests.clear();
            record.on_rest = [power](int n) {
                if (n == power) key[KEY_SPACE] = 0;
            };
            key[KEY_SPACE] = 1;
        } else {
            // Remotely, this machine is player 1 and the shot starts from the host's FIND_POWER
            // carrying the power.
            join_as(1);
            record.on_rest = nullptr;
            InGameMessage m;
            m.x = t.x;
            m.y = t.y;
            m.turret_angle = t.turret_angle;
            m.tilt_degrees = t.tilt_degrees;
            m.power = power;
            hear(built(MESSAGE_FIND_POWER, SERVER_SIDE, m));
        }
        int rounds = weapon->data->rounds;
        InGameMessage fire;
        fire.x = t.x;
        fire.y = t.y;
        fire.turret_angle = t.turret_angle;
        fire.tilt_degrees = t.tilt_degrees;
        int passes = 0;
        // For example, with a delay of 1, five rounds and late 3, passes 4 through 7 each hear a
        // FIRE, one for each round after the first.
        bool passed = pass_until([&] {
            if (!local && passes > late && (passes - late) % weapon->data->delay == 0 &&
                passes - late < rounds)
                hear(built(MESSAGE_FIRE, SERVER_SIDE, fire));
            passes++;
            // pass_until stops once the turn leaves player 0, so the digest is taken after the
            // whole volley.
            return current_player != 0;
        });
        EXPECT_TRUE(passed);
        EXPECT_EQ(firing_power, static_cast<float>(power));
        return battle_digest();
    }
};

TEST_F(MirroredTurn, AVolleyDevelopsAsAtTheShootersMachineWhenItsMessagesComeLate) {
    ListNode<WeaponType>* chain_gun = weapon_named("Chain Gun");
    ASSERT_NE(chain_gun, nullptr);
    ASSERT_GT(chain_gun->data->rounds, 2);
    // The digest from the shooter's own machine is the reference that every late case must match.
    uint64_t at_shooter = shoot(true, chain_gun, 14, 0);
    for (int late : {0, 3, 11}) {
        EXPECT_EQ(shoot(false, chain_gun, 14, late), at_shooter)
            << "messages " << late << " passes late";
    }
    // The digest tells volleys apart: one round alone ends elsewhere.
    ListNode<WeaponType>* single = weapon_named("Pea Shooter");
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->data->rounds, 1);
    // A single-round weapon at the same power must give a different digest, which shows the digest
    // can tell volleys apart.
    EXPECT_NE(shoot(true, single, 14, 0), at_shooter);
}

namespace {
// Collects the fire commands seen while the watcher is registered. The test clears it before use.
std::vector<Command> applied_fires;
void note_applied_fire(const Command& c) {
    if (c.kind == CMD_FIRE) applied_fires.push_back(c);
}
} // namespace

// A power set exactly (Up, Down) and fired with F leaves as the same
// command a gauge's shot gives: the battle is the gauge's at that power, and
// a machine that hears it as the shooter's machine sends it plays it too.
TEST_F(MirroredTurn, AnExactPowerPlaysAsTheGaugesAndTravelsAsAnyShot) {
    ListNode<WeaponType>* shell = weapon_named("Heavy Shell");
    ASSERT_NE(shell, nullptr);
    const int power = 17;
    const uint64_t by_gauge = shoot(true, shell, power, 0);

    leave_network();
    new_game(3, 4242);
    ticks_since_shot = 1000;
    Tank& t = tanks[0];
    t.turret_angle = 60;
    current_weapon = t.selected_weapon = shell;
    // fired.e below checks that three steps of 1 from 14 arrive at 17.
    last_shot_power[0] = power - 3;
    for (int i = 0; i < 3; i++)
        change_power_to_fire_with(0, 1);
    record.rests.clear();
    applied_fires.clear();
    // The watcher sees every command applied while it is registered, and it is removed once the
    // turn has passed.
    watch_commands(note_applied_fire);
    key[KEY_F] = 1;
    EXPECT_TRUE(pass_until([] { return current_player != 0; }));
    key[KEY_F] = 0;
    unwatch_commands(note_applied_fire);
    // Firing with F must never start the gauge, yet it must lead to the same battle as the gauge's
    // shot.
    EXPECT_TRUE(record.rests.empty()) << "F ran the gauge";
    EXPECT_EQ(battle_digest(), by_gauge);
    // Exactly one fire command is applied, and it carries the power that was set.
    ASSERT_EQ(applied_fires.size(), 1u);
    const Command fired = applied_fires[0];
    EXPECT_EQ(fired.e, power);

    // The machine that mirrors the turn hears the shot as the host passes on
    // the shooter's FIND_POWER, built from the command that acted.
    new_game(3, 4242);
    ticks_since_shot = 1000;
    tanks[0].turret_angle = 60;
    current_weapon = tanks[0].selected_weapon = shell;
    join_as(1);
    InGameMessage m;
    // The message is built field by field from the command that acted, so the mirroring machine
    // hears exactly that shot.
    m.x = fired.a;
    m.y = fired.b;
    m.turret_angle = fired.c;
    m.tilt_degrees = fired.d;
    m.power = fired.e;
    hear(built(MESSAGE_FIND_POWER, SERVER_SIDE, m));
    EXPECT_TRUE(pass_until([] { return current_player != 0; }));
    EXPECT_EQ(firing_power, static_cast<float>(power));
    EXPECT_EQ(battle_digest(), by_gauge);
}

TEST_F(MirroredTurn, ARemoteSelfDestructHappensWhereTheTankStoodAndNeverTwice) {
    new_game(3, 77);
    join_as(2);
    Tank& first = tanks[0];
    InGameMessage move;
    // The tank moves 3 to the right, so the explosion can be checked against the moved position.
    move.x = first.x + 3;
    move.y = first.y;
    move.facing_right = 1;
    move.turret_angle = first.turret_angle;
    // The place and the explosion arrive in frames without a game tick.
    hear(built(MESSAGE_MOVE_TANK, SERVER_SIDE, move));
    // With game_ticks at 0, run_frame_pass handles the network message without running a game
    // tick.
    game_ticks = 0;
    ASSERT_TRUE(run_frame_pass());
    hear("SVR_EXPLODE");
    game_ticks = 0;
    run_frame_pass();
    EXPECT_TRUE(first.destroyed);
    // The tank must have moved before it exploded, so the explosion happens where it last stood.
    EXPECT_EQ(first.x, move.x) << "blown up where it stood before its last move";
    // Waits until player 1 is aiming, which shows the turn passed normally after the explosion.
    ASSERT_TRUE(pass_until([] { return current_player == 1 && turn_phase == TURN_AIMING; }));

    // The next player's turn: a short datagram must not repeat the explosion.
    hear("SVR_E");
    // The fragment must not replay the old EXPLODE on player 1's tank.
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(pass());
    EXPECT_FALSE(tanks[1].destroyed);
    EXPECT_EQ(current_player, 1);
}

TEST_F(MirroredTurn, ARaisedShieldAndThenAShotArriveAsTheyWereMade) {
    // The test needs at least one shield type to pick.
    ASSERT_GT(shield_list.count, 0);
    new_game(2, 99);
    join_as(1);
    // The shield is chosen beforehand. The message raises it and clears pending_shield.
    pending_shield = shield_list.first()->data;
    hear("SVR_RAISE_SHIELD");
    ASSERT_TRUE(pass());
    EXPECT_NE(tanks[0].shield, nullptr) << "the shield went up";
    EXPECT_EQ(pending_shield, nullptr);
    EXPECT_EQ(turn_phase, TURN_AIMING);
    // No gauge is run for a player who plays at another machine.
    EXPECT_TRUE(record.rests.empty()) << "no gauge for another machine's player";

    Tank& t = tanks[0];
    InGameMessage m;
    m.x = t.x;
    m.y = t.y;
    m.turret_angle = t.turret_angle;
    m.tilt_degrees = t.tilt_degrees;
    // Power 9 in the message must become the firing power once the shot has left.
    m.power = 9;
    hear(built(MESSAGE_FIND_POWER, SERVER_SIDE, m));
    ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY) << "the shot left";
    EXPECT_EQ(firing_power, 9.0f);
}

} // namespace
