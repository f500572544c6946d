#pragma once
// Music map descriptions: the text form `qmtool musicmap build` and the
// sample disc's music/ maps are written in. One statement a line:
//   map project P build B [sections N] [save N]
//   track [purge MODE] [maxaram KIB] [maxmram KIB] [first SAMPLE]
//   subbank PRIORITY ARAMKIB MRAMKIB           a sub-bank of the last track
//   sample OFFSET DURATION                     128-byte units (or bank << 16 | patch), ms
//   node INDEX [track T] [section S] [repeat R] [router R] [controller C]
//        [beats B] [bars N] [part P] [notes N] [synch M] [forcesynch]
//        [playbeats] [event ID] [to MIN MAX DST]...   (DST -1: none)
//   var NAME VALUE
//   router FROM TO [FROM TO]...                routers numbered from 1
//   event ID [name NAME] [expiry MS] [priority P] [filtered]
//   do MASK ACTION ARGS... [left int|special|var] [right int|special|var]
// with the actions of the last event:
//   condition ASSESS COMPARISON VALUE COMPARE, waittime MS [LOWEST],
//   waitbeat EVERY NOTE OFFSET, branch NODE [SECTION [immediate]],
//   fade|dryfade|sfxfade TO CURVE MS, pitchfade|stretchfade TO CURVE MS,
//   set SETWHAT TOWHAT, event ID, filter ID on|off, callback VALUE ID,
//   calc VALUE OP BY, pause WHEN on|off, loadbank SUBBANK [unload].
// Nodes are numbered in order from 0; events with a name go to the names file.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/music_map_writer.h"

namespace quillmoor::writers {

struct MusicMapDescription {
  MusicMapDesc map;
  std::vector<std::pair<std::string, int>> names;  // named events, in order
};

bool ParseMusicMapDescription(std::string_view text, MusicMapDescription* out, std::string* error);

}  // namespace quillmoor::writers
