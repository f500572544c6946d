#!/bin/sh
# The range's crates and their cover nodes, headless on the virtual clock in
# lockstep mode, run twice: the city's gunfight (the player picks up the
# range's revolver and fires into the first pane) with the cover stream's
# three crate stacks and eight cover nodes behind the panes. Each run logs
# every state change of the NPCs' machines ("-npctransitions") and their
# alert states and desire levels as they change ("-npcalert"); the alley's
# three gangsters' state changes must equal the reviewed log, their cover
# machines' lines and the cover gangster's alert lines are printed, and the
# two runs must give the same frames byte for byte and the same log line for
# line; one frame is held against a reviewed picture.
# Usage: city_cover_run.sh QMTOOL QUILLMOOR SAMPLE_DIR INPUT REVIEWED_LOG
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 input=$4 reviewed=$5
frames=1000
rm -rf cover_disc cover_1 cover_2
"$qmtool" disc build "$sample" cover_disc > cover_disc.log || { cat cover_disc.log; exit 1; }
grep -E 'city/cover.str:' cover_disc.log
for run in $(seq $plays); do
  mkdir -p cover_$run/frames
  "$quillmoor" --virtual-clock --lockstep --frames $frames --disc cover_disc --input "$input" \
    --screenshot cover_$run/frames --screenshot-every 16 --screenshot-marks \
    -launch city 'level*lights*street*people*range*gunfight*cover' \
    -playerspawn '{33017EC1-0000-0000-0000-000000000020}' -npctransitions -npcalert > cover_$run/log.txt 2>&1
  status=$?
  run_check cover_$run/log.txt $status || exit 1
  grep -E '^NPC 000000(10|11|1a): ' cover_$run/log.txt | grep -v ': alert ' > cover_$run/transitions.txt
done
# The alley's gangsters: the range's two (00000010 with the pistol, 00000011
# with the automatic, who holds cover) and the gunfight stream's one
# (0000001a); their combat machines, without the pedestrian flips.
grep -E '^NPC 000000(10|11|1a): (NPCCombatantSM|Cover|Search|Ambush|Chase)' cover_1/log.txt
grep -E '^NPC 00000011: alert ' cover_1/log.txt
grep -E 'refused|no handler|is not known|does not exist|console: ' cover_1/log.txt
# The gangsters at the crates, seen through the glass of the panes as the
# player walks up (frame 592): the cover gangster's last cover-machine line
# logged before that picture was shown (the run notes each picture it
# writes), and the picture against the reviewed one (UPDATE_GOLDENS=1
# rewrites it).
cover=$(sed -n '/^screenshot frame_00592.png$/q;/^NPC 00000011: Cover/p' cover_1/log.txt | tail -n 1)
echo "at frame 592: ${cover:-no cover line}"
golden="$(dirname "$0")/golden/city_cover_crates.png"
[ -z "${UPDATE_GOLDENS:-}" ] || cp cover_1/frames/frame_00592.png "$golden"
picture=0
"$qmtool" png compare cover_1/frames/frame_00592.png "$golden" || picture=1
. "$(dirname "$0")/two_runs.sh"
two_runs_compare cover "$reviewed" || exit 1
exit $picture
