// qmtool chrcntl: prints character-control blobs (motion banks "BNK" 9 and
// character records "RCB" 22) field by field, a motion's decoded pose at a
// frame, builds both blobs from the text description of a character and its
// motions, and writes sample ones.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "animation/anim_frame.h"
#include "animation/anim_tree.h"
#include "animation/chr_cntl.h"
#include "animation/chr_cntl_character.h"
#include "animation/condition.h"
#include "animation/motion_decode.h"
#include "command.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "writers/animation_description.h"
#include "writers/character_control_writer.h"

namespace {

// Inspects, builds and samples the two kinds of character-control blob. The reading commands share
// one path: load the file into word-aligned memory, check it, turn its stored offsets into
// pointers in place, and only then walk it. Pose and Tree go further and set up runtime state
// around a bank, which they take down again before their buffers are freed. Build and Sample work
// in the other direction, from contents structures through the writers to files.
// RunCharacterControl chooses the command by its word and exact argument count.
constexpr const char* kCmd = "chrcntl";

const char* KindName(std::int32_t compression) {
  // The mask drops bit 31, so the kind is recognised whether or not that bit is set. The no-scale
  // flag is tested on the unmasked value.
  switch (compression & 0x7FFFFFFF) {
    case CHRCNTL_COMPRESSION_SKA:
      return "SKA";
    case CHRCNTL_COMPRESSION_TRICKY:
      return (static_cast<std::uint32_t>(compression) & kChrCntl_TrickyNoScale) != 0
                 ? "Tricky, no scale channels"
                 : "Tricky";
    case CHRCNTL_COMPRESSION_NONE:
      return "uncompressed";
    default:
      return "not decoded";
  }
}

// Taking the array by reference fixes its length at four, so a shorter id cannot be passed by
// mistake.
void PrintId(const char* name, const BE<std::uint32_t> (&id)[4]) {
  std::printf("  %s 0x%08X 0x%08X 0x%08X 0x%08X\n", name, static_cast<unsigned>(id[0]),
              static_cast<unsigned>(id[1]), static_cast<unsigned>(id[2]), static_cast<unsigned>(id[3]));
}

void PrintTransform(const char* indent, const char* name, const ChrCntl_TransformData_s& t) {
  // The braces turn each stored value into a plain float before it goes through printf's variadic
  // arguments, which would do no such conversion.
  std::printf("%s%s rotation (%g, %g, %g, %g) translation (%g, %g, %g, %g)\n", indent, name,
              float{t.rotation[0]}, float{t.rotation[1]}, float{t.rotation[2]}, float{t.rotation[3]},
              float{t.translation[0]}, float{t.translation[1]}, float{t.translation[2]},
              float{t.translation[3]});
}

// Expects a record whose pointers are already hooked up, since the tables below are reached
// through them.
void DumpCharacter(const ChrCntl_ChrInfo_s& c) {
  std::printf("  version %d\n", static_cast<int>(c.version));
  PrintId("nameID", c.nameID);
  std::printf("  baseScale %g\n", float{c.baseScale});
  std::printf("  numSkeletons %d\n", static_cast<int>(c.numSkeletons));
  for (int s = 0; s < c.numSkeletons; ++s) {
    const ChrCntl_Skeleton_s& skel = c.skeletons.get()[s];
    std::printf("  skeleton %d nameID 0x%08X numBones %d\n", s, static_cast<unsigned>(skel.nameID),
                static_cast<int>(skel.numBones));
    for (int b = 0; b < skel.numBones; ++b) {
      const ChrCntl_Bone_s& bone = skel.bones.get()[b];
      std::printf("    bone %d parent %d bindTableIdx %d bindSourceIdx %d bindType %d\n", b,
                  static_cast<int>(bone.parent), static_cast<int>(bone.bindTableIdx),
                  static_cast<int>(bone.bindSourceIdx), static_cast<int>(bone.bindType));
    }
    // The lookup table has one entry per bone, in its own order, so entry b need not describe bone
    // b; its index field tells which bone it names. Without a table the loop does not run.
    for (int b = 0; skel.boneIndexLookupTable && b < skel.numBones; ++b) {
      const ChrCntl_IndexLookupEntry_s& e = skel.boneIndexLookupTable.get()[b];
      std::printf("    lookup %d resourceID 0x%08X index %d\n", b, static_cast<unsigned>(e.resourceID[0]),
                  static_cast<int>(e.index));
    }
    // The locator table is optional for the whole record. When present it runs parallel to the
    // skeletons, one header for each, hence the index s.
    if (!c.locatorTable) continue;
    const ChrCntl_LocatorHeader_s& header = c.locatorTable.get()[s];
    std::printf("    numLocators %d\n", static_cast<int>(header.numLocators));
    for (int l = 0; l < header.numLocators; ++l) {
      const ChrCntl_Locator_s& loc = header.locators.get()[l];
      std::printf(
          "    locator %d id 0x%08X boneIndex %d rotation (%g, %g, %g, %g) translation (%g, %g, %g)\n", l,
          static_cast<unsigned>(loc.id[0]), static_cast<int>(loc.boneIndex), float{loc.rotation[0]},
          float{loc.rotation[1]}, float{loc.rotation[2]}, float{loc.rotation[3]}, float{loc.translation[0]},
          float{loc.translation[1]}, float{loc.translation[2]});
    }
  }
  std::printf("  numSkeletonFilters %d\n", static_cast<int>(c.numSkeletonFilters));
  for (int f = 0; f < c.numSkeletonFilters; ++f) {
    const KZ::WQT::SkeletonFilterRef& ref = c.skeletonFilterArr.get()[f];
    const KZ::WQT::StoredSkeletonFilter_s& filter = *ref.m_filter;
    std::printf("  filter %d m_ID %d m_boneCount %d connected", f, static_cast<int>(ref.m_ID),
                static_cast<int>(filter.m_boneCount));
    // Connected bones are bits, lowest first within a byte. Bone 10 is byte 10 >> 3 = 1, bit 10 &
    // 7 = 2. The shift binds tighter than the &, so the expression needs no inner parentheses.
    for (int b = 0; b < filter.m_boneCount; ++b)
      if ((filter.m_buffer.get()[b >> 3] >> (b & 7) & 1) != 0) std::printf(" %d", b);
    std::printf("\n");
  }
  std::printf("  numReferencedContainers %d\n", static_cast<int>(c.numReferencedContainers));
  for (int i = 0; i < c.numReferencedContainers; ++i)
    std::printf("  referencedContainerId %d 0x%08X\n", i, c.GetReferencedContainerId(i));
  std::printf("  numPoseAdjustments %d\n", static_cast<int>(c.numPoseAdjustments));
  for (int a = 0; a < c.numPoseAdjustments; ++a) {
    const ChrCntl_PoseAdjustment_s& adj = c.poseAdjustments.get()[a];
    std::printf("  poseAdjustment %d adjustmentId %d numPoseDeltas %d\n", a,
                static_cast<int>(adj.adjustmentId), static_cast<int>(adj.numPoseDeltas));
    // The deltas belong to their adjustment, and boneIdx says which bone one applies to; d is just
    // its place in the list.
    for (int d = 0; d < adj.numPoseDeltas; ++d) {
      const ChrCntl_PoseDelta_s& delta = adj.poseDeltas.get()[d];
      std::printf("    poseDelta %d boneIdx %d rotation (%g, %g, %g, %g) translation (%g, %g, %g, %g)\n", d,
                  static_cast<int>(delta.boneIdx), float{delta.rotation[0]}, float{delta.rotation[1]},
                  float{delta.rotation[2]}, float{delta.rotation[3]}, float{delta.translation[0]},
                  float{delta.translation[1]}, float{delta.translation[2]}, float{delta.translation[3]});
    }
  }
  std::printf("  numSkeletonBindings %d\n", static_cast<int>(c.numSkeletonBindings));
  for (int i = 0; i < c.numSkeletonBindings; ++i) {
    // Room enough for any int: "binding " is 8 characters, the longest number 11, and the
    // terminator makes 20.
    char name[32];
    std::snprintf(name, sizeof name, "binding %d", i);
    PrintTransform("  ", name, c.skeletonBindings.get()[i]);
  }
}

// Like DumpCharacter, this relies on hooked-up pointers; State and Motion are used by index up to
// the bank's own counts.
void DumpBank(const ChrCntl_MotionBankHeader_s& b) {
  std::printf("  version %d\n", static_cast<int>(b.version));
  std::printf("  sourceCharNameId 0x%08X\n", static_cast<unsigned>(b.sourceCharNameId));
  PrintId("chrInfoNameID", b.chrInfoNameID);
  std::printf("  flags 0x%X\n", static_cast<unsigned>(b.flags));
  std::printf("  maxInstVars %u\n", static_cast<unsigned>(b.maxInstVars));
  std::printf("  numStates %d\n", static_cast<int>(b.numStates));
  for (int i = 0; i < b.numStates; ++i) {
    // A state's id is not read from the bank here but computed from its name, so it can be
    // compared with the ids transitions carry. A state may have a name and no tree.
    const ChrCntl_StateRef_s* s = b.State(i);
    std::printf("  state %d stateName \"%s\" id 0x%08X tree %s\n", i, s->stateName.get(),
                TULM::Common::HashString_SDBM(s->stateName.get()), s->stateTree ? "yes" : "none");
  }
  std::printf("  numMotions %d\n", static_cast<int>(b.numMotions));
  for (int i = 0; i < b.numMotions; ++i) {
    const ChrCntl_MotionRef_s* m = b.Motion(i);
    std::printf(
        "  motion %d id 0x%08X version %d isLooping %d gameMovementFlags 0x%X gameMovementBone %d "
        "skeletonFilterId %d\n",
        i, static_cast<unsigned>(m->id), static_cast<int>(m->version), static_cast<int>(m->isLooping),
        static_cast<unsigned>(m->gameMovementFlags), static_cast<int>(m->gameMovementBone),
        static_cast<int>(m->skeletonFilterId));
    std::printf("    numFrames %d modelIndex %d compression 0x%08X (%s) data %zu bytes\n",
                static_cast<int>(m->motion.numFrames), static_cast<int>(m->motion.modelIndex),
                static_cast<unsigned>(m->motion.compression), KindName(m->motion.compression),
                ChrCntl_Motion_DataSize(m));
    std::printf("    numEvents %d\n", static_cast<int>(m->numEvents));
    for (int e = 0; e < m->numEvents; ++e) {
      const ChrCntl_EventInfo_s& ev = m->events.get()[e];
      // An event may lack a name; it is printed as an empty one because passing null for %s is
      // undefined.
      std::printf(
          "    event %d frameNum %g eventName \"%s\" exclusionTimeIdx %d exclusionHistoryIdx %d numParams "
          "%u\n",
          e, float{ev.frameNum}, ev.eventName ? ev.eventName.get() : "", ev.paramBlock.exclusionTimeIdx,
          ev.paramBlock.exclusionHistoryIdx, static_cast<unsigned>(ev.paramBlock.numParams));
      for (int p = 0; p < ev.paramBlock.numParams; ++p) {
        const ChrCntl_EventParam& param = ev.paramBlock.params.get()[p];
        // The type decides how the parameter's value is read. Types without a case of their own
        // are shown as signed integers, so an unfamiliar type still gives a line.
        switch (param.type) {
          case CHRCNTL_EVENT_PARAM_FLOAT:
            std::printf("      param %d float %g\n", p, param.FloatValue());
            break;
          case CHRCNTL_EVENT_PARAM_STRING:
            std::printf("      param %d string \"%s\"\n", p, param.String());
            break;
          case CHRCNTL_EVENT_PARAM_ENUM:
            std::printf("      param %d enum %u\n", p, param.Value());
            break;
          default:
            std::printf("      param %d int %d\n", p, static_cast<int>(param.Value()));
            break;
        }
      }
    }
  }
  std::printf("  numTransitions %d\n", static_cast<int>(b.numTransitions));
  std::printf("  numBytesShared %d\n", static_cast<int>(b.numBytesShared));
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // An aligned copy for the checks and the fix-up.
  std::vector<std::uint32_t> words(bytes.size() / 4 + 1);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  const char* bankError = nullptr;
  const char* recordError = nullptr;
  // The bank check comes first and the record check runs if it fails, so one command serves both
  // formats. Pointers are hooked up only in a branch that then returns, so the record check does
  // not see words changed by a bank's fix-up.
  if (ChrCntl_Motion_CheckBank(words.data(), bytes.size(), &bankError)) {
    auto* bank = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(words.data());
    std::printf("%s: motion bank, %zu bytes\n", path, bytes.size());
    std::printf("  offsetToRelocationTable 0x%X\n", static_cast<unsigned>(bank->offsetToRelocationTable));
    ChrCntl_Motion_HookUpBankPointers(bank);
    // The registration refers to memory held by words, so it is undone below before the function
    // returns and frees it.
    Character_RegisterMotionBank(bank, bytes.size());
    DumpBank(*bank);
    Character_UnregisterMotionBank(bank);
    return 0;
  }
  // A std::string cannot be built from null, so a check that gave no reason becomes an empty text.
  // It is kept for the final message, which reports why both formats were refused.
  const std::string bankReason = bankError != nullptr ? bankError : "";
  if (Character_CheckRecord(words.data(), bytes.size(), &recordError)) {
    auto* record = reinterpret_cast<ChrCntl_ChrInfo_s*>(words.data());
    std::printf("%s: character record, %zu bytes\n", path, bytes.size());
    std::printf("  offsetToRelocationTable 0x%X\n", static_cast<unsigned>(record->offsetToRelocationTable));
    Character_HookUpPointers(record);
    DumpCharacter(*record);
    return 0;
  }
  return qmtool::Fail(kCmd, "%s: neither a bank (%s) nor a character record (%s)", path, bankReason.c_str(),
                      recordError);
}

// A blob read into 16-aligned memory, for the checks and the fix-up.
struct AlignedBlob {
  std::vector<std::uint32_t> words;
  // The file's length in bytes, which is what the checks need; words is padded and so larger.
  std::size_t size = 0;
  void* data() { return words.data(); }
};

bool ReadAligned(const char* path, AlignedBlob* out) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return false;
  // The padding is zeroed and at least 13 bytes long. A 10-byte file gets 10 / 4 + 4 = 6 words,
  // leaving 14 zero bytes after it.
  out->words.assign(bytes.size() / 4 + 4, 0);
  std::memcpy(out->words.data(), bytes.data(), bytes.size());
  out->size = bytes.size();
  return true;
}

// MOTION is the motion's name (its id is the name's SDBM hash) or its id in
// decimal or 0x hexadecimal.
const ChrCntl_MotionRef_s* FindMotion(const ChrCntl_MotionBankHeader_s& bank, const char* motion) {
  const std::uint32_t byName = TULM::Common::HashString_SDBM(motion);
  char* end = nullptr;
  // Base 0 lets the prefix choose the radix, so 0x1D1E is hexadecimal and a leading zero means
  // octal: 010 is 8.
  const unsigned long number = std::strtoul(motion, &end, 0);
  // The whole text has to be used up. "12a" stops at the a and an empty text consumes nothing, so
  // both are treated as names alone.
  const bool isNumber = end != motion && *end == '\0';
  for (int i = 0; i < bank.numMotions; ++i) {
    const ChrCntl_MotionRef_s* m = bank.Motion(i);
    // Both readings are tried on each motion, and the first motion in bank order that fits either
    // one wins. The result points into the bank and lives as long as its buffer.
    if (m->id == byName || (isNumber && m->id == number)) return m;
  }
  return nullptr;
}

// The pose of a motion of BANK at FRAME on the character's first skeleton:
// the frame built through the motion's skeleton filter, one line per bone.
int Pose(const char* characterPath, const char* bankPath, const char* motionName, const char* frameText) {
  char* end = nullptr;
  const float frame = std::strtof(frameText, &end);
  // An empty text, trailing characters and the words strtof accepts as infinity or NaN are all
  // refused, so frame is a finite number from here on.
  if (end == frameText || *end != '\0' || !std::isfinite(frame))
    return qmtool::Fail(kCmd, "\"%s\" is not a frame number", frameText);
  AlignedBlob characterBlob;
  AlignedBlob bankBlob;
  if (!ReadAligned(characterPath, &characterBlob) || !ReadAligned(bankPath, &bankBlob)) return 1;
  const char* error = nullptr;
  // Both blobs are checked before either is cast or hooked up, because the fix-up follows offsets
  // taken from the file.
  if (!Character_CheckRecord(characterBlob.data(), characterBlob.size, &error))
    return qmtool::Fail(kCmd, "%s: not a character record (%s)", characterPath, error);
  if (!ChrCntl_Motion_CheckBank(bankBlob.data(), bankBlob.size, &error))
    return qmtool::Fail(kCmd, "%s: not a motion bank (%s)", bankPath, error);
  auto* character = static_cast<ChrCntl_ChrInfo_s*>(characterBlob.data());
  auto* bank = static_cast<ChrCntl_MotionBankHeader_s*>(bankBlob.data());
  // The pose is built on the first skeleton. Testing here allows a plain return, since nothing has
  // been set up yet that would need taking down.
  if (character->numSkeletons < 1)
    return qmtool::Fail(kCmd, "%s: the character has no skeleton", characterPath);
  KZ::Allocator::IAllocator* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  // Setup starts here, and from this point failures go into rc instead of returning, so the
  // teardown at the end runs on every path.
  Character_HookUpPointers(character);
  KZ::WQT::Character_Init(character, heap);
  ChrCntl_Motion_HookUpBankPointers(bank);
  Character_RegisterMotionBank(bank, bankBlob.size);
  ChrCntl_AnimFrame_CreateBlendStack(2, heap);
  int rc = 0;
  const ChrCntl_MotionRef_s* motion = FindMotion(*bank, motionName);
  const ChrCntl_Skeleton_s* skeleton = character->skeletons.get();
  // Each lookup depends on the one before it, so a null carries through: no motion gives no
  // filter, and no filter gives no pose.
  const KZ::WQT::SkeletonFilterRef* filter =
      motion != nullptr ? KZ::WQT::Character_GetSkeletonFilterById(character, motion->skeletonFilterId)
                        : nullptr;
  ChrCntl_AnimFrameRef* pose =
      filter != nullptr ? ChrCntl_AnimFrame_ConstructFrame(nullptr, motion, filter, skeleton, frame)
                        : nullptr;
  // The tests follow the order of the lookups, so the first thing that came back null is the one
  // reported.
  if (motion == nullptr) {
    rc = qmtool::Fail(kCmd, "%s: no motion \"%s\"", bankPath, motionName);
  } else if (filter == nullptr) {
    rc = qmtool::Fail(kCmd, "%s: the motion's skeleton filter %d is not the character's", bankPath,
                      static_cast<int>(motion->skeletonFilterId));
  } else if (pose == nullptr) {
    rc = qmtool::Fail(kCmd, "%s: the motion's %s data decodes no frame", bankPath,
                      KindName(motion->motion.compression));
  } else {
    std::printf("motion 0x%08X (%s) frame %g of %d, filter %d, %d bones\n", static_cast<unsigned>(motion->id),
                KindName(motion->motion.compression), frame, static_cast<int>(motion->motion.numFrames),
                static_cast<int>(motion->skeletonFilterId), static_cast<int>(skeleton->numBones));
    for (int b = 0; b < skeleton->numBones; ++b) {
      const ChrCntl_Transform& t = pose->frame.transform[b];
      // A bone outside the filter is still printed, with a mark, so that the line count matches
      // the skeleton's bones and indices stay easy to compare.
      std::printf("  bone %d%s rotation (%.4f, %.4f, %.4f, %.4f) translation (%.4f, %.4f, %.4f)\n", b,
                  pose->sfRef.m_filter.IsConnected(b) ? "" : " (not in the filter)", t.rotation[0],
                  t.rotation[1], t.rotation[2], t.rotation[3], t.translation[0], t.translation[1],
                  t.translation[2]);
    }
  }
  // Pose memory goes with the blend stack, so the printing has to be finished by now. The bank is
  // unregistered and forgotten and the character released while both blobs are still alive.
  ChrCntl_AnimFrame_DestroyBlendStack();
  Character_UnregisterMotionBank(bank);
  ChrCntl_Motion_ForgetBank(bank);
  KZ::WQT::Character_DeInit(character, heap);
  return rc;
}

// Prints one node and recurses into its children, a level deeper each time. The lengths come from
// vars, so the caller must have evaluated the tree into it first.
void PrintNode(const ChrCntl_AnimNode_s* node, ChrCntl_InstVars* vars, int depth) {
  // The star takes the width from the argument, padding an empty string: 2 spaces at depth 0, 8 at
  // depth 3.
  std::printf("%*s", 2 * depth + 2, "");
  if (node == nullptr) {
    std::printf("(none)\n");
    return;
  }
  const char* word = quillmoor::writers::AnimNodeWord(node->Kind());
  // A kind the writers have no word for is shown by its number, so the tree can still be followed.
  if (word != nullptr) {
    std::printf("%s", word);
  } else {
    std::printf("kind %d", node->Kind());
  }
  if ((node->animFnIndex & ChrCntl_AnimNode_s::kPlaceholder) != 0) std::printf(" (placeholder)");
  std::printf(" frames %g", ChrCntl_AnimTree_NumFrames(vars, node));
  if (const ChrCntl_MotionRef_s* m = node->Motion())
    std::printf(" motion 0x%08X of %d frames%s", static_cast<unsigned>(m->id),
                static_cast<int>(m->motion.numFrames), m->isLooping != 0 ? ", looping" : "");
  std::printf("\n");
  // A node at the limit is printed but its children are not, which bounds the recursion whatever
  // the file holds.
  if (depth >= kChrCntl_MaxTreeDepth) return;
  // Nodes that hold a motion are treated as leaves even if their child count is not zero, because
  // their motion has already been printed on their own line.
  for (int i = 0; i < node->numChildren && !node->HoldsMotion(); ++i)
    PrintNode(node->Child(i), vars, depth + 1);
}

// A state's tree with each node's length, as a view entering the state
// evaluates it (no game variables: each reads 0.0).
int Tree(const char* bankPath, const char* stateName) {
  AlignedBlob blob;
  if (!ReadAligned(bankPath, &blob)) return 1;
  const char* error = nullptr;
  if (!ChrCntl_Motion_CheckBank(blob.data(), blob.size, &error))
    return qmtool::Fail(kCmd, "%s: not a motion bank (%s)", bankPath, error);
  auto* bank = static_cast<ChrCntl_MotionBankHeader_s*>(blob.data());
  ChrCntl_Motion_HookUpBankPointers(bank);
  Character_RegisterMotionBank(bank, blob.size);
  const ChrCntl_StateRef_s* state = nullptr;
  // The name has to match exactly, case included, and the first state with it is taken. Unlike
  // motions, states cannot be asked for by id.
  for (int i = 0; i < bank->numStates && state == nullptr; ++i)
    if (std::strcmp(bank->State(i)->stateName.get(), stateName) == 0) state = bank->State(i);
  int rc = 0;
  if (state == nullptr) {
    rc = qmtool::Fail(kCmd, "%s: no state \"%s\"", bankPath, stateName);
  } else if (!state->stateTree) {
    std::printf("state \"%s\" id 0x%08X: no tree\n", stateName, TULM::Common::HashString_SDBM(stateName));
  } else {
    ChrCntl_AnimViewInfo_s view;
    ChrCntl_InstVars vars;
    const ChrCntl_AnimNode_s* root = state->stateTree.get();
    // Both evaluations write into vars, and PrintNode reads its lengths from there, so they have
    // to come before it.
    ChrCntl_AnimTree_EvalVariables(&view, root, &vars);
    ChrCntl_AnimTree_EvalNumFrames(&view, root, &vars);
    // A root that is not happy is labelled malformed, but its tree is printed all the same so the
    // fault can be located.
    std::printf("state \"%s\" id 0x%08X: %s root, %u instance variables\n", stateName,
                TULM::Common::HashString_SDBM(stateName), root->IsHappy() ? "a playable" : "a malformed",
                static_cast<unsigned>(bank->maxInstVars));
    PrintNode(root, &vars, 0);
  }
  // Reached whether the state was missing, had no tree or was printed, so the bank does not stay
  // registered after its buffer is gone.
  Character_UnregisterMotionBank(bank);
  ChrCntl_Motion_ForgetBank(bank);
  return rc;
}

int Build(const char* description, const char* characterOut, const char* bankOut) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, description, &text)) return 1;
  quillmoor::writers::AnimationDescription desc;
  std::string error;
  // The file's bytes have no terminator, so the view carries their length. Parsing fills both the
  // character and the bank in desc.
  if (!quillmoor::writers::ParseAnimationDescription(
          std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc, &error))
    return qmtool::Fail(kCmd, "%s: %s", description, error.c_str());
  const std::vector<std::uint8_t> record = quillmoor::writers::WriteCharacterRecord(desc.character);
  const std::vector<std::uint8_t> bank = quillmoor::writers::WriteMotionBank(desc.bank);
  // Both blobs are encoded before the first write, so a description that fails to parse leaves
  // both outputs untouched. If the second write fails, the first file remains.
  if (!qmtool::WriteFile(kCmd, characterOut, record.data(), record.size()) ||
      !qmtool::WriteFile(kCmd, bankOut, bank.data(), bank.size()))
    return 1;
  // The bone count is that of the first skeleton, so the parsed character must have at least one.
  std::printf("%s: character record, %zu bytes, %zu bones\n", characterOut, record.size(),
              desc.character.skeletons[0].bones.size());
  std::printf("%s: motion bank, %zu bytes, %zu motions\n", bankOut, bank.size(), desc.bank.motions.size());
  return 0;
}

int Sample(const char* dir) {
  namespace w = quillmoor::writers;
  w::CharacterRecordContents hero;
  hero.nameID = TULM::Common::guid128_t(0x4E1, 0, 0, 0);
  hero.referencedContainerIds = {0xC0DE, 0xBEEF};
  w::SkeletonContents skel;
  skel.name = "hero";
  // Positions matter: the pose delta and the motion tracks below refer to these bones by index,
  // with 1 the spine and 2 the head.
  skel.bones = {{"root", -1}, {"spine", 0}, {"head", 1, 0, 0, 2}, {"prop", 0, 0, 2, 3}};
  skel.locators = {{"hand", {0, 0, 0, 1}, {0, 1, 0}, 2}};
  w::SkeletonContents lod;
  lod.name = "lod";
  lod.bones = {{"root", -1}};
  hero.skeletons = {skel, lod};
  // Filter 7 is the one the wave motion names below. The second reaches bone 130, which lands in
  // byte 16, bit 2 of the mask, so it exercises a mask far longer than the first's single byte.
  hero.filters = {{7, 4, {1, 2}}, {8, 131, {0, 130}}};
  w::TransformContents lift;
  lift.translation = {0, 0.5f, 0, 1};
  w::PoseDeltaContents raise;
  raise.translation = lift.translation;
  raise.boneIdx = 1;
  hero.poseAdjustments = {{1, {raise}}};
  hero.skeletonBindings = {lift};
  w::MotionBankContents bank;
  // Giving the bank the record's id ties the two sample files together.
  bank.chrInfoNameID = hero.nameID;
  bank.maxInstVars = 4;
  bank.flags = 1;
  // "idle" plays its motion with its events; "every" chains a node of each
  // kind, each also holding a motion; the rule's condition uses every kind.
  std::int16_t var = 0;
  // Captures var by reference, so nodes share one running counter. Arguments are evaluated before
  // the body runs, so children take their numbers before their parent does.
  const auto node = [&var](int kind, std::vector<std::uint32_t> info,
                           std::vector<w::AnimNodeContents> children) {
    w::AnimNodeContents n;
    n.kind = static_cast<std::uint8_t>(kind);
    n.numFramesInstVarIndex = var++;
    n.info = std::move(info);
    n.children = std::move(children);
    // Two values are given whatever the number of children; no node built here has more than two,
    // apart from the sequence at the top of "every".
    n.childInfo = {w::FloatWord(0.0f), w::FloatWord(1.0f)};
    return n;
  };
  // The index counts into bank.motions, set near the end: 0 is idle, 1 walk, 2 run. Reordering
  // that list changes what these trees play.
  const auto motion = [&](int index, int kind = CHRCNTL_NODE_MOTION) {
    w::AnimNodeContents n = node(kind, {}, {});
    n.motion = index;
    if (kind == CHRCNTL_NODE_PRIMARY) n.info = {w::FloatWord(0.0f), w::FloatWord(3.0f), w::FloatWord(1.0f)};
    return n;
  };
  const auto f = [](float v) { return w::FloatWord(v); };
  // Numbers are handed out from the inside: the motion gets 0, the sequence 1, the frame rate 2
  // and the event check 3.
  w::AnimNodeContents idleTree =
      node(CHRCNTL_NODE_EVENT_CHECK, {},
           {node(CHRCNTL_NODE_FRAME_RATE, {f(1.0f)}, {node(CHRCNTL_NODE_SEQUENCE, {}, {motion(0)})})});
  // The calls to node hand out 0 to 50 in total, so values from 64 up cannot collide with a frame
  // count. Adding many more kinds would eat into that gap.
  const std::uint32_t k = 64;  // the chain's own values sit above its frame counts
  const std::vector<std::pair<int, std::vector<std::uint32_t>>> kinds = {
      {CHRCNTL_NODE_TRANSITION, {f(1), f(4), 0, 0, 0}},
      {CHRCNTL_NODE_RANDOM_SELECT, {k, 1, f(2)}},
      {CHRCNTL_NODE_REVERSE, {}},
      {CHRCNTL_NODE_VARIABLE_BLEND, {1, f(0), f(1), k + 1}},
      {CHRCNTL_NODE_VARIABLE_SELECT, {k + 2, 3, 0, f(0)}},
      {CHRCNTL_NODE_BLEND, {f(0.5f)}},
      {CHRCNTL_NODE_FRAME_RATE, {f(1.5f)}},
      {CHRCNTL_NODE_FRAME_RANGE, {f(0), f(3)}},
      {CHRCNTL_NODE_SCALE_GM_TRANS, {f(1), f(1), f(1)}},
      {CHRCNTL_NODE_EVENT_CHECK, {}},
      {CHRCNTL_NODE_ADD, {}},
      {CHRCNTL_NODE_SUBTRACT, {}},
      {CHRCNTL_NODE_SCALE, {f(0.5f)}},
      {CHRCNTL_NODE_VARIABLE_SCALE, {1, f(0), f(1)}},
      {CHRCNTL_NODE_REPEAT, {k + 3, k + 3, f(1), f(2)}},
      {CHRCNTL_NODE_OVERLAY, {}},
      {CHRCNTL_NODE_VARIABLE_FRAME_RATE, {k + 4, 3, 1}},
      {CHRCNTL_NODE_FRAME_RATE_INT, {f(2)}},
      {CHRCNTL_NODE_VARIABLE_BLEND_POSE, {1, f(0), f(1), k + 5}},
      {CHRCNTL_NODE_VARIABLE_SELECT_FRAME, {1, f(0), f(1), k + 6}},
      {CHRCNTL_NODE_ADJUST_POSE, {1}},
  };
  w::AnimNodeContents chain = motion(1, CHRCNTL_NODE_PRIMARY);
  // The chain grows from its leaf upwards, so walking the list backwards leaves its first entry,
  // the transition, outermost. The old chain is copied into the child list before the result
  // replaces it.
  for (auto it = kinds.rbegin(); it != kinds.rend(); ++it)
    chain = node(it->first, it->second, {chain, motion(2)});
  w::AnimNodeContents every =
      node(CHRCNTL_NODE_SEQUENCE, {},
           {chain, node(CHRCNTL_NODE_STITCH, {}, {}), node(CHRCNTL_NODE_RAGDOLL, {}, {})});
  // The counter had reached 49 for this node, beyond that range, so it is set by hand.
  every.numFramesInstVarIndex = 0;  // a root's count lies in the first 32
  // The kinds above use k to k + 6, that is 64 to 70, so 71 variables are needed. A further k + n
  // in the list means raising this.
  bank.maxInstVars = k + 7;
  bank.states = {{"idle", idleTree}, {"walk", motion(1)}, {"every", every}};
  const auto cond = [](int kind, std::vector<w::ConditionContents> children, float constant = 0.0f) {
    w::ConditionContents c;
    c.kind = static_cast<std::uint8_t>(kind);
    c.constant = constant;
    // Variable conditions read variable 1; the other kinds leave the index at 0.
    c.variableIndex = kind == CHRCNTL_COND_VARIABLE ? 1 : 0;
    c.children = std::move(children);
    return c;
  };
  const auto one = [&] { return cond(CHRCNTL_COND_CONSTANT, {}, 1.0f); };
  // Despite its name this holds no constant: it reads a variable, so its value depends on the
  // state of the view.
  const auto half = [&] { return cond(CHRCNTL_COND_VARIABLE, {}); };
  w::TransitionContents rule;
  // State ids are stored signed, so a hash above 0x7FFFFFFF turns negative here but keeps its
  // bits.
  rule.fromStateId = static_cast<std::int32_t>(TULM::Common::HashString_SDBM("idle"));
  rule.toStateId = static_cast<std::int32_t>(TULM::Common::HashString_SDBM("walk"));
  rule.duration = 3.0f;
  // The root joins nine conditions, one for each remaining operator. XOR and NOT get a single
  // child and the others two, so differing child counts are covered as well.
  rule.condition = cond(
      CHRCNTL_COND_AND,
      {cond(CHRCNTL_COND_OR, {half(), one()}), cond(CHRCNTL_COND_XOR, {one()}),
       cond(CHRCNTL_COND_NOT, {half()}), cond(CHRCNTL_COND_EQUAL, {one(), one()}),
       cond(CHRCNTL_COND_NOT_EQUAL, {one(), half()}), cond(CHRCNTL_COND_GREATER_THAN, {one(), half()}),
       cond(CHRCNTL_COND_LESS_THAN, {half(), one()}), cond(CHRCNTL_COND_GREATER_THAN_EQUAL, {one(), one()}),
       cond(CHRCNTL_COND_LESS_THAN_EQUAL, {half(), one()})});
  rule.events = {{0.0f, "vfx: play", -1, -1, {{2, 0, "dust"}}}};
  w::TransitionContents back;
  // The way back swaps the two ids of rule, which must therefore be set already. It has no
  // condition of its own and uses negative values where rule keeps its defaults.
  back.fromStateId = rule.toStateId;
  back.toStateId = rule.fromStateId;
  back.onEventIndex = -2;
  back.toFrame = -0.25f;
  back.flags = 1;
  back.inType = 1;
  back.duration = 50.0f;
  bank.transitions = {rule, back};
  bank.sharedBuffer = std::vector<std::uint8_t>(16, 0);
  // Four bones over four frames: the spine turns, the head nods, the root walks.
  w::MotionTracks tracks;
  tracks.numFrames = 4;
  tracks.bones.resize(4);
  // Here f is the frame number and hides the FloatWord helper of the same name. At frame 3 the
  // root has moved 0.75, the spine's yaw is 0.3 and the head's pitch is -0.15.
  for (int f = 0; f < 4; ++f) {
    w::MotionKey root;
    root.translation = {0.0f, 0.0f, 0.25f * static_cast<float>(f)};
    w::MotionKey spine;
    spine.yaw = 0.1f * static_cast<float>(f);
    w::MotionKey head;
    head.pitch = -0.05f * static_cast<float>(f);
    tracks.bones[0].push_back(root);
    tracks.bones[1].push_back(spine);
    tracks.bones[2].push_back(head);
    // The prop does not move but still needs a key per frame, so that each track has numFrames
    // entries.
    tracks.bones[3].push_back(w::MotionKey{});
  }
  w::MotionContents idle;
  idle.id = 0x1D1E;
  idle.isLooping = 1;
  // The four motions encode the same tracks in different ways: uncompressed, SKA, packed SKA and
  // Tricky without scale. Their decoded poses can thus be compared with one another.
  w::SetEncodedMotion(idle, w::EncodeUncompressedTracks(tracks));
  // The three parameters have types 1, 2 and 3, to reach different branches of the dump.
  // 0x3F800000 is the bit pattern of 1.0f.
  idle.events = {{1.0f, "step", 0, 1, {{1, 0x3F800000u, ""}, {2, 0, "left"}, {3, 2, ""}}}};
  w::MotionContents walk;
  walk.id = 0x3A1C;
  w::SetEncodedMotion(walk, w::EncodeSkaMotion(tracks));
  w::MotionContents run;
  run.id = 0x3B00;
  w::SkaOptions packed;
  packed.packed = true;
  w::SetEncodedMotion(run, w::EncodeSkaMotion(tracks, packed));
  w::MotionContents wave;
  wave.id = 0x3A7E;
  wave.skeletonFilterId = 7;
  w::TrickyOptions noScale;
  noScale.scale = false;
  w::SetEncodedMotion(wave, w::EncodeTrickyMotion(tracks, noScale));
  bank.motions = {idle, walk, run, wave};
  // Copied once the bank is complete, so this one differs from it in the version alone.
  w::MotionBankContents old = bank;
  old.version = 8;
  // Every event a character acts on, with its usual parameters and with too
  // few or odd ones (the animation-event fuzz seeds).
  w::MotionBankContents events = bank;
  w::MotionContents acts = idle;
  acts.id = 0xE7E7;
  const w::EventParamContents n0{0, 0, ""}, n1{0, 1, ""}, n2{0, 2, ""}, far{0, 0x1FF, ""}, foot{2, 0, "heel"};
  // Names repeat on purpose: "footstep" comes with the expected text alone, with a number after it
  // and with the number first, to show how the order and count of parameters are handled.
  const std::vector<std::pair<const char*, std::vector<w::EventParamContents>>> acted = {
      {"collision on", {n2, n0, n1}}, {"collision on", {far, n1, {0, 40, ""}}}, {"collision on", {n1}},
      {"collision off", {n2}}, {"breakable collision on", {n1, n2}}, {"breakable collision off", {}},
      {"deathspray on", {}}, {"deathspray off", {}}, {"footstep", {foot}}, {"footstep", {foot, n1}},
      {"footstep", {n1, foot}}, {"bodyfall", {foot}}, {"hit react light", {}}, {"hit react heavy", {}},
      {"change posture", {n2}}, {"change posture", {}}, {"take damage point", {}}, {"item attach", {}},
      {"item detach", {}}, {"item use", {}}, {"item throw", {}}, {"prop attach", {n1}}, {"prop detach", {}},
      {"living world prop attach", {n0}}, {"living world prop detach", {}}, {"ambient_stretch", {}},
      {"ambient_check_time", {}}, {"ambient_smoke", {}}, {"ambient_cough", {}}, {"ambient_brush_shoulders", {}},
      {"ambient_ogle_lady", {}}, {"ambient_brandish_fist", {}}};
  // acts began as a copy of idle and still carries its "step" event, which must go before the list
  // is filled. The looping flag and the encoded data are kept.
  acts.events.clear();
  for (const auto& [name, params] : acted) {
    w::EventContents e;
    e.name = name;
    e.params = params;
    acts.events.push_back(e);
  }
  events.motions = {acts};
  std::vector<std::uint8_t> cut = w::WriteCharacterRecord(hero);
  // Keeps the first 60 bytes of a good record, so its start is intact and the rest is cut off.
  cut.resize(60);
  w::CharacterRecordContents badDelta = hero;
  // The skeletons have 4 bones and 1, so 130 is out of range for both. The change is made to a
  // copy, and hero is still written with its valid index.
  badDelta.poseAdjustments[0].deltas[0].boneIdx = 130;
  const struct {
    const char* file;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {"hero.bnk", w::WriteMotionBank(bank)},
      {"version_8.bnk", w::WriteMotionBank(old)},
      {"events.bnk", w::WriteMotionBank(events)},
      {"hero.rcb", w::WriteCharacterRecord(hero)},
      {"short.rcb", cut},
      {"bad_delta.rcb", w::WriteCharacterRecord(badDelta)},
  };
  // Bytes are produced while the array is initialised, so every sample has been encoded before the
  // first file is written. A failed write stops the loop and leaves the earlier files in place.
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.file;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

// Each action needs its exact number of arguments, counting argv[0] and the action word: pose with
// its four operands makes 6. A known word with the wrong count ends at the usage text like an
// unknown one.
int RunCharacterControl(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3], argv[4]);
  if (argc == 6 && std::strcmp(argv[1], "pose") == 0) return Pose(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 4 && std::strcmp(argv[1], "tree") == 0) return Tree(argv[2], argv[3]);
  return qmtool::Fail(
      kCmd,
      "usage: chrcntl dump FILE | chrcntl build DESCRIPTION CHARACTER BANK | "
      "chrcntl pose CHARACTER BANK MOTION FRAME | chrcntl tree BANK STATE | chrcntl sample DIR");
}

qmtool::Command chrcntl{
    kCmd,
    "dump FILE | build DESC CHARACTER BANK | pose CHARACTER BANK MOTION FRAME | tree BANK STATE | sample DIR",
    "print, build or write character-control banks and records, or print a motion's pose or a state's tree",
    &RunCharacterControl};

}  // namespace
