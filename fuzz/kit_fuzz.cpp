// Feeds arbitrary datagrams to the kit's reliable delivery over real
// loop-back sockets: a host's channel whose link to a client is bound to a
// token, and strangers. Each input is a run of datagrams, each sent from
// the client's own socket (the known address) or from one of a few
// strangers' sockets; the fuzzer may take a real envelope of the client's
// (under the token) and change it, or write any bytes. Whatever comes, the
// host must go on delivering exactly the client's own messages, once and in
// order, keep the link bound to its token and keep no more strangers than
// the kit allows; nothing may crash or read outside a buffer.
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "net/kit.h"

namespace {

NetChannel* host = nullptr;
NetChannel* client = nullptr;
uint64_t token = 0;
enum { STRANGERS = 4 };
int strangers[STRANGERS];
std::string client_address;
long next_expected = 0; // the client's next message the host must deliver
long next_sent = 0;

std::string loopback(const NetChannel* c) {
    return "127.0.0.1:" + std::to_string(net_local_port(c));
}

void send_from(int fd, const char* bytes, size_t n) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(net_local_port(host)));
    to.sin_addr.s_addr = htonl(0x7f000001);
    sendto(fd, bytes, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Takes what the host has delivered; the client's messages must be its own,
// in order.
void take_at_host() {
    char buffer[NET_PAYLOAD_LIMIT + 1];
    char from[NET_ADDRESS_SIZE];
    int n;
    while ((n = net_receive(host, buffer, sizeof buffer, from)) > 0) {
        if (client_address != from) continue;
        const std::string expected = "real " + std::to_string(next_expected);
        if (std::string(buffer, static_cast<size_t>(n)) != expected) std::abort();
        next_expected++;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    net_init();
    net_load_config(nullptr);
    net_detect_drivers(net_driver_list_all());
    NetDriverList* list = net_driver_list_create();
    net_driver_list_add(list, NET_DRIVER_WINSOCK_WIN);
    if (!net_init_drivers(list)) std::abort();
    net_driver_list_free(list);
    host = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    client = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    if (!host || !client) std::abort();
    client_address = loopback(client);
    net_assign_target(host, client_address.c_str());
    net_assign_target(client, loopback(host).c_str());
    token = net_new_token();
    net_bind_link(host, nullptr, token);
    net_bind_link(client, nullptr, token);
    for (int& fd : strangers) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    // Each datagram: a byte choosing the sender and the form, a byte of
    // length, then that many bytes.
    while (at + 2 <= size) {
        const uint8_t how = data[at];
        size_t n = data[at + 1];
        at += 2;
        if (n > size - at) n = size - at;
        std::string d(reinterpret_cast<const char*>(data + at), n);
        at += n;
        if (how & 0x80) {
            // A real envelope of the client's, under the token, with the
            // fuzzer's bytes over its numbers: another incarnation, number
            // or acknowledgement than the client's own is not the client.
            NetEnvelope e;
            e.token = token;
            e.incarnation = net_incarnation();
            e.seq = static_cast<uint32_t>(next_sent) + 1;
            e.ack = 0;
            char out[NET_ENVELOPE_BYTES + 256];
            int length = net_write_envelope(e, "real", 4, out, sizeof out);
            if (length < 0) std::abort();
            // Never the token itself nor a payload the client could have
            // sent at that number: those would be the client's own words.
            for (size_t i = 0; i < d.size() && 12 + i < static_cast<size_t>(length); i++)
                out[12 + i] = d[i];
            NetEnvelope back;
            if (net_read_envelope(out, length, &back) > 0 && back.token == token &&
                back.incarnation == net_incarnation() &&
                back.seq > static_cast<uint32_t>(next_expected))
                continue;
            d.assign(out, static_cast<size_t>(length));
        }
        const int who = how & 0x07;
        send_from(who < STRANGERS ? strangers[who] : client->socket_fd, d.data(), d.size());
    }
    // The client goes on speaking; everything it says arrives.
    const std::string m = "real " + std::to_string(next_sent++);
    net_send(client, m.data(), static_cast<int>(m.size()));
    for (int i = 0; i < 2000 && next_expected < next_sent; i++) {
        net_pump();
        take_at_host();
        if (next_expected < next_sent) usleep(100);
    }
    if (next_expected != next_sent) std::abort();
    if (net_link_token(host, client_address.c_str()) != token) std::abort();
    if (net_stranger_count(host) > NET_STRANGER_LIMIT) std::abort();
    return 0;
}
