#!/bin/sh
# The player's weapons and aim in the aiming map (testmap/aim.stream: the
# characters' floor, the player with a figure and controls of his own, two
# characters ahead of him, his guns and molotovs, a target-lock notify on
# the civilian wired to a relay) with the level's HUD, the pause menu and
# the weapon wheel, under
# data/scripts/characters_aim.input, headless on the virtual clock in
# lockstep, every tenth frame written, with the aiming log (-aimlog).
# The log must show, in this order: the browse to the pistol, the
# automatic and back, each committed 0.3 s after its press; the lock on the
# civilian (the notify's lock message, relayed and heard by the multi
# manager); pistol shots one a press, counting the clip down; the pip
# steered by the pointer onto pressure points; the switches
# to other characters (the notify's unlock message) and the flicks left and
# right; the reload that refills the emptied clip as it starts; the unlock
# 200 ms after Z is let go; free aim on and off; the automatic firing every
# 0.1 s while B is held, then reloaded by the reveal input; the molotov's
# automated throw; the weapon wheel's pick of the automatic, browsed by
# itself; a walk to the bottle beside the civilian, the bottle offered
# and A taking it up (the automatic concealed first); locked on, B throws
# it at the civilian, it breaks and the automatic is drawn again (nothing
# else is thrown); A takes up the second bottle (the automatic put away
# again) and 2 puts it down. The
# "Aim:" lines must equal the reviewed log (characters_aim.aim) line for
# line, and three frames their reviewed pictures: the gun eased onto the
# character the switch gave, the pistol in his outstretched hand
# (characters_aim_eased.png), the molotov's throw
# (characters_aim_throw.png) and the bottle's
# (characters_aim_bottle.png). With UPDATE_GOLDENS set the reviewed log
# and the pictures are rewritten (look at the frames first).
# Usage: characters_aim.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT GOLDEN_DIR REVIEWED_LOG
set -u
. "$(dirname "$0")/run_check.sh"
. "$(dirname "$0")/frame_match.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 golden=$5 reviewed=$6
rm -rf aim_disc aim_frames
mkdir -p aim_frames
sample_disc "$qmtool" "$sample" aim_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 1400 --disc aim_disc --input "$input" \
  --screenshot aim_frames --screenshot-every 10 -launch testmap 'level*aim*pause*weaponwheel' -aimlog > aim.log 2>&1
status=$?
grep -E '^Aim: (browsing|active item|lock-on|target |unlocked|shot|reload |throws|nothing to throw|disposable [0-9a-f]+ )|^Aim: target-lock notify|multi manager|refused|no handler|not registered|is not known|console: ' aim.log
run_check aim.log $status || exit 1
failed=0
expect() { expect_lines aim.log "$1" "$2"; }
grep -E '^Aim: ' aim.log > aim_lines.txt
[ -z "${UPDATE_GOLDENS:-}" ] || cp aim_lines.txt "$reviewed"
if diff "$reviewed" aim_lines.txt > aim_lines.diff; then
  echo "the aiming log is the reviewed one ($(wc -l < aim_lines.txt) lines)"
else
  head -n 40 aim_lines.diff
  echo "the aiming log differs from the reviewed one"
  failed=1
fi
# What the reviewed log must hold, whatever it became.
expect '^Aim: shot pistol at [0-9]+ ms, [0-7] in the clip$' 8
expect '^Aim: reload pistol, 8 in the clip$' 1
expect '^Aim: reload automatic, 12 in the clip$' 1
expect '^Aim: target [0-9a-f]+ \(flick (left|right)\)' 2
expect '^Aim: shot automatic at [0-9]+ ms' 10
expect '^Aim: throws molotov' 1
expect '^Aim: pip index [0-7] flags 0x[0-9a-f]+ on the point' 3
expect '^Aim: throw throwStart -> throwHold' 2
expect '^Aim: browser idle -> initialweaponwheelitem' 2
expect '^Aim: throw throwDelay -> throwFinish' 2
expect '^Aim: target [0-9a-f]+ \(switch\)' 2
# The bottles: each offered (the disposable object's action, prompt 23);
# each taken up with the automatic concealed first; the first thrown, and
# the automatic drawn again; the second put down. Only throwables and the
# bottle leave his hand.
expect '^Player: actions 0x00800000, prompt 23, action 23$' 2
expect '^Aim: disposable init -> conceal at [0-9]+ ms$' 2
expect '^Aim: disposable conceal -> pickup at [0-9]+ ms$' 2
expect '^Aim: disposable [0-9a-f]+ picked up$' 2
expect '^Aim: disposable pickup -> idle at [0-9]+ ms$' 2
expect '^Aim: throws disposable [0-9a-f]+ at [0-9]+ ms$' 1
expect '^Aim: disposable idle -> reveal at [0-9]+ ms$' 1
expect '^Aim: disposable [0-9a-f]+ dropped$' 1
expect '^Aim: throws (pistol|automatic)' 0
# The notify's lock message (0xDDF9623A, "iMsgAimCivilianLocked") is relayed
# as "iMsgAimLockRelayed", which the multi manager answers with
# "iMsgAimLockHeard" (0xC3F7119E): one line for each lock message.
locks=$(grep -cE '^Aim: target-lock notify [0-9a-f]+ sends 0xDDF9623A' aim.log)
heard=$(grep -cE 'multi manager: output 0xC3F7119E' aim.log)
[ "$locks" -gt 0 ] && [ "$locks" -eq "$heard" ] || { echo "$locks lock messages, $heard heard"; failed=1; }
unlocks=$(grep -cE '^Aim: target-lock notify [0-9a-f]+ sends 0x337701F3' aim.log)
[ "$unlocks" -eq "$locks" ] || { echo "$locks lock messages, $unlocks unlock messages"; failed=1; }
# The main steps in order.
order=$(grep -E '^Aim: (browsing|lock-on|reload [a-z]+,|unlocked|throws|disposable [0-9a-f]+ (picked|dropped))' aim.log | sed 's/ at [0-9]* ms//; s/,.*//' | tr '\n' '|')
want='Aim: browsing pistol|Aim: browsing automatic|Aim: browsing pistol|Aim: lock-on|Aim: reload pistol|Aim: unlocked|Aim: browsing automatic|Aim: lock-on|Aim: unlocked|Aim: reload automatic|Aim: browsing molotov|Aim: lock-on|Aim: throws molotov|Aim: unlocked|Aim: browsing automatic|Aim: browsing automatic|Aim: disposable 00000003 picked up|Aim: lock-on|Aim: throws disposable 00000003|Aim: unlocked|Aim: disposable 00000004 picked up|Aim: disposable 00000004 dropped|'
[ "$order" = "$want" ] || { echo "out of order: $order"; failed=1; }
check_golden "$qmtool" aim_frames 370 "$golden/characters_aim_eased.png" 370 371 || failed=1
check_golden "$qmtool" aim_frames 750 "$golden/characters_aim_throw.png" 750 751 || failed=1
check_golden "$qmtool" aim_frames 1160 "$golden/characters_aim_bottle.png" 1160 1161 || failed=1
[ $failed -eq 0 ] || exit 1
rm -rf aim_disc aim_frames
