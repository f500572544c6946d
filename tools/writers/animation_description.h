#pragma once
// Text descriptions of a character and its motions, read into the contents
// of a character record ("RCB") and a motion bank ("BNK") for the
// character-control writer. The words are those of the stream descriptions
// (description_words.h); indentation is free; blocks end with "end".
// Lengths are metres, angles degrees.
//
//   character GUID              the character's name id: the record's nameID
//                               and the bank's chrInfoNameID (required, first)
//   scale S                     the record's base scale (default 1)
//   skeleton "NAME"             the skeleton the motions animate (one)
//     bone "NAME" [parent "NAME"] [at X Y Z]
//                               bones in order; a parent comes before its
//                               children; at is the rest offset from the
//                               parent, which keys without a translation use;
//                               each bone's inverse bind matrix is the
//                               translation back from its rest position
//   end
//   filter ID "BONE"...         a skeleton filter over the skeleton: the
//                               named bones and every bone below them
//   state "NAME"                a state of the bank, without an anim tree;
//                               wherever a state or a motion is named (state,
//                               tree, motion, a motion node, a rule), an
//                               unquoted 0x and eight hex digits is its id
//                               itself: such a state is stored under a name
//                               found to hash to that id
//   motion "NAME" FRAMES ENCODING filter ID [loop] [movement FLAGS]
//                               ENCODING: uncompressed, ska, ska_packed,
//                               tricky or tricky_noscale; the motion's id
//                               is the SDBM hash of its name; it holds data
//                               for the bones of its skeleton filter (for
//                               uncompressed, a filter of the first bones);
//                               movement FLAGS: the root bone's axes that
//                               move the character (root-motion flags)
//     key "BONE" FRAME PITCH YAW ROLL [X Y Z]
//                               a bone's pose at a frame (0 to FRAMES - 1);
//                               frames between keys are linear between
//                               them, frames before the first or after the
//                               last hold it; a bone without keys holds its
//                               rest pose
//     event FRAME "NAME" [int N] [float X] [text "T"] [enum N]... [exclude P S]
//                               an event of the motion; exclude names the
//                               float parameter P that holds its exclusion
//                               frames and the history slot S (0 to 3)
//   end
//   tree "NAME"                 a state with an anim tree: one root node
//     NODE [WORDS] [weight W] [range MIN MAX] [loops]
//                               nodes nest: a node that takes children opens
//                               a block of them closed by "end"; weight,
//                               range and loops are what a random select, a
//                               variable select and a frame-rate parent read
//                               about the node
//   end
//   rule "FROM"|any "TO" [window S E] [on end|every|N] [start F] [fraction]
//        [scaled] [delay D] [blend N] [out till_last|loop|hold]
//        [in play|hold_first]
//                               a transition rule (default: every advance,
//                               any frame, no blend)
//     when CONDITION            its condition, nested as nodes are
//     event FRAME "NAME" ...    events of the rule, as in motions
//   end
//
// Anim nodes (VAR is an index into the game's variable functions; motions
// are given before the trees that play them):
//   motion "M" | primary "M" START END RATE | stitch | ragdoll   (leaves)
//   sequence | reverse | add | subtract | overlay | event_check
//   transition DELAY DURATION [out ...] [in ...]
//   random_select [no_repeat] [fade N] | variable_select VAR [continuous] [fade N]
//   blend W | variable_blend VAR START RANGE | variable_blend_pose VAR START RANGE
//   frame_rate F | frame_rate_int F | variable_frame_rate VAR [continuous]
//   frame_range START END | scale_root X Y Z | scale F | variable_scale VAR START RANGE
//   repeat MIN MAX | variable_select_frame VAR START RANGE | adjust_pose ID
// Each node and each node's own value (choice, weight, repeat count) gets
// an instance variable of its own in the order written, the root's first;
// the bank's maxInstVars covers its largest tree.
// Conditions: and | or | xor | not | equal | not_equal | greater | less |
// greater_equal | less_equal (blocks) and variable N | constant X (leaves).
//
// Every motion holds data for every bone of the skeleton.
#include <cstdint>
#include <string>
#include <string_view>

#include "writers/character_control_writer.h"

namespace quillmoor::writers {

struct AnimationDescription {
  CharacterRecordContents character;
  MotionBankContents bank;
  std::vector<std::string> motionNames;  // in bank order
};

// Reads a description. False with "line N: message" in `error` for the first
// fault (unknown words, bad numbers, unknown bones, parents after their
// children, keys outside the motion, blocks left open, ...).
bool ParseAnimationDescription(std::string_view text, AnimationDescription* out, std::string* error);

// A name whose SDBM hash is `id`: `stem` (lower-case letters, digits and
// '_'), then the fewest lower-case letters that give it, the first in
// alphabetical order. The same stem and id always give the same name.
std::string NameHashingTo(std::string_view stem, std::uint32_t id);

// The description's word for an anim node kind, null for kinds of 26 and above.
const char* AnimNodeWord(int kind);

}  // namespace quillmoor::writers
