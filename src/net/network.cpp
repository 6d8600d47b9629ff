#include "net/network.h"

uint8_t network_game = 0;
uint8_t network_host = 0;
int32_t own_player = 0;
char message_buffer[NET_MESSAGE_SIZE];
ObjectList<PeerRecord> peer_list;
NetChannel* listen_channel = nullptr;

// The protocol comes with network play.
void network_step() {}
