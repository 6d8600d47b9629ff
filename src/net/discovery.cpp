/*
 * Builds and checks the seek and answer datagrams, answers seeks for up to four listening
 * channels, and runs a searcher's socket. On the host's side start_answering_seeks ties an
 * Answerer to a channel and sets the channel's on_foreign hook to answer_seek, which reads the
 * seek, asks may_answer_seek and sends what build_game_answer made; stop_answering_seeks clears
 * the hook again. On the searcher's side start_game_search opens a socket, then each
 * update_game_search reads waiting answers through take_game_answer, drops stale games and sends
 * the seek to every target again. discovery_stats counts what the answerers did.
 */
#include "net/discovery.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/platform.h"

// Each keyword is eleven bytes without its terminator, which KEYWORD_BYTES counts on; readers
// compare those bytes only.
const char SEEK_KEYWORD[] = "ORDNI_SEEK:";
const char GAME_KEYWORD[] = "ORDNI_GAME:";

DiscoveryStats discovery_stats;

namespace {

constexpr int KEYWORD_BYTES = 11; // both keywords
constexpr int NONCE_DIGITS = 8;
// build_game_answer's sibling build_seek clamps the version to 9999, so it never writes more
// digits than read_seek takes.
constexpr int VERSION_DIGITS_LIMIT = 4;

// Either case is accepted; -1 for anything else, which read_nonce takes as a failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Eight hex digits at p (the caller has checked they are inside the data).
bool read_nonce(const char* p, uint32_t* nonce) {
    // Digits come most significant first: "0000001f" gives 31.
    uint32_t v = 0;
    for (int i = 0; i < NONCE_DIGITS; i++) {
        const int h = hex_value(p[i]);
        if (h < 0) return false;
        v = v << 4 | static_cast<uint32_t>(h);
    }
    *nonce = v;
    return true;
}

// The count is cut to what leaves room for the terminator, so m->bytes stays a C string and length
// never passes NET_MESSAGE_SIZE - 1; a full message takes nothing more.
void append(SetupMessage* m, const char* bytes, int n) {
    n = std::min(n, NET_MESSAGE_SIZE - 1 - m->length);
    if (n <= 0) return;
    memcpy(m->bytes + m->length, bytes, static_cast<size_t>(n));
    m->length += n;
    m->bytes[m->length] = '\0';
}

// ASCII control characters and DEL: the reader refuses names with them and the writer replaces
// them.
bool is_control(unsigned char c) {
    return c < 32 || c == 127;
}

// ---- The answerer ----

// The lobbies answering on this process's channels: one in a game, more
// in tests that play several hosts.
struct Answerer {
    // Null marks a free place.
    NetChannel* channel = nullptr;
    GameOffer offer;
    SeekLimits limits;
};
enum { ANSWERERS = 4 };
Answerer answerers[ANSWERERS];

// A null channel matches nothing, so a free place is never returned for a null channel.
Answerer* answerer_of(const NetChannel* channel) {
    for (Answerer& a : answerers)
        if (channel && a.channel == channel) return &a;
    return nullptr;
}

// Nothing is sent for a channel without answerer, a malformed seek or one of another version, or a
// seek past the limits; the last two are counted.
void answer_seek(NetChannel* channel, const char* bytes, int n, const char* from) {
    Answerer* a = answerer_of(channel);
    if (!a) return;
    uint32_t nonce;
    int version;
    if (!read_seek(bytes, n, &nonce, &version) || version != NET_PROTOCOL_VERSION) {
        discovery_stats.malformed++;
        return;
    }
    if (!may_answer_seek(&a->limits, from, net_clock_hook())) {
        discovery_stats.rate_limited++;
        return;
    }
    SetupMessage m;
    build_game_answer(&m, nonce, a->offer);
    if (net_send_bare(channel, from, m.bytes, m.length) > 0) discovery_stats.answered++;
}

bool ip_of(const char* address, uint32_t* ip) {
    unsigned a, b, c, d;
    if (!address || sscanf(address, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
        return false;
    *ip = a << 24 | b << 16 | c << 8 | d;
    return true;
}

// "a.b.c.d" or "a.b.c.d:port" as "a.b.c.d:port", the port filled in; false
// for anything else.
bool full_address(const std::string& word, int port, std::string* out) {
    unsigned a, b, c, d;
    int p = port, used = 0;
    const char* text = word.c_str();
    // %n records where the four numbers end so the rest can be checked; it is not counted in
    // sscanf's result.
    if (sscanf(text, "%u.%u.%u.%u%n", &a, &b, &c, &d, &used) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
        return false;
    if (text[used] == ':') {
        int more = 0;
        if (sscanf(text + used + 1, "%d%n", &p, &more) != 1 || p < 1 || p > 65535) return false;
        used += 1 + more;
    }
    if (text[used] != '\0' || p < 1 || p > 65535) return false;
    char formatted[NET_ADDRESS_SIZE];
    snprintf(formatted, sizeof formatted, "%u.%u.%u.%u:%d", a, b, c, d, p);
    *out = formatted;
    return true;
}

// Duplicates are left out, and once SEEK_TARGETS_LIMIT is reached later addresses are dropped.
void add_target(std::vector<std::string>* targets, const std::string& address) {
    if (static_cast<int>(targets->size()) >= SEEK_TARGETS_LIMIT) return;
    if (std::find(targets->begin(), targets->end(), address) == targets->end())
        targets->push_back(address);
}

// Expects the full "a.b.c.d:port" form that seek_targets produces; address and port go into
// network byte order.
bool socket_address_of(const std::string& address, sockaddr_in* out) {
    unsigned a, b, c, d;
    int port;
    if (sscanf(address.c_str(), "%u.%u.%u.%u:%d", &a, &b, &c, &d, &port) != 5) return false;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_addr.s_addr = htonl(a << 24 | b << 16 | c << 8 | d);
    out->sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

// One seek per target with the search's own nonce, the same in every round; a target that does not
// parse or a failed send is passed over, since the next round asks again.
void ask(GameSearch* search) {
    SetupMessage m;
    build_seek(&m, search->nonce, NET_PROTOCOL_VERSION);
    for (const std::string& target : search->targets) {
        sockaddr_in to;
        if (!socket_address_of(target, &to)) continue;
        sendto(search->socket_fd, m.bytes, static_cast<size_t>(m.length), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

} // namespace

// Example: nonce 0x1a2b3c4d and version 3 give 21 bytes, "ORDNI_SEEK:1a2b3c4d:3", then 43 dots to
// make SEEK_BYTES.
void build_seek(SetupMessage* m, uint32_t nonce, int version) {
    m->length = 0;
    m->bytes[0] = '\0';
    char head[40];
    int n = snprintf(head, sizeof head, "%s%08x:%d", SEEK_KEYWORD, static_cast<unsigned>(nonce),
                     std::max(0, std::min(version, 9999)));
    append(m, head, n);
    while (m->length < SEEK_BYTES)
        append(m, ".", 1);
}

bool read_seek(const char* data, int n, uint32_t* nonce, int* version) {
    // The exact length refuses anything cut short or padded out before any byte past the keyword
    // is read.
    if (!data || n != SEEK_BYTES || memcmp(data, SEEK_KEYWORD, KEYWORD_BYTES) != 0) return false;
    const char* p = data + KEYWORD_BYTES;
    uint32_t heard;
    if (!read_nonce(p, &heard) || p[NONCE_DIGITS] != ':') return false;
    p += NONCE_DIGITS + 1;
    const char* end = data + n;
    int v = 0, digits = 0;
    // A fifth digit refuses the seek rather than letting v grow.
    for (; p < end && *p >= '0' && *p <= '9'; p++, digits++) {
        if (digits == VERSION_DIGITS_LIMIT) return false;
        v = v * 10 + (*p - '0');
    }
    if (digits == 0) return false;
    // Only dots may follow the version, and the results are written only after every check.
    for (; p < end; p++)
        if (*p != '.') return false;
    *nonce = heard;
    *version = v;
    return true;
}

void build_game_answer(SetupMessage* m, uint32_t nonce, const GameOffer& offer) {
    m->length = 0;
    m->bytes[0] = '\0';
    // Players are clamped to 1..MAX_PLAYERS and free seats to what the players leave, so each fits
    // its one digit and passes read_game_answer; seats past offer.players get an empty name, which
    // becomes "?".
    const int players = std::max(1, std::min(offer.players, static_cast<int>(MAX_PLAYERS)));
    const int free_seats = std::max(0, std::min(offer.free_seats, MAX_PLAYERS - players));
    char head[40];
    int n = snprintf(head, sizeof head, "%s%08x:%c%c", GAME_KEYWORD, static_cast<unsigned>(nonce),
                     '0' + players, '0' + free_seats);
    append(m, head, n);
    for (int i = 0; i < players; i++) {
        char name[NET_NAME_SIZE];
        cut_name(i < offer.players ? offer.names[i] : "", name);
        // What the reader refuses is never sent: a control character shows
        // as "?", and a name that is none as "?" too.
        for (char* c = name; *c; c++)
            if (is_control(static_cast<unsigned char>(*c))) *c = '?';
        if (!name[0]) strcpy(name, "?");
        const char length = static_cast<char>(strlen(name));
        append(m, &length, 1);
        append(m, name, length);
    }
}

bool read_game_answer(const char* data, int n, uint32_t* nonce, GameOffer* offer) {
    // Keyword, nonce, colon and the two digits: 22 bytes before the first name.
    const int head = KEYWORD_BYTES + NONCE_DIGITS + 3;
    if (!data || n < head || n >= NET_MESSAGE_SIZE ||
        memcmp(data, GAME_KEYWORD, KEYWORD_BYTES) != 0)
        return false;
    uint32_t heard;
    const char* p = data + KEYWORD_BYTES;
    if (!read_nonce(p, &heard) || p[NONCE_DIGITS] != ':') return false;
    // Any character but a digit in range gives a value the check below refuses.
    const int players = p[NONCE_DIGITS + 1] - '0';
    const int free_seats = p[NONCE_DIGITS + 2] - '0';
    if (players < 1 || players > MAX_PLAYERS || free_seats < 0 ||
        free_seats > MAX_PLAYERS - players)
        return false;
    // Filled apart from *offer, so a refused answer leaves the caller's offer untouched; its names
    // start zeroed, as take_game_answer's bytewise comparison of offers needs.
    GameOffer read;
    read.players = players;
    read.free_seats = free_seats;
    int at = head;
    for (int i = 0; i < players; i++) {
        if (at >= n) return false;
        const int length = static_cast<unsigned char>(data[at++]);
        // Each length byte must be 1 to NET_NAME_LIMIT and fit in the bytes left.
        if (length < 1 || length > NET_NAME_LIMIT || length > n - at) return false;
        for (int k = 0; k < length; k++)
            if (is_control(static_cast<unsigned char>(data[at + k]))) return false;
        memcpy(read.names[i], data + at, static_cast<size_t>(length));
        read.names[i][length] = '\0';
        at += length;
    }
    // Any byte after the last name refuses the whole answer.
    if (at != n) return false;
    *nonce = heard;
    *offer = read;
    return true;
}

// A refused seek counts nowhere; only granted answers add to the total and to the asker.
bool may_answer_seek(SeekLimits* l, const char* address, int64_t now) {
    uint32_t ip;
    if (!ip_of(address, &ip)) return false;
    // A new second for the total starts when none began, when 1000 ms have passed, or when the
    // clock went back.
    if (!l->started || now - l->window_start >= 1000 || now < l->window_start) {
        l->started = true;
        l->window_start = now;
        l->answers = 0;
    }
    // The total is checked before any asker is looked up, so past it no asker place changes.
    if (l->answers >= DISCOVERY_ANSWERS_PER_SECOND) return false;
    SeekLimits::Asker* asker = nullptr;
    // Where a newcomer would go: a free place, else the one whose second
    // began first.
    SeekLimits::Asker* place = nullptr;
    // One pass finds the asker's own place or else the place a newcomer would take; with
    // DISCOVERY_ASKERS places, place is never null after it.
    for (SeekLimits::Asker& a : l->askers) {
        if (a.used && a.ip == ip) {
            asker = &a;
            break;
        }
        if (!a.used) {
            if (!place || place->used) place = &a;
        } else if (!place || (place->used && a.window_start < place->window_start)) {
            place = &a;
        }
    }
    if (!asker) {
        // A newcomer takes a free place, or that of an asker whose second
        // is over (its count would start afresh anyway); while every place
        // is in its second, newcomers wait.
        if (place->used && now - place->window_start < 1000 && now >= place->window_start)
            return false;
        asker = place;
        asker->used = true;
        asker->ip = ip;
        asker->window_start = now;
        asker->answers = 0;
    }
    // A known asker whose second is over, or whose start lies ahead of now, counts afresh.
    if (now - asker->window_start >= 1000 || now < asker->window_start) {
        asker->window_start = now;
        asker->answers = 0;
    }
    if (asker->answers >= DISCOVERY_ANSWERS_PER_ADDRESS) return false;
    asker->answers++;
    l->answers++;
    return true;
}

// Reuses the channel's own answerer, else the first free place; with all ANSWERERS places taken
// nothing happens. The limits start fresh each time.
void start_answering_seeks(NetChannel* listen, const GameOffer& offer) {
    if (!listen) return;
    Answerer* a = answerer_of(listen);
    for (Answerer& free_place : answerers)
        if (!a && !free_place.channel) a = &free_place;
    if (!a) return;
    a->channel = listen;
    a->offer = offer;
    a->limits = SeekLimits();
    // answer_seek finds this answerer again by the channel it is called with.
    listen->on_foreign = answer_seek;
}

void change_offer(NetChannel* listen, const GameOffer& offer) {
    if (Answerer* a = answerer_of(listen)) a->offer = offer;
}

// A null channel stops nothing; the hook is cleared before the place is wiped, since the wipe
// forgets the channel.
void stop_answering_seeks(NetChannel* listen) {
    for (Answerer& a : answerers) {
        if (!listen || a.channel != listen) continue;
        a.channel->on_foreign = nullptr;
        a = Answerer();
    }
}

// Free places hold a null channel, which stop_answering_seeks passes over.
void stop_every_answerer() {
    for (Answerer& a : answerers)
        stop_answering_seeks(a.channel);
}

std::vector<std::string> seek_targets(const std::string& discover, int port) {
    std::vector<std::string> targets;
    std::string text = discover;
    // Commas and tabs separate words as spaces do.
    for (char& c : text)
        if (c == ',' || c == '\t') c = ' ';
    size_t start = text.find_first_not_of(' ');
    if (start != std::string::npos) {
        // A first word of exactly "none" gives no targets, whatever follows it.
        if (text.compare(start, 4, "none") == 0 &&
            (start + 4 == text.size() || text[start + 4] == ' '))
            return targets;
        // Any other non-blank text gives only its own addresses, even when none of them parses.
        while (start != std::string::npos) {
            size_t end = text.find(' ', start);
            std::string word =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::string address;
            if (full_address(word, port, &address)) add_target(&targets, address);
            start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
        }
        return targets;
    }
    // Only an empty or blank text reaches the defaults; ":65535" with its terminator fits the
    // eight bytes.
    char text_port[8];
    snprintf(text_port, sizeof text_port, ":%d", port);
    add_target(&targets, std::string("255.255.255.255") + text_port);
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) == 0) {
        for (ifaddrs* i = all; i; i = i->ifa_next) {
            // Only IPv4 interfaces that are up and have a broadcast address add a target.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
                !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
                continue;
            char text_ip[INET_ADDRSTRLEN];
            const sockaddr_in* b = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
            if (inet_ntop(AF_INET, &b->sin_addr, text_ip, sizeof text_ip))
                add_target(&targets, std::string(text_ip) + text_port);
        }
        freeifaddrs(all);
    }
    add_target(&targets, std::string("127.0.0.1") + text_port);
    return targets;
}

bool start_game_search(GameSearch* search, const std::vector<std::string>& targets) {
    // An earlier search's socket and games go first, so a search can be started again.
    stop_game_search(search);
    search->socket_fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (search->socket_fd < 0) return false;
    int yes = 1;
    // SO_BROADCAST lets sendto reach broadcast targets; non-blocking keeps the reads from waiting.
    setsockopt(search->socket_fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    fcntl(search->socket_fd, F_SETFL, fcntl(search->socket_fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in any;
    memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The zeroed address binds port 0, a free port the system picks, on every interface; answers
    // come back to it.
    if (bind(search->socket_fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        close(search->socket_fd);
        search->socket_fd = -1;
        return false;
    }
    search->nonce = static_cast<uint32_t>(net_new_token());
    search->targets = targets;
    search->games.clear();
    // -1 makes the first update_game_search ask at once.
    search->asked_at = -1;
    search->answers_dropped = 0;
    return true;
}

bool take_game_answer(GameSearch* search, const char* data, int n, const char* from, int64_t now) {
    uint32_t nonce;
    GameOffer offer;
    // An answer carrying another nonce counts as dropped, just as a malformed one does.
    if (!read_game_answer(data, n, &nonce, &offer) || nonce != search->nonce) {
        search->answers_dropped++;
        return false;
    }
    // The part from the last colon, the port.
    const char* port = strrchr(from, ':');
    for (FoundGame& g : search->games) {
        // A host on this machine answers both at 127.0.0.1 and at its
        // address on the network: the same port and the same players are
        // the same game.
        const char* g_port = strrchr(g.address, ':');
        const bool same_host = port && g_port && strcmp(port, g_port) == 0 &&
                               memcmp(&g.offer, &offer, sizeof offer) == 0;
        if (strcmp(g.address, from) != 0 && !same_host) continue;
        g.last_heard = now;
        // The same offer heard again only refreshes last_heard and reports no change.
        if (memcmp(&g.offer, &offer, sizeof offer) == 0) return false;
        g.offer = offer;
        return true;
    }
    // A full list keeps the games it shows: a flood of made-up answers
    // (which would need the nonce) cannot push them out.
    if (static_cast<int>(search->games.size()) >= FOUND_GAMES_LIMIT) return false;
    FoundGame g;
    snprintf(g.address, sizeof g.address, "%s", from);
    g.offer = offer;
    g.first_heard = g.last_heard = now;
    // New games go to the front, keeping the list newest first.
    search->games.insert(search->games.begin(), g);
    return true;
}

bool update_game_search(GameSearch* search) {
    if (search->socket_fd < 0) return false;
    const int64_t now = net_clock_hook();
    bool changed = false;
    // A bound on the reads, as everywhere a datagram can come in a flood.
    for (int i = 0; i < 64; i++) {
        char data[NET_MESSAGE_SIZE];
        sockaddr_in sender;
        socklen_t size = sizeof sender;
        ssize_t n = recvfrom(search->socket_fd, data, sizeof data - 1, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&sender), &size);
        // No datagram waiting, or an error, ends the reads.
        if (n < 0) break;
        char from[NET_ADDRESS_SIZE];
        const uint32_t ip = ntohl(sender.sin_addr.s_addr);
        snprintf(from, sizeof from, "%u.%u.%u.%u:%d", ip >> 24, ip >> 16 & 255, ip >> 8 & 255,
                 ip & 255, ntohs(sender.sin_port));
        // take_game_answer is called first so every datagram is taken even once changed is true.
        changed = take_game_answer(search, data, static_cast<int>(n), from, now) || changed;
    }
    const size_t before = search->games.size();
    // With answers asked for every SEEK_EVERY_MS, a game goes after about three rounds without
    // answer.
    search->games.erase(std::remove_if(search->games.begin(), search->games.end(),
                                       [&](const FoundGame& g) {
                                           return now - g.last_heard >= FOUND_GAME_KEPT_MS;
                                       }),
                        search->games.end());
    changed = changed || search->games.size() != before;
    // The seek goes out after the reads, so its answers are read by a later update.
    if (search->asked_at < 0 || now - search->asked_at >= SEEK_EVERY_MS) {
        ask(search);
        search->asked_at = now;
    }
    return changed;
}

void stop_game_search(GameSearch* search) {
    // The nonce and targets stay; start_game_search sets them anew.
    if (search->socket_fd >= 0) close(search->socket_fd);
    search->socket_fd = -1;
    search->games.clear();
}
