#include "armoury/shop.h"

#include <allegro.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/computer.h"
#include "battlefield/terrain.h"
#include "definitions/catalogue.h"
#include "frontend/key_panels.h"
#include "frontend/leaving.h"
#include "frontend/widgets.h"
#include "net/netshop.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"
#include "commands/command.h"

std::vector<ShopItem> shop_rows;
int32_t shop_player = 0;

static const char SHIELDS_NAME[] = "Shields";

static bool valid_player(int player) {
    return player >= 0 && player < MAX_PLAYERS;
}

int32_t shop_item_cost(ShopItem item) {
    if (item.weapon) return item.weapon->cost;
    if (item.shield) return item.shield->cost;
    return 0;
}

int32_t shop_item_owned(ShopItem item, int player) {
    if (!valid_player(player)) return 0;
    if (item.weapon) return item.weapon->owned[player];
    if (item.shield) return item.shield->owned[player];
    return 0;
}

static int32_t* owned_slot(ShopItem item, int player) {
    if (!valid_player(player)) return nullptr;
    if (item.weapon) return &item.weapon->owned[player];
    if (item.shield) return &item.shield->owned[player];
    return nullptr;
}

// A negative price from a file would pay the buyer, and selling it back
// would cost money: only positive prices are for sale.
bool shop_item_offered(ShopItem item, int player) {
    return shop_item_cost(item) > 0 && shop_item_owned(item, player) >= 0;
}

// A trade is a command of its own: whoever made it (a person at the shop,
// a computer, another machine), it is written down as it took place.
static void note_trade(int player, ShopItem item, bool buy) {
    int index = -1;
    if (item.weapon)
        index = weapon_list.index_of(item.weapon);
    else if (item.shield && shield_list.index_of(item.shield) >= 0)
        index = weapon_list.count + shield_list.index_of(item.shield);
    if (index < 0) return;
    Command c = make_command(CMD_TRADE, index, buy ? 1 : 0);
    c.player = static_cast<uint8_t>(player);
    command_applied(c);
}

bool shop_buy(int player, ShopItem item) {
    int32_t* owned = owned_slot(item, player);
    if (!owned || !shop_item_offered(item, player)) return false;
    int32_t cost = shop_item_cost(item);
    if (tanks[player].money < cost || *owned == INT32_MAX) return false;
    tanks[player].money -= cost;
    *owned += 1;
    note_trade(player, item, true);
    return true;
}

bool shop_sell(int player, ShopItem item) {
    int32_t* owned = owned_slot(item, player);
    if (!owned || *owned <= 0 || shop_item_cost(item) <= 0) return false;
    // Counts given at the start can be large: the money saturates rather
    // than wrapping round to a debt.
    int64_t money = static_cast<int64_t>(tanks[player].money) + shop_item_cost(item) / 2;
    tanks[player].money = money > INT32_MAX ? INT32_MAX : static_cast<int32_t>(money);
    *owned -= 1;
    note_trade(player, item, false);
    return true;
}

static bool same_text(const char* a, const char* b) {
    return strcmp(a ? a : "", b ? b : "") == 0;
}

std::vector<const char*> shop_categories(int player) {
    std::vector<const char*> names;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        WeaponType* w = n->data;
        if (!shop_item_offered({w, nullptr}, player)) continue;
        bool known = false;
        for (const char* name : names)
            known = known || same_text(name, w->class_name);
        if (!known) names.push_back(w->class_name ? w->class_name : "");
    }
    names.push_back(SHIELDS_NAME);
    return names;
}

std::vector<ShopItem> shop_category_items(int player, int category) {
    std::vector<ShopItem> items;
    std::vector<const char*> names = shop_categories(player);
    if (category < 0 || category >= static_cast<int>(names.size())) return items;
    // By position, not by name: a weapon class that is itself called
    // "Shields" stays a weapon category.
    if (category == static_cast<int>(names.size()) - 1) {
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
            if (shop_item_offered({nullptr, n->data}, player)) items.push_back({nullptr, n->data});
        return items;
    }
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        WeaponType* w = n->data;
        if (shop_item_offered({w, nullptr}, player) && same_text(w->class_name, names[category]))
            items.push_back({w, nullptr});
    }
    return items;
}

int shop_simple_step(int player) {
    if (!valid_player(player)) return 0;
    std::vector<ShopItem> offered;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (shop_item_offered({n->data, nullptr}, player)) offered.push_back({n->data, nullptr});
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        if (shop_item_offered({nullptr, n->data}, player)) offered.push_back({nullptr, n->data});
    if (offered.empty()) return 0;

    // Each round and each player starts somewhere else in the catalogue, so
    // over a long run every item is bought by someone.
    const size_t count = offered.size();
    const size_t start =
        (static_cast<size_t>(round_counter < 0 ? 0 : round_counter) + player) % count;
    int bought = 0;
    for (size_t i = 0; i < count && bought < SHOP_STEP_PURCHASES; i++)
        if (shop_buy(player, offered[(start + i) % count])) bought++;
    for (const ShopItem& item : offered)
        if (shop_item_owned(item, player) > SHOP_STEP_HOARD) {
            shop_sell(player, item);
            break;
        }
    return bought;
}

// ---------------------------------------------------------------------------
// The screen

// Palette index of the shop's background. The closing animation of the
// information panel fills with it as well, so the strips it leaves match
// the background around them.
enum { SHOP_BACKGROUND = 168 };

// Where the list columns and the information line start.
enum {
    ITEM_X = 210,
    COST_X = 430,
    QUANTITY_X = 605,
    DESCRIPTION_X = 220,
    INFO_RIGHT = 747,
    CATEGORY_TEXT_RIGHT = 170,
};

static FONT* shop_font() {
    return gfx_font(GFX_FONT);
}

static const char* item_name(ShopItem item) {
    const char* name = item.weapon ? item.weapon->name : item.shield ? item.shield->name : nullptr;
    return name ? name : "?";
}

// What a trade left behind, for whoever drives or watches the screen.
static void trace_trade(const char* verb, int player, ShopItem item) {
    // Only called after a trade, which needs a valid player; said here too,
    // so the compiler no longer sees a path that reads past the tanks.
    if (!valid_player(player)) return;
    trace("shop: player %d %s %s: money %d, owned %d", player + 1, verb, item_name(item),
          static_cast<int>(tanks[player].money), static_cast<int>(shop_item_owned(item, player)));
}

static void wait_until_released(int scan_code) {
    while (key[scan_code])
        wait_a_moment();
}

// One picture a press of F12, however many passes the loop runs meanwhile.
static void screenshot_on_f12() {
    poll_screenshot_key();
}

// A text cut from the right until it fits the width, so that a long name
// or description never runs into the next column or out of its box.
static std::string cut_to_width(const char* text, int width) {
    std::string s = text ? text : "";
    while (!s.empty() && text_length(shop_font(), s.c_str()) > width)
        s.pop_back();
    return s;
}

// Texts for a widget: the cut copies and the null-terminated array of
// pointers into them.
struct ItemTexts {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    void fill(const std::vector<std::string>& from) {
        texts = from;
        pointers.clear();
        for (const std::string& t : texts)
            pointers.push_back(t.c_str());
        pointers.push_back(nullptr);
    }
};

// How many rows of a widget fit between its top margin and its bottom edge;
// more rows than that would be written over whatever lies below the widget.
static int rows_that_fit(int height, int top_margin) {
    int row_height = text_height(shop_font()) + 5;
    int rows = (height - top_margin - 3) / row_height;
    return rows < 0 ? 0 : rows;
}

static void draw_player_box(int player) {
    rectfill(back_buffer, 8, 33, 172, 127, inside_blue());
    FONT* f = shop_font();
    textprintf_centre_ex(back_buffer, f, 90, 40, player_colour(player), -1, "%s",
                         cut_to_width(player_name_of(player), 160).c_str());
    // 0xA3 is the pound sign of the font's Latin-1 characters.
    textprintf_centre_ex(back_buffer, f, 90, 60, text_white(), -1, "\xA3%d",
                         static_cast<int>(tanks[player].money));
    scare_mouse_area(5, 30, 171, 101);
    show_area(5, 30, 171, 101);
    unscare_mouse();
}

static void draw_row_extra(int row, int colour) {
    if (row < 0 || row >= static_cast<int>(shop_rows.size())) return;
    int y = 110 + row * (text_height(shop_font()) + 5);
    textprintf_ex(back_buffer, shop_font(), COST_X, y, colour, -1, "\xA3%d",
                  static_cast<int>(shop_item_cost(shop_rows[row])));
    textprintf_ex(back_buffer, shop_font(), QUANTITY_X, y, colour, -1, "%d",
                  static_cast<int>(shop_item_owned(shop_rows[row], shop_player)));
}

// The two row callbacks: the rows of a list are all weapons or all shields.
static void draw_weapon_row_extra(int row, int colour) {
    draw_row_extra(row, colour);
}
static void draw_shield_row_extra(int row, int colour) {
    draw_row_extra(row, colour);
}

static void draw_info_panel_frame() {
    int g = frame_grey(), b = inside_blue();
    const int cx[2] = {185, 745}, cy[2] = {560, 590};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
            circlefill(back_buffer, cx[i], cy[j], 5, g);
    rectfill(back_buffer, 180, 560, 750, 590, g);
    rectfill(back_buffer, 185, 555, 745, 595, g);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
            circlefill(back_buffer, cx[i], cy[j], 2, b);
    rectfill(back_buffer, 183, 560, 747, 590, b);
    rectfill(back_buffer, 185, 558, 745, 592, b);
}

static void open_info_panel() {
    int g = frame_grey(), b = inside_blue();
    for (int v = 0; v <= 228; v += 57) {
        rectfill(back_buffer, 465 - v, 555, 465 + v, 595, g);
        if (v >= 3) rectfill(back_buffer, 468 - v, 558, 462 + v, 592, b);
        show_area(465 - v, 555, 2 * v + 1, 40);
        wait_for_game_tick();
    }
    draw_info_panel_frame();
    show_area(180, 555, 571, 41);
}

static void close_info_panel() {
    int g = frame_grey(), b = inside_blue(), background = SHOP_BACKGROUND;
    rectfill(back_buffer, 183, 558, INFO_RIGHT, 592, b);
    for (int v = 228; v >= 0; v -= 57) {
        rectfill(back_buffer, 408 - v, 555, 522 + v, 595, background);
        rectfill(back_buffer, 465 - v, 555, 465 + v, 595, g);
        if (v >= 3) rectfill(back_buffer, 468 - v, 558, 462 + v, 592, b);
        show_area(408 - v, 555, 2 * v + 115, 41);
        wait_for_game_tick();
    }
    rectfill(back_buffer, 460, 555, 470, 595, background);
    rectfill(screen, 460, 555, 470, 595, background);
}

// Description and icon of a row (none for an empty list), then onto the screen.
static void show_row_info(int row) {
    rectfill(back_buffer, 183, 558, INFO_RIGHT, 592, inside_blue());
    if (row >= 0 && row < static_cast<int>(shop_rows.size())) {
        ShopItem item = shop_rows[row];
        const char* description = item.weapon ? item.weapon->description : item.shield->description;
        if (description && description[0])
            textprintf_ex(back_buffer, shop_font(), DESCRIPTION_X, 570, text_white(), -1, "%s",
                          cut_to_width(description, INFO_RIGHT - DESCRIPTION_X).c_str());
        BITMAP* icon = item.weapon ? item.weapon->icon : item.shield->icon;
        if (icon) draw_sprite(back_buffer, icon, 200 - icon->w / 2, 575 - icon->h / 2);
    }
    scare_mouse_area(180, 550, 570, 40);
    show_area(180, 550, 570, 40);
    unscare_mouse();
}

// Why a purchase did nothing, in the information panel until the
// highlight moves.
static void show_shop_notice(const char* text) {
    rectfill(back_buffer, 183, 558, INFO_RIGHT, 592, inside_blue());
    textprintf_ex(back_buffer, shop_font(), DESCRIPTION_X, 570, makecol(255, 255, 0), -1, "%s",
                  cut_to_width(text, INFO_RIGHT - DESCRIPTION_X).c_str());
    scare_mouse_area(180, 550, 570, 40);
    show_area(180, 550, 570, 40);
    unscare_mouse();
}

static void explain_failed_purchase(int player, ShopItem item) {
    int32_t cost = shop_item_cost(item);
    if (tanks[player].money >= cost) return;
    char text[96];
    snprintf(text, sizeof text, "Not enough money: %s costs \xA3%d, you have \xA3%d",
             item_name(item), static_cast<int>(cost), static_cast<int>(tanks[player].money));
    trace("shop: player %d cannot afford %s", player + 1, item_name(item));
    show_shop_notice(text);
}

static void run_category(int player, int category) {
    std::vector<ShopItem> items = shop_category_items(player, category);
    const int list_h = 500, list_top_margin = 60;
    int fit = rows_that_fit(list_h, list_top_margin);
    // Rows that would run past the list's frame are left out of it.
    if (static_cast<int>(items.size()) > fit) items.resize(fit);
    shop_rows = items;
    shop_player = player;
    const bool shields = category == static_cast<int>(shop_categories(player).size()) - 1;

    std::vector<std::string> names;
    for (const ShopItem& item : items)
        names.push_back(cut_to_width(item.weapon ? item.weapon->name : item.shield->name,
                                     COST_X - ITEM_X - 10));
    ItemTexts texts;
    texts.fill(names);

    Widget list;
    create_widget(&list, 180, 50, 570, list_h, 30, list_top_margin, texts.pointers.data(),
                  shields ? draw_shield_row_extra : draw_weapon_row_extra, nullptr, nullptr, KEY_S);
    rectfill(back_buffer, 181, 80, 749, 83, frame_grey());
    textout_ex(back_buffer, shop_font(), "Item", ITEM_X, 60, text_white(), -1);
    textout_ex(back_buffer, shop_font(), "Cost", COST_X, 60, text_white(), -1);
    textout_ex(back_buffer, shop_font(), "Quantity Owned", QUANTITY_X, 60, text_white(), -1);
    draw_widget_items(&list);
    show_mouse(nullptr);

    open_info_panel();
    show_row_info(0);
    wait_until_released(KEY_ENTER);
    trace("shop: player %d looks at %s, %d rows", player + 1,
          shields ? SHIELDS_NAME : shop_categories(player)[category],
          static_cast<int>(shop_rows.size()));
    // Items are bought and sold with the mouse as well: the pointer is
    // shown while the list is worked, not only over the categories.
    show_mouse(screen);

    const bool has_rows = !shop_rows.empty();
    int shown_row = 0;
    int result;
    do {
        wait_a_moment();
        result = update_widget(&list);
        // A pointer that reaches a row and clicks in the same pass moves the
        // highlight, but the widget reports only the click: the panel
        // follows the highlight whatever the result, so it always shows
        // the item that is bought or sold.
        if (list.selected != shown_row) {
            shown_row = list.selected;
            show_row_info(shown_row);
            if (has_rows)
                trace("shop: player %d at %s", player + 1, item_name(shop_rows[shown_row]));
        }
        if (result == WIDGET_ACTIVATED) {
            // An empty list ("Shields" with nothing offered) has no row to buy.
            if (has_rows && shop_buy(player, shop_rows[list.selected])) {
                report_shop_trade(player, shop_rows[list.selected], false); // network game
                trace_trade("buys", player, shop_rows[list.selected]);
                highlight_selected(&list);
                draw_player_box(player);
            } else if (has_rows) {
                explain_failed_purchase(player, shop_rows[list.selected]);
            }
            wait_until_released(KEY_ENTER);
        } else if (result == WIDGET_ALTERNATE) {
            if (has_rows && shop_sell(player, shop_rows[list.selected])) {
                report_shop_trade(player, shop_rows[list.selected], true); // network game
                trace_trade("sells", player, shop_rows[list.selected]);
                highlight_selected(&list);
                draw_player_box(player);
            }
            wait_until_released(KEY_S);
        }
        screenshot_on_f12();
        if (key[KEY_F1]) show_key_panel(KEY_PANEL_SHOP);
        poll_network_shop(); // the other machines' trades
        answer_close_button_in_game();
    } while (result != WIDGET_ESCAPE && tanks[player].money > 0);

    show_mouse(nullptr);
    close_info_panel();
    close_widget(&list);
    shop_rows.clear();
    show_mouse(screen);
}

static void run_player_turn(int player) {
    std::vector<const char*> categories = shop_categories(player);
    // A player offered more classes than the list can hold still finds
    // "Shields" as its last entry.
    int fit = rows_that_fit(460, 15);
    std::vector<int> category_of; // the player's category behind each entry shown
    for (size_t i = 0; i < categories.size(); i++)
        if (i + 1 == categories.size() || static_cast<int>(category_of.size()) < fit - 1)
            category_of.push_back(static_cast<int>(i));
    std::vector<std::string> names;
    for (int i : category_of)
        names.push_back(cut_to_width(categories[i], CATEGORY_TEXT_RIGHT - 25));
    ItemTexts texts;
    texts.fill(names);

    shop_player = player;
    draw_player_box(player);
    wait_until_released(KEY_ESC);
    trace("shop: player %d's turn, money %d", player + 1, static_cast<int>(tanks[player].money));

    Widget list;
    create_widget(&list, 5, 135, 170, 460, 25, 15, texts.pointers.data(), nullptr, nullptr, nullptr,
                  -1);
    draw_widget_items(&list);
    show_mouse(screen);
    for (;;) {
        wait_a_moment();
        int result = update_widget(&list);
        screenshot_on_f12();
        if (key[KEY_F1]) show_key_panel(KEY_PANEL_SHOP);
        poll_network_shop(); // the other machines' trades
        answer_close_button_in_game();
        if (result == WIDGET_ESCAPE) break;
        if (result == WIDGET_ACTIVATED) run_category(player, category_of[list.selected]);
    }
    show_mouse(nullptr);
    close_widget(&list);
}

void run_shop() {
    show_mouse(nullptr);
    set_clip_rect(back_buffer, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
    BITMAP* saved = create_bitmap(SCREEN_W, SCREEN_H);
    blit(back_buffer, saved, 0, 0, 0, 0, SCREEN_W, SCREEN_H);

    fade_from(game_palette, white_palette, 7);
    clear_to_color(back_buffer, SHOP_BACKGROUND);
    clear_to_color(screen, SHOP_BACKGROUND);
    BITMAP* title = gfx_bitmap(GFX_SHOP_TITLE);
    draw_sprite(back_buffer, title, 400 - title->w / 2, 5);
    draw_sprite(screen, title, 400 - title->w / 2, 5);
    fade_from(white_palette, game_palette, 7);

    Widget box;
    create_widget(&box, 5, 30, 170, 100, 0, 0, nullptr, nullptr, nullptr, nullptr, -1);
    set_mouse_sprite(gfx_bitmap(GFX_MOUSE_POINTER));

    // In a network game each player shops at their own machine, and every
    // machine waits for the others at the door and again at the end.
    enter_network_shop();
    int players = player_count > MAX_PLAYERS ? MAX_PLAYERS : player_count;
    for (int p = 0; p < players; p++) {
        if (!shops_here(p)) continue;
        if (computer_seat(p)) {
            int bought = shop_for_computer(p, seats[p].level);
            trace("shop: %s buys %d items, money %d", player_name_of(p), bought,
                  static_cast<int>(tanks[p].money));
            continue;
        }
        // At one keyboard the next person is named first, and a key still
        // held by the last one never starts (or ends) this visit.
        if (hot_seat_game() && !computer_seat(p)) show_turn_banner(p, true);
        run_player_turn(p);
    }
    leave_network_shop();

    show_mouse(nullptr);
    fade_from(game_palette, white_palette, 7);
    blit(saved, back_buffer, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    destroy_bitmap(saved);
    // The player box is never closed (the shop's screen goes as a whole);
    // only the picture it kept is let go.
    if (box.panel.saved_background) destroy_bitmap(box.panel.saved_background);
    box.panel.saved_background = nullptr;
    shop_fade_in = 1;
    wait_until_released(KEY_ESC);
}
