#include "net/setup_messages.h"

#include <cstdio>
#include <cstring>

#include "shell/state.h"

const char LIST_REQUEST_TEXT[] = "OD_GETPLAYERS";
const char START_KEYWORD[] = "ORDNI_START";
const char CATALOGUE_KEYWORD[] = "ORDNI_CATALOGUE:";
const char REFUSAL_KEYWORD[] = "ORDNI_REFUSED:";
const char VERSION_KEYWORD[] = "ORDNI_VERSION:";

void send_setup(NetChannel* channel, const SetupMessage& m) {
    if (channel) net_send(channel, m.bytes, m.length);
}

void cut_name(const char* name, char out[NET_NAME_SIZE]) {
    size_t n = name ? strnlen(name, NET_NAME_LIMIT) : 0;
    if (n) memcpy(out, name, n);
    out[n] = '\0';
}

// Every builder formats into the buffer and keeps the text's length: the
// zero that ends the text is never sent.
static void finish(SetupMessage* m, int written) {
    if (written < 0) written = 0;
    if (written >= NET_MESSAGE_SIZE) written = NET_MESSAGE_SIZE - 1;
    m->length = static_cast<int>(strnlen(m->bytes, static_cast<size_t>(written)));
}

void build_join_request(SetupMessage* m, const char* name) {
    char cut[NET_NAME_SIZE];
    cut_name(name, cut);
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%c%s", JOIN_REQUEST_MARK, cut));
}

void build_join_reply(SetupMessage* m, int index, const char* host_name) {
    char cut[NET_NAME_SIZE];
    cut_name(host_name, cut);
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%cOK %s", index, cut));
}

void build_list_request(SetupMessage* m) {
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%s", LIST_REQUEST_TEXT));
}

void build_list_entry(SetupMessage* m, int index, const char* name, const char* address) {
    char cut[NET_NAME_SIZE];
    cut_name(name, cut);
    int l = static_cast<int>(strlen(cut));
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%c%c%c%s %s", LIST_ENTRY_MARK, index, l + 3, cut,
                       address ? address : ""));
}

void build_announcement(SetupMessage* m, const char* name, const char* address) {
    char cut[NET_NAME_SIZE];
    cut_name(name, cut);
    int l = static_cast<int>(strlen(cut));
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%c%c%s %s", ANNOUNCEMENT_MARK, l + 2, cut,
                       address ? address : ""));
}

void build_start(SetupMessage* m, int32_t seed) {
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%s:%d", START_KEYWORD, static_cast<int>(seed)));
}

void build_catalogue_message(SetupMessage* m, uint64_t digest) {
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%s%016llX", CATALOGUE_KEYWORD,
                       static_cast<unsigned long long>(digest)));
}

void build_version_message(SetupMessage* m, int version) {
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%s%d", VERSION_KEYWORD, version));
}

void build_refusal(SetupMessage* m, RefusalReason reason) {
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%s%c", REFUSAL_KEYWORD, reason));
}

// ---- reading ----

static bool starts_with(const char* data, int n, const char* text) {
    size_t t = strlen(text);
    return n >= static_cast<int>(t) && memcmp(data, text, t) == 0;
}

// The bytes [from, to) as a text of at most limit bytes, or false when they
// are longer or hold a zero.
static bool copy_text(const char* data, int from, int to, char* out, int limit) {
    int length = to - from;
    if (length < 0 || length > limit) return false;
    if (length && memchr(data + from, '\0', static_cast<size_t>(length))) return false;
    if (length) memcpy(out, data + from, static_cast<size_t>(length));
    out[length] = '\0';
    return true;
}

bool read_join_request(const char* data, int n, char name[NET_NAME_SIZE]) {
    if (!data || n < 1 || static_cast<unsigned char>(data[0]) != JOIN_REQUEST_MARK) return false;
    // A name longer than anyone can enter is cut, not refused: the joiner
    // is still let in, under the name everyone else will see.
    int end = n;
    const void* zero = memchr(data + 1, '\0', static_cast<size_t>(n - 1));
    if (zero) end = static_cast<int>(static_cast<const char*>(zero) - data);
    if (end - 1 > NET_NAME_LIMIT) end = 1 + NET_NAME_LIMIT;
    return copy_text(data, 1, end, name, NET_NAME_LIMIT);
}

bool read_join_reply(const char* data, int n, int* index, char host_name[NET_NAME_SIZE]) {
    if (!data || n < 3 || data[1] != 'O' || data[2] != 'K') return false;
    int i = static_cast<signed char>(data[0]);
    if (i < 1 || i > MAX_PLAYERS - 1) return false;
    host_name[0] = '\0';
    if (n > 3) {
        if (data[3] != ' ') return false;
        int end = n;
        if (end - 4 > NET_NAME_LIMIT) end = 4 + NET_NAME_LIMIT;
        if (!copy_text(data, 4, end, host_name, NET_NAME_LIMIT)) return false;
    }
    *index = i;
    return true;
}

bool is_list_request(const char* data, int n) {
    return data && n == static_cast<int>(strlen(LIST_REQUEST_TEXT)) &&
           starts_with(data, n, LIST_REQUEST_TEXT);
}

// The name and the address of an entry or an announcement: the name runs from
// name_start to the space at `space`, the address from there to the end.
static bool read_name_and_address(const char* data, int n, int name_start, int space,
                                  char name[NET_NAME_SIZE], char address[NET_ADDRESS_SIZE]) {
    if (space < name_start || space >= n || data[space] != ' ') return false;
    if (!copy_text(data, name_start, space, name, NET_NAME_LIMIT)) return false;
    if (!copy_text(data, space + 1, n, address, NET_ADDRESS_SIZE - 1)) return false;
    return address[0] != '\0';
}

bool read_list_entry(const char* data, int n, int before_index, int* index,
                     char name[NET_NAME_SIZE], char address[NET_ADDRESS_SIZE]) {
    if (!data || n < 4 || static_cast<unsigned char>(data[0]) != LIST_ENTRY_MARK) return false;
    int k = static_cast<signed char>(data[1]);
    int space = static_cast<signed char>(data[2]);
    if (k < 1 || k >= before_index || k >= MAX_PLAYERS) return false;
    if (!read_name_and_address(data, n, 3, space, name, address)) return false;
    *index = k;
    return true;
}

bool read_announcement(const char* data, int n, char name[NET_NAME_SIZE],
                       char address[NET_ADDRESS_SIZE]) {
    if (!data || n < 3 || static_cast<unsigned char>(data[0]) != ANNOUNCEMENT_MARK) return false;
    int space = static_cast<signed char>(data[1]);
    return read_name_and_address(data, n, 2, space, name, address);
}

bool read_start(const char* data, int n, int32_t* seed) {
    if (!data || !starts_with(data, n, START_KEYWORD)) return false;
    int i = static_cast<int>(strlen(START_KEYWORD));
    if (n <= i || data[i] != ':') return false;
    i++;
    bool negative = false;
    if (i < n && data[i] == '-') {
        negative = true;
        i++;
    }
    if (i >= n) return false;
    int64_t value = 0;
    for (; i < n; i++) {
        if (data[i] < '0' || data[i] > '9') return false;
        value = value * 10 + (data[i] - '0');
        // A seed comes from "%d": anything longer is not one.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    *seed = static_cast<int32_t>(value);
    return true;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool read_catalogue_message(const char* data, int n, uint64_t* digest) {
    int start = static_cast<int>(strlen(CATALOGUE_KEYWORD));
    if (!data || n != start + 16 || !starts_with(data, n, CATALOGUE_KEYWORD)) return false;
    uint64_t value = 0;
    for (int i = start; i < n; i++) {
        int v = hex_value(data[i]);
        if (v < 0) return false;
        value = value << 4 | static_cast<uint64_t>(v);
    }
    *digest = value;
    return true;
}

const char TOKEN_KEYWORD[] = "ORDNI_TOKEN:";

void build_token_message(SetupMessage* m, uint64_t token) {
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%s%016llX", TOKEN_KEYWORD,
                       static_cast<unsigned long long>(token)));
}

bool read_token_message(const char* data, int n, uint64_t* token) {
    int start = static_cast<int>(strlen(TOKEN_KEYWORD));
    if (!data || n != start + 16 || !starts_with(data, n, TOKEN_KEYWORD)) return false;
    uint64_t value = 0;
    for (int i = start; i < n; i++) {
        int v = hex_value(data[i]);
        if (v < 0) return false;
        value = value << 4 | static_cast<uint64_t>(v);
    }
    // No link is bound to nothing.
    if (value == 0) return false;
    *token = value;
    return true;
}

bool read_refusal(const char* data, int n, RefusalReason* reason) {
    int start = static_cast<int>(strlen(REFUSAL_KEYWORD));
    if (!data || n != start + 1 || !starts_with(data, n, REFUSAL_KEYWORD)) return false;
    if (data[start] != REFUSED_FULL && data[start] != REFUSED_CATALOGUE &&
        data[start] != REFUSED_VERSION && data[start] != REFUSED_RUNNING &&
        data[start] != REFUSED_NOT_SAVED && data[start] != REFUSED_WATCHERS)
        return false;
    *reason = static_cast<RefusalReason>(data[start]);
    return true;
}

// ---- the match's length ----

const char ROUNDS_KEYWORD[] = "ORDNI_ROUNDS:";

void build_rounds_message(SetupMessage* m, int rounds) {
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%s%d", ROUNDS_KEYWORD, rounds));
}

// The keyword, then one to most_digits decimal digits and nothing after
// them. Nine digits at most always fit an int.
static bool read_number_after(const char* keyword, const char* data, int n, int most_digits,
                              int* out) {
    int start = static_cast<int>(strlen(keyword));
    if (!data || n <= start || n > start + most_digits || !starts_with(data, n, keyword))
        return false;
    int value = 0;
    for (int i = start; i < n; i++) {
        if (data[i] < '0' || data[i] > '9') return false;
        value = value * 10 + (data[i] - '0');
    }
    *out = value;
    return true;
}

// One or two digits for 1..50 and nothing after them.
bool read_rounds_message(const char* data, int n, int* rounds) {
    int value = 0;
    if (!read_number_after(ROUNDS_KEYWORD, data, n, 2, &value) || value < 1 || value > 50)
        return false;
    *rounds = value;
    return true;
}

bool read_version_message(const char* data, int n, int* version) {
    return read_number_after(VERSION_KEYWORD, data, n, 9, version);
}

// ---- a game already running ----

const char RUNNING_KEYWORD[] = "ORDNI_RUNNING:";

void build_running_message(SetupMessage* m, int32_t turn) {
    finish(m, snprintf(m->bytes, sizeof m->bytes, "%s%d", RUNNING_KEYWORD, static_cast<int>(turn)));
}

bool read_running_message(const char* data, int n, int32_t* turn) {
    int value = 0;
    if (!read_number_after(RUNNING_KEYWORD, data, n, 9, &value)) return false;
    *turn = value;
    return true;
}
