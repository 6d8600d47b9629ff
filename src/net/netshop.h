// The shop in a network game. Each player shops at their own machine; every
// purchase and sale goes to the other machines, through the host, in
// messages of our own, so money and stocks end the same everywhere. Every
// machine starts shopping only once all have reached the shop, and leaves
// it only once every player has finished.
//
// Messages (raw bytes first, keyword last, as in the game's protocol; a
// session is the number of shops since the game began, a pair):
//   client to host              host to clients            raw bytes
//   CLN_SHOP_ENTER              SVR_SHOP_OPEN              session, player | session
//   CLN_SHOP_TRADE              SVR_SHOP_TRADE             session, player, sequence (pair),
//                                                          action, item (pair)
//   CLN_SHOP_DONE               SVR_SHOP_CLOSE             session, player, trades (pair) | session
//   CLN_SHOP_ALIVE              SVR_SHOP_ALIVE             player | none
// The host's own trades go straight out as SVR_SHOP_TRADE. A client's ENTER
// and DONE are repeated until the host answers, so one lost datagram does
// not hold the shop up. ALIVE goes out about once a second from the winner's
// message to the shop's end, so a wait can tell a machine that has gone
// (nothing heard for SHOP_SILENCE_TICKS) from a player who takes time.
//
// Escape during a wait, or that silence, leaves the network game: every
// channel closes, the peer list empties and the game goes back to the main
// menu (shop_way_out); the shop that waited then lets nobody shop.
#pragma once

#include <cstdint>

struct ShopItem;

// What a trade did; travels as one byte.
enum ShopAction { SHOP_BUY_WEAPON, SHOP_SELL_WEAPON, SHOP_BUY_SHIELD, SHOP_SELL_SHIELD };

// Every call below does nothing outside a network game, so the shop calls
// them unconditionally.

// How long a wait listens to silence from a machine it waits for: 20 s.
enum { SHOP_SILENCE_TICKS = (20000 + 34) / 35 };

// True when the player shops at this machine's keyboard (never once a wait
// has left the network game).
bool shops_here(int player);
// Waits until every machine has reached the shop.
void enter_network_shop();
// A purchase or sale that took place at this machine goes to the others.
void report_shop_trade(int player, ShopItem item, bool sale);
// Takes in what the other machines did; the shop calls it on every pass of
// its loops.
void poll_network_shop();
// One datagram as poll_network_shop takes it: on the host from a player's
// machine, on a client from the host; anything else is ignored. data holds
// n bytes and a zero after them.
void take_shop_datagram(const char* data, int n, const char* from);
// This machine's player has finished: waits until every player has.
void leave_network_shop();

// Forgets every shop of the game that was left.
void reset_network_shop();

// The winner's message waits for a key; in a network game this machine
// meanwhile tells the others it is there (they may wait at the shop's door
// already). Returns once a key is waiting; nothing outside a network game.
void keep_alive_until_key();

// Where a wait that left the network game goes next: the main menu and the
// game chosen there, as the in-game menu's "Main Menu" does. Tests put their
// own in its place.
extern void (*shop_way_out)();

// The messages themselves, for the set-up of a test or a tool.
enum { SHOP_MESSAGE_SIZE = 32 };
struct ShopMessage {
    char bytes[SHOP_MESSAGE_SIZE];
    int length;
};
void build_shop_enter(ShopMessage* m, int session, int player); // CLN_SHOP_ENTER
void build_shop_open(ShopMessage* m, int session);              // SVR_SHOP_OPEN
void build_shop_trade(ShopMessage* m, bool from_host, int session, int player, int sequence,
                      int action, int item);
void build_shop_done(ShopMessage* m, int session, int player, int trades); // CLN_SHOP_DONE
void build_shop_close(ShopMessage* m, int session);                        // SVR_SHOP_CLOSE
void build_shop_alive(ShopMessage* m, bool from_host, int player);         // CLN_/SVR_SHOP_ALIVE
// Shops since the game began (the session of the shop open now, or of the
// last one).
int network_shop_session();
// A machine that comes into a running game counts its shops from the
// host's number: every shop message carries it, and one that counted from
// 0 would wait at the next shop's door for ever. A watcher hears it in its
// take-in (watchers.h), a returning player in "ORDNI_SHOPS:" and the count
// in decimal, which the host sends with "ORDNI_RUNNING:" (rejoin.h).
void follow_shop_session(int session);
void build_shop_count(ShopMessage* m, int shops);
bool read_shop_count(const char* data, int n, int* shops);
