/*
 * Control descriptions are turned into one line of text each, and a set of named samples is made
 * from them, some deliberately malformed. Text is joined without escaping or checking, so a ";" or
 * "]" inside a value reaches the output unchanged. Most samples are copies of an earlier
 * description with a few fields replaced, which makes their order in the function matter.
 */
#include "writers/ui_custom_definition_writer.h"

#include "system/ui/ui_custom_syntax.h"

namespace quillmoor::writers {

std::string WriteUICustomControl(const UICustomControlDesc& desc) {
  const std::string end = TULM::Vyx::syntaxEndProperty;
  std::string out;
  if (!desc.name.empty()) out += TULM::Vyx::syntaxControlName + desc.name + end;
  if (!desc.menu.empty()) out += TULM::Vyx::syntaxParentMenu + desc.menu + end;
  // Without a kind there is no block, so values, flags and closeBlock have no effect.
  if (desc.kind.empty()) return out;
  out += desc.kind + "[";
  // Every pair gets the end mark, the last one too: the glow sample below reads
  // name=glow;VFX[vfx=menu_sparkle;layer=2;] in full.
  for (const auto& [key, value] : desc.values) out += key + "=" + value + end;
  for (const std::string& flag : desc.flags) out += flag + end;
  if (desc.closeBlock) out += "]";
  return out;
}

std::vector<std::pair<std::string, std::string>> SampleUICustomControls() {
  std::vector<std::pair<std::string, std::string>> out;
  // Turns the description into text at once, so a description can be changed and added again, as
  // grid is.
  auto add = [&out](const char* file, const UICustomControlDesc& desc) {
    out.emplace_back(file, WriteUICustomControl(desc));
  };
  UICustomControlDesc model;
  model.name = "rap";
  model.menu = "rapsheets";
  model.values = {{"entity", "player_model"}, {"scale", "2"},     {"rotatex", "10"},
                  {"rotatey", "-30.5"},       {"offsetx", "0.1"}, {"offsety", "-0.05"}};
  model.flags = {"centerspin", "crop", "boundingsphere"};
  add("model.txt", model);
  UICustomControlDesc negative = model;
  negative.values = {{"entity", "weapon_model"}, {"scale", "-3"}};
  negative.flags = {};
  add("model_negative_scale.txt", negative);
  // Inherits the empty flags of negative, so the missing scale is the one difference.
  UICustomControlDesc noScale = negative;
  noScale.values = {{"entity", "weapon_model"}};
  add("model_no_scale.txt", noScale);
  UICustomControlDesc vfx;
  vfx.kind = "VFX";
  vfx.name = "glow";
  vfx.values = {{"vfx", "menu_sparkle"}, {"layer", "2"}};
  add("vfx.txt", vfx);
  UICustomControlDesc badLayer = vfx;
  // A digit followed by a letter, which is a number only to a parser that stops early.
  badLayer.values = {{"vfx", "menu_sparkle"}, {"layer", "2a"}};
  add("vfx_bad_layer.txt", badLayer);
  UICustomControlDesc light;
  light.kind = "LIGHT";
  light.name = "lamp";
  light.values = {{"x", "1"},       {"y", "2"},      {"z", "-3"},       {"lred", "0.8"},  {"lgreen", "0.7"},
                  {"lblue", "0.6"}, {"ared", "0.2"}, {"agreen", "0.2"}, {"ablue", "0.25"}};
  add("light.txt", light);
  UICustomControlDesc black = light;
  black.values = {{"lred", "0"}, {"lgreen", "0"}, {"lblue", "0"}};
  add("light_black.txt", black);
  UICustomControlDesc grid;
  grid.kind = "GRIDON";
  grid.name = "grid";
  add("grid_on.txt", grid);
  grid.kind = "GRIDOFF";
  add("grid_off.txt", grid);
  // With neither key written, the text begins directly at "MODEL[".
  UICustomControlDesc unnamed = model;
  unnamed.name.clear();
  unnamed.menu.clear();
  add("no_name.txt", unnamed);
  // Keeps the default kind and ends right after the bracket: name=spare;MODEL[
  UICustomControlDesc last;
  last.name = "spare";
  last.values = {};
  last.closeBlock = false;
  add("kind_last.txt", last);
  UICustomControlDesc unclosed = model;
  unclosed.values = {{"entity", "player_model"}, {"scale", "2"}};
  unclosed.flags = {};
  // The open value follows a properly closed block and has no end mark. A description cannot
  // express such a tail, so it is appended by hand instead of going through add.
  out.emplace_back("unclosed_value.txt", WriteUICustomControl(unclosed) + "name=open");
  UICustomControlDesc huge = model;
  // 1e39 lies above the largest finite 32-bit float, about 3.4e38.
  huge.values = {{"entity", "player_model"}, {"scale", "1e39"}, {"rotatex", "0x7FC00000"}};
  add("non_finite.txt", huge);
  return out;
}

}  // namespace quillmoor::writers
