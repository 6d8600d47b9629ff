# A local match of two rounds on the real display. The set-up's Left key
# shortens the match to 2 rounds; in the first round F1 lays the keys over
# the battlefield and any key takes them away again; player 1 blows up the
# own tank twice, so the standings show after round 1 (player 2 one round
# up), the shop follows with each player named before the visit, and after
# round 2 the final standings name player 2 the winner and the game goes
# back to the main menu. F12 screenshots are kept as evidence.
source "$(dirname "$0")/lib/display.bash"
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window

tap() { press_key "$1" 0.05; sleep 0.3; }



# The local set-up: "Rounds: 10" is the third item; Left takes it down to 2.
wait_for_trace "^main menu" 40
sleep 0.5
tap Return
wait_for_trace "^local set-up" 10
sleep 0.6
tap Down
tap Down
tap_until "^rounds 2$" Left 12
tap Up
tap Up
tap Return
wait_for_trace "^local game: 2 players, 2 rounds" 10
wait_for_trace "round 1 set up" 30
wait_for_trace "^banner closed" 10
sleep 1
screenshot 1-battle

# F1: the keys over the battlefield; any key restores it.
tap F1
wait_for_trace "^key panel: Keys in battle" 5
sleep 0.5
screenshot 2-keys
tap x
wait_for_trace "^key panel closed" 5
sleep 0.5
screenshot 3-battle-again
panel=600x250+100+70
changed=$(differing_in "$WORK/1-battle.png" "$WORK/2-keys.png" $panel)
restored=$(differing_in "$WORK/1-battle.png" "$WORK/3-battle-again.png" $panel)
# The panel covers its whole box; afterwards only the clouds, which drift
# on, differ (about 11,000 pixels in 2.5 s when measured).
[ "$changed" -gt 60000 ] || fail "F1 changed only $changed pixels of the panel's box"
[ "$restored" -lt 30000 ] || fail "after the panel $restored pixels of its box still differ"

# Round 1: player 1 blows up the own tank (D, and Enter to the question); a
# key after the winner's message.
tap d
wait_for_trace_count "^asking: Blow up" 1 5
tap Return
wait_for_trace_count "player 2 wins" 1 15
sleep 0.5
press_key Return 0.2
wait_for_trace "^standings after round 1 of 2" 10
grep -q "^standings: 1. Player 2 won 1 destroyed 0" "$WORK/trace.log" || fail "player 2 is not first after round 1"
sleep 0.6
screenshot 4-standings
# Any key goes on to the shop (the standings would also go by themselves).
press_key Return 0.2
wait_for_trace "^standings closed" 10
wait_for_trace "shop opens" 10
wait_for_trace "^shop: player 1's turn" 10
grep -q "^banner: Player 1, your turn" "$WORK/trace.log" || fail "no banner before player 1's visit"
sleep 0.8
press_key Escape 0.2
wait_for_trace "^shop: player 2's turn" 10
grep -q "^banner: Player 2, your turn" "$WORK/trace.log" || fail "no banner before player 2's visit"
sleep 0.8
press_key Escape 0.2
wait_for_trace "shop closed" 10

# Round 2, the last: player 1 again; the final standings, then the menu.
wait_for_trace_count "round 1 set up" 2 20
wait_for_trace_count "^banner closed" 4 10
sleep 1
tap d
wait_for_trace_count "^asking: Blow up" 2 5
tap Return
wait_for_trace_count "player 2 wins" 2 15
sleep 0.5
press_key Return 0.2
wait_for_trace "^final standings: Player 2 wins the match" 10
grep -q "^standings: 1. Player 2 won 2 destroyed 0" "$WORK/trace.log" || fail "player 2 has not won both rounds"
sleep 0.6
screenshot 5-final
press_key Return 0.2
wait_for_trace_count "^main menu" 2 20
sleep 1
capture_window "$WORK/6-main-menu.png"
kill -0 "$GAME_PID" || fail "the game is not running"
echo "match: 2 rounds; F1 panel $changed pixels, $restored after; standings, shop with banners, final standings, main menu; pictures in $WORK"
