// qmtool character check: for each character record, which of the bones and
// locators the characters look up its skeletons lack, with what goes
// without them (box compensation, bone modifiers, face, weapons, grabs).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation/chr_cntl_character.h"
#include "animation/chr_cntl_data.h"
#include "command.h"
#include "foundation/hash.h"
#include "modules/sentient/sentient_bone_names.h"

namespace {

// Reports what each skeleton of a character record is missing. RunCharacter passes each file to
// Check, which reads it, validates it, fixes up its pointers and then walks fixed groups of names
// for every skeleton. Has answers for one name, looking first among the locators and then among
// the bones, by hash in both cases. A missing name is a printed finding and not a failure, so the
// exit status reflects just files that could not be read or accepted.
constexpr const char* kCmd = "character";

namespace BN = TULM::Modules::BoneNames;

// Holds borrowed pointers to names and texts with static lifetime, so a Group can be copied freely
// but owns nothing.
struct Group {
  const char* what;
  const char* const* names;
  int count;
  const char* without;
};

// N is deduced from the array itself, so the count follows the name table when names are added or
// removed. A plain pointer would not compile here.
template <int N>
Group MakeGroup(const char* what, const char* const (&names)[N], const char* without) {
  return Group{what, names, N, without};
}

// A name found as a locator of skeleton s or as one of its bones.
bool Has(const ChrCntl_ChrInfo_s& c, int s, const char* name) {
  const std::uint32_t hash = TULM::Common::HashString_SDBM(name);
  if (c.locatorTable) {
    const ChrCntl_LocatorHeader_s& header = c.locatorTable.get()[s];
    // The header is picked by skeleton number. A header with no locator array skips the loop, and
    // a miss here still leaves the bone lookup below to try.
    for (int l = 0; header.locators && l < header.numLocators; ++l)
      if (header.locators.get()[l].id[0] == hash) return true;
  }
  const ChrCntl_Skeleton_s& skel = c.skeletons.get()[s];
  // A skeleton without a lookup table counts as having none of the names as bones. A negative
  // index from the lookup means the hash was not found.
  return skel.boneIndexLookupTable &&
         ChrCntl_IndexLookup_IndexFromHashedName(hash, skel.boneIndexLookupTable.get(), skel.numBones) >= 0;
}

int Check(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // One word more than the whole words in the file covers any tail: 10 bytes give 3 words, or 12
  // bytes.
  std::vector<std::uint32_t> words(bytes.size() / 4 + 1);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  const char* error = nullptr;
  if (!Character_CheckRecord(words.data(), bytes.size(), &error))
    return qmtool::Fail(kCmd, "%s: not a character record (%s)", path, error != nullptr ? error : "");
  auto* c = reinterpret_cast<ChrCntl_ChrInfo_s*>(words.data());
  // This has to follow the check and precede the loops below, which go through the record's
  // pointers.
  Character_HookUpPointers(c);
  const Group groups[] = {
      MakeGroup("box bones", BN::kBox, "no collision compensation"),
      MakeGroup("spine and neck", BN::kSpine, "no bone modifiers"),
      MakeGroup("face", BN::kFace, "those face modifiers not registered"),
      MakeGroup("weapon locators", BN::kWeapon, "weapons held at the character's root"),
      MakeGroup("grab locators", BN::kGrab, "grabs placed at the character's root"),
  };
  for (int s = 0; s < c->numSkeletons; ++s) {
    std::printf("%s: skeleton %d (0x%08X), %d bones\n", path, s, static_cast<unsigned>(c->skeletons.get()[s].nameID),
                static_cast<int>(c->skeletons.get()[s].numBones));
    for (const Group& g : groups) {
      std::string missing;
      for (int i = 0; i < g.count; ++i)
        if (!Has(*c, s, g.names[i])) missing += std::string(missing.empty() ? "" : " ") + g.names[i];
      if (missing.empty())
        std::printf("  %s: complete\n", g.what);
      else
        std::printf("  %s: lacks %s (%s)\n", g.what, missing.c_str(), g.without);
    }
  }
  return 0;
}

int RunCharacter(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "check") != 0) return qmtool::Fail(kCmd, "usage: character check FILE...");
  int result = 0;
  // A file that fails does not stop the ones after it; the failure is remembered in result and
  // returned at the end.
  for (int i = 2; i < argc; ++i)
    if (Check(argv[i]) != 0) result = 1;
  return result;
}

qmtool::Command character{kCmd, "check FILE...",
                          "list the bones and locators the characters use that a character record lacks",
                          &RunCharacter};

}  // namespace
