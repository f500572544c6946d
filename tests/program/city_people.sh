#!/bin/sh
# The city's people on their own: the level, the street with its player,
# the people's stream and the lookout beside them, headless on the virtual
# clock in lockstep, on a disc built from the sample sources. Prints one line per NPC (the player,
# sentient 00000001, left out) in the order they were built, naming what it
# went through, in order, joined by arrows (a semicolon would split the test's
# pattern into a list of patterns, any one of which passes): built, post-spawned, its first frame (a target or not, its
# look-ahead phantom, its alpha), faded in, suspended, back, deleted below the
# world, destroyed (an NPC built later under the run-time id of one destroyed
# gets a line of its own); then the run's last line. STREAMS (the city's streams to
# launch, default level, street, people and lookout) and NAME (of the disc
# folder and the log, default city_people) let other runs of the people use
# the same report.
# Usage: city_people.sh QMTOOL QUILLMOOR ROOT [STREAMS [NAME]]
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 root=$3 streams=${4:-level*street*people*lookout} name=${5:-city_people}
rm -rf "${name}_disc"
sample_disc "$qmtool" "$root/data/sample" "${name}_disc" || exit 1
"$quillmoor" --virtual-clock --lockstep --frames 300 --disc "${name}_disc" -launch city "$streams" \
  > "$name.log" 2>&1
status=$?
grep -E 'resource refused|no handler for type|index refused' "$name.log"
awk '/^Sentient [0-9a-f]+: / && $2 != "00000001:" {
    id = $2; sub(":", "", id); line = $0; sub(/^Sentient [0-9a-f]+: /, "", line); step = ""
    if (line == "built") step = "built"
    else if (line ~ /^post-spawned/) step = "post-spawned"
    else if (line ~ /^first frame: / || line ~ /^below the world/) step = line
    else if (line == "faded in" || line == "suspended" || line == "back from suspension" || line == "destroyed") step = line
    if (step == "") next
    # A run-time id given again after its NPC was destroyed starts a line of its own.
    if (!(id in at) || (step == "built" && steps[at[id]] ~ /destroyed$/)) { at[id] = ++count; ids[count] = id; steps[count] = step }
    else steps[at[id]] = steps[at[id]] " -> " step
  }
  END { for (i = 1; i <= count; ++i) printf "NPC %s: %s\n", ids[i], steps[i] }' "$name.log"
tail -n 1 "$name.log"
run_check "$name.log" $status
