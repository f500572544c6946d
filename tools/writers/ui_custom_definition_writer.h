#pragma once
// Writes the control text of a custom 3D control in a UI movie (the reader
// and its keys: src/system/ui/ui_custom_syntax.h):
//   name=NAME;menu=MENU;KIND[key=value;...flag;...]
// Values are written as given, so damaged texts can be made too.
#include <string>
#include <utility>
#include <vector>

namespace quillmoor::writers {

struct UICustomControlDesc {
  // "VFX", "MODEL", "LIGHT", "GRIDON" or "GRIDOFF"; any other text is
  // written as it stands, empty writes no kind.
  std::string kind = "MODEL";
  std::string name;  // empty: no "name=" key
  std::string menu;  // empty: no "menu=" key
  // Keys of the kind's block without their "=" ("entity", "scale", "vfx",
  // "layer", "lred", ...), in order.
  std::vector<std::pair<std::string, std::string>> values;
  // Flags of the block ("centerspin", "crop", "boundingsphere").
  std::vector<std::string> flags;
  bool closeBlock = true;  // the closing "]"
};

std::string WriteUICustomControl(const UICustomControlDesc& desc);

// The sample texts the fuzz target's seeds are made of: each kind, flags,
// defaults and the damaged cases (no name, the kind last, bad layers,
// negative and missing scales, unclosed values, a black light).
std::vector<std::pair<std::string, std::string>> SampleUICustomControls();

}  // namespace quillmoor::writers
