// Hosting, joining and the network shop over real sockets on 127.0.0.1.
// The code under test runs its own modal loops; the other machines are
// played from inside its waits (fake peers on kit channels, stepped once per
// wait), or, for the game between real machines, by child processes. Every
// scenario has a wall-clock limit, after which Escape is held.
#include <gtest/gtest.h>

#include <allegro.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ai/computer.h"
#include "armoury/shop.h"
#include "definitions/catalogue.h"
#include "definitions_support.h"
#include "net/discovery.h"
#include "net/kit.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/rejoin.h"
#include "net/saved_game.h"
#include "net/setup.h"
#include "net/seat_keeping.h"
#include "net/state_transfer.h"
#include "net/setup_messages.h"
#include "net_support.h"
#include "rounds/match.h"
#include "shell/headless.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "stage_datafiles.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string bytes(const char* data, int n) {
    return std::string(data, static_cast<size_t>(n));
}
std::string text_of(const SetupMessage& m) {
    return bytes(m.bytes, m.length);
}

// ---- a machine played by the test ----

struct FakePeer {
    NetChannel* channel = nullptr;
    FakePeer() { channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr); }
    ~FakePeer() { net_close_channel(channel); }
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;
    std::string address() const { return "127.0.0.1:" + std::to_string(net_local_port(channel)); }
    void send_to(const std::string& target, const std::string& data) {
        ASSERT_EQ(net_assign_target(channel, target.c_str()), 0);
        net_send(channel, data.data(), static_cast<int>(data.size()));
    }
    // The host's word on the match's length comes whenever it changes and
    // now and then besides; it is kept here, apart from the lobby's
    // sequence of messages.
    std::vector<std::string> rounds_heard;
    // The tokens a host gave this machine: as a joining machine does, it
    // binds the link to the sender and the one to where it sends with each.
    std::vector<uint64_t> tokens_heard;
    // One waiting datagram, or false.
    bool receive(std::string* data, std::string* from = nullptr) {
        char buffer[NET_MESSAGE_SIZE];
        char sender[NET_ADDRESS_SIZE] = "";
        for (;;) {
            int n = net_receive(channel, buffer, NET_MESSAGE_SIZE, sender);
            if (n < 1) return false;
            *data = bytes(buffer, n);
            uint64_t token = 0;
            if (read_token_message(buffer, n, &token)) {
                EXPECT_EQ(net_bind_link(channel, sender, token), 0);
                EXPECT_EQ(net_bind_link(channel, nullptr, token), 0);
                tokens_heard.push_back(token);
                continue;
            }
            if (data->rfind(ROUNDS_KEYWORD, 0) != 0) break;
            rounds_heard.push_back(*data);
        }
        if (from) *from = sender;
        return true;
    }
    // As a host does when it lets the machine at client in: a token for it,
    // told just before the reply, and its links to that machine bound (this
    // one's and, when another peer plays the listening channel, that one's).
    uint64_t admit(const std::string& client, FakePeer* listening = nullptr) {
        const uint64_t token = net_new_token();
        SetupMessage m;
        build_token_message(&m, token);
        send_to(client, std::string(m.bytes, static_cast<size_t>(m.length)));
        EXPECT_EQ(net_bind_link(channel, client.c_str(), token), 0);
        if (listening) {
            EXPECT_EQ(net_bind_link(listening->channel, client.c_str(), token), 0);
        }
        return token;
    }
    // Every datagram waiting now.
    std::vector<std::string> drain() {
        std::vector<std::string> all;
        std::string d;
        while (receive(&d))
            all.push_back(d);
        return all;
    }
};

// A machine at another address of the loop-back range, which the kit's
// channels (bound to every address) cannot be.
struct OtherAddress {
    int fd = -1;
    OtherAddress() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000002); // 127.0.0.2
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~OtherAddress() {
        if (fd >= 0) close(fd);
    }
    void send_to(const std::string& target, const std::string& data) {
        unsigned ip[4];
        int port = 0;
        ASSERT_EQ(sscanf(target.c_str(), "%u.%u.%u.%u:%d", &ip[0], &ip[1], &ip[2], &ip[3], &port),
                  5);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(ip[0] << 24 | ip[1] << 16 | ip[2] << 8 | ip[3]);
        sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
};

int free_port() {
    NetChannel* probe = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    int port = net_local_port(probe);
    net_close_channel(probe);
    return port;
}

// ---- the scenario, played inside the waits ----

// Each step runs at every wait until it answers true; then the next one.
std::deque<std::function<bool()>> steps;
Clock::time_point deadline;
bool out_of_time = false;
std::deque<int> typed;
int waits = 0;

// Where machines in other processes take part, the ticks follow the clock
// (one per 35 ms), so that both sides' ten seconds are real seconds.
bool real_time_ticks = false;
Clock::time_point ticks_started;
int32_t ticks_raised = 0;

int enter_for_the_list = 0;

void scenario_wait() {
    if (real_time_ticks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int32_t due = static_cast<int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ticks_started)
                .count() /
            35);
        if (due > ticks_raised) raise_ticks(due - ticks_raised, due - ticks_raised);
        if (due > ticks_raised) ticks_raised = due;
    } else {
        raise_ticks(1, 1);
    }
    waits++;
    // Join Game opens on the games found; "Type an address" is chosen with
    // Enter, held until the text field asks for the first key.
    if (enter_for_the_list) key[KEY_ENTER] = 1;
    if (Clock::now() > deadline) {
        out_of_time = true;
        key[KEY_ESC] = 1;
        return;
    }
    while (!steps.empty() && steps.front()())
        steps.pop_front();
}

int typed_key() {
    if (enter_for_the_list) {
        enter_for_the_list = 0;
        key[KEY_ENTER] = 0;
    }
    if (typed.empty()) return 27; // a key nobody typed: Escape
    int c = typed.front();
    typed.pop_front();
    return c;
}

// The text field waits for a key; once the typed ones are used up, Escape
// is all there is, so no field waits for ever.
bool always_a_key() {
    return true;
}

// Join Game's "Type an address", then the text and Enter in its field.
void type_text(const std::string& text) {
    enter_for_the_list = 1;
    for (char c : text)
        typed.push_back(static_cast<unsigned char>(c));
    typed.push_back(13);
}

// A step that waits for one datagram on a peer and hands it to a check.
std::function<bool()>
expect_datagram(FakePeer* peer, std::function<void(const std::string&, const std::string&)> check) {
    return [peer, check] {
        std::string d, from;
        if (!peer->receive(&d, &from)) return false;
        check(d, from);
        return true;
    };
}

std::function<bool()> action(std::function<void()> f) {
    return [f] {
        f();
        return true;
    };
}

// Lets some waits pass (datagrams on loopback arrive at once, so a few
// waits are plenty for anything that was going to come).
std::function<bool()> pause_for(int n) {
    auto left = std::make_shared<int>(n);
    return [left] { return --*left <= 0; };
}

std::string config_file_with(const std::string& text) {
    char name[] = "/tmp/ordnivan-setup-cfg-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            perror("write");
        close(fd);
    }
    return name;
}

std::string seeded_state(int32_t seed) {
    seed_random(seed);
    return std::to_string(random_state());
}

class NetSetup : public testing::Test {
  protected:
    static DATAFILE* graphics;
    static DATAFILE* loading;
    static bool loaded;
    static void SetUpTestSuite() { loaded = load_stage_datafiles(&graphics, &loading); }
    static void TearDownTestSuite() {
        if (loaded) {
            unload_datafile(graphics);
            unload_datafile(loading);
        }
    }

    std::string config_path;
    int port = 0; // the host's port for this test, given by network.cfg
    void (*saved_wait)() = nullptr;
    int (*saved_read)() = nullptr;
    bool (*saved_waiting)() = nullptr;
    DATAFILE *saved_graphics = nullptr, *saved_loading = nullptr;
    char* saved_name = nullptr;

    void SetUp() override {
        ASSERT_TRUE(loaded) << "no datafiles of this game in " ORDNIVAN_STAGE;
        saved_graphics = graphics_data;
        saved_loading = loading_data;
        graphics_data = graphics;
        loading_data = loading;
        select_palette(gfx_palette(GFX_GAME_PALETTE));
        if (!back_buffer) back_buffer = create_bitmap(800, 600);
        clear_to_color(back_buffer, 168);
        blit(back_buffer, screen, 0, 0, 0, 0, 800, 600);
        memset(const_cast<char*>(key), 0, KEY_MAX);
        mouse_x = mouse_y = mouse_b = 0;
        saved_wait = wait_hook;
        saved_read = read_key_hook;
        wait_hook = scenario_wait;
        read_key_hook = typed_key;
        saved_waiting = key_waiting_hook;
        key_waiting_hook = always_a_key;
        steps.clear();
        typed.clear();
        enter_for_the_list = 0;
        out_of_time = false;
        real_time_ticks = false;
        waits = 0;
        deadline = Clock::now() + std::chrono::seconds(10);
        saved_name = player_name;
        player_name = new char[32];
        strcpy(player_name, "Host Player");
        ready_kit();
        port = free_port();
        // Join Game asks only this machine for games: a test never sends
        // anything beyond the loop-back.
        use_config("[internet]\nport = " + std::to_string(port) + "\ndiscover = 127.0.0.1\n");
        setup_catalogue_folder = ORDNIVAN_STAGE;
    }
    void TearDown() override {
        leave_network_game();
        wait_hook = saved_wait;
        read_key_hook = saved_read;
        key_waiting_hook = saved_waiting;
        memset(const_cast<char*>(key), 0, KEY_MAX);
        unselect_palette();
        graphics_data = saved_graphics;
        loading_data = saved_loading;
        delete[] player_name;
        player_name = saved_name;
        if (!config_path.empty()) unlink(config_path.c_str());
        setup_config_path = nullptr;
        setup_catalogue_folder = "";
        net_load_config(nullptr);
    }
    void use_config(const std::string& text) {
        if (!config_path.empty()) unlink(config_path.c_str());
        config_path = config_file_with(text);
        setup_config_path = config_path.c_str();
    }
    std::string lobby_address() const { return "127.0.0.1:" + std::to_string(port); }
    static std::string digest_message() {
        SetupMessage m;
        build_catalogue_message(&m, catalogue_files_digest(ORDNIVAN_STAGE));
        return text_of(m);
    }
    static std::string join_request(const std::string& name) { return "{" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next)
            all.push_back(n->data->name ? n->data->name : "(none)");
        return all;
    }
};
DATAFILE* NetSetup::graphics = nullptr;
DATAFILE* NetSetup::loading = nullptr;
bool NetSetup::loaded = false;

} // namespace

// ---- messages ----

TEST(SetupMessages, LayoutsCarryIndexLengthAndNameWithItsSpaces) {
    SetupMessage m;
    build_join_request(&m, "Ann Lee");
    EXPECT_EQ(text_of(m), "{Ann Lee");
    build_join_reply(&m, 2, "Host Player");
    EXPECT_EQ(text_of(m), std::string("\x02OK Host Player"));
    build_list_entry(&m, 1, "Ann Lee", "127.0.0.1:4000");
    EXPECT_EQ(text_of(m), std::string("|\x01\x0a") + "Ann Lee 127.0.0.1:4000");
    build_announcement(&m, "Bo", "10.0.0.2:17");
    EXPECT_EQ(text_of(m), std::string("}\x04") + "Bo 10.0.0.2:17");
    build_start(&m, 123);
    EXPECT_EQ(text_of(m), "ORDNI_START:123");
    build_list_request(&m);
    EXPECT_EQ(text_of(m), "OD_GETPLAYERS");

    // What is built reads back as it went in, spaces and all.
    char name[NET_NAME_SIZE], address[NET_ADDRESS_SIZE];
    int index = 0;
    build_list_entry(&m, 3, "A  B C", "1.2.3.4:5");
    ASSERT_TRUE(read_list_entry(m.bytes, m.length, 4, &index, name, address));
    EXPECT_EQ(index, 3);
    EXPECT_STREQ(name, "A  B C");
    EXPECT_STREQ(address, "1.2.3.4:5");
    build_announcement(&m, " x ", "1.2.3.4:5");
    ASSERT_TRUE(read_announcement(m.bytes, m.length, name, address));
    EXPECT_STREQ(name, " x ");
    int32_t seed = 0;
    for (int32_t s : {0, 123, -77, 2147483647}) {
        build_start(&m, s);
        ASSERT_TRUE(read_start(m.bytes, m.length, &seed)) << s;
        EXPECT_EQ(seed, s);
    }
    uint64_t digest = 0;
    build_catalogue_message(&m, 0x0123456789ABCDEFull);
    ASSERT_TRUE(read_catalogue_message(m.bytes, m.length, &digest));
    EXPECT_EQ(digest, 0x0123456789ABCDEFull);
}

TEST(SetupMessages, NamesAreCutToTwentyFourBytesEitherWay) {
    const std::string long_name(60, 'n');
    SetupMessage m;
    build_join_request(&m, long_name.c_str());
    EXPECT_EQ(m.length, 1 + NET_NAME_LIMIT);
    char name[NET_NAME_SIZE];
    std::string request = "{" + long_name;
    ASSERT_TRUE(read_join_request(request.data(), static_cast<int>(request.size()), name));
    EXPECT_EQ(std::string(name), std::string(NET_NAME_LIMIT, 'n'));
    // An entry whose name is longer than anyone can send is not believed.
    std::string entry = std::string("|\x01") + static_cast<char>(60 + 3) + long_name + " 1.2.3.4:5";
    int index;
    char address[NET_ADDRESS_SIZE];
    EXPECT_FALSE(
        read_list_entry(entry.data(), static_cast<int>(entry.size()), 4, &index, name, address));
}

TEST(SetupMessages, MalformedDatagramsAreRefusedByEveryReader) {
    std::string long_junk(511, '\xff');
    std::string all_one(511, '\x01');
    struct Case {
        const char* what;
        std::string data;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one byte", "|"},
        {"entry cut short", std::string("|\x01")},
        {"entry index 0", std::string("|\x00\x05"
                                      "Ann 1.2.3.4:5",
                                      16)},
        {"entry index 9", std::string("|\x09\x06"
                                      "Ann 1.2.3.4:5")},
        {"entry index negative", std::string("|\xf0\x06"
                                             "Ann 1.2.3.4:5")},
        {"entry index not before ours", std::string("|\x03\x06"
                                                    "Ann 1.2.3.4:5")},
        {"entry length past the end", std::string("|\x01\x7f"
                                                  "Ann 1.2.3.4:5")},
        {"entry length negative", std::string("|\x01\x90"
                                              "Ann 1.2.3.4:5")},
        {"entry length not at a space", std::string("|\x01\x05"
                                                    "Ann 1.2.3.4:5")},
        {"entry without an address", std::string("|\x01\x06"
                                                 "Ann ")},
        {"entry with a zero in the name", std::string("|\x01\x06"
                                                      "A\0n 1.2.3.4:5",
                                                      14)},
        {"announcement length past the end", std::string("}\x7f"
                                                         "Bo 1.2.3.4:5")},
        {"announcement length 0", std::string("}\x00"
                                              "Bo 1.2.3.4:5",
                                              13)},
        {"announcement address too long", std::string("}\x04"
                                                      "Bo ") +
                                              std::string(40, '1')},
        {"reply index 0", std::string("\x00OK Host", 7)},
        {"reply index 9", std::string("\x09OK Host")},
        {"reply index negative", std::string("\xfeOK Host")},
        {"reply without OK", std::string("\x01NO Host")},
        {"reply without a space", std::string("\x01OKHost")},
        {"start without a seed", "ORDNI_START:"},
        {"start with letters", "ORDNI_START:12a"},
        {"start too large", "ORDNI_START:99999999999"},
        {"catalogue short", "ORDNI_CATALOGUE:0123"},
        {"refusal of no known reason", "ORDNI_REFUSED:Z"},
        {"running without a turn", "ORDNI_RUNNING:"},
        {"running with letters", "ORDNI_RUNNING:1x"},
        {"running too large", "ORDNI_RUNNING:1234567890"},
        {"511 bytes of 0xff", long_junk},
        {"511 bytes of 1", all_one},
        {"no zero anywhere, 511 bytes from '|'", "|" + long_junk.substr(1)},
        {"no zero anywhere, 511 bytes from '}'", "}" + all_one.substr(1)},
    };
    for (const Case& c : cases) {
        const char* d = c.data.data();
        int n = static_cast<int>(c.data.size());
        char name[NET_NAME_SIZE], address[NET_ADDRESS_SIZE];
        int index = -1;
        int32_t seed;
        uint64_t digest;
        RefusalReason reason;
        EXPECT_FALSE(read_list_entry(d, n, 3, &index, name, address)) << c.what;
        EXPECT_FALSE(read_announcement(d, n, name, address)) << c.what;
        EXPECT_FALSE(read_join_reply(d, n, &index, name)) << c.what;
        EXPECT_FALSE(read_start(d, n, &seed)) << c.what;
        EXPECT_FALSE(read_catalogue_message(d, n, &digest)) << c.what;
        EXPECT_FALSE(read_refusal(d, n, &reason)) << c.what;
        EXPECT_FALSE(is_list_request(d, n)) << c.what;
        int32_t turn;
        EXPECT_FALSE(read_running_message(d, n, &turn)) << c.what;
    }
}

// ---- the catalogue digest ----

TEST(SetupDigest, CoversEveryFileByNameAndBytes) {
    char base[] = "/tmp/ordnivan-digest-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::string root = base;
    mkdir((root + "/weapons").c_str(), 0755);
    mkdir((root + "/shields").c_str(), 0755);
    auto write_file = [&](const std::string& name, const std::string& text) {
        FILE* f = fopen((root + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    };
    write_file("weapons/a.wep", "name = A\ncost = 10\n");
    write_file("weapons/b.wep", "name = B\n");
    write_file("shields/s.shl", "name = S\n");
    const uint64_t first = catalogue_files_digest(root.c_str());
    EXPECT_EQ(catalogue_files_digest(root.c_str()), first);

    struct Change {
        const char* what;
        std::function<void()> make, undo;
    };
    const std::vector<Change> changes = {
        {"a changed byte", [&] { write_file("weapons/a.wep", "name = A\ncost = 11\n"); },
         [&] { write_file("weapons/a.wep", "name = A\ncost = 10\n"); }},
        {"a file more", [&] { write_file("shields/t.shl", ""); },
         [&] { unlink((root + "/shields/t.shl").c_str()); }},
        {"a renamed file",
         [&] { rename((root + "/weapons/b.wep").c_str(), (root + "/weapons/c.wep").c_str()); },
         [&] { rename((root + "/weapons/c.wep").c_str(), (root + "/weapons/b.wep").c_str()); }},
        {"bytes moved between files",
         [&] {
             write_file("weapons/a.wep", "name = A\ncost = 10\nn");
             write_file("weapons/b.wep", "ame = B\n");
         },
         [&] {
             write_file("weapons/a.wep", "name = A\ncost = 10\n");
             write_file("weapons/b.wep", "name = B\n");
         }},
        {"a weapon file among the shields",
         [&] { rename((root + "/weapons/b.wep").c_str(), (root + "/shields/b.wep").c_str()); },
         [&] { rename((root + "/shields/b.wep").c_str(), (root + "/weapons/b.wep").c_str()); }},
    };
    for (const Change& c : changes) {
        c.make();
        EXPECT_NE(catalogue_files_digest(root.c_str()), first) << c.what;
        c.undo();
        EXPECT_EQ(catalogue_files_digest(root.c_str()), first) << "after undoing " << c.what;
    }
    for (const char* f : {"weapons/a.wep", "weapons/b.wep", "shields/s.shl"})
        unlink((root + "/" + f).c_str());
    rmdir((root + "/weapons").c_str());
    rmdir((root + "/shields").c_str());
    rmdir(base);
}

// ---- hosting ----

TEST_F(NetSetup, HostLetsInTwoClientsWithTheirListsAnnouncementsAndTheSeed) {
    FakePeer ann, bo;
    std::string host_seen_ann, host_seen_bo; // the host's reply channels
    std::string start_ann, start_bo;
    steps = {
        // "Start" while alone does nothing.
        action([] { key[KEY_ENTER] = 1; }),
        pause_for(20),
        action([&] {
            key[KEY_ENTER] = 0;
            EXPECT_NE(listen_channel, nullptr);
            EXPECT_EQ(net_local_port(listen_channel), port); // network.cfg moved it
            ann.send_to(lobby_address(), join_request("Ann Lee"));
            ann.send_to(lobby_address(), digest_message());
        }),
        expect_datagram(&ann,
                        [&](const std::string& d, const std::string& from) {
                            EXPECT_EQ(d, std::string("\x01OK Host Player"));
                            host_seen_ann = from;
                        }),
        action([&] { ann.send_to(lobby_address(), "OD_GETPLAYERS"); }),
        pause_for(10),
        action([&] {
            EXPECT_TRUE(ann.drain().empty()) << "the first client gets no list entries";
            // The second: its digest first, then the request; either order lets it in.
            bo.send_to(lobby_address(), digest_message());
            bo.send_to(lobby_address(), join_request("Bo"));
        }),
        expect_datagram(&bo,
                        [&](const std::string& d, const std::string& from) {
                            EXPECT_EQ(d, std::string("\x02OK Host Player"));
                            host_seen_bo = from;
                        }),
        expect_datagram(&ann,
                        [&](const std::string& d, const std::string& from) {
                            EXPECT_EQ(d, std::string("}\x04") + "Bo " + bo.address());
                            EXPECT_EQ(from, host_seen_ann);
                        }),
        // "Start" before Bo has its list: the game waits for Bo's request,
        // as nobody would answer it once the game has started.
        action([] { key[KEY_ENTER] = 1; }),
        pause_for(20),
        action([&] {
            key[KEY_ENTER] = 0;
            EXPECT_TRUE(ann.drain().empty()) << "started before Bo had the list";
            EXPECT_EQ(peer_list.count, 3);
            bo.send_to(lobby_address(), "OD_GETPLAYERS");
        }),
        expect_datagram(&bo,
                        [&](const std::string& d, const std::string&) {
                            EXPECT_EQ(d, std::string("|\x01\x0a") + "Ann Lee " + ann.address());
                        }),
    };
    SetupOutcome outcome = host_game();
    key[KEY_ENTER] = 0;
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    ASSERT_EQ(outcome, SETUP_STARTED);
    EXPECT_EQ(player_count, 3);
    EXPECT_EQ(own_player, 0);
    EXPECT_EQ(current_player, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Host Player", "Ann Lee", "Bo"}));
    const uint32_t host_state = random_state();

    std::string d;
    ASSERT_TRUE(ann.receive(&d));
    ASSERT_EQ(d.rfind("ORDNI_START:", 0), 0u) << d;
    // The match's length reached both before the start.
    ASSERT_FALSE(ann.rounds_heard.empty());
    EXPECT_EQ(ann.rounds_heard.back(), "ORDNI_ROUNDS:10");
    EXPECT_EQ(seeded_state(std::stoi(d.substr(12))), std::to_string(host_state));
    ASSERT_TRUE(bo.receive(&d));
    EXPECT_EQ(seeded_state(std::stoi(d.substr(12))), std::to_string(host_state))
        << "one entry only";
    ASSERT_FALSE(bo.rounds_heard.empty());
    EXPECT_EQ(bo.rounds_heard.back(), "ORDNI_ROUNDS:10");

    // The host's own record sends to itself.
    PeerRecord* own = peer_list.at(0);
    ASSERT_NE(own->channel, nullptr);
    net_send(own->channel, "echo", 4);
    char buffer[NET_MESSAGE_SIZE];
    int n = 0;
    for (int i = 0; i < 1000 && n < 1; i++)
        n = net_receive(own->channel, buffer, NET_MESSAGE_SIZE, nullptr);
    EXPECT_EQ(bytes(buffer, n > 0 ? n : 0), "echo");

    leave_network_game();
    EXPECT_EQ(peer_list.count, 0);
    EXPECT_EQ(listen_channel, nullptr);
}

TEST_F(NetSetup, HostRefusesASixthPlayerOtherFilesAndStrangers) {
    std::vector<std::unique_ptr<FakePeer>> peers;
    for (int i = 0; i < 6; i++)
        peers.push_back(std::make_unique<FakePeer>());
    FakePeer stranger, other_files;
    for (int i = 0; i < 6; i++) {
        FakePeer* p = peers[static_cast<size_t>(i)].get();
        std::string name = "P" + std::to_string(i + 1);
        steps.push_back(action([this, p, name] {
            p->send_to(lobby_address(), join_request(name));
            p->send_to(lobby_address(), digest_message());
        }));
        if (i < 4) {
            steps.push_back(expect_datagram(p, [i](const std::string& d, const std::string&) {
                EXPECT_EQ(d[0], static_cast<char>(i + 1));
                EXPECT_EQ(d.substr(1), "OK Host Player");
            }));
        } else {
            steps.push_back(expect_datagram(p, [](const std::string& d, const std::string&) {
                EXPECT_EQ(d, "ORDNI_REFUSED:F") << "the game holds five";
            }));
        }
    }
    steps.push_back(action([&] {
        SetupMessage m;
        build_catalogue_message(&m, catalogue_files_digest(ORDNIVAN_STAGE) ^ 1);
        other_files.send_to(lobby_address(), join_request("Other"));
        other_files.send_to(lobby_address(), text_of(m));
        // A stranger asking for the list gets nothing.
        stranger.send_to(lobby_address(), "OD_GETPLAYERS");
    }));
    steps.push_back(expect_datagram(&other_files, [](const std::string& d, const std::string&) {
        EXPECT_EQ(d, "ORDNI_REFUSED:C");
    }));
    steps.push_back(pause_for(10));
    steps.push_back(action([&] {
        EXPECT_TRUE(stranger.drain().empty());
        peers[1]->drain();
        // The same machine asking again is answered again, not let in twice.
        peers[1]->send_to(lobby_address(), join_request("P2 again"));
        peers[1]->send_to(lobby_address(), digest_message());
    }));
    steps.push_back(expect_datagram(peers[1].get(), [](const std::string& d, const std::string&) {
        EXPECT_EQ(d, std::string("\x02OK Host Player"));
    }));
    steps.push_back(action([] { key[KEY_ESC] = 1; }));

    SetupOutcome outcome = host_game();
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    EXPECT_EQ(outcome, SETUP_CANCELLED);
    // Cancelling leaves nothing open.
    EXPECT_EQ(peer_list.count, 0);
    EXPECT_EQ(listen_channel, nullptr);
}

TEST_F(NetSetup, HostSurvivesMalformedDatagrams) {
    FakePeer junk, ann;
    std::vector<std::string> table = {
        "",
        "{",
        std::string(511, '{'),
        std::string(511, '\xff'),
        "OD_GETPLAYERS!",
        "ORDNI_CATALOGUE:",
        "ORDNI_CATALOGUE:ZZZZZZZZZZZZZZZZ",
        std::string("\x01OK me"),
        "|\x01\x7fname 1.2.3.4:5",
        "}\x7fname 1.2.3.4:5",
        "ORDNI_START:1",
    };
    for (const std::string& d : table)
        steps.push_back(action([&, d] { junk.send_to(lobby_address(), d); }));
    steps.push_back(pause_for(20));
    steps.push_back(action([&] {
        // Junk lets nobody in; a proper joiner still gets in afterwards.
        EXPECT_EQ(peer_list.count, 1);
        EXPECT_TRUE(junk.drain().empty());
        ann.send_to(lobby_address(), join_request(std::string(300, 'a')));
        ann.send_to(lobby_address(), digest_message());
    }));
    steps.push_back(expect_datagram(&ann, [](const std::string& d, const std::string&) {
        EXPECT_EQ(d, std::string("\x01OK Host Player"));
    }));
    steps.push_back(action([] { key[KEY_ENTER] = 1; }));
    ASSERT_EQ(host_game(), SETUP_STARTED);
    ASSERT_FALSE(out_of_time);
    EXPECT_EQ(names(), (std::vector<std::string>{"Host Player", std::string(NET_NAME_LIMIT, 'a')}));
}

TEST_F(NetSetup, DisabledDriverOrBusyPortFailsTheSetUp) {
    for (const char* config : {"[internet]\ndisable = yes\n", "[winsock_win]\ndisable = 1\n"}) {
        use_config(config);
        EXPECT_EQ(host_game(), SETUP_FAILED) << config;
        type_text("127.0.0.1");
        EXPECT_EQ(join_game(), SETUP_FAILED) << config;
        EXPECT_EQ(peer_list.count, 0);
    }
    // The port network.cfg names is taken: hosting fails at once.
    use_config("[internet]\nport = " + std::to_string(port) + "\ndiscover = 127.0.0.1\n");
    ready_kit();
    net_load_config(config_path.c_str());
    NetChannel* squatter = net_open_channel(NET_DRIVER_WINSOCK_WIN, "");
    ASSERT_NE(squatter, nullptr);
    EXPECT_EQ(host_game(), SETUP_FAILED);
    net_close_channel(squatter);
    EXPECT_EQ(listen_channel, nullptr);
    EXPECT_FALSE(out_of_time);
}

// ---- joining ----

TEST_F(NetSetup, ClientTakesItsIndexTheListTheNewcomersAndTheSeed) {
    FakePeer host_listen, host_reply, stranger;
    OtherAddress far_stranger;
    ASSERT_GE(far_stranger.fd, 0);
    // The fake host listens on the configured port: the address is typed
    // without one.
    net_close_channel(host_listen.channel);
    net_load_config(config_path.c_str()); // the kit reads it again at the set-up
    host_listen.channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, "");
    ASSERT_NE(host_listen.channel, nullptr);
    ASSERT_EQ(net_local_port(host_listen.channel), port);
    std::string client; // the client's address, from its join request
    strcpy(player_name, "Cy D");
    type_text("127.0.0.1");
    const std::string entry = std::string("|\x01\x0a") + "Ann Lee 127.0.0.1:4001";
    steps = {
        // The protocol's version comes before the request.
        expect_datagram(&host_listen,
                        [&](const std::string& d, const std::string&) {
                            EXPECT_EQ(d, "ORDNI_VERSION:" + std::to_string(NET_PROTOCOL_VERSION));
                        }),
        expect_datagram(&host_listen,
                        [&](const std::string& d, const std::string& from) {
                            EXPECT_EQ(d, "{Cy D");
                            client = from;
                        }),
        expect_datagram(&host_listen,
                        [&](const std::string& d, const std::string&) {
                            EXPECT_EQ(d, digest_message());
                            // A reply from another address is not believed; then the host's.
                            far_stranger.send_to(client, std::string("\x01OK Evil"));
                            // A reply without the token first is not the host's either.
                            stranger.send_to(client, std::string("\x01OK Eve"));
                            host_reply.admit(client, &host_listen);
                            host_reply.send_to(client, std::string("\x03OK Host Player"));
                        }),
        expect_datagram(
            &host_listen,
            [&](const std::string& d, const std::string&) {
                EXPECT_EQ(d, "OD_GETPLAYERS");
                // Malformed entries, an entry from a stranger, then the real ones
                // (the second one twice), with a newcomer announced in between.
                for (const std::string& bad :
                     {std::string("|\x00\x0a"
                                  "Ann",
                                  6),
                      std::string("|\x09\x0a") + "Ann Lee 1.2.3.4:5",
                      std::string("|\x01\x7f") + "Ann Lee 1.2.3.4:5",
                      std::string("|\x01\x0a") + "Ann Lee", std::string(511, '|')})
                    host_reply.send_to(client, bad);
                stranger.send_to(client, std::string("|\x01\x06") + "Eve 1.2.3.4:5");
                host_reply.send_to(client, entry);
                host_reply.send_to(client, std::string("}\x04") + "Ed 127.0.0.1:4003");
                host_reply.send_to(client, std::string("|\x02\x05") + "Bo 127.0.0.1:4002");
                host_reply.send_to(client, std::string("|\x02\x05") + "Xx 127.0.0.1:4009");
            }),
        pause_for(20),
        action([&] {
            stranger.send_to(client, "ORDNI_START:999");
            host_reply.send_to(client, std::string("}\x7f") + "Bad 1.2.3.4:5");
            // A sixth player is more than the game holds.
            host_reply.send_to(client, std::string("}\x06") + "F  g 127.0.0.1:4004");
            host_reply.send_to(client, "ORDNI_START:12x");
            host_reply.send_to(client, "ORDNI_START:123");
        }),
    };
    SetupOutcome outcome = join_game();
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    ASSERT_EQ(outcome, SETUP_STARTED);
    EXPECT_EQ(own_player, 3);
    EXPECT_EQ(player_count, 5);
    EXPECT_EQ(current_player, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Host Player", "Ann Lee", "Bo", "Cy D", "Ed"}));
    EXPECT_EQ(std::to_string(random_state()), seeded_state(123));
    // The host's record keeps the address its datagrams come from.
    EXPECT_EQ(std::string(peer_list.at(0)->address), host_reply.address());
    EXPECT_EQ(std::string(::host_address), host_reply.address());
    EXPECT_EQ(peer_list.at(3)->channel, nullptr);
    EXPECT_EQ(std::string(net_target_address(peer_list.at(1)->channel)), "127.0.0.1:4001");
}

// A machine that comes back into a running game: its old seat, the players
// before and after it, and the turn at which the host's battle comes in
// place of the start's seed.
TEST_F(NetSetup, ClientComesBackIntoARunningGameAtTheHostsTurn) {
    FakePeer host_listen, host_reply;
    net_close_channel(host_listen.channel);
    net_load_config(config_path.c_str());
    host_listen.channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, "");
    ASSERT_NE(host_listen.channel, nullptr);
    std::string client;
    strcpy(player_name, "Bo");
    type_text("127.0.0.1");
    steps = {
        expect_datagram(&host_listen, [&](const std::string&, const std::string&) {}),
        expect_datagram(&host_listen,
                        [&](const std::string& d, const std::string& from) {
                            EXPECT_EQ(d, "{Bo");
                            client = from;
                        }),
        expect_datagram(&host_listen,
                        [&](const std::string&, const std::string&) {
                            host_reply.admit(client, &host_listen);
                            host_reply.send_to(client, std::string("\x02OK Host Player"));
                            host_reply.send_to(client, std::string("}\x04") + "Cy 127.0.0.1:4003");
                            host_reply.send_to(client, "ORDNI_ROUNDS:7");
                        }),
        expect_datagram(&host_listen,
                        [&](const std::string& d, const std::string&) {
                            EXPECT_EQ(d, "OD_GETPLAYERS");
                            host_reply.send_to(client,
                                               std::string("|\x01\x06") + "Ann 127.0.0.1:4001");
                        }),
        pause_for(20),
        action([&] { host_reply.send_to(client, "ORDNI_RUNNING:17"); }),
    };
    SetupOutcome outcome = join_game();
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    ASSERT_EQ(outcome, SETUP_STARTED);
    EXPECT_EQ(own_player, 2);
    EXPECT_EQ(player_count, 4);
    EXPECT_EQ(match_rounds, 7);
    EXPECT_EQ(names(), (std::vector<std::string>{"Host Player", "Ann", "Bo", "Cy"}));
    EXPECT_EQ(rejoin_turn, 17);
    // Its first turn is the host's, and nothing is played until the host's
    // battle has come.
    network_game = 1;
    network_turn_began();
    EXPECT_EQ(network_turn, 17);
    EXPECT_TRUE(awaiting_host_battle());
    EXPECT_TRUE(handle_presence());
    // A battle that never comes does not hold the player: Escape leaves the
    // network game as from every other wait.
    void (*saved_way_out)() = network_way_out;
    static int ways_out;
    ways_out = 0;
    network_way_out = [] { ways_out++; };
    key[KEY_ESC] = 1;
    EXPECT_TRUE(handle_presence());
    key[KEY_ESC] = 0;
    network_way_out = saved_way_out;
    EXPECT_EQ(ways_out, 1);
    EXPECT_EQ(network_game, 0) << "still in the network game";
    EXPECT_FALSE(awaiting_host_battle());
    network_game = 0;
}

TEST_F(NetSetup, ClientWaitsEndByEscapeTimeOrRefusal) {
    FakePeer host;
    struct Case {
        const char* what;
        std::function<void()> host_does; // at the join request
        SetupOutcome expected;
        bool timed; // ends by the ten seconds
    };
    const std::vector<Case> cases = {
        {"no answer", [] {}, SETUP_FAILED, true},
        {"Escape", [] { key[KEY_ESC] = 1; }, SETUP_CANCELLED, false},
        {"other files", [&] {}, SETUP_FAILED, false},
        {"game full", [&] {}, SETUP_FAILED, false},
        {"game running", [&] {}, SETUP_FAILED, false},
        {"no list", [&] {}, SETUP_FAILED, true},
    };
    for (const Case& c : cases) {
        std::string what = c.what;
        steps.clear();
        memset(const_cast<char*>(key), 0, KEY_MAX);
        int32_t started = game_ticks_elapsed();
        type_text(host.address());
        steps.push_back(
            expect_datagram(&host, [&, what](const std::string&, const std::string& from) {
                if (what == "Escape") key[KEY_ESC] = 1;
                if (what == "other files") host.send_to(from, "ORDNI_REFUSED:C");
                if (what == "game full") host.send_to(from, "ORDNI_REFUSED:F");
                if (what == "game running") host.send_to(from, "ORDNI_REFUSED:R");
                if (what == "no list") {
                    host.admit(from);
                    host.send_to(from, std::string("\x02OK H"));
                }
            }));
        SetupOutcome outcome = join_game();
        int32_t took = game_ticks_elapsed() - started;
        EXPECT_EQ(outcome, c.expected) << what;
        if (c.timed) {
            EXPECT_GE(took, static_cast<int32_t>(JOIN_WAIT_TICKS)) << what;
        }
        EXPECT_LT(took, static_cast<int32_t>(JOIN_WAIT_TICKS) + 400) << what;
        EXPECT_EQ(peer_list.count, 0) << what;
        host.drain();
    }
    EXPECT_FALSE(out_of_time);
    // No address typed: cancelled at once.
    type_text("");
    EXPECT_EQ(join_game(), SETUP_CANCELLED);
    // Escape on the list of games found: cancelled at once.
    typed.clear();
    steps = {action([] { key[KEY_ESC] = 1; })};
    EXPECT_EQ(join_game(), SETUP_CANCELLED);
    key[KEY_ESC] = 0;
    // An address that does not parse fails.
    type_text("localhost");
    EXPECT_EQ(join_game(), SETUP_FAILED);
}

// ---- computer players seated by the host ----

namespace {

// A key held for a wait and let go for the next.
void push_tap(int k) {
    steps.push_back(action([k] { key[k] = 1; }));
    steps.push_back(pause_for(2));
    steps.push_back(action([k] { key[k] = 0; }));
    steps.push_back(pause_for(2));
}

} // namespace

// ---- games found on the LAN ----

namespace {

// The answer a searcher at that socket got, read into an offer; false when
// none came.
bool answer_at(int fd, uint32_t nonce, GameOffer* offer) {
    char buffer[NET_MESSAGE_SIZE];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    uint32_t heard = 0;
    return n > 0 && read_game_answer(buffer, static_cast<int>(n), &heard, offer) && heard == nonce;
}

std::string seek_text(uint32_t nonce) {
    SetupMessage m;
    build_seek(&m, nonce, NET_PROTOCOL_VERSION);
    return text_of(m);
}

} // namespace

// The lobby tells a searcher its players and free seats, anew as people
// join and computers are seated, and nothing once the game has started.
TEST_F(NetSetup, HostLobbyTellsSearchersItsPlayersAndFreeSeats) {
    OtherAddress searcher;
    ASSERT_GE(searcher.fd, 0);
    FakePeer ann;
    GameOffer offer;
    std::vector<std::string> heard; // "players/free: names"
    auto ask_and_note = [&](uint32_t nonce) {
        auto asked = std::make_shared<bool>(false);
        return std::function<bool()>([&, nonce, asked] {
            if (!*asked) searcher.send_to(lobby_address(), seek_text(nonce));
            *asked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!answer_at(searcher.fd, nonce, &offer)) return false;
            std::string line =
                std::to_string(offer.players) + "/" + std::to_string(offer.free_seats) + ":";
            for (int i = 0; i < offer.players; i++)
                line += std::string(" ") + offer.names[i];
            heard.push_back(line);
            return true;
        });
    };
    steps = {
        pause_for(3),
        ask_and_note(1),
        action([&] {
            ann.send_to(lobby_address(), join_request("Ann Lee"));
            ann.send_to(lobby_address(), digest_message());
        }),
        expect_datagram(&ann, [](const std::string& d,
                                 const std::string&) { EXPECT_EQ(d.substr(1), "OK Host Player"); }),
        ask_and_note(2),
    };
    // A computer seated: "Add Novice" is the third item.
    push_tap(KEY_DOWN);
    push_tap(KEY_DOWN);
    push_tap(KEY_ENTER);
    steps.push_back(ask_and_note(3));
    // Ann asks for its list, and the host starts the game.
    steps.push_back(action([&] { ann.send_to(lobby_address(), "OD_GETPLAYERS"); }));
    push_tap(KEY_UP);
    push_tap(KEY_UP);
    steps.push_back(action([] { key[KEY_ENTER] = 1; }));
    EXPECT_EQ(host_game(), SETUP_STARTED);
    key[KEY_ENTER] = 0;
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    EXPECT_EQ(heard, (std::vector<std::string>{"1/4: Host Player", "2/3: Host Player Ann Lee",
                                               "3/2: Host Player Ann Lee Computer 3 (Novice)"}));
    EXPECT_EQ(discovery_stats.answered, 3);

    // A running game is never offered: the same seek now goes unanswered.
    ASSERT_NE(listen_channel, nullptr);
    EXPECT_EQ(listen_channel->on_foreign, nullptr);
    searcher.send_to(lobby_address(), seek_text(4));
    char buffer[NET_MESSAGE_SIZE];
    for (int i = 0; i < 20; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        net_receive(listen_channel, buffer, NET_MESSAGE_SIZE, nullptr);
    }
    EXPECT_FALSE(answer_at(searcher.fd, 4, &offer));
    EXPECT_EQ(discovery_stats.answered, 3);
}

// Join Game lists what the search found under "Type an address"; choosing
// a game joins it at the address its answer came from, as a typed address
// would.
TEST_F(NetSetup, JoinGameListsTheGamesFoundAndJoinsTheOneChosen) {
    FakePeer ann, bo; // two hosts in their lobbies
    use_config("[internet]\nport = " + std::to_string(port) + "\ndiscover = " + ann.address() +
               ", " + bo.address() + "\n");
    GameOffer ann_offer, bo_offer;
    ann_offer.players = 1;
    ann_offer.free_seats = 4;
    strcpy(ann_offer.names[0], "Ann");
    bo_offer = ann_offer;
    strcpy(bo_offer.names[0], "Bo");
    start_answering_seeks(ann.channel, ann_offer);
    std::string joined_at;
    auto hosts_answer = [&] {
        ann.drain();
        bo.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    long answered_before_bo = 0;
    steps = {
        [&] {
            hosts_answer();
            return discovery_stats.answered >= 1;
        },
        [&, n = 0]() mutable {
            hosts_answer();
            if (++n < 20) return false;
            // Bo's lobby opens after Ann's game is in the list.
            answered_before_bo = discovery_stats.answered;
            start_answering_seeks(bo.channel, bo_offer);
            return true;
        },
        [&] {
            hosts_answer();
            return discovery_stats.answered >= answered_before_bo + 2;
        },
        [&, n = 0]() mutable {
            hosts_answer();
            return ++n >= 20;
        },
    };
    // Bo's game is the newest, so first under "Type an address"; Ann's is
    // the next.
    push_tap(KEY_DOWN);
    push_tap(KEY_DOWN);
    steps.push_back(action([] { key[KEY_ENTER] = 1; }));
    steps.push_back(pause_for(2));
    steps.push_back(action([] { key[KEY_ENTER] = 0; }));
    // The join goes where a typed address would send it: the version first.
    steps.push_back([&] {
        std::string d, from;
        for (FakePeer* host : {&ann, &bo})
            if (host->receive(&d, &from)) {
                EXPECT_EQ(d, "ORDNI_VERSION:" + std::to_string(NET_PROTOCOL_VERSION));
                joined_at = host->address();
                key[KEY_ESC] = 1;
                return true;
            }
        return false;
    });
    EXPECT_EQ(join_game(), SETUP_CANCELLED);
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    stop_every_answerer();
    EXPECT_EQ(joined_at, ann.address());
}

// The host seats computers after the people: Left and Right choose the
// level, Enter seats one, "Remove Computer" lets the last one go. A client
// hears the table when it joins, at every change and just before the start;
// the computers count among the five a game holds.
TEST_F(NetSetup, HostSeatsComputersAfterThePeopleAndTellsTheClients) {
    FakePeer ann, late;
    // The lobby's panels open first: keys count once the host's record is in.
    steps.push_back([] { return peer_list.count >= 1; });
    steps.push_back(pause_for(3));
    push_tap(KEY_DOWN);
    push_tap(KEY_DOWN); // "Add Novice"
    push_tap(KEY_RIGHT);
    push_tap(KEY_ENTER); // a Gunner, alone with the host
    steps.push_back(action([&] {
        ann.send_to(lobby_address(), join_request("Ann Lee"));
        ann.send_to(lobby_address(), digest_message());
    }));
    steps.push_back(expect_datagram(&ann, [](const std::string& d, const std::string&) {
        EXPECT_EQ(d, std::string("\x01OK Host Player")) << "the person comes before the computer";
    }));
    steps.push_back(expect_datagram(
        &ann, [](const std::string& d, const std::string&) { EXPECT_EQ(d, "ORDNI_SEATS:21"); }));
    push_tap(KEY_RIGHT);
    push_tap(KEY_ENTER); // a Veteran
    steps.push_back(expect_datagram(
        &ann, [](const std::string& d, const std::string&) { EXPECT_EQ(d, "ORDNI_SEATS:212"); }));
    push_tap(KEY_ENTER); // another: five seats now
    steps.push_back(expect_datagram(
        &ann, [](const std::string& d, const std::string&) { EXPECT_EQ(d, "ORDNI_SEATS:2122"); }));
    steps.push_back(action([&] {
        late.send_to(lobby_address(), join_request("Late"));
        late.send_to(lobby_address(), digest_message());
    }));
    steps.push_back(expect_datagram(&late, [](const std::string& d, const std::string&) {
        EXPECT_EQ(d, "ORDNI_REFUSED:F") << "the computers fill the game";
    }));
    push_tap(KEY_ENTER); // no sixth seat
    steps.push_back(pause_for(10));
    steps.push_back(action([&] {
        std::vector<std::string> heard = ann.drain();
        EXPECT_TRUE(heard.empty()) << "a sixth seat was told: " << heard.front();
    }));
    push_tap(KEY_DOWN);
    push_tap(KEY_ENTER); // "Remove Computer"
    steps.push_back(expect_datagram(
        &ann, [](const std::string& d, const std::string&) { EXPECT_EQ(d, "ORDNI_SEATS:212"); }));
    steps.push_back(action([&] { ann.send_to(lobby_address(), "OD_GETPLAYERS"); }));
    push_tap(KEY_UP);
    push_tap(KEY_UP);
    push_tap(KEY_UP);
    steps.push_back(action([] { key[KEY_ENTER] = 1; })); // "Start"

    SetupOutcome outcome = host_game();
    key[KEY_ENTER] = 0;
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    ASSERT_EQ(outcome, SETUP_STARTED);
    EXPECT_EQ(player_count, 4);
    EXPECT_EQ(names(), (std::vector<std::string>{"Host Player", "Ann Lee", "Computer 3 (Gunner)",
                                                 "Computer 4 (Veteran)"}));
    EXPECT_FALSE(seats[0].computer || seats[1].computer);
    EXPECT_TRUE(seats[2].computer && seats[2].level == LEVEL_GUNNER);
    EXPECT_TRUE(seats[3].computer && seats[3].level == LEVEL_VETERAN);
    EXPECT_FALSE(seats[4].computer);
    // Nothing of the network goes to a computer or waits for one.
    EXPECT_EQ(peer_list.at(2)->channel, nullptr);
    EXPECT_EQ(peer_list.at(2)->address, nullptr);
    // The table, then the start.
    std::vector<std::string> at_ann = ann.drain();
    ASSERT_EQ(at_ann.size(), 2u);
    EXPECT_EQ(at_ann[0], "ORDNI_SEATS:212");
    EXPECT_EQ(at_ann[1].rfind("ORDNI_START:", 0), 0u);
}

// A network game's save as its host took it: Hana hosted, Ann and Bo
// played on machines of their own, a Veteran of the host's after them.
SavedMatch saved_network_game() {
    SavedMatch s;
    s.network = true;
    s.players = 4;
    s.rounds = 6;
    s.round = 2;
    s.current = 1;
    const char* names[] = {"Hana", "Ann", "Bo", "Computer 4 (Veteran)"};
    for (int p = 0; p < 4; p++) {
        s.player[p].name = names[p];
        s.person[p] = p < 3;
        s.player[p].computer = p == 3;
        s.player[p].level = p == 3 ? LEVEL_VETERAN : LEVEL_NOVICE;
    }
    return s;
}

std::string refused_not_saved() {
    SetupMessage m;
    build_refusal(&m, REFUSED_NOT_SAVED);
    return text_of(m);
}

// The lobby of a saved game keeps each person's seat for that name,
// whichever machine asks and in whatever order, and refuses anyone else.
TEST_F(NetSetup, ASavedGamesLobbyKeepsEachSeatForItsNameAndRefusesOthers) {
    FakePeer ann, bo, stranger, second_ann;
    steps = {
        action([&] {
            bo.send_to(lobby_address(), join_request("Bo"));
            bo.send_to(lobby_address(), digest_message());
        }),
        expect_datagram(&bo,
                        [](const std::string& d, const std::string&) {
                            EXPECT_EQ(d, std::string("\x02OK Hana")) << "Bo's seat, asked first";
                        }),
        expect_datagram(
            &bo, [](const std::string& d, const std::string&) { EXPECT_EQ(d, "ORDNI_SEATS:32"); }),
        action([&] { bo.send_to(lobby_address(), "OD_GETPLAYERS"); }),
        expect_datagram(&bo,
                        [](const std::string& d, const std::string&) {
                            // Ann's machine has not come: an address that reaches nobody.
                            EXPECT_EQ(d, std::string("|\x01\x06") + "Ann " + NO_MACHINE_ADDRESS);
                        }),
        action([&] {
            stranger.send_to(lobby_address(), join_request("Cy"));
            stranger.send_to(lobby_address(), digest_message());
        }),
        expect_datagram(&stranger,
                        [](const std::string& d, const std::string&) {
                            EXPECT_EQ(d, refused_not_saved()) << "no seat of that name";
                        }),
        action([&] {
            ann.send_to(lobby_address(), join_request("Ann"));
            ann.send_to(lobby_address(), digest_message());
        }),
        expect_datagram(&ann, [](const std::string& d,
                                 const std::string&) { EXPECT_EQ(d, std::string("\x01OK Hana")); }),
        expect_datagram(&ann,
                        [&](const std::string& d, const std::string&) {
                            EXPECT_EQ(d, std::string("}\x04") + "Bo " + bo.address());
                        }),
        expect_datagram(
            &ann, [](const std::string& d, const std::string&) { EXPECT_EQ(d, "ORDNI_SEATS:32"); }),
        action([&] {
            second_ann.send_to(lobby_address(), join_request("Ann"));
            second_ann.send_to(lobby_address(), digest_message());
        }),
        expect_datagram(&second_ann,
                        [](const std::string& d, const std::string&) {
                            EXPECT_EQ(d, refused_not_saved()) << "Ann's seat is taken";
                        }),
        action([&] { ann.send_to(lobby_address(), "OD_GETPLAYERS"); }),
        pause_for(10),
        action([] { key[KEY_ENTER] = 1; }),
    };
    SetupOutcome outcome = host_saved_game(saved_network_game());
    key[KEY_ENTER] = 0;
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    ASSERT_EQ(outcome, SETUP_STARTED);
    EXPECT_EQ(player_count, 4);
    EXPECT_EQ(match_rounds, 6);
    EXPECT_EQ(current_player, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"Hana", "Ann", "Bo", "Computer 4 (Veteran)"}));
    EXPECT_EQ(std::string(peer_list.at(2)->address), bo.address());
    EXPECT_TRUE(seats[3].computer && seats[3].level == LEVEL_VETERAN);
    // Each client is let into the running game at its first turn, and
    // gets the host's battle then.
    for (FakePeer* p : {&ann, &bo}) {
        std::vector<std::string> heard = p->drain();
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), "ORDNI_RUNNING:1");
        ASSERT_FALSE(p->rounds_heard.empty());
        EXPECT_EQ(p->rounds_heard.back(), "ORDNI_ROUNDS:6");
    }
    EXPECT_TRUE(battle_state_wanted_for(1));
    EXPECT_TRUE(battle_state_wanted_for(2));
    EXPECT_TRUE(stranger.drain().empty());
}

// A person who has not come by the start is counted gone as the first
// turn begins: the seat is kept for the host's choice, and the others hear
// of it. Escape leaves the lobby with nothing open.
TEST_F(NetSetup, ASavedGameStartsWithoutWhoeverDidNotComeOrIsLeftWithEscape) {
    FakePeer bo;
    // A searcher on the LAN hears of the seats taken and those still free.
    OtherAddress searcher;
    ASSERT_GE(searcher.fd, 0);
    std::vector<std::string> heard;
    auto ask_and_note = [&](uint32_t nonce) {
        auto asked = std::make_shared<bool>(false);
        return std::function<bool()>([&, nonce, asked] {
            if (!*asked) searcher.send_to(lobby_address(), seek_text(nonce));
            *asked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            GameOffer offer;
            if (!answer_at(searcher.fd, nonce, &offer)) return false;
            std::string line =
                std::to_string(offer.players) + "/" + std::to_string(offer.free_seats) + ":";
            for (int i = 0; i < offer.players; i++)
                line += std::string(" ") + offer.names[i];
            heard.push_back(line);
            return true;
        });
    };
    steps = {
        pause_for(3),
        ask_and_note(1),
        action([&] {
            bo.send_to(lobby_address(), join_request("Bo"));
            bo.send_to(lobby_address(), digest_message());
        }),
        expect_datagram(&bo, [](const std::string& d,
                                const std::string&) { EXPECT_EQ(d, std::string("\x02OK Hana")); }),
        ask_and_note(2),
        action([&] { bo.send_to(lobby_address(), "OD_GETPLAYERS"); }),
        pause_for(10),
        action([] { key[KEY_ENTER] = 1; }),
    };
    ASSERT_EQ(host_saved_game(saved_network_game()), SETUP_STARTED);
    key[KEY_ENTER] = 0;
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    EXPECT_EQ(heard, (std::vector<std::string>{"2/2: Hana Computer 4 (Veteran)",
                                               "3/1: Hana Bo Computer 4 (Veteran)"}));
    bo.drain();
    network_game = 1;
    network_host = 1;
    network_turn_began();
    EXPECT_TRUE(player_departed(1)) << "Ann did not come";
    EXPECT_EQ(seat_keeping(1), SEAT_DECIDING);
    EXPECT_FALSE(player_departed(2));
    char gone[PRESENCE_MESSAGE_ROOM];
    const std::string expected(gone, static_cast<size_t>(build_player_gone(1, 1, gone)));
    bool told = false;
    for (int i = 0; i < 200 && !told; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        net_pump();
        for (const std::string& d : bo.drain())
            told = told || d == expected;
    }
    EXPECT_TRUE(told) << "Bo was not told that Ann's seat is kept";
    network_game = 0;
    network_host = 0;
    leave_network_game();

    steps = {pause_for(5), action([] { key[KEY_ESC] = 1; })};
    EXPECT_EQ(host_saved_game(saved_network_game()), SETUP_CANCELLED);
    key[KEY_ESC] = 0;
    EXPECT_EQ(peer_list.count, 0);
    EXPECT_EQ(listen_channel, nullptr);
}

// A client seats the host's computers after the people it knows of; a table
// that does not follow them ends the join rather than play another battle.
TEST_F(NetSetup, ClientSeatsTheHostsComputersOrGivesUpOnATableItCannotFollow) {
    struct Case {
        const char* what;
        std::vector<std::string> from_host; // after the list request
        SetupOutcome expected;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"a Gunner after the two people",
         {"ORDNI_SEATS:21", "ORDNI_START:77"},
         SETUP_STARTED,
         {"H", "Cy D", "Computer 3 (Gunner)"}},
        {"seated, then let go again",
         {"ORDNI_SEATS:23", "ORDNI_SEATS:2", "ORDNI_START:77"},
         SETUP_STARTED,
         {"H", "Cy D"}},
        {"a table that cannot be read is not believed",
         {"ORDNI_SEATS:29", "ORDNI_SEATS:23333", "ORDNI_START:77"},
         SETUP_STARTED,
         {"H", "Cy D"}},
        {"three people in the table, two here",
         {"ORDNI_SEATS:31", "ORDNI_START:77"},
         SETUP_FAILED,
         {}},
    };
    FakePeer host;
    strcpy(player_name, "Cy D");
    for (const Case& c : cases) {
        steps.clear();
        memset(const_cast<char*>(key), 0, KEY_MAX);
        seat_people_only();
        std::string client;
        type_text(host.address());
        // The version, then the request, which the host answers: Cy is player 2.
        steps.push_back(expect_datagram(&host, [](const std::string&, const std::string&) {}));
        steps.push_back(expect_datagram(&host, [&](const std::string& d, const std::string& from) {
            EXPECT_EQ(d, "{Cy D");
            client = from;
            host.admit(client);
            host.send_to(client, std::string("\x01OK H"));
        }));
        steps.push_back(expect_datagram(&host, [&](const std::string&, const std::string&) {}));
        steps.push_back(expect_datagram(&host, [&](const std::string& d, const std::string&) {
            EXPECT_EQ(d, "OD_GETPLAYERS");
            for (const std::string& m : c.from_host)
                host.send_to(client, m);
        }));
        SetupOutcome outcome = join_game();
        EXPECT_EQ(outcome, c.expected) << c.what;
        if (outcome == SETUP_STARTED) {
            EXPECT_EQ(names(), c.names) << c.what;
            EXPECT_EQ(player_count, static_cast<int>(c.names.size())) << c.what;
            EXPECT_EQ(own_player, 1) << c.what;
            EXPECT_EQ(seats[2].computer, c.names.size() > 2) << c.what;
        } else {
            EXPECT_EQ(peer_list.count, 0) << c.what;
        }
        leave_network_game();
        host.drain();
    }
    EXPECT_FALSE(out_of_time);
}

// ---- three real machines ----

namespace {

// A client machine in a child process: waits for its go, joins, and writes
// what it ended with on the result pipe.
struct ChildMachine {
    pid_t pid = -1;
    int go_fd = -1;     // parent writes one byte: join now
    int result_fd = -1; // parent reads the child's line
};

ChildMachine start_child(const std::string& name, const std::string& address) {
    int go[2], result[2];
    ChildMachine c;
    if (pipe(go) != 0 || pipe(result) != 0) return c;
    fflush(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        close(go[1]);
        close(result[0]);
        pollfd wait_go{go[0], POLLIN, 0};
        char byte;
        if (poll(&wait_go, 1, 15000) != 1 || read(go[0], &byte, 1) != 1) _exit(2);
        strcpy(player_name, name.c_str());
        typed.clear();
        type_text(address);
        steps.clear();
        real_time_ticks = true;
        ticks_started = Clock::now();
        ticks_raised = 0;
        deadline = Clock::now() + std::chrono::seconds(15);
        SetupOutcome outcome = join_game();
        std::string line = std::to_string(outcome) + " " + std::to_string(own_player) + " " +
                           std::to_string(player_count) + " " + std::to_string(random_state()) +
                           " " + std::to_string(current_player);
        for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next)
            line += std::string("|") + n->data->name;
        line += "\n";
        if (write(result[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(3);
        leave_network_game();
        _exit(0);
    }
    close(go[0]);
    close(result[1]);
    c.go_fd = go[1];
    c.result_fd = result[0];
    return c;
}

void signal_child(const ChildMachine& c) {
    char byte = 1;
    if (write(c.go_fd, &byte, 1) != 1) perror("write");
}

std::string child_result(ChildMachine& c) {
    std::string line;
    pollfd p{c.result_fd, POLLIN, 0};
    char chunk[256];
    while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) == 1) {
        ssize_t n = read(c.result_fd, chunk, sizeof chunk);
        if (n <= 0) break;
        line.append(chunk, static_cast<size_t>(n));
    }
    Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(c.pid, &status, WNOHANG) == 0) {
        if (Clock::now() > give_up) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(c.go_fd);
    close(c.result_fd);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

} // namespace

TEST_F(NetSetup, AHostAndTwoClientProcessesAgreeOnPlayersAndSeed) {
    // Each client types the host's address without a port: network.cfg's
    // port is the default target too.
    ChildMachine ann = start_child("Ann Lee", "127.0.0.1");
    ChildMachine bo = start_child("Bo", "127.0.0.1");
    ASSERT_GT(ann.pid, 0);
    ASSERT_GT(bo.pid, 0);
    deadline = Clock::now() + std::chrono::seconds(20);
    real_time_ticks = true;
    ticks_started = Clock::now();
    ticks_raised = 0;
    steps = {
        action([&] { signal_child(ann); }), [] { return peer_list.count == 2; },
        action([&] { signal_child(bo); }),  [] { return peer_list.count == 3; },
        action([] { key[KEY_ENTER] = 1; }),
    };
    SetupOutcome outcome = host_game();
    key[KEY_ENTER] = 0;
    std::string ann_line = child_result(ann), bo_line = child_result(bo);
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    ASSERT_EQ(outcome, SETUP_STARTED);
    const std::string everyone = "|Host Player|Ann Lee|Bo";
    const std::string state = std::to_string(random_state());
    // outcome, own index, players, generator state, current player, names
    EXPECT_EQ(ann_line, "0 1 3 " + state + " 0" + everyone);
    EXPECT_EQ(bo_line, "0 2 3 " + state + " 0" + everyone);
}

// ---- the network shop ----

namespace {

std::string message(const ShopMessage& m) {
    return bytes(m.bytes, m.length);
}

std::string enter_msg(int session, int player) {
    ShopMessage m;
    build_shop_enter(&m, session, player);
    return message(m);
}
std::string trade_msg(bool from_host, int session, int player, int sequence, int action, int item) {
    ShopMessage m;
    build_shop_trade(&m, from_host, session, player, sequence, action, item);
    return message(m);
}
std::string done_msg(int session, int player, int trades) {
    ShopMessage m;
    build_shop_done(&m, session, player, trades);
    return message(m);
}
std::string open_msg(int session) {
    ShopMessage m;
    build_shop_open(&m, session);
    return message(m);
}
std::string close_msg(int session) {
    ShopMessage m;
    build_shop_close(&m, session);
    return message(m);
}

// Two weapons (10 and 25) and a shield (5), everyone with 100 to spend.
void small_catalogue(DefinitionFolder* folder) {
    free_catalogue(); // whatever an earlier test left loaded
    folder->write("weapons/1.wep", "[general]\nname = Ten\nclass = Guns\ncost = 10\ninitial = 0\n");
    folder->write("weapons/2.wep", "[general]\nname = Odd\nclass = Guns\ncost = 25\ninitial = 1\n");
    folder->write("shields/1.shl", "[general]\nname = Wall\ncost = 5\ninitial = 0\n");
    folder->build();
    player_count = 3;
    for (int p = 0; p < 3; p++)
        tanks[p].money = 100;
}

// Every machine in a shop says it is there about once a second; these
// tests look at everything else.
bool says_alive(const std::string& d) {
    return d.find("_SHOP_ALIVE") != std::string::npos;
}
std::vector<std::string> shop_drain(FakePeer& peer) {
    std::vector<std::string> all;
    for (const std::string& d : peer.drain())
        if (!says_alive(d)) all.push_back(d);
    return all;
}
std::function<bool()>
expect_shop_datagram(FakePeer* peer,
                     std::function<void(const std::string&, const std::string&)> check) {
    return [peer, check] {
        std::string d, from;
        do {
            if (!peer->receive(&d, &from)) return false;
        } while (says_alive(d));
        check(d, from);
        return true;
    };
}

void poll_a_while() {
    for (int i = 0; i < 20; i++) {
        poll_network_shop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST_F(NetSetup, ShopHostTakesOnlyCheckedTradesRelaysThemAndWaitsForEveryone) {
    DefinitionFolder folder;
    small_catalogue(&folder);
    FakePeer ann, bo, stranger;
    network_game = 1;
    network_host = 1;
    own_player = 0;
    listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    const std::string host = "127.0.0.1:" + std::to_string(net_local_port(listen_channel));
    peer_list.add(test_peer("Host", channel_to("127.0.0.1:9"), ""));
    peer_list.add(test_peer("Ann", channel_to(ann.address()), ann.address()));
    peer_list.add(test_peer("Bo", channel_to(bo.address()), bo.address()));

    steps = {
        action([&] {
            stranger.send_to(host, enter_msg(1, 1));
            ann.send_to(host, enter_msg(2, 1)); // another shop's
            ann.send_to(host, enter_msg(1, 2)); // not its player
            bo.send_to(host, enter_msg(1, 2));
        }),
        pause_for(10),
        action([&] {
            EXPECT_TRUE(shop_drain(ann).empty()) << "open before Ann has entered";
            ann.send_to(host, enter_msg(1, 1));
        }),
    };
    enter_network_shop();
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    EXPECT_EQ(network_shop_session(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shop_drain(ann), std::vector<std::string>{open_msg(1)});
    EXPECT_EQ(shop_drain(bo), std::vector<std::string>{open_msg(1)});

    // Ann buys Ten, buys Wall, sells Ten; everything else is dropped.
    const std::vector<std::string> good = {trade_msg(false, 1, 1, 0, SHOP_BUY_WEAPON, 0),
                                           trade_msg(false, 1, 1, 1, SHOP_BUY_SHIELD, 0),
                                           trade_msg(false, 1, 1, 2, SHOP_SELL_WEAPON, 0)};
    const int ten_before = weapon_list.at(0)->owned[1], wall_before = shield_list.at(0)->owned[1];
    ann.send_to(host, good[0]);
    ann.send_to(host, good[0]);                                       // again
    ann.send_to(host, trade_msg(false, 1, 2, 0, SHOP_BUY_WEAPON, 0)); // Bo's, from Ann
    stranger.send_to(host, trade_msg(false, 1, 1, 1, SHOP_BUY_WEAPON, 1));
    ann.send_to(host, trade_msg(false, 1, 1, 1, SHOP_BUY_WEAPON, 9)); // no such item
    ann.send_to(host, trade_msg(false, 1, 1, 1, 7, 0));               // no such action
    ann.send_to(host, trade_msg(false, 1, 1, 5, SHOP_BUY_WEAPON, 0)); // out of order
    ann.send_to(host, trade_msg(false, 0, 1, 1, SHOP_BUY_WEAPON, 0)); // an earlier shop
    ann.send_to(host, good[1].substr(0, 7));                          // cut short
    ann.send_to(host, good[1]);
    ann.send_to(host, good[2]);
    poll_a_while();
    EXPECT_EQ(tanks[1].money, 100 - 10 - 5 + 5);
    EXPECT_EQ(weapon_list.at(0)->owned[1], ten_before);
    EXPECT_EQ(shield_list.at(0)->owned[1], wall_before + 1);
    EXPECT_EQ(tanks[2].money, 100);
    // Bo hears of each, with Ann's own bytes; Ann hears nothing back.
    std::vector<std::string> relayed = shop_drain(bo);
    ASSERT_EQ(relayed.size(), good.size());
    for (size_t i = 0; i < good.size(); i++)
        EXPECT_EQ(relayed[i], good[i].substr(0, 8) + "SVR_SHOP_TRADE");
    EXPECT_TRUE(shop_drain(ann).empty());

    // The host's own purchase goes to both.
    ASSERT_TRUE(shop_buy(0, {nullptr, shield_list.at(0)}));
    report_shop_trade(0, {nullptr, shield_list.at(0)}, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string own = trade_msg(true, 1, 0, 0, SHOP_BUY_SHIELD, 0);
    EXPECT_EQ(shop_drain(ann), std::vector<std::string>{own});
    EXPECT_EQ(shop_drain(bo), std::vector<std::string>{own});

    steps = {
        action([&] { ann.send_to(host, done_msg(1, 1, 3)); }),
        pause_for(15),
        action([&] {
            EXPECT_TRUE(shop_drain(ann).empty()) << "closed while Bo still shops";
            bo.send_to(host, done_msg(1, 2, 0));
        }),
    };
    leave_network_shop();
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shop_drain(ann), std::vector<std::string>(3, close_msg(1)));
    EXPECT_EQ(shop_drain(bo), std::vector<std::string>(3, close_msg(1)));
}

TEST_F(NetSetup, ShopClientSendsItsTradesAndTakesOnlyTheHostsForOthers) {
    DefinitionFolder folder;
    small_catalogue(&folder);
    FakePeer host_listen, host_reply, stranger;
    network_game = 1;
    network_host = 0;
    own_player = 1;
    peer_list.add(test_peer("Host", channel_to(host_listen.address()), host_reply.address()));
    snprintf(::host_address, sizeof ::host_address, "%s", host_reply.address().c_str());
    peer_list.add(test_peer("Me", nullptr, ""));
    peer_list.add(test_peer("Bo", channel_to("127.0.0.1:9"), "127.0.0.1:9"));
    std::string me;

    steps = {
        expect_shop_datagram(&host_listen,
                             [&](const std::string& d, const std::string& from) {
                                 EXPECT_EQ(d, enter_msg(1, 1));
                                 me = from;
                                 stranger.send_to(me, open_msg(1));
                                 host_reply.send_to(me, open_msg(2));
                             }),
        // Not open yet: the client asks again.
        expect_shop_datagram(&host_listen,
                             [&](const std::string& d, const std::string&) {
                                 EXPECT_EQ(d, enter_msg(1, 1));
                                 host_reply.send_to(me, open_msg(1));
                             }),
    };
    enter_network_shop();
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";

    const int wall_before = shield_list.at(0)->owned[2];
    host_reply.send_to(me, trade_msg(true, 1, 2, 0, SHOP_BUY_WEAPON, 0));
    host_reply.send_to(me, trade_msg(true, 1, 2, 0, SHOP_BUY_WEAPON, 0)); // again
    host_reply.send_to(me, trade_msg(true, 1, 1, 0, SHOP_BUY_WEAPON, 0)); // this machine's own
    host_reply.send_to(me, trade_msg(true, 1, 7, 0, SHOP_BUY_WEAPON, 0)); // no such player
    stranger.send_to(me, trade_msg(true, 1, 2, 1, SHOP_BUY_SHIELD, 0));
    host_reply.send_to(me, trade_msg(false, 1, 2, 1, SHOP_BUY_SHIELD, 0)); // a client's form
    host_reply.send_to(me, trade_msg(true, 1, 2, 1, SHOP_BUY_SHIELD, 0));
    host_reply.send_to(me, trade_msg(true, 1, 0, 0, SHOP_BUY_WEAPON, 1));
    poll_a_while();
    EXPECT_EQ(tanks[2].money, 100 - 10 - 5);
    EXPECT_EQ(shield_list.at(0)->owned[2], wall_before + 1);
    EXPECT_EQ(tanks[0].money, 100 - 25);
    EXPECT_EQ(tanks[1].money, 100);

    ASSERT_TRUE(shop_sell(1, {weapon_list.at(1), nullptr}));
    report_shop_trade(1, {weapon_list.at(1), nullptr}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shop_drain(host_listen),
              std::vector<std::string>{trade_msg(false, 1, 1, 0, SHOP_SELL_WEAPON, 1)});

    steps = {
        expect_shop_datagram(&host_listen,
                             [&](const std::string& d, const std::string&) {
                                 EXPECT_EQ(d, done_msg(1, 1, 1));
                                 stranger.send_to(me, close_msg(1));
                                 host_reply.send_to(me, close_msg(0));
                             }),
        expect_shop_datagram(&host_listen,
                             [&](const std::string& d, const std::string&) {
                                 EXPECT_EQ(d, done_msg(1, 1, 1)) << "asked again while not closed";
                                 host_reply.send_to(me, close_msg(1));
                             }),
    };
    leave_network_shop();
    ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
}

// ---- the shop's waits: Escape, silence, and a machine that keeps talking ----

// The host shops for the computer it seated (player 3): the shop opens and
// closes without waiting for the computer, every purchase reaches Ann as the
// host's own trades do, in the computer's order, and nobody else may trade
// in the computer's name.
TEST_F(NetSetup, ShopHostBuysForItsComputerAndTellsTheClients) {
    DefinitionFolder folder;
    small_catalogue(&folder);
    FakePeer ann;
    network_game = 1;
    network_host = 1;
    own_player = 0;
    seats[2] = Seat{true, LEVEL_EXPERT};
    listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    const std::string host = "127.0.0.1:" + std::to_string(net_local_port(listen_channel));
    peer_list.add(test_peer("Host", channel_to("127.0.0.1:9"), ""));
    peer_list.add(test_peer("Ann", channel_to(ann.address()), ann.address()));
    peer_list.add(test_peer("Computer 3 (Expert)", nullptr, ""));
    EXPECT_TRUE(shops_here(2));
    EXPECT_FALSE(shops_here(1));

    steps = {action([&] { ann.send_to(host, enter_msg(1, 1)); })};
    enter_network_shop();
    ASSERT_FALSE(out_of_time) << "the shop waited for the computer";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shop_drain(ann), std::vector<std::string>{open_msg(1)});

    const int wall_before = shield_list.at(0)->owned[2];
    const int bought = shop_for_computer(2, LEVEL_EXPERT);
    ASSERT_GE(bought, 1);
    EXPECT_EQ(shield_list.at(0)->owned[2], wall_before + 1) << "the expert's shield";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> heard = shop_drain(ann);
    ASSERT_EQ(static_cast<int>(heard.size()), bought);
    for (int i = 0; i < bought; i++) {
        EXPECT_EQ(heard[static_cast<size_t>(i)].substr(0, 5),
                  trade_msg(true, 1, 2, i, SHOP_BUY_WEAPON, 0).substr(0, 5))
            << "trade " << i << " is not the computer's next";
        EXPECT_EQ(heard[static_cast<size_t>(i)].substr(8), "SVR_SHOP_TRADE");
    }
    // Ann cannot buy in the computer's name.
    const int money = tanks[2].money;
    ann.send_to(host, trade_msg(false, 1, 2, bought, SHOP_BUY_SHIELD, 0));
    poll_a_while();
    EXPECT_EQ(tanks[2].money, money);

    steps = {action([&] { ann.send_to(host, done_msg(1, 1, 0)); })};
    leave_network_shop();
    ASSERT_FALSE(out_of_time) << "the shop's end waited for the computer";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shop_drain(ann), std::vector<std::string>(3, close_msg(1)));
}

namespace {

int ways_out = 0;
int32_t way_out_tick = 0;
void count_way_out() {
    ways_out++;
    way_out_tick = game_ticks_elapsed();
}

enum WaitEnding { BY_ESCAPE, BY_SILENCE, BY_TALKING_THEN_DONE };

struct ShopWaitCase {
    const char* name;
    bool host;        // this machine hosts (it waits for Ann and Bo) or is Ann (waits for the host)
    bool at_the_door; // enter_network_shop, or leave_network_shop
    WaitEnding ending;
};

} // namespace

// A two-player game whose client has gone: its seat is kept, and the host
// shops on, for its own player and for the computer that plays the seat;
// the game is not over.
TEST_F(NetSetup, ShopGoesOnWhenEveryOtherMachineHasGone) {
    DefinitionFolder folder;
    small_catalogue(&folder);
    FakePeer ann;
    network_game = 1;
    network_host = 1;
    own_player = 0;
    player_count = 2;
    listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    peer_list.add(test_peer("Host", channel_to("127.0.0.1:9"), ""));
    peer_list.add(test_peer("Ann", channel_to(ann.address()), ann.address()));
    note_machine_restarted(1);
    ASSERT_TRUE(player_departed(1));
    EXPECT_FALSE(shops_here(1)) << "a seat nobody plays yet shops here";
    choose_stand_in(1, LEVEL_VETERAN);
    EXPECT_TRUE(shops_here(1));
    void (*saved_way_out)() = shop_way_out;
    shop_way_out = count_way_out;
    ways_out = 0;
    enter_network_shop();
    EXPECT_FALSE(out_of_time) << "the shop waited for the gone machine";
    EXPECT_EQ(ways_out, 0) << "the game ended with the other machine gone";
    EXPECT_EQ(network_game, 1);
    EXPECT_GE(shop_for_computer(1, LEVEL_VETERAN), 1) << "nobody shopped for the kept seat";
    leave_network_shop();
    EXPECT_FALSE(out_of_time);
    EXPECT_EQ(ways_out, 0);
    EXPECT_EQ(network_game, 1);
    shop_way_out = saved_way_out;
}

TEST_F(NetSetup, ShopWaitsEndByEscapeOrSilenceButNotWhileMachinesTalk) {
    const ShopWaitCase cases[] = {
        {"host at the door, Escape", true, true, BY_ESCAPE},
        {"host at the end, Escape", true, false, BY_ESCAPE},
        {"client at the door, Escape", false, true, BY_ESCAPE},
        {"client at the end, Escape", false, false, BY_ESCAPE},
        {"host at the door, silence", true, true, BY_SILENCE},
        {"host at the end, silence", true, false, BY_SILENCE},
        {"client at the door, silence", false, true, BY_SILENCE},
        {"client at the end, silence", false, false, BY_SILENCE},
        {"host at the door, talking", true, true, BY_TALKING_THEN_DONE},
        {"host at the end, talking", true, false, BY_TALKING_THEN_DONE},
        {"client at the door, talking", false, true, BY_TALKING_THEN_DONE},
        {"client at the end, talking", false, false, BY_TALKING_THEN_DONE},
    };
    void (*saved_way_out)() = shop_way_out;
    shop_way_out = count_way_out;
    for (const ShopWaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        leave_network_game();
        memset(const_cast<char*>(key), 0, KEY_MAX);
        ways_out = 0;
        out_of_time = false;
        deadline = Clock::now() + std::chrono::seconds(10);
        FakePeer ann, bo, stranger, host_listen, host_reply;
        std::string host, me; // where the fake machines send to
        network_game = 1;
        player_count = 3;
        if (c.host) {
            network_host = 1;
            own_player = 0;
            listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
            host = "127.0.0.1:" + std::to_string(net_local_port(listen_channel));
            peer_list.add(test_peer("Host", channel_to("127.0.0.1:9"), ""));
            peer_list.add(test_peer("Ann", channel_to(ann.address()), ann.address()));
            peer_list.add(test_peer("Bo", channel_to(bo.address()), bo.address()));
        } else {
            network_host = 0;
            own_player = 1;
            peer_list.add(
                test_peer("Host", channel_to(host_listen.address()), host_reply.address()));
            snprintf(::host_address, sizeof ::host_address, "%s", host_reply.address().c_str());
            peer_list.add(test_peer("Me", nullptr, ""));
            peer_list.add(test_peer("Bo", channel_to("127.0.0.1:9"), "127.0.0.1:9"));
        }
        // The session the wait is in: the door opens the first shop.
        const int session = 1;
        if (!c.at_the_door) {
            // Into the shop first, everyone there at once.
            if (c.host) {
                steps = {action([&] {
                    ann.send_to(host, enter_msg(session, 1));
                    bo.send_to(host, enter_msg(session, 2));
                })};
            } else {
                steps = {expect_shop_datagram(&host_listen,
                                              [&](const std::string&, const std::string& from) {
                                                  me = from;
                                                  host_reply.send_to(me, open_msg(session));
                                              })};
            }
            enter_network_shop();
            ASSERT_FALSE(out_of_time) << steps.size() << " steps left";
            ASSERT_EQ(ways_out, 0);
            shop_drain(ann);
            shop_drain(bo);
        }

        // What the machines this one waits for say during the wait.
        auto keep_talking = [&] {
            if (c.host) {
                ShopMessage m;
                build_shop_alive(&m, false, 1);
                ann.send_to(host, message(m));
                build_shop_alive(&m, false, 2);
                bo.send_to(host, message(m));
            } else if (!me.empty()) {
                ShopMessage m;
                build_shop_alive(&m, true, 0);
                host_reply.send_to(me, message(m));
            }
        };
        auto finish = [&] {
            if (c.host) {
                ann.send_to(host, c.at_the_door ? enter_msg(session, 1) : done_msg(session, 1, 0));
                bo.send_to(host, c.at_the_door ? enter_msg(session, 2) : done_msg(session, 2, 0));
            } else {
                host_reply.send_to(me, c.at_the_door ? open_msg(session) : close_msg(session));
            }
        };
        // A client learns its own address from what it sends the host.
        auto learn_me = [&] {
            std::string d, from;
            while (host_listen.receive(&d, &from))
                me = from;
            return true;
        };
        const int32_t started = game_ticks_elapsed();
        const int32_t talk_until = started + 2 * SHOP_SILENCE_TICKS;
        switch (c.ending) {
        case BY_ESCAPE:
            // Still down from the key that ended the list: not a request.
            key[KEY_ESC] = 1;
            steps = {pause_for(30), action([] { key[KEY_ESC] = 0; }), pause_for(5),
                     action([] { key[KEY_ESC] = 1; })};
            break;
        case BY_SILENCE:
            // Someone else's word for Ann counts for nothing.
            steps = {[&] {
                learn_me();
                ShopMessage m;
                build_shop_alive(&m, false, 1);
                if (c.host && waits % 20 == 0) stranger.send_to(host, message(m));
                if (!c.host && waits % 20 == 0 && !me.empty()) {
                    build_shop_alive(&m, true, 0);
                    stranger.send_to(me, message(m));
                }
                return false;
            }};
            break;
        case BY_TALKING_THEN_DONE:
            steps = {[&] {
                         learn_me();
                         if (waits % 20 == 0) keep_talking();
                         return game_ticks_elapsed() >= talk_until;
                     },
                     action(finish)};
            break;
        }
        if (c.at_the_door)
            enter_network_shop();
        else
            leave_network_shop();
        const int32_t ended = game_ticks_elapsed();
        key[KEY_ESC] = 0;
        ASSERT_FALSE(out_of_time) << steps.size() << " steps left";

        if (c.ending == BY_TALKING_THEN_DONE) {
            EXPECT_EQ(ways_out, 0);
            EXPECT_TRUE(network_game);
            EXPECT_GE(ended, talk_until) << "the wait ended while the others still talked";
            EXPECT_TRUE(shops_here(own_player));
            continue;
        }
        EXPECT_EQ(ways_out, 1);
        EXPECT_FALSE(network_game);
        EXPECT_EQ(peer_list.count, 0);
        EXPECT_EQ(listen_channel, nullptr);
        if (c.ending == BY_ESCAPE) {
            EXPECT_GE(ended - started, 30) << "the Escape still down from before ended the wait";
            EXPECT_LT(ended - started, 60) << "Escape did not end the wait at once";
        } else {
            // The limit, then about three seconds of the notice.
            EXPECT_GE(way_out_tick - started, SHOP_SILENCE_TICKS);
            EXPECT_LE(way_out_tick - started, SHOP_SILENCE_TICKS + 3000 / 35 + 20);
        }
        // The shop that waited at its door lets nobody shop, and its end
        // waits for no one.
        if (c.at_the_door) {
            EXPECT_FALSE(shops_here(own_player));
            const int before = waits;
            leave_network_shop();
            EXPECT_EQ(waits, before);
        }
        EXPECT_TRUE(shops_here(0)) << "a later local game shops as ever";
    }
    shop_way_out = saved_way_out;
}
