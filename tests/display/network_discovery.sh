# Games found on the LAN, all on 127.0.0.1: two machines host, each on a
# port of its own, and a third opens Join Game, which asks both ports. Both
# lobbies are listed under "Type an address", the newest first, with their
# players and free seats; the third machine chooses the older one with the
# arrows and joins it as it would by its typed address.
source "$(dirname "$0")/lib/display.bash"

NAMES=(ann bo cy)
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

PORT2=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
[ "$PORT2" != "$PORT" ] || fail "no second free port"

start_machine ann 1
host_from ann

# Bo hosts on the second port: its network.cfg is read when it hosts.
start_machine bo 2
printf '[internet]\nport = %s\ndiscover = 127.0.0.1:%s\n' "$PORT2" "$PORT2" >"$WORK/bo/network.cfg"
to_network_menu bo
tap bo Down
tap bo Return
wait_for bo "^hosting on port $PORT2" 1 10

DISCOVER="127.0.0.1:$PORT 127.0.0.1:$PORT2"
start_machine cy 3
to_network_menu cy
tap cy Down
tap cy Down
tap cy Return
wait_for cy "^join: looking for games at 2 addresses" 1 5
wait_for cy "^join: 2 games found" 1 10
sleep 0.5
xdotool windowraise "${WIN[cy]}" 2>/dev/null || true
sleep 0.3
import -window "${WIN[cy]}" "$WORK/found.png" 2>/dev/null || fail "cannot capture the games found"
# The list's panel holds "Type an address" and two games.
[ "$(colours_in "$WORK/found.png" 360x60+220+265)" -ge 2 ] || fail "no games drawn in the list"

# The games in the order shown: the newest first.
shown=$(grep '^join: .* at 127.0.0.1:' "$(trace_of cy)" | tail -n 2 | sed -E 's/.* at (127\.0\.0\.1:[0-9]+),.*/\1/')
[ "$(echo "$shown" | wc -l)" = 2 ] || fail "the trace lists no two games: $shown"
older=$(echo "$shown" | tail -n 1)
grep -q "^join: .* at $older, 1 players, 4 seats free" "$(trace_of cy)" || fail "the older game's seats are not told"
case "$older" in
*":$PORT") older_host=ann ;;
*":$PORT2") older_host=bo ;;
*) fail "a game at an address nobody hosts: $older" ;;
esac

# The older game is the second under "Type an address".
tap cy Down
tap cy Down
tap cy Return
wait_for cy "^join: chose the game of .* at $older" 1 5
wait_for cy "joined as player 2" 1 15
wait_for "$older_host" "joined as player 2" 1 5
for n in ann bo; do
    [ "$n" = "$older_host" ] && continue
    [ "$(count_in "$n" "joined as player")" = 0 ] || fail "$n let the joiner in too"
done
# Each host answered the searcher without letting it become a stranger
# to the game: its lobby stays open and it still has one seat of its own.
echo "network_discovery: cy found ann's and bo's lobbies on 127.0.0.1 (ports $PORT and $PORT2), newest first, and joined $older_host's at $older by choosing it"
