#!/bin/sh
# A map's voices, headless on the virtual clock in lockstep with the drive's
# latency, the sound to a WAV. Prints the voice-over manager's, the
# chatter's, the murmur's, the phone's and the speakers' lines in order;
# one frame must match its reviewed golden (golden/NAME_frame_SHOT.png) and
# the WAV its reviewed hash (golden/NAME.sha256), byte for byte. With
# UPDATE_GOLDENS set both are rewritten (look at the frame first).
# Usage: voices_run.sh QMTOOL QUILLMOOR SAMPLE_DIR GOLDEN_DIR NAME MAP STREAMS FRAMES SHOT
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 sample=$3 golden=$4 name=$5 map=$6 streams=$7 frames=$8 shot=$9
rm -rf ${name}_disc ${name}_frames
mkdir -p ${name}_frames
sample_disc "$qmtool" "$sample" ${name}_disc || exit 1
"$quillmoor" --virtual-clock --lockstep --disc-latency --frames $frames --disc ${name}_disc --audio wav:$name.wav \
  --screenshot ${name}_frames --screenshot-every $shot -launch "$map" "$streams" > $name.log 2>&1
status=$?
grep -E '^(Voiceover: |Murmur: |Chatter: |Phone: |Sentient [0-9a-f]+: (chatter|jaw))|resource refused|console: ' $name.log
run_check $name.log $status || exit 1
failed=0
at=$(printf '%05d' $shot)
[ -z "${UPDATE_GOLDENS:-}" ] || cp "${name}_frames/frame_$at.png" "$golden/${name}_frame_$at.png"
"$qmtool" png compare "${name}_frames/frame_$at.png" "$golden/${name}_frame_$at.png" || failed=1
hash=$(sha256sum < $name.wav | cut -d' ' -f1)
[ -z "${UPDATE_GOLDENS:-}" ] || echo "$hash" > "$golden/$name.sha256"
if [ "$hash" = "$(cat "$golden/$name.sha256" 2>/dev/null)" ]; then
  echo "the reviewed WAV"
else
  echo "the WAV differs from the reviewed one: $hash"; failed=1
fi
test "$(tail -c +45 $name.wav | tr -d '\000' | wc -c)" -gt 0 && echo heard
exit $failed
