#include "rounds/readouts.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "frontend/widgets.h"
#include "rounds/match.h"
#include "rounds/turns.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

namespace {

// Columns of the strip. Each text is cut to its column, so a long name or
// weapon never runs into the next one. The columns stay put while a player
// aims (a changing angle never shifts the weapon); the money stands just
// left of the round, whose room is set by the match's length.
enum {
    NAME_X = 12,
    NAME_W = 80,
    ANGLE_X = 98,
    // The longest angle, "Angle 180° (-170° on this slope)", comes seldom:
    // the power stands just past it, so the usual angle leaves a wide gap
    // before the power and the power a clear one before the weapon.
    ANGLE_W = 256,
    POWER_X = 356,
    POWER_W = 104, // "Power 32 (32)"
    WEAPON_X = 470,
    WEAPON_NAME_W = 112, // the longest shipped name, "Proximity Flak"
    MONEY_GAP = 8,
    ROUND_RIGHT = 786,
    TEXT_Y = READOUT_TOP - 1, // the font leaves two blank rows above the ink
};
// Dark grey of the palette's grey ramp, under light text. The first
// round's key hint stands about four seconds at most.
enum { STRIP_COLOUR = 27, STRIP_EDGE = 166, KEY_HINT_TICKS = 115 };
// The players' names over their slots: on a plate of the strip's grey cut
// into the bar's top edge (the rows above a slot are fewer than the font's),
// centred over the slot and no wider than it.
enum {
    NAME_PLATE_BOTTOM = SLOT_TOP - 1,
    NAME_PLATE_MARGIN = 3,
    SLOT_NAME_W = 96,
    SLOT_CENTRE = 60
};

FONT* game_font() {
    return gfx_font(GFX_FONT);
}
int yellow() {
    return makecol(255, 255, 0);
}

// The round's text and the first round's key hint share the strip's right
// end; the room is the wider of the hint and the match's last round.
int round_left() {
    char text[48];
    snprintf(text, sizeof text, "Round %d of %d", static_cast<int>(match_rounds),
             static_cast<int>(match_rounds));
    return ROUND_RIGHT -
           std::max(text_length(game_font(), text), text_length(game_font(), "F1: keys"));
}

// What the player whose turn it is had when the first round began: the key
// hint gives way to the round once any of it changes.
struct HintWatch {
    bool over = true;
    int32_t turns = 0;
    int32_t player = 0;
    int32_t turret = 0;
    int32_t x = 0;
    const void* weapon = nullptr;
    const void* shield = nullptr;
};
HintWatch hint;

const void* weapon_in_hand() {
    return current_weapon ? current_weapon->data : nullptr;
}

bool player_has_acted() {
    if (current_player < 0 || current_player >= MAX_PLAYERS) return true;
    const Tank& t = tanks[current_player];
    return turn_phase != TURN_AIMING || turns_begun != hint.turns ||
           current_player != hint.player || t.turret_angle != hint.turret || t.x != hint.x ||
           weapon_in_hand() != hint.weapon || pending_shield != hint.shield;
}

void draw_slot_names() {
    FONT* f = game_font();
    for (int j = 0; j < player_count && j < MAX_PLAYERS; j++) {
        std::string name = fitted_name(player_name_of(j), SLOT_NAME_W);
        int w = text_length(f, name.c_str());
        int centre = status_slot_x(j) + SLOT_CENTRE;
        rectfill(status_bar, centre - w / 2 - NAME_PLATE_MARGIN, 0,
                 centre - w / 2 + w + NAME_PLATE_MARGIN - 1, NAME_PLATE_BOTTOM, STRIP_COLOUR);
        // The font's two blank rows above the ink: the ink fills rows 1 to 8.
        textout_ex(status_bar, f, name.c_str(), centre - w / 2, -1, player_colour(j), -1);
    }
}

} // namespace

void begin_key_hint() {
    hint.over = match_round != 1;
    hint.turns = turns_begun;
    hint.player = current_player;
    if (current_player >= 0 && current_player < MAX_PLAYERS) {
        hint.turret = tanks[current_player].turret_angle;
        hint.x = tanks[current_player].x;
    }
    hint.weapon = weapon_in_hand();
    hint.shield = pending_shield;
}

std::string fitted_text(const std::string& text, int width) {
    std::string s = text;
    while (!s.empty() && text_length(game_font(), s.c_str()) > width)
        s.pop_back();
    return s;
}

std::string fitted_name(const std::string& name, int width) {
    if (text_length(game_font(), name.c_str()) <= width) return name;
    const size_t bracket = name.find(" (");
    return fitted_text(bracket == std::string::npos ? name : name.substr(0, bracket), width);
}

int32_t firing_angle(int32_t turret_angle, int32_t tilt_degrees) {
    int32_t a = (turret_angle + tilt_degrees) % 360;
    if (a < 0) a += 360;
    return a > 180 ? a - 360 : a;
}

void format_angle(char* out, int size, int32_t turret_angle, int32_t tilt_degrees) {
    int32_t real = firing_angle(turret_angle, tilt_degrees);
    if (real == turret_angle)
        snprintf(out, size, "%d\xB0", static_cast<int>(turret_angle));
    else
        snprintf(out, size, "%d\xB0 (%d\xB0 on this slope)", static_cast<int>(turret_angle),
                 static_cast<int>(real));
}

int32_t set_power[MAX_PLAYERS] = {-1, -1, -1, -1, -1};
int32_t set_power_after[MAX_PLAYERS] = {-1, -1, -1, -1, -1};

int32_t power_to_fire_with(int player) {
    if (player < 0 || player >= MAX_PLAYERS) return DEFAULT_SET_POWER;
    const int32_t last = last_shot_power[player];
    // A shot since the power was set (or a new match) puts it back to the
    // last shot's.
    if (set_power[player] >= 0 && set_power_after[player] == last) return set_power[player];
    if (last < 0) return DEFAULT_SET_POWER;
    return std::min<int32_t>(GAUGE_STEPS, std::max<int32_t>(LEAST_SET_POWER, last));
}

void change_power_to_fire_with(int player, int by) {
    if (player < 0 || player >= MAX_PLAYERS) return;
    int32_t p = power_to_fire_with(player) + by;
    set_power[player] = std::min<int32_t>(GAUGE_STEPS, std::max<int32_t>(LEAST_SET_POWER, p));
    set_power_after[player] = last_shot_power[player];
}

void format_powers(char* out, int size, int player) {
    int32_t last = player >= 0 && player < MAX_PLAYERS ? last_shot_power[player] : -1;
    int now = static_cast<int>(power_to_fire_with(player));
    if (last < 0)
        snprintf(out, size, "Power %d (-)", now);
    else
        snprintf(out, size, "Power %d (%d)", now, static_cast<int>(last));
}

void format_round(char* out, int size) {
    snprintf(out, size, "Round %d of %d", static_cast<int>(match_round),
             static_cast<int>(match_rounds));
}

void draw_readout_strip() {
    rectfill(status_bar, 10, READOUT_TOP, SCREEN_W - 11, READOUT_BOTTOM, STRIP_COLOUR);
    hline(status_bar, 10, READOUT_TOP, SCREEN_W - 11, STRIP_EDGE);
}

bool showing_key_hint() {
    if (!hint.over &&
        (match_round != 1 || game_ticks_elapsed() - round_begun_at >= KEY_HINT_TICKS ||
         player_has_acted()))
        hint.over = true;
    return !hint.over;
}

namespace {

// Everything the readouts show: drawn again only when some of it changes or
// something else has drawn over their rows. A player who waits had the
// same texts drawn 28 times a second, the larger part of an idle pass.
struct ReadoutPicture {
    std::string slot_names[MAX_PLAYERS];
    int slot_colours[MAX_PLAYERS] = {};
    int slots = 0;
    std::string name;
    int name_colour = 0;
    std::string angle, power, weapon, count, money, right;
    bool has_weapon = false, unlimited = false;
    int count_x = 0, count_w = 0, money_x = 0, right_colour = 0, white = 0;
    bool operator==(const ReadoutPicture& o) const {
        for (int j = 0; j < MAX_PLAYERS; j++)
            if (slot_names[j] != o.slot_names[j] || slot_colours[j] != o.slot_colours[j])
                return false;
        return slots == o.slots && name == o.name && name_colour == o.name_colour &&
               angle == o.angle && power == o.power && weapon == o.weapon && count == o.count &&
               money == o.money && right == o.right && has_weapon == o.has_weapon &&
               unlimited == o.unlimited && count_x == o.count_x && count_w == o.count_w &&
               money_x == o.money_x && right_colour == o.right_colour && white == o.white;
    }
};

ReadoutPicture readout_picture() {
    ReadoutPicture r;
    r.slots = std::min<int>(player_count, MAX_PLAYERS);
    for (int j = 0; j < r.slots; j++) {
        r.slot_names[j] = fitted_name(player_name_of(j), SLOT_NAME_W);
        r.slot_colours[j] = player_colour(j);
    }
    const Tank& t = tanks[current_player];
    r.white = text_white();
    r.name = fitted_text(fitted_name(player_name_of(current_player), NAME_W), NAME_W);
    r.name_colour = player_colour(current_player);

    char text[64];
    format_angle(text, sizeof text, t.turret_angle, t.tilt_degrees);
    r.angle = fitted_text(std::string("Angle ") + text, ANGLE_W);
    format_powers(text, sizeof text, current_player);
    r.power = fitted_text(text, POWER_W);

    // The shield chosen for the next press of fire, or the weapon in hand.
    const char* name = nullptr;
    int32_t count = 0;
    if (pending_shield) {
        name = pending_shield->name;
        count = pending_shield->owned[current_player];
    } else if (current_weapon && current_weapon->data) {
        name = current_weapon->data->name;
        count = current_weapon->data->owned[current_player];
    }
    char money[24];
    snprintf(money, sizeof money, "\xA3%d", static_cast<int>(t.money));
    r.money_x = round_left() - MONEY_GAP - text_length(game_font(), money);
    r.money = fitted_text(money, ROUND_RIGHT - r.money_x);
    if (name) {
        r.has_weapon = true;
        r.weapon = fitted_text(name, WEAPON_NAME_W);
        r.count_x = WEAPON_X + text_length(game_font(), r.weapon.c_str()) + 6;
        // Unlimited: the grid's own mark, the font has no infinity sign.
        r.unlimited = count < 0;
        if (!r.unlimited) {
            snprintf(text, sizeof text, "\xD7%d", static_cast<int>(count));
            r.count_w = r.money_x - 6 - r.count_x;
            r.count = fitted_text(text, r.count_w);
        }
    }
    if (showing_key_hint()) {
        r.right = "F1: keys";
        r.right_colour = yellow();
    } else {
        format_round(text, sizeof text);
        r.right = text;
        r.right_colour = r.white;
    }
    return r;
}

void draw_readout_picture(const ReadoutPicture& r) {
    draw_readout_strip();
    draw_slot_names();
    FONT* f = game_font();
    textout_ex(status_bar, f, r.name.c_str(), NAME_X, TEXT_Y, r.name_colour, -1);
    textout_ex(status_bar, f, r.angle.c_str(), ANGLE_X, TEXT_Y, r.white, -1);
    textout_ex(status_bar, f, r.power.c_str(), POWER_X, TEXT_Y, r.white, -1);
    if (r.has_weapon) {
        textout_ex(status_bar, f, r.weapon.c_str(), WEAPON_X, TEXT_Y, r.white, -1);
        if (r.unlimited)
            draw_sprite(status_bar, gfx_bitmap(GFX_UNLIMITED_MARK), r.count_x, READOUT_TOP + 1);
        else
            textout_ex(status_bar, f, r.count.c_str(), r.count_x, TEXT_Y, r.white, -1);
    }
    textout_ex(status_bar, f, r.money.c_str(), r.money_x, TEXT_Y, r.white, -1);
    textout_right_ex(status_bar, f, r.right.c_str(), ROUND_RIGHT, TEXT_Y, r.right_colour, -1);
}

// The readouts draw only on the name plates' rows and the strip's, and
// paint over all they draw on before writing: drawn again over their own
// picture they change no pixel. So when what they show is the same and
// those rows still hold what they left there, drawing is skipped.
const int PLATE_ROWS[2] = {0, NAME_PLATE_BOTTOM};
const int STRIP_ROWS[2] = {READOUT_TOP, READOUT_BOTTOM};
struct DrawnReadouts {
    bool valid = false;
    const BITMAP* bar = nullptr;
    ReadoutPicture picture;
    std::vector<unsigned char> rows;
};
DrawnReadouts drawn;

void copy_readout_rows(std::vector<unsigned char>* out) {
    out->clear();
    for (const int* band : {PLATE_ROWS, STRIP_ROWS})
        for (int y = band[0]; y <= band[1] && y < status_bar->h; y++)
            out->insert(out->end(), status_bar->line[y], status_bar->line[y] + status_bar->w);
}

bool readout_rows_unchanged() {
    size_t at = 0;
    for (const int* band : {PLATE_ROWS, STRIP_ROWS})
        for (int y = band[0]; y <= band[1] && y < status_bar->h; y++) {
            if (at + status_bar->w > drawn.rows.size() ||
                memcmp(drawn.rows.data() + at, status_bar->line[y], status_bar->w) != 0)
                return false;
            at += status_bar->w;
        }
    return at == drawn.rows.size();
}

} // namespace

void draw_readouts() {
    if (!status_bar || current_player < 0 || current_player >= MAX_PLAYERS) return;
    ReadoutPicture picture = readout_picture();
    // Only 8-bit memory bitmaps are compared row by row; any other is drawn.
    const bool comparable = is_memory_bitmap(status_bar) && bitmap_color_depth(status_bar) == 8;
    if (comparable && drawn.valid && drawn.bar == status_bar && drawn.picture == picture &&
        readout_rows_unchanged())
        return;
    draw_readout_picture(picture);
    drawn.valid = comparable;
    if (!comparable) return;
    drawn.bar = status_bar;
    drawn.picture = std::move(picture);
    copy_readout_rows(&drawn.rows);
}

void draw_gauge_readout(int bar_end, int power) {
    // The whole inside is painted afresh: on the way down the figure moves
    // left by less than its own width, and the bar under the old one must
    // not keep its digits ("293" for 29).
    if (bar_end < 127) bar_end = 127;
    if (bar_end >= 128) rectfill(back_buffer, 128, 428, bar_end, 472, makecol(0, 0, 175));
    rectfill(back_buffer, bar_end + 1, 428, 672, 472, makecol(100, 100, 100));
    if (bar_end < 128) bar_end = 128;
    int32_t last =
        current_player >= 0 && current_player < MAX_PLAYERS ? last_shot_power[current_player] : -1;
    if (last >= 0) {
        // The step width of the gauge, 550 / 32.
        int x = static_cast<int>(last * 17.1875f) + 128;
        rectfill(back_buffer, x - 1, 428, x, 472, yellow());
    }
    char text[8];
    snprintf(text, sizeof text, "%d", power);
    FONT* f = game_font();
    int w = text_length(f, text);
    int y = 450 - text_height(f) / 2;
    // Inside the bar when it has room, else just after its end.
    if (bar_end - 6 - w >= 130)
        textout_ex(back_buffer, f, text, bar_end - 6 - w, y, text_white(), -1);
    else
        textout_ex(back_buffer, f, text, bar_end + 6, y, text_white(), -1);
    trace("gauge shows %d", power);
}
