#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/kit.h"

// Real sockets, but every datagram goes to 127.0.0.1 and every wait is
// bounded in time.

namespace {

using Clock = std::chrono::steady_clock;

// Shared bound for receive_within and open_bound_channel. Both loops check the clock only after an
// attempt, so each makes at least one try.
constexpr auto RECEIVE_PATIENCE = std::chrono::seconds(2);

// A configuration file of the given text, removed when the test ends.
struct ConfigFile {
    // Holds the name mkstemp produced; the destructor unlinks it, so the file lives exactly as
    // long as this object.
    std::string path;
    explicit ConfigFile(const std::string& text) {
        // mkstemp rewrites the six X characters in place, which is why the template is a writable
        // array and not a string literal.
        char name[] = "/tmp/ordnivan-netcfg-XXXXXX";
        int fd = mkstemp(name);
        // A failure is recorded but construction goes on; the write is skipped when no file was
        // made.
        EXPECT_GE(fd, 0);
        path = name;
        if (fd >= 0) {
            // Checks that the whole text landed in one write. An empty text writes zero bytes and
            // leaves an empty file, which the tests expect to give all defaults.
            EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(fd);
        }
    }
    // Runs when the owner leaves scope, so net_load_config must have read the file by then.
    ~ConfigFile() { unlink(path.c_str()); }
};

// Loads the text as network.cfg and makes driver 3 ready (or tries to).
const NetDriverList* prepare_kit(const std::string& config_text) {
    // The order matters: the new text is loaded before drivers are detected and initialised, so
    // its disable keys already decide whether driver 3 becomes ready.
    net_init();
    ConfigFile file(config_text);
    net_load_config(file.path.c_str());
    net_detect_drivers(net_driver_list_all());
    // A fresh list holding only driver 3 is what gets initialised. Callers keep using the returned
    // pointer after this list is freed.
    NetDriverList* list = net_driver_list_create();
    net_driver_list_clear(list);
    net_driver_list_add(list, NET_DRIVER_WINSOCK_WIN);
    const NetDriverList* ready = net_init_drivers(list);
    net_driver_list_free(list);
    // Null when driver 3 could not be made ready, as with a disabling text; SetUp asserts that it
    // is not null.
    return ready;
}

// Another test (or program) may hold a fixed port for a moment: keep trying
// for a bounded time.
NetChannel* open_bound_channel(const char* binding) {
    // Retries every 20 ms until a channel opens or two seconds pass, then returns the last result.
    // A null result lets callers report that the port stayed busy.
    Clock::time_point give_up = Clock::now() + RECEIVE_PATIENCE;
    for (;;) {
        NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, binding);
        if (channel || Clock::now() > give_up) return channel;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Polls for one datagram for at most two seconds; returns its length, or the
// last result (0 or less) when none came.
int receive_within(NetChannel* channel, char* buffer, int max_length, char* from) {
    // Sleeps 1 ms between polls so that a datagram still in flight is caught without spinning. A
    // negative result, such as a refused buffer, is also retried until the deadline and not
    // returned at once.
    Clock::time_point give_up = Clock::now() + RECEIVE_PATIENCE;
    for (;;) {
        int n = net_receive(channel, buffer, max_length, from);
        if (n > 0 || Clock::now() > give_up) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string loopback(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// A free port the system picks, for tests that bind "" without caring which
// port it is.
int free_port() {
    // A null binding gets a port the system picks; reading it and closing the channel lets a test
    // configure that number and bind it by name.
    NetChannel* probe = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    int port = net_local_port(probe);
    net_close_channel(probe);
    return port;
}

class NetKit : public testing::Test {
  protected:
    // ASSERT stops the test when driver 3 is not ready, so test bodies can open channels without
    // checking the kit first.
    void SetUp() override { ASSERT_NE(prepare_kit(""), nullptr); }
    // Every test leaves the defaults behind.
    void TearDown() override { net_load_config(nullptr); }
};

} // namespace

// ---- channels over 127.0.0.1 ----

TEST_F(NetKit, DatagramArrivesWithItsBytesAndTheSendersAddress) {
    NetChannel* receiver = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    NetChannel* sender = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(sender, nullptr);
    // The receiver's system-chosen port becomes the sender's target; a result of 0 means the text
    // parsed.
    ASSERT_EQ(net_assign_target(sender, loopback(net_local_port(receiver)).c_str()), 0);

    // Bytes 1..255 and a zero in the middle: the kit carries bytes, not text.
    std::vector<char> message;
    // The loop gives 255 bytes and the inserted zero makes 256, which fits in the 512-byte buffer
    // below.
    for (int i = 1; i < 256; i++)
        message.push_back(static_cast<char>(i));
    // A zero at index 100 would cut any string copy short, so a matching length and memcmp show
    // that the payload is carried as raw bytes.
    message.insert(message.begin() + 100, '\0');
    ASSERT_EQ(net_send(sender, message.data(), static_cast<int>(message.size())),
              static_cast<int>(message.size()));

    char buffer[512];
    char from[NET_ADDRESS_SIZE] = "";
    ASSERT_EQ(receive_within(receiver, buffer, sizeof(buffer), from),
              static_cast<int>(message.size()));
    EXPECT_EQ(memcmp(buffer, message.data(), message.size()), 0);
    // The sender's address comes back as loopback text with the sender's own port.
    EXPECT_EQ(std::string(from), loopback(net_local_port(sender)));

    // One datagram per call: the next two arrive one at a time.
    ASSERT_EQ(net_send(sender, "first", 5), 5);
    // Two sends with no receive between them. Lengths 5 and 7 coming back separately show that
    // datagram boundaries are kept, and passing nullptr for from shows the address is optional.
    ASSERT_EQ(net_send(sender, "second!", 7), 7);
    ASSERT_EQ(receive_within(receiver, buffer, sizeof(buffer), nullptr), 5);
    EXPECT_EQ(std::string(buffer, 5), "first");
    ASSERT_EQ(receive_within(receiver, buffer, sizeof(buffer), nullptr), 7);
    EXPECT_EQ(std::string(buffer, 7), "second!");

    net_close_channel(sender);
    net_close_channel(receiver);
}

TEST_F(NetKit, ReceiveOnAnEmptyChannelReturnsAtOnce) {
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(channel, nullptr);
    char buffer[512];
    // Pre-filled so the test can see that an empty receive leaves from unwritten.
    char from[NET_ADDRESS_SIZE] = "untouched";
    Clock::time_point start = Clock::now();
    // A hundred polls in under 500 ms means each call returns without waiting for data, which
    // receive_within depends on.
    for (int i = 0; i < 100; i++)
        EXPECT_LE(net_receive(channel, buffer, sizeof(buffer), from), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_STREQ(from, "untouched");
    net_close_channel(channel);
}

// A 512-byte buffer always keeps its last byte for the caller's zero, however
// long the datagram.
TEST_F(NetKit, ReceiveWritesAtMostOneByteLessThanTheBuffer) {
    NetChannel* receiver = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    NetChannel* sender = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(net_assign_target(sender, loopback(net_local_port(receiver)).c_str()), 0);

    struct Case {
        int sent;
        int max_length;
        int expected;
    };
    // Each case gives bytes sent, buffer size and the count expected back, which is at most the
    // size minus one. So 600 into 512 gives 511, 511 into 512 fits whole, 510 stays 510, and 2
    // into 2 gives 1.
    const Case cases[] = {{600, 512, 511}, {512, 512, 511}, {511, 512, 511},
                          {510, 512, 510}, {20, 10, 9},     {2, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent << " bytes into " << c.max_length);
        std::vector<char> message(c.sent);
        for (int i = 0; i < c.sent; i++)
            message[i] = static_cast<char>('A' + i % 26);
        ASSERT_EQ(net_send(sender, message.data(), c.sent), c.sent);

        char buffer[1024];
        // The fill byte marks every byte the kit must not touch, including the last one kept back
        // for the caller's zero.
        memset(buffer, 0x5a, sizeof(buffer));
        // A cut datagram's remainder must not arrive later. If the rest of the 600 bytes came as
        // its own datagram, the next case would receive 89 bytes instead of 511.
        ASSERT_EQ(receive_within(receiver, buffer, c.max_length, nullptr), c.expected);
        EXPECT_EQ(memcmp(buffer, message.data(), c.expected), 0);
        for (int i = c.expected; i < static_cast<int>(sizeof(buffer)); i++)
            ASSERT_EQ(buffer[i], 0x5a) << "byte " << i << " was written";
    }

    // A buffer with no room for anything is refused without reading.
    char tiny[1] = {0x5a};
    ASSERT_EQ(net_send(sender, "x", 1), 1);
    // With a buffer size of 1 there is no room beyond the zero. The call fails without touching
    // tiny and leaves the datagram queued, and the 512-byte receive below then gets that one byte.
    EXPECT_LT(net_receive(receiver, tiny, 1, nullptr), 0);
    EXPECT_EQ(tiny[0], 0x5a);
    char buffer[512];
    EXPECT_EQ(receive_within(receiver, buffer, sizeof(buffer), nullptr), 1);

    net_close_channel(sender);
    net_close_channel(receiver);
}

// The host's own record talks to itself through 127.0.0.1 and its own port.
TEST_F(NetKit, ChannelTargetedAtItsOwnPortOnLoopbackHearsItself) {
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(channel, nullptr);
    int port = net_local_port(channel);
    EXPECT_GT(port, 0);
    EXPECT_EQ(std::string(net_local_address(channel)), "0.0.0.0:" + std::to_string(port));
    ASSERT_EQ(net_assign_target(channel, loopback(port).c_str()), 0);
    ASSERT_EQ(net_send(channel, "echo", 4), 4);
    char buffer[512];
    char from[NET_ADDRESS_SIZE];
    ASSERT_EQ(receive_within(channel, buffer, sizeof(buffer), from), 4);
    EXPECT_EQ(std::string(buffer, 4), "echo");
    EXPECT_EQ(std::string(from), loopback(port));
    net_close_channel(channel);
}

TEST_F(NetKit, SendWithoutTargetOrChannelFails) {
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(channel, nullptr);
    // With no target assigned, send fails and the target text stays empty.
    EXPECT_LT(net_send(channel, "x", 1), 0);
    EXPECT_LT(net_send(nullptr, "x", 1), 0);
    char buffer[512];
    EXPECT_LT(net_receive(nullptr, buffer, sizeof(buffer), nullptr), 0);
    EXPECT_STREQ(net_target_address(channel), "");
    net_close_channel(channel);
    // Closing null must do nothing, since other tests close channels that may be null.
    net_close_channel(nullptr);
}

// ---- the binding "" and the configured port ----

TEST_F(NetKit, EmptyBindingUsesTheDefaultPort) {
    // Retried because the fixed default port may still be held briefly by an earlier listener.
    NetChannel* listener = open_bound_channel("");
    ASSERT_NE(listener, nullptr) << "port 24785 stayed busy";
    EXPECT_STREQ(net_local_address(listener), "0.0.0.0:24785");
    // A second "" channel on the same port without forceport cannot be had.
    EXPECT_EQ(net_open_channel(NET_DRIVER_WINSOCK_WIN, ""), nullptr);
    net_close_channel(listener);
}

TEST_F(NetKit, ConfiguredPortMovesTheBindingAndTheDefaultTarget) {
    // Port 5000 moves both the "" binding and the port filled in when a target text has none.
    ASSERT_NE(prepare_kit("[internet]\nport = 5000\n"), nullptr);
    NetChannel* listener = open_bound_channel("");
    ASSERT_NE(listener, nullptr) << "port 5000 stayed busy";
    EXPECT_STREQ(net_local_address(listener), "0.0.0.0:5000");

    NetChannel* joiner = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(joiner, nullptr);
    ASSERT_EQ(net_assign_target(joiner, "127.0.0.1"), 0);
    EXPECT_STREQ(net_target_address(joiner), "127.0.0.1:5000");
    // A port of 0 counts as no port, so the configured 5000 is filled in again.
    ASSERT_EQ(net_assign_target(joiner, "127.0.0.1:0"), 0);
    EXPECT_STREQ(net_target_address(joiner), "127.0.0.1:5000");
    ASSERT_EQ(net_send(joiner, "{Ann", 4), 4);
    char buffer[512];
    char from[NET_ADDRESS_SIZE];
    ASSERT_EQ(receive_within(listener, buffer, sizeof(buffer), from), 4);
    EXPECT_EQ(std::string(buffer, 4), "{Ann");
    EXPECT_EQ(std::string(from), loopback(net_local_port(joiner)));

    net_close_channel(joiner);
    net_close_channel(listener);
}

TEST_F(NetKit, ForceportLetsTwoEmptyBindingsShareThePort) {
    // A system-chosen port keeps this test away from the fixed ports that other tests bind by
    // name.
    int port = free_port();
    ASSERT_GT(port, 0);
    std::string port_line = "port=" + std::to_string(port) + "\n";
    ASSERT_NE(prepare_kit("[internet]\n" + port_line + "forceport=1\n"), nullptr);
    NetChannel* first = open_bound_channel("");
    ASSERT_NE(first, nullptr);
    // forceport=1 lets a second "" bind share the port, where EmptyBindingUsesTheDefaultPort gets
    // null.
    NetChannel* second = net_open_channel(NET_DRIVER_WINSOCK_WIN, "");
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(net_local_port(second), port);
    net_close_channel(second);
    net_close_channel(first);
}

TEST_F(NetKit, ConfiguredIpIsShownAsTheLocalAddress) {
    ASSERT_NE(prepare_kit("[internet]\nip=127.0.0.1\n"), nullptr);
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(channel, nullptr);
    // With ip configured, the local address text shows that ip instead of 0.0.0.0.
    EXPECT_EQ(std::string(net_local_address(channel)), loopback(net_local_port(channel)));
    net_close_channel(channel);
}

TEST_F(NetKit, OnlyTheTwoBindingsOfTheGameAreOpenedAndOnlyOnDriverThree) {
    // Only a null or empty binding opens a channel; any other text, even a parseable address,
    // gives null, as does any driver number but 3.
    EXPECT_EQ(net_open_channel(NET_DRIVER_WINSOCK_WIN, "127.0.0.1:0"), nullptr);
    EXPECT_EQ(net_open_channel(NET_DRIVER_WINSOCK_WIN, "junk"), nullptr);
    EXPECT_EQ(net_open_channel(0, nullptr), nullptr);
    EXPECT_EQ(net_open_channel(4, nullptr), nullptr);
}

// ---- drivers ----

TEST_F(NetKit, DriverThreeIsTheOnlyDriver) {
    EXPECT_STREQ(net_driver_name(3), "Winsock from Windows");
    EXPECT_STREQ(net_driver_description(3), "Internet via Winsock from Windows");
    // Negatives, neighbours of 3 and larger numbers all have no name, so a null name marks a
    // number with no driver.
    for (int d : {-1, 0, 1, 2, 4, 31, 32})
        EXPECT_EQ(net_driver_name(d), nullptr) << d;
    const NetDriverList* all = net_driver_list_all();
    ASSERT_EQ(all->count, 1);
    EXPECT_EQ(all->drivers[0], 3);
    const NetDriverList* detected = net_detect_drivers(all);
    ASSERT_EQ(detected->count, 1);
    EXPECT_EQ(detected->drivers[0], 3);
}

TEST_F(NetKit, DriverListsAddOnceClearAndRefuseBadNumbers) {
    NetDriverList* list = net_driver_list_create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    // Adding 3 twice returns 0 both times while the count stays 1, so a duplicate is accepted
    // without a second entry.
    EXPECT_EQ(net_driver_list_add(list, 3), 0);
    EXPECT_EQ(net_driver_list_add(list, 3), 0);
    EXPECT_EQ(list->count, 1);
    // Out-of-range numbers return nonzero and leave the count unchanged.
    EXPECT_NE(net_driver_list_add(list, -1), 0);
    EXPECT_NE(net_driver_list_add(list, NET_DRIVER_SLOTS), 0);
    EXPECT_EQ(list->count, 1);
    net_driver_list_clear(list);
    EXPECT_EQ(list->count, 0);
    // A list without driver 3 makes nothing ready.
    net_driver_list_add(list, 1);
    // Driver 1 can be listed but never made ready, so initialisation gives null, as it does for a
    // null list.
    EXPECT_EQ(net_init_drivers(list), nullptr);
    EXPECT_EQ(net_init_drivers(nullptr), nullptr);
    net_driver_list_free(list);
}

TEST_F(NetKit, DisableMakesDriverInitialisationAndChannelsFail) {
    struct Case {
        const char* config;
        bool disabled;
    };
    // Going by these cases, a disable value counts when it starts with a lowercase y or reads as a
    // nonzero whole number. So -7 and 0010 disable, while Yes, 0yes, 0, no and an empty value do
    // not. Either [internet] or [winsock_win] can disable the driver; [conns] cannot.
    const Case cases[] = {
        {"[internet]\ndisable = yes\n", true}, {"[internet]\ndisable=y\n", true},
        {"[internet]\ndisable=1\n", true},     {"[internet]\ndisable=-7\n", true},
        {"[internet]\ndisable=0010\n", true},  {"[winsock_win]\ndisable=yes\n", true},
        {"[winsock_win]\ndisable=2\n", true},  {"[internet]\ndisable=0\n", false},
        {"[internet]\ndisable=no\n", false},   {"[internet]\ndisable=\n", false},
        {"[internet]\ndisable=Yes\n", false},  {"[internet]\ndisable=0yes\n", false},
        {"[winsock_win]\ndisable=0\n", false}, {"[conns]\ndisable=yes\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        const NetDriverList* ready = prepare_kit(c.config);
        NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        if (c.disabled) {
            EXPECT_EQ(ready, nullptr);
            EXPECT_EQ(channel, nullptr);
            // While disabled, the empty binding fails as well as the null one.
            EXPECT_EQ(net_open_channel(NET_DRIVER_WINSOCK_WIN, ""), nullptr);
        } else {
            ASSERT_NE(ready, nullptr);
            EXPECT_EQ(ready->count, 1);
            EXPECT_NE(channel, nullptr);
        }
        // Closed in every case, relying on close accepting null when the driver was disabled.
        net_close_channel(channel);
    }
    // Once the file no longer disables the driver, it works again.
    ASSERT_NE(prepare_kit(""), nullptr);
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    EXPECT_NE(channel, nullptr);
    net_close_channel(channel);
}

TEST(NetKitStart, RepeatedInitialiseKeepsTheLoadedConfiguration) {
    net_init();
    ConfigFile file("[internet]\nport=5001\n");
    net_load_config(file.path.c_str());
    // A second net_init after a load must not put net_config back to its defaults.
    net_init();
    EXPECT_EQ(net_config.port, 5001);
    // A file that cannot be opened resets the port to the default rather than keeping 5001.
    net_load_config("/nonexistent/ordnivan/network.cfg");
    EXPECT_EQ(net_config.port, NET_DEFAULT_PORT);
}

TEST(NetKitStart, ConfigPathIsBesideTheExecutable) {
    char path[NET_PATH_SIZE];
    net_config_path(path);
    char executable[NET_PATH_SIZE] = "";
    // readlink adds no terminating zero, so one byte is kept free and the zero is written after.
    ssize_t n = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    ASSERT_GT(n, 0);
    executable[n] = '\0';
    std::string folder(executable);
    // Keeps everything up to and including the last slash; for example, /a/b/tests gives /a/b/.
    folder = folder.substr(0, folder.rfind('/') + 1);
    EXPECT_EQ(std::string(path), folder + "network.cfg");
}

// ---- network.cfg lines ----

TEST(NetKitConfig, LinesAreReadAsTheFormatSays) {
    // port=5000 is 9 characters, so this tail makes a line of 1021 characters before its line end,
    // the longest the cases show being kept. One more space gives 1022, and that line is skipped.
    const std::string long_tail(1021 - 9, ' ');
    struct Case {
        std::string name;
        std::string text;
        int port;
    };
    // The port is the probe: a case expects 5000 or 6000 when the entry counts and
    // NET_DEFAULT_PORT when it does not. Names and keys match case-sensitively, only the first
    // section of a name and the first entry of a key count, and any line starting with [ ends a
    // section. The two over-long comment cases are 1022 and 1031 characters, so they are skipped
    // whole and port=6000 is never read.
    const std::vector<Case> cases = {
        {"plain entry", "[internet]\nport=5000\n", 5000},
        {"no final line end", "[internet]\nport=5000", 5000},
        {"CR LF line ends", "[internet]\r\nport=5000\r\n", 5000},
        {"spaces and tabs trimmed", "[internet]\n \t port \t=\t 5000 \t \n", 5000},
        {"comment", "[internet]\n#port=5000\n", NET_DEFAULT_PORT},
        {"comment among entries", "[internet]\n# the port\nport=5000\n", 5000},
        {"section name case", "[Internet]\nport=5000\n", NET_DEFAULT_PORT},
        {"key case", "[internet]\nPort=5000\n", NET_DEFAULT_PORT},
        {"entry before any section", "port=5000\n[internet]\n", NET_DEFAULT_PORT},
        {"key in the wrong section", "[winsock_win]\nport=5000\n", NET_DEFAULT_PORT},
        {"key in another driver's section", "[ipx_dos]\nport=5000\n", NET_DEFAULT_PORT},
        {"section ended by a header", "[internet]\n[other]\nport=5000\n", NET_DEFAULT_PORT},
        {"section ended by a lone [", "[internet]\n[\nport=5000\n", NET_DEFAULT_PORT},
        {"section ended by a [ line with =", "[internet]\n[x=1\nport=5000\n", NET_DEFAULT_PORT},
        {"header with more on the line", "[internet] x\nport=5000\n", NET_DEFAULT_PORT},
        {"line without = skipped", "[internet]\nport 6000\nport=5000\n", 5000},
        {"first section of a name counts", "[internet]\nport=5000\n[internet]\nport=6000\n", 5000},
        {"second section of a name ignored", "[internet]\nforceport=0\n[internet]\nport=6000\n",
         NET_DEFAULT_PORT},
        {"first entry of a key counts", "[internet]\nport=5000\nport=6000\n", 5000},
        {"later section found after others", "[conns]\nport=6000\n[internet]\nport=5000\n", 5000},
        {"connection keys ignored",
         "[conns]\nconn_outqueue_size=9\n[internet]\nconn_inqueue_size=9\nconn_resend_rate=9\nport="
         "5000\n",
         5000},
        {"1021 characters kept", "[internet]\nport=5000" + long_tail + "\n", 5000},
        {"1022 characters skipped", "[internet]\nport=5000" + long_tail + " \nport=6000\n", 6000},
        // The rest of an over-long line must not be read as a line of its own.
        {"over-long tail not a line", "[internet]\n#" + std::string(1012, 'x') + "port=6000\n",
         NET_DEFAULT_PORT},
        {"far tail not a line", "[internet]\n#" + std::string(1021, 'x') + "port=6000\n",
         NET_DEFAULT_PORT},
        {"very long line then entry", "[internet]\n" + std::string(5000, 'x') + "\nport=5000\n",
         5000},
        {"port 0 keeps the default", "[internet]\nport=0\n", NET_DEFAULT_PORT},
        {"port 65535", "[internet]\nport=65535\n", 65535},
        {"port 65536 rejected", "[internet]\nport=65536\n", NET_DEFAULT_PORT},
        {"huge port rejected", "[internet]\nport=99999999999999999999999\n", NET_DEFAULT_PORT},
        {"negative port rejected", "[internet]\nport=-5000\n", NET_DEFAULT_PORT},
        {"port with junk rejected", "[internet]\nport=50x0\n", NET_DEFAULT_PORT},
        {"empty port", "[internet]\nport=\n", NET_DEFAULT_PORT},
        {"empty file", "", NET_DEFAULT_PORT},
    };
    // Each case loads its own file, and a load starts from the defaults. For example, the comment
    // case expects the default right after a case that set 5000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFile file(c.text);
        net_load_config(file.path.c_str());
        EXPECT_EQ(net_config.port, c.port);
    }
    // Leaves the defaults for later tests, as the fixture's TearDown does.
    net_load_config(nullptr);
}

TEST(NetKitConfig, OtherKeysAndValues) {
    struct Case {
        std::string text;
        int forceport;
        std::string ip;
        bool internet_disabled;
        bool winsock_win_disabled;
    };
    const std::vector<Case> cases = {
        {"", 0, "0.0.0.0", false, false},
        {"[internet]\nforceport=1\n", 1, "0.0.0.0", false, false},
        {"[internet]\nforceport=7\n", 1, "0.0.0.0", false, false},
        {"[internet]\nforceport=0\n", 0, "0.0.0.0", false, false},
        {"[internet]\nforceport=on\n", 0, "0.0.0.0", false, false},
        {"[internet]\nip = 127.0.0.1\n", 0, "127.0.0.1", false, false},
        {"[internet]\nip=256.0.0.1\n", 0, "0.0.0.0", false, false},
        {"[internet]\nip=127.0.0\n", 0, "0.0.0.0", false, false},
        {"[internet]\nip=127.0.0.1.5\n", 0, "0.0.0.0", false, false},
        {"[internet]\nip=127.0.0.1:80\n", 0, "0.0.0.0", false, false},
        {"[internet]\nip=localhost\n", 0, "0.0.0.0", false, false},
        {"[internet]\nip=\n", 0, "0.0.0.0", false, false},
        // Split at the first "=": the value is "y=0", which begins with "y".
        {"[internet]\ndisable=y=0\n", 0, "0.0.0.0", true, false},
        {"[winsock_win]\ndisable = yes\n", 0, "0.0.0.0", false, true},
        {"[winsock_win]\nip=127.0.0.1\nforceport=1\n", 0, "0.0.0.0", false, false},
        {"[internet]\ndisable=yes\n[winsock_win]\ndisable=1\n", 0, "0.0.0.0", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigFile file(c.text);
        net_load_config(file.path.c_str());
        EXPECT_EQ(net_config.forceport, c.forceport);
        char ip[20];
        snprintf(ip, sizeof(ip), "%d.%d.%d.%d", net_config.ip[0], net_config.ip[1],
                 net_config.ip[2], net_config.ip[3]);
        EXPECT_EQ(std::string(ip), c.ip);
        EXPECT_EQ(net_config.internet_disabled, c.internet_disabled);
        EXPECT_EQ(net_config.winsock_win_disabled, c.winsock_win_disabled);
    }
    net_load_config(nullptr);
}

// ---- target texts ----

TEST_F(NetKit, TargetTexts) {
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(channel, nullptr);
    const std::string prefix = "127.0.0.1:";
    // Leading zeros pad a port so that a text reaches the 63-character limit.
    auto padded_port = [&](int length, const std::string& port) {
        // For a length of 63 and port 5000: 63 - 10 - 4 = 49 zeros after the colon.
        return prefix + std::string(length - prefix.size() - port.size(), '0') + port;
    };
    struct Case {
        std::string text;
        const char* expected; // null: the text does not parse
    };
    // A valid text is four dotted decimal numbers up to 255, with leading zeros allowed, and an
    // optional port up to 65535. A missing port or 0 takes the configured port, which is the
    // default here. Names, spaces, hex, negatives and extra parts fail.
    const std::vector<Case> cases = {
        {"127.0.0.1", "127.0.0.1:24785"},
        {"127.0.0.1:5000", "127.0.0.1:5000"},
        {"127.0.0.1:0", "127.0.0.1:24785"},
        {"127.0.0.1:65535", "127.0.0.1:65535"},
        {"127.000.000.001:05000", "127.0.0.1:5000"},
        {padded_port(63, "5000"), "127.0.0.1:5000"},
        // Only 63 characters are looked at: what follows cannot spoil the text...
        {padded_port(63, "5000") + "junk", "127.0.0.1:5000"},
        // ...nor complete it: the port's last digit here is the 64th character.
        {padded_port(64, "5000"), "127.0.0.1:500"},
        {"256.1.1.1", nullptr},
        {"127.0.0.256", nullptr},
        {"1.2.3", nullptr},
        {"127.0.0.1.1", nullptr},
        {"127..0.1", nullptr},
        {"-1.0.0.1", nullptr},
        {"localhost", nullptr},
        {"localhost:5000", nullptr},
        {"example.com", nullptr},
        {"", nullptr},
        {"127.0.0.1:", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:-1", nullptr},
        {"127.0.0.1:50x", nullptr},
        {"127.0.0.1 ", nullptr},
        {" 127.0.0.1", nullptr},
        {"127.0.0.1:5000:6000", nullptr},
        {"0x7f.0.0.1", nullptr},
    };
    // A known starting target, so each failing case can be checked against the text it must leave
    // unchanged.
    ASSERT_EQ(net_assign_target(channel, "127.0.0.1:1234"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        // Copied before the call, so the comparison uses the text as it was.
        std::string before = net_target_address(channel);
        int result = net_assign_target(channel, c.text.c_str());
        if (c.expected) {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(net_target_address(channel), c.expected);
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(std::string(net_target_address(channel)), before)
                << "a failed text changed the target";
        }
    }
    // A null text or a null channel is refused with a nonzero result.
    EXPECT_NE(net_assign_target(channel, nullptr), 0);
    EXPECT_NE(net_assign_target(nullptr, "127.0.0.1"), 0);
    net_close_channel(channel);
}

// A target without a port reaches a "" listener on the default port.
TEST_F(NetKit, TargetWithoutPortReachesTheDefaultPort) {
    // A system-chosen port keeps this listener off the default port that other tests bind.
    int port = free_port();
    ASSERT_GT(port, 0);
    ASSERT_NE(prepare_kit("[internet]\nport=" + std::to_string(port) + "\n"), nullptr);
    NetChannel* listener = open_bound_channel("");
    ASSERT_NE(listener, nullptr);
    NetChannel* sender = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(sender, nullptr);
    // The text has no port, so the configured port is filled in and the datagram reaches the ""
    // listener.
    ASSERT_EQ(net_assign_target(sender, "127.0.0.1"), 0);
    ASSERT_EQ(net_send(sender, "OD_GETPLAYERS", 13), 13);
    char buffer[512];
    ASSERT_EQ(receive_within(listener, buffer, sizeof(buffer), nullptr), 13);
    EXPECT_EQ(std::string(buffer, 13), "OD_GETPLAYERS");
    net_close_channel(sender);
    net_close_channel(listener);
}
