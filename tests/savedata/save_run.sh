#!/bin/sh
# qmtool save run over a fresh flash folder: a save, a load and a start-up
# check; a power cut at every step of a save over the file, after which the
# check and the load find the old or the new content whole; a damaged copy
# refused until its deletion is confirmed; a cut in the very first save.
# Usage: save_run.sh QMTOOL WORKDIR
set -eu
Q=$1
D=$2
rm -rf "$D"
mkdir -p "$D"
cd "$D"
F=flash
H=$F/title/00010000/514d4f52/data/quillmoor

expect() {
  if ! grep -qF -- "$2" "$1"; then
    echo "expected '$2' in $1:"
    cat "$1"
    exit 1
  fi
}

"$Q" save run save $F --answers 1 --fill 1 > save.txt
expect save.txt 'message "LC_SAVE_READY" options "LC_CONTINUE"'
expect save.txt 'message "LC_SAVE_WARNING"'
expect save.txt 'SaveDone "quillmoor"'
"$Q" save dump $H > dump.txt
expect dump.txt 'save file, 671744 bytes (41 blocks of 16384)'
expect dump.txt 'FileHeader.mUserHeaderSize 440'
expect dump.txt 'sizes and CRCs check'
"$Q" save run load $F --answers 1 > load.txt
expect load.txt 'LoadReady "quillmoor" header 440 body 655360'
expect load.txt 'loaded fill 1 1'
"$Q" save run check $F > check.txt
expect check.txt 'BootupCheckDone status 0 card 4096 found 1 blocks 0'

"$Q" save run save $F --answers 2,1 --fill 2 > over.txt
expect over.txt 'message "LC_SAVE_OVERWRITE_CONFIRM Quillmoor Save" options "LC_NO" "LC_YES"'
points=$(sed -n 's/^cut points //p' over.txt)
[ "$points" -gt 40 ] || { echo "only '$points' cut points"; exit 1; }
old=0
new=0
i=1
while [ "$i" -le "$points" ]; do
  "$Q" save run save $F --answers 2,1 --fill 1 > /dev/null
  "$Q" save run save $F --answers 2,1,2 --fill 2 --cut "$i" > cut.txt
  expect cut.txt 'power off'
  "$Q" save run check $F > check.txt
  expect check.txt 'found 1'
  "$Q" save run load $F --answers 1 > load.txt
  if grep -q 'loaded fill 1 1' load.txt; then
    old=$((old + 1))
  elif grep -q 'loaded fill 2 2' load.txt; then
    new=$((new + 1))
  else
    echo "cut $i left neither the old nor the new file:"
    cat load.txt
    exit 1
  fi
  "$Q" save dump $H > /dev/null
  i=$((i + 1))
done
[ "$old" -gt 0 ] && [ "$new" -gt 0 ] || { echo "old $old, new $new"; exit 1; }

cp $H copy.sav
printf '\377' | dd of=$H bs=1 seek=20000 conv=notrunc 2> /dev/null
if "$Q" save dump $H > dump.txt 2>&1; then
  echo "a damaged file passed the dump"
  exit 1
fi
expect dump.txt "the body's CRC does not match"
"$Q" save run load $F --answers 1,1 > load.txt
expect load.txt 'message "LC_FILE_CORRUPT" options "LC_CONTINUE_WITHOUT_LOAD" "LC_DELETE_FILE"'
expect load.txt 'Failed result 2 status 8'
cmp -s $H copy.sav && { echo "the damaged copy is the good file"; exit 1; }
"$Q" save run load $F --answers 1,2,2 > delete.txt
expect delete.txt 'message "LC_DELETE_CONFIRM" options "LC_CONTINUE_WITHOUT_LOAD" "LC_DELETE_FILE"'
expect delete.txt 'message "LC_DELETE_WARNING"'
expect delete.txt 'Failed result 1 status 10'
[ ! -e $H ] || { echo "the deleted file is still there"; exit 1; }

"$Q" save run save $F --answers 1 --cut 1 > first.txt
expect first.txt 'power off'
"$Q" save run load $F --answers 1,1 > load.txt
expect load.txt 'message "LC_FILE_CORRUPT"'
echo "save run: every flow as expected, $points cut points ($old old, $new new)"
