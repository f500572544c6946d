#pragma once
// The movie authoring tool, first part: a movie image and its constant table
// from a text description, and the dump of both.
//
// Description (one statement a line, '#' comments):
//   version 6|7                      format version (7 when not given)
//   stage W H   frame_ms N           stage size, frame duration
//   character N shape L T R B        a shape with its bounds
//   character N sound                a sound (named by an export)
//   character N bitmap               a bitmap
//   character N morph START END      a morph from character START to END
//   character N statictext L T R B [matrix a b c d tx ty] ... end
//     record FONT X Y SCALE [cxform SR SG SB SA TR TG TB TA] [glyphs I A ...]
//                                    a static text and its text records
//                                    (glyph index and advance pairs)
//   character N font NAME G...       a font and its glyph characters
//   character N sprite ... end       a sprite with its frames
//   character N text L T R B [font F] [align A] [colour C] [height H]
//     [readonly] [multiline] [wordwrap] [initial "T"] [var "V"]   a text field
//   export N NAME                    an export of character N
//   import N FILE NAME               slot N is NAME exported by movie FILE
//   title NAME                       the movie name of its UI container
//   fill N rect L T R B colour C     a fill of shape character N (C: 0xRRGGBBAA)
//   fill N polygon X Y X Y X Y ... colour C    a convex polygon, points in order
//   fill N texture ID L T R B size W H gradient C0 C1 [vertical]
//                                    a textured rectangle: a W x H bitmap
//                                    (texture ID of the movie) running from C0
//                                    on its left (top) to C1 on its right (bottom)
//   frame ... end                    a frame of the enclosing timeline
//     label NAME | bgcolour C | action ... end | initaction N ... end
//     remove DEPTH | sound N (start sound character N) | soundstream N (its stream)
//     place DEPTH [char N] [move] [matrix a b c d tx ty] [cxform S B] [ratio R]
//       [name NAME] [clip D] [events]    PlaceObject2; the flags follow the
//       options given; with events: "on MASK [key K]" ... "end" blocks, then "end"
// Inside action blocks, one instruction a line: the opcode's name in lower
// case (add, getvariable, ...), with operands where the record has them:
//   push V... | definedictionary V... | gotoframe N | storeregister N | gotoframe2 N
//   settarget "t" | gotolabel "t" | geturl "url" "target"
//   branchalways L | branchiftrue L | L:  (labels)
//   function NAME a b ... end | function2 NAME [flags F,..] [regs N] r1:a r0:b ... end
//     (NAME "" for an anonymous function; flags this, arguments, super, root,
//     parent, global and the suppress bits suppressthis, suppressarguments,
//     suppresssuper)
//   try [catch NAME | catch r:N] ... [catch ...] [finally ...] end
//   with ... end
// Values: "text", 12, -3, 2.5 (a float has a '.'), true, false, undefined,
// r:N (register), d:N (dictionary entry).
#include <cstdint>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "uimovie/uimovie_shapes.h"

namespace quillmoor::writers {

struct UiMovieBlobs {
  std::vector<std::uint8_t> image;  // 'vyxi'
  std::vector<std::uint8_t> table;  // 'cnst'
};

// What a description says of its container: the title and the fills of
// its shape characters (by character).
struct UiMovieShapes {
  std::string title;  // empty when not given
  std::map<std::uint32_t, std::vector<UiShapeFill>> fills;
};

// Builds both blobs and runs the player's validator on them; false with
// "line N: message" or the validator's report. With `shapes`, the title and
// fills go there too.
bool AssembleUiMovie(std::string_view description, UiMovieBlobs* out, std::string* error,
                     UiMovieShapes* shapes = nullptr);

// Prints every field of both blobs under the layout's names, one field (or
// one small record) a line, with the disassembly of every action stream;
// false with the validator's report for a damaged movie.
bool DumpUiMovie(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& table, std::string* out,
                 std::string* error);

// The disassembly of the action streams only, one block per stream in
// visiting order, each "action" or "initaction N" ... "end".
bool DisassembleUiMovieScripts(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& table,
                               std::string* out, std::string* error);

// The action blocks of a description, as DisassembleUiMovieScripts prints
// them (comments and indentation dropped).
std::string UiMovieDescriptionScripts(std::string_view description);

}  // namespace quillmoor::writers
