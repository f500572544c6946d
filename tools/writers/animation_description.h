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
//                               parent, which keys without a translation use
//   end
//   filter ID "BONE"...         a skeleton filter over the skeleton: the
//                               named bones and every bone below them
//   state "NAME"                a state of the bank, without an anim tree
//   motion "NAME" FRAMES ENCODING filter ID [loop]
//                               ENCODING: uncompressed, ska, ska_packed,
//                               tricky or tricky_noscale; the motion's id
//                               is the SDBM hash of its name; it holds data
//                               for the bones of its skeleton filter (for
//                               uncompressed, a filter of the first bones)
//     key "BONE" FRAME PITCH YAW ROLL [X Y Z]
//                               a bone's pose at a frame (0 to FRAMES - 1);
//                               frames between keys are linear between
//                               them, frames before the first or after the
//                               last hold it; a bone without keys holds its
//                               rest pose
//   end
//
// Every motion holds data for every bone of the skeleton.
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

}  // namespace quillmoor::writers
