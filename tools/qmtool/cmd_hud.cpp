// qmtool hud: "dump FILE [wide]" prints the colour table and element tree of a
// HUD resource (the standard layout, or the wide-screen one); "names FILE
// [wide]" lists the elements the game HUD looks up by name, found (with their
// kind) or missing; "sample DIR" writes sample resources (the fuzz seeds in
// fuzz/corpus/hud), the game HUD's among them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "modules/hud/hud_element_names.h"
#include "qmtool/command.h"
#include "writers/hud_writer.h"
#include "writers/qmhud_layout_writer.h"

namespace {

constexpr const char* kCmd = "hud";
namespace H = TULM::Modules::HUD;
namespace W = quillmoor::writers;

// Compares the whole kind value and not single bits, so a combination that is not listed prints as
// "other".
const char* KindName(std::uint32_t kind) {
  switch (kind) {
    case H::KIND_ELEMENT: return "group";
    case H::KIND_RECT: return "rect";
    case H::KIND_TEXT: return "text";
    case H::KIND_METER: return "meter";
    case H::KIND_TEXTBOX: return "text box";
    case H::KIND_STACKMETER: return "stack meter";
    case H::KIND_MAP: return "map";
    case H::KIND_SOUND: return "sound";
    case H::KIND_SCALETEXTBOX: return "scale text box";
    case H::KIND_MODEL: return "model";
    case H::KIND_MASKMETER: return "mask meter";
    case H::KIND_VFX: return "effect";
    default: return "other";
  }
}

// Walks siblings in the loop and children by recursion, so each element is followed by its
// subtree, indented two more spaces, before its next sibling. The stack therefore grows with the
// nesting and not with the number of elements.
void Print(const H::HUDElement* e, int depth) {
  for (; e != nullptr; e = e->m_sibling) {
    std::printf("%*s%s \"%s\" at (%g, %g) flags 0x%X viewport %u%s", depth * 2, "", KindName(e->m_uiClassId),
                e->m_name != nullptr ? e->m_name : "", e->m_position.x, e->m_position.y, e->m_flags, e->m_viewport,
                e->m_transitionInfo != nullptr ? " transition" : "");
    // The class id is a set of bits, and each test adds its part to the same line, so an element
    // with several of them prints several parts. The bit is also what justifies the cast to the
    // derived type.
    if ((e->m_uiClassId & H::ELEMENT_ID_RECT) != 0) {
      const auto* r = static_cast<const H::HUDRectElement*>(e);
      std::printf(" size (%g, %g) rgba %u,%u,%u,%u", r->m_w, r->m_h, r->m_color[0], r->m_color[1], r->m_color[2],
                  r->m_color[3]);
      if (r->m_texName != nullptr) std::printf(" texture \"%s\"", r->m_texName);
    }
    if ((e->m_uiClassId & H::ELEMENT_ID_METER) != 0) {
      const auto* m = static_cast<const H::HUDMeterElement*>(e);
      std::printf(" axis %u value %d/%d", m->m_axis, m->m_cur, m->m_max);
    }
    // Text and text box elements keep their font and string in different classes, so each needs
    // its own test and cast although the output is the same.
    if ((e->m_uiClassId & H::ELEMENT_ID_TEXT) != 0) {
      const auto* t = static_cast<const H::HUDTextElement*>(e);
      std::printf(" font 0x%08X text \"%s\"", t->m_fontHashId, t->m_string != nullptr ? t->m_string : "");
    }
    if ((e->m_uiClassId & H::ELEMENT_ID_TEXTBOX) != 0) {
      const auto* t = static_cast<const H::HUDTextBoxElement*>(e);
      std::printf(" font 0x%08X text \"%s\"", t->m_fontHashId, t->m_string != nullptr ? t->m_string : "");
    }
    // Compared as a whole kind, unlike the bit tests above.
    if (e->m_uiClassId == H::KIND_SOUND) {
      const auto* s = static_cast<const H::HUDSoundElement*>(e);
      std::printf(" sound \"%s\"", s->m_SoundFile != nullptr ? s->m_SoundFile : "");
    }
    std::printf("\n");
    if (e->m_child != nullptr) Print(e->m_child, depth + 1);
  }
}

// Loads the file, lets the resource manager build its tree and prints from the root. The header
// line is worked out from the file's bytes, because it also tells whether a second layout exists,
// which the tree of one layout does not show.
int Dump(const char* path, bool wide) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // A static switch shared by all managers. It is set before the tree is built, as that is when
  // the layout is chosen.
  H::HUDResourceManager::s_useHiDefWideScreen = wide;
  H::HUDResourceManager resources(nullptr);
  H::HudResourceData* tree = resources.BuildTree(bytes.data(), bytes.size(), 0);
  if (tree == nullptr) return qmtool::Fail(kCmd, "%s: not a HUD resource, or its tree does not read whole", path);
  // Bytes 4 to 7 form a big-endian word that is nonzero when the file has a wide-screen layout: 00
  // 00 01 20 reads as 0x120. With zero there, the line below says "standard" even if wide was
  // asked for. The size test guards the reads in a file shorter than 8 bytes.
  const std::uint32_t w = bytes.size() >= 8 ? (std::uint32_t{bytes[4]} << 24 | std::uint32_t{bytes[5]} << 16 |
                                               std::uint32_t{bytes[6]} << 8 | bytes[7])
                                            : 0;
  std::printf("HUD resource, %zu bytes, %s; %s layout\n", bytes.size(),
              w != 0 ? "standard and wide-screen layouts" : "one layout", wide && w != 0 ? "wide-screen" : "standard");
  Print(tree->m_pRoot, 1);
  // Freed only after printing, since Print reads the names and texts through the tree's pointers.
  resources.FreeTree(tree);
  return 0;
}

// Looks each name up in the tree as the controller does (by name, then by kind).
const H::HUDElement* FindIn(const H::HUDElement* e, const char* name) {
  // Goes depth first and returns the first match, so if a name occurs twice the earlier element
  // wins, and a child comes before its parent's next sibling. Elements without a name are passed
  // over but their children are still searched. A null e gives null, so m_child needs no test
  // before the call.
  for (; e != nullptr; e = e->m_sibling) {
    if (e->m_name != nullptr && std::strcmp(e->m_name, name) == 0) return e;
    if (const H::HUDElement* found = FindIn(e->m_child, name)) return found;
  }
  return nullptr;
}

// Builds the tree as Dump does, then sorts each expected name into one of three outcomes. Missing
// names and wrong kinds are only reported: the result is 0 whenever the resource itself could be
// read.
int Names(const char* path, bool wide) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  H::HUDResourceManager::s_useHiDefWideScreen = wide;
  H::HUDResourceManager resources(nullptr);
  H::HudResourceData* tree = resources.BuildTree(bytes.data(), bytes.size(), 0);
  if (tree == nullptr) return qmtool::Fail(kCmd, "%s: not a HUD resource, or its tree does not read whole", path);
  int found = 0, missing = 0, wrongKind = 0;
  for (const TULM::Modules::HudElementName& n : TULM::Modules::kHudElementNames) {
    const H::HUDElement* e = FindIn(tree->m_pRoot, n.name);
    // The base bit is dropped for all but plain groups, so that it is the specific bits that have
    // to match. For a group the base bit is all there is to ask for.
    const std::uint32_t kindBits = n.kind == H::KIND_ELEMENT ? H::ELEMENT_ID_BASE : (n.kind & ~H::ELEMENT_ID_BASE);
    if (e == nullptr) {
      std::printf("missing  %s (%s)\n", n.name, KindName(n.kind));
      ++missing;
    } else if ((e->m_uiClassId & kindBits) != kindBits) {
      std::printf("kind     %s is a %s, the HUD looks for a %s\n", n.name, KindName(e->m_uiClassId), KindName(n.kind));
      ++wrongKind;
    } else {
      std::printf("found    %s (%s)\n", n.name, KindName(e->m_uiClassId));
      ++found;
    }
  }
  // The three counts add up to the number of names in the table.
  std::printf("%d found, %d missing, %d of another kind\n", found, missing, wrongKind);
  resources.FreeTree(tree);
  return 0;
}

// Describes one element of each of several kinds, puts them in a single group and writes that as a
// one-layout file and as a two-layout file, together with the game HUD's own resource.
int Sample(const char* dir) {
  W::HudRgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
  W::HudElementDesc bar = W::HudMeter("health", 0.05f, 0.9f, 0.3f, 0.03f, 3, 100, 60, red);
  W::HudElementDesc text = W::HudText("label", 0.05f, 0.85f, "Health ~RED~low", 0x1234);
  // Assigning a default description is enough to give this element a transition; the others have
  // none.
  text.transition = W::HudTransitionDesc{};
  W::HudElementDesc box = W::HudRect("box", 0.6f, 0.1f, 0.3f, 0.2f, green);
  // The text box starts as a rectangle for its place, size and colour, and is then given its kind
  // and text. The stack meter below is made from a plain meter in the same way.
  box.kind = H::KIND_TEXTBOX;
  box.text = "Wrapped text in a box";
  box.texName = "hud_panel";
  W::HudElementDesc stack = W::HudMeter("ammo", 0.9f, 0.9f, 0.05f, 0.3f, 0, 6, 4, green);
  stack.kind = H::KIND_STACKMETER;
  stack.fillerDims = {0.05f, 0.04f};
  W::HudElementDesc sound;
  sound.kind = H::KIND_SOUND;
  sound.name = "beep";
  sound.soundFile = "beep.wav";
  W::HudElementDesc map;
  map.kind = H::KIND_MAP;
  map.name = "miniMap";
  map.w = map.h = 0.2f;
  W::HudElementDesc::MarkerType player, arrow;
  player.name = "player";
  player.flags = 0x20 | 0x1000;
  player.up = 1;
  arrow.name = "up";
  // The two markers differ on purpose: player has flags and up set, while arrow has only a name
  // and keeps the defaults.
  map.markerTypes = {player, arrow};
  W::HudElementDesc model;
  model.kind = H::KIND_MODEL;
  model.name = "weapon";
  model.modelHash = 0x1234;
  W::HudElementDesc effect;
  effect.kind = H::KIND_VFX;
  effect.name = "sparkle";
  effect.vfxName = "hud_sparkle";
  W::HudLayoutDesc standard{{{"CUSTOM1", {1, 2, 3, 255}}},
                            W::HudGroup("root", {bar, text, box, stack, sound, map, model, effect})};
  // A deep copy, so changing it leaves the standard layout alone.
  W::HudLayoutDesc wide = standard;
  // children[0] is the health bar, so bar must stay first in the list above. Its width goes from
  // 0.3 to 0.25, the one difference by which a dump shows which layout was read.
  wide.root.children[0].w = 0.25f;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } files[] = {{"standard.hud", W::WriteHud(standard)},
               {"both.hud", W::WriteHud(standard, &wide)},
               {"qmhud.hud", W::WriteQmhudResource()}};
  // Stops at the first file that cannot be written; those before it stay on disk.
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.name;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
  }
  return 0;
}

int Run(int argc, char** argv) {
  // The argc test comes before argv[3] is read, so the standard layout is used when the last word
  // is left out.
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2], argc >= 4 && std::strcmp(argv[3], "wide") == 0);
  if (argc >= 3 && std::strcmp(argv[1], "names") == 0) return Names(argv[2], argc >= 4 && std::strcmp(argv[3], "wide") == 0);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: qmtool hud dump FILE [wide] | names FILE [wide] | sample DIR");
}

qmtool::Command hud{"hud", "dump FILE [wide] | names FILE [wide] | sample DIR",
                    "print a HUD resource's tree or the game HUD's names it holds, or write samples", &Run};

}  // namespace
