#pragma once
// Text descriptions of gesture definition files, read into a GestureFileDesc
// for the gesture definition writer. The words are those of the stream
// descriptions (description_words.h); indentation is free; blocks end with
// "end".
//
//   machine "NAME"                  a machine definition
//     sequence "SEQUENCE" "CALLBACK"  an entry: the callback called when the
//                                   sequence completes (a sequence may be
//                                   listed more than once)
//   end
//   sequence "NAME"                 a sequence definition: its transitions
//     PRIMITIVE [KEY VALUE]...      in order, one a line
//     dual [repeat1 B] [repeat2 B]  a dual-device transition whose two
//       CHILD                       children, a primitive line or "none",
//       CHILD                       watch the remote and the nunchuk
//     end
//   end
//
// PRIMITIVE is one of the words of the writer's table (peak, threshold,
// at_rest, orientation, reset_delay, set_criteria, rest_in_past, buttons),
// and its keys are that table's; a key left out takes the primitive's
// construction default. Values: a device is 0 to 2 (1 the remote, 2 the
// nunchuk), a boolean yes or no (or the number of the byte stored), a
// vector three numbers; integers are decimal or 0x hexadecimal (negative
// for the signed ones).
#include <string>
#include <string_view>

#include "writers/gesture_definition_writer.h"

namespace quillmoor::writers {

// Reads a description. False with "line N: message" in `error` for the
// first fault (unknown words or keys, bad values, a dual transition without
// exactly two children, blocks left open, an entry outside a machine, ...).
bool ParseGestureDescription(std::string_view text, GestureFileDesc* out, std::string* error);

}  // namespace quillmoor::writers
