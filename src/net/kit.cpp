#include "net/kit.h"

#include <allegro.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

NetConfig net_config;

namespace {

bool kit_initialised = false;
bool winsock_win_ready = false;
NetDriverList detected_drivers;
NetDriverList ready_drivers;

bool driver_disabled() {
    return net_config.internet_disabled || net_config.winsock_win_disabled;
}

// The driver can work when the system hands out IPv4 UDP sockets.
bool sockets_available() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// ---- numbers in texts ----

// Reads decimal digits from *text while they last (at least one), saturating
// at limit + 1 so that long runs of digits cannot overflow.
bool read_decimal(const char** text, long limit, long* value) {
    const char* p = *text;
    if (*p < '0' || *p > '9') return false;
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > limit) v = limit + 1;
        p++;
    }
    *text = p;
    *value = v;
    return true;
}

// A whole text of decimal digits within 0..limit.
bool parse_decimal(const char* text, long limit, long* value) {
    long v;
    if (!read_decimal(&text, limit, &v) || *text != '\0' || v > limit) return false;
    *value = v;
    return true;
}

// Four dotted decimal numbers 0..255 at the start of *text.
bool read_quad(const char** text, uint8_t out[4]) {
    const char* p = *text;
    uint8_t quad[4];
    for (int i = 0; i < 4; i++) {
        if (i > 0) {
            if (*p != '.') return false;
            p++;
        }
        long v;
        if (!read_decimal(&p, 255, &v) || v > 255) return false;
        quad[i] = static_cast<uint8_t>(v);
    }
    memcpy(out, quad, 4);
    *text = p;
    return true;
}

void format_address(char* out, const uint8_t ip[4], int port) {
    snprintf(out, NET_ADDRESS_SIZE, "%d.%d.%d.%d:%d", ip[0], ip[1], ip[2], ip[3], port);
}

// ---- network.cfg ----

enum class Section { NONE, INTERNET, WINSOCK_WIN, OTHER };

// A key counts at its first appearance in the first section of its name,
// as if each key were searched for from the start of the file.
struct ConfigReader {
    Section section = Section::NONE;
    bool seen_internet = false, seen_winsock_win = false;
    bool seen_port = false, seen_forceport = false, seen_ip = false, seen_discover = false;
    bool seen_internet_disable = false, seen_winsock_win_disable = false;
};

// A non-zero number, or a word beginning with "y", disables a driver. The
// number is read from the start of the value as far as its digits go.
bool disables(const char* value) {
    const char* p = value;
    if (*p == '+' || *p == '-') p++;
    if (*p >= '0' && *p <= '9') {
        for (; *p >= '0' && *p <= '9'; p++)
            if (*p != '0') return true;
        return false;
    }
    return value[0] == 'y';
}

void apply_entry(ConfigReader& r, const char* key, const char* value) {
    if (r.section == Section::INTERNET) {
        long v;
        if (strcmp(key, "port") == 0 && !r.seen_port) {
            r.seen_port = true;
            // 0 keeps the default; anything that is not a port is ignored.
            if (parse_decimal(value, 65535, &v) && v != 0) net_config.port = static_cast<int>(v);
        } else if (strcmp(key, "forceport") == 0 && !r.seen_forceport) {
            r.seen_forceport = true;
            // The socket option is a switch: any non-zero number turns it on.
            if (parse_decimal(value, 0x7fffffffL, &v)) net_config.forceport = v != 0 ? 1 : 0;
        } else if (strcmp(key, "ip") == 0 && !r.seen_ip) {
            r.seen_ip = true;
            uint8_t quad[4];
            const char* p = value;
            if (read_quad(&p, quad) && *p == '\0') memcpy(net_config.ip, quad, 4);
        } else if (strcmp(key, "discover") == 0 && !r.seen_discover) {
            r.seen_discover = true;
            // Read when Join Game searches, which knows the port by then.
            snprintf(net_config.discover, sizeof net_config.discover, "%s", value);
        } else if (strcmp(key, "disable") == 0 && !r.seen_internet_disable) {
            r.seen_internet_disable = true;
            net_config.internet_disabled = disables(value);
        }
        // conn_outqueue_size, conn_inqueue_size and conn_resend_rate belong to a
        // connection layer the game does not use; like unknown keys they change nothing.
    } else if (r.section == Section::WINSOCK_WIN) {
        if (strcmp(key, "disable") == 0 && !r.seen_winsock_win_disable) {
            r.seen_winsock_win_disable = true;
            net_config.winsock_win_disabled = disables(value);
        }
    }
}

char* trim(char* text) {
    while (*text == ' ' || *text == '\t')
        text++;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
    return text;
}

void handle_line(ConfigReader& r, char* line) {
    size_t n = strlen(line);
    if (line[0] == '[') {
        // Any "[" line ends the section; only an exact header opens one, and
        // only the first section of each name counts.
        r.section = Section::OTHER;
        if (n >= 2 && line[n - 1] == ']') {
            line[n - 1] = '\0';
            const char* name = line + 1;
            if (strcmp(name, "internet") == 0 && !r.seen_internet) {
                r.seen_internet = true;
                r.section = Section::INTERNET;
            } else if (strcmp(name, "winsock_win") == 0 && !r.seen_winsock_win) {
                r.seen_winsock_win = true;
                r.section = Section::WINSOCK_WIN;
            }
        }
        return;
    }
    if (line[0] == '#') return;
    char* equals = strchr(line, '=');
    if (!equals) return;
    *equals = '\0';
    apply_entry(r, trim(line), trim(equals + 1));
}

} // namespace

void net_init() {
    if (kit_initialised) return;
    kit_initialised = true;
    // A bad network tried by hand: the faults the variable names, from the start.
    const char* faults = getenv(NET_FAULTS_VARIABLE);
    NetFaults parsed;
    if (faults && *faults && net_parse_faults(faults, &parsed)) net_set_faults(parsed);
}

void net_config_path(char* out) {
    char executable[NET_PATH_SIZE];
    get_executable_name(executable, NET_PATH_SIZE);
    // Without a system driver that knows (tests, tools) Allegro answers "./";
    // the file still belongs beside the executable, so ask the system.
    if (executable[0] != '/') {
        ssize_t n = readlink("/proc/self/exe", executable, NET_PATH_SIZE - 1);
        if (n > 0) executable[n] = '\0';
    }
    replace_filename(out, executable, "network.cfg", NET_PATH_SIZE);
}

void net_load_config(const char* path) {
    net_config = NetConfig();
    if (!path) return;
    FILE* file = fopen(path, "rb");
    if (!file) return;

    ConfigReader reader;
    // One extra place for a "\r" before the "\n", which is part of the line end.
    char line[NET_CONFIG_LINE_LIMIT + 2];
    size_t length = 0;
    bool too_long = false;
    for (;;) {
        int c = getc(file);
        if (c == EOF || c == '\n') {
            if (length > 0 && line[length - 1] == '\r') length--;
            if (!too_long && length <= static_cast<size_t>(NET_CONFIG_LINE_LIMIT)) {
                line[length] = '\0';
                handle_line(reader, line);
            }
            if (c == EOF) break;
            length = 0;
            too_long = false;
        } else if (length < sizeof(line) - 1) {
            line[length++] = static_cast<char>(c);
        } else {
            too_long = true; // read on to the line's end, then drop it whole
        }
    }
    fclose(file);
}

const char* net_driver_name(int driver) {
    return driver == NET_DRIVER_WINSOCK_WIN ? "Winsock from Windows" : nullptr;
}

const char* net_driver_description(int driver) {
    return driver == NET_DRIVER_WINSOCK_WIN ? "Internet via Winsock from Windows" : nullptr;
}

NetDriverList* net_driver_list_create() {
    return new NetDriverList();
}

void net_driver_list_clear(NetDriverList* list) {
    if (list) list->count = 0;
}

int net_driver_list_add(NetDriverList* list, int driver) {
    if (!list || driver < 0 || driver >= NET_DRIVER_SLOTS) return -1;
    for (int i = 0; i < list->count; i++)
        if (list->drivers[i] == driver) return 0;
    if (list->count >= NET_DRIVER_SLOTS) return -1;
    list->drivers[list->count++] = driver;
    return 0;
}

void net_driver_list_free(NetDriverList* list) {
    delete list;
}

const NetDriverList* net_driver_list_all() {
    static NetDriverList all = [] {
        NetDriverList list;
        list.drivers[list.count++] = NET_DRIVER_WINSOCK_WIN;
        return list;
    }();
    return &all;
}

const NetDriverList* net_detect_drivers(const NetDriverList* drivers) {
    detected_drivers = NetDriverList();
    if (!drivers) return &detected_drivers;
    for (int i = 0; i < drivers->count && i < NET_DRIVER_SLOTS; i++)
        if (drivers->drivers[i] == NET_DRIVER_WINSOCK_WIN && !driver_disabled() &&
            sockets_available())
            net_driver_list_add(&detected_drivers, NET_DRIVER_WINSOCK_WIN);
    return &detected_drivers;
}

const NetDriverList* net_init_drivers(const NetDriverList* drivers) {
    ready_drivers = NetDriverList();
    if (!drivers) return nullptr;
    for (int i = 0; i < drivers->count && i < NET_DRIVER_SLOTS; i++) {
        if (drivers->drivers[i] != NET_DRIVER_WINSOCK_WIN) continue;
        winsock_win_ready = kit_initialised && !driver_disabled() && sockets_available();
        if (winsock_win_ready) net_driver_list_add(&ready_drivers, NET_DRIVER_WINSOCK_WIN);
    }
    return ready_drivers.count > 0 ? &ready_drivers : nullptr;
}

NetChannel* net_open_channel(int driver, const char* binding) {
    if (driver != NET_DRIVER_WINSOCK_WIN || !kit_initialised || !winsock_win_ready ||
        driver_disabled())
        return nullptr;
    // The game binds in two ways only; any other text is refused rather than guessed at.
    if (binding && binding[0] != '\0') return nullptr;

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        close(fd);
        return nullptr;
    }

    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = 0;
    if (binding) {
        int reuse = net_config.forceport;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) < 0) {
            close(fd);
            return nullptr;
        }
        address.sin_port = htons(static_cast<uint16_t>(net_config.port));
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        close(fd);
        return nullptr;
    }
    sockaddr_in bound;
    socklen_t bound_size = sizeof(bound);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) < 0) {
        close(fd);
        return nullptr;
    }

    NetChannel* channel = new NetChannel();
    channel->socket_fd = fd;
    channel->driver = driver;
    channel->local_port = ntohs(bound.sin_port);
    // Every channel is bound to all local addresses, so it shows the configured
    // ip, taken now so that the text does not change under a channel.
    format_address(channel->local_address, net_config.ip, channel->local_port);
    return channel;
}

const char* net_local_address(const NetChannel* channel) {
    return channel ? channel->local_address : "";
}

int net_local_port(const NetChannel* channel) {
    return channel ? channel->local_port : 0;
}

int net_assign_target(NetChannel* channel, const char* address) {
    if (!channel || !address) return -1;
    char text[NET_TARGET_TEXT_LIMIT + 1];
    size_t n = strnlen(address, NET_TARGET_TEXT_LIMIT);
    memcpy(text, address, n);
    text[n] = '\0';

    const char* p = text;
    uint8_t ip[4];
    if (!read_quad(&p, ip)) return -1;
    long port = 0;
    if (*p == ':') {
        p++;
        if (!parse_decimal(p, 65535, &port)) return -1;
    } else if (*p != '\0') {
        return -1;
    }
    if (port == 0) port = net_config.port;

    memcpy(channel->target_ip, ip, 4);
    channel->target_port = static_cast<int>(port);
    channel->has_target = true;
    format_address(channel->target_address, ip, channel->target_port);
    return 0;
}

const char* net_target_address(const NetChannel* channel) {
    return channel && channel->has_target ? channel->target_address : "";
}

void net_close_channel(NetChannel* channel) {
    if (!channel) return;
    net_forget_channel(channel);
    if (channel->socket_fd >= 0) close(channel->socket_fd);
    delete channel;
}
