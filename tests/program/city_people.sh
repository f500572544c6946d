#!/bin/sh
# The city's people on their own: the level, the street with its player,
# the people's stream and the lookout beside them, headless on the virtual
# clock in lockstep, on a disc built from the sample sources. Prints one line per NPC (the player,
# sentient 00000001, left out) in the order they were built, naming what it
# went through, in order, joined by arrows (a semicolon would split the test's
# pattern into a list of patterns, any one of which passes): built, post-spawned, its first frame (a target or not, its
# look-ahead phantom, its alpha), faded in, suspended, back, deleted below the
# world, destroyed; then the run's last line.
# Usage: city_people.sh QMTOOL QUILLMOOR ROOT
set -u
qmtool=$1 quillmoor=$2 root=$3
rm -rf city_people_disc
"$qmtool" disc build "$root/data/sample" city_people_disc > city_people_disc.log || { cat city_people_disc.log; exit 1; }
"$quillmoor" --virtual-clock --lockstep --frames 300 --disc city_people_disc -launch city 'level*street*people*lookout' \
  > city_people.log 2>&1
status=$?
grep -E 'resource refused|no handler for type|index refused' city_people.log
awk '/^Sentient [0-9a-f]+: / && $2 != "00000001:" {
    id = $2; sub(":", "", id); line = $0; sub(/^Sentient [0-9a-f]+: /, "", line); step = ""
    if (line == "built") step = "built"
    else if (line ~ /^post-spawned/) step = "post-spawned"
    else if (line ~ /^first frame: / || line ~ /^below the world/) step = line
    else if (line == "faded in" || line == "suspended" || line == "back from suspension" || line == "destroyed") step = line
    if (step == "") next
    if (!(id in seen)) { seen[id] = 1; order[++count] = id; steps[id] = step } else steps[id] = steps[id] " -> " step
  }
  END { for (i = 1; i <= count; ++i) printf "NPC %s: %s\n", order[i], steps[order[i]] }' city_people.log
tail -n 1 city_people.log
exit $status
