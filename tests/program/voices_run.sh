#!/bin/sh
# The test map's voices beside its characters, headless on the virtual clock
# in lockstep with the drive's latency, the sound to a WAV. Prints the
# voice-over manager's, the chatter's, the murmur's and the speakers' lines
# in order; the frame of the partner speaking must match its reviewed golden and the WAV
# its reviewed hash (golden/voices.sha256), byte for byte. With
# UPDATE_GOLDENS set both are rewritten (look at the frame first).
# Usage: voices_run.sh QMTOOL QUILLMOOR SAMPLE_DIR GOLDEN_DIR
set -u
qmtool=$1 quillmoor=$2 sample=$3 golden=$4
frames=450 shot=210
rm -rf voices_disc voices_frames
mkdir -p voices_frames
"$qmtool" disc build "$sample" voices_disc > voices_disc.log || { cat voices_disc.log; exit 1; }
"$quillmoor" --virtual-clock --lockstep --disc-latency --frames $frames --disc voices_disc --audio wav:voices.wav \
  --screenshot voices_frames --screenshot-every $shot -launch testmap 'level*characters*voices' > voices.log 2>&1
status=$?
grep -E '^(Voiceover: |Murmur: |Chatter: |Sentient [0-9a-f]+: (chatter|jaw)|audio: (prime stream|play stream|stream handle))|resource refused|console: ' voices.log
[ $status -eq 0 ] || { tail -n 20 voices.log; echo "the run ended with status $status"; exit 1; }
failed=0
frame=$(printf 'frame_%05d.png' $shot)
[ -z "${UPDATE_GOLDENS:-}" ] || cp "voices_frames/$frame" "$golden/voices_frame_$(printf '%05d' $shot).png"
"$qmtool" png compare "voices_frames/$frame" "$golden/voices_frame_$(printf '%05d' $shot).png" || failed=1
hash=$(sha256sum < voices.wav | cut -d' ' -f1)
[ -z "${UPDATE_GOLDENS:-}" ] || echo "$hash" > "$golden/voices.sha256"
if [ "$hash" = "$(cat "$golden/voices.sha256" 2>/dev/null)" ]; then
  echo "the reviewed WAV"
else
  echo "the WAV differs from the reviewed one: $hash"; failed=1
fi
test "$(tail -c +45 voices.wav | tr -d '\000' | wc -c)" -gt 0 && echo heard
exit $failed
