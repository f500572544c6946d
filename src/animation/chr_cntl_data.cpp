/*
 * Checks character and bank blobs, turns their stored offsets into references and registers each
 * bank's motions. The steps belong in that order: the checkers read raw offsets and the relocation
 * table, ApplyRelocations rewrites the fields and empties the table, and registration then points
 * each motion at its data. BlobCheck keeps a bitmap of the words that will be rewritten, and the
 * skeleton, event and tree checks test their pointers and values against it. The side records in
 * g_banks later answer queries for a motion's data size, id and shared buffer.
 */
#include "animation/chr_cntl_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "animation/anim_tree.h"
#include "animation/chr_cntl_character.h"
#include "animation/motion_decode.h"
#include "animation/transition.h"
#include "foundation/default_allocator.h"

namespace {

// Validates one blob: its relocation table first (which fields hold
// offsets), then the fields the runtime follows, each through Ref so that a
// followed field must be one the table names.
class BlobCheck {
 public:
  BlobCheck(const void* data, std::size_t size) : m_image(const_cast<void*>(data), size) {}

  ImageView& Image() { return m_image; }
  bool Ok() const { return m_image.Ok(); }
  // The pointer has to lie in the blob. The distance from the first byte is the form that the
  // relocation table and the bitmap use.
  std::uint32_t Offset(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const unsigned char*>(p) - m_image.Data());
  }

  // The table at tableOffset: 4-aligned 32-bit entries up to an entry 0,
  // each naming a 4-aligned field inside the blob and outside the table,
  // each field once, each field's stored offset inside the blob (0 is null).
  bool Relocations(std::uint32_t tableOffset) {
    const std::size_t size = m_image.Size();
    if ((tableOffset & 3u) != 0) {
      m_image.Fail("relocation table at 0x%X is not 4-aligned", tableOffset);
      return false;
    }
    // This first pass only looks for the closing entry 0, so that the second pass knows the
    // table's whole extent before it tests fields against it.
    std::size_t tableEnd = tableOffset;
    for (;; tableEnd += 4) {
      const auto* entry = m_image.At<BE<std::uint32_t>>(tableEnd);
      if (entry == nullptr) return false;
      if (*entry == 0u) break;
    }
    // One bit for each 4-byte word, rounded up twice: 130 bytes give 33 words and so 2 bitmap
    // elements. The trailing parentheses zero the elements, which the test for a repeated field
    // relies on.
    m_words = (size + 3) / 4;
    m_bits.reset(new (std::nothrow) std::uint32_t[(m_words + 31) / 32]());
    if (m_bits == nullptr) {
      m_image.Fail("no memory to check a relocation table of %zu entries", (tableEnd - tableOffset) / 4);
      return false;
    }
    for (std::size_t at = tableOffset; at < tableEnd; at += 4) {
      const std::uint32_t field = *m_image.At<BE<std::uint32_t>>(at);
      // The subtraction runs only when field is at most size, so it cannot wrap. A field at size -
      // 4 is the last one that fits.
      if ((field & 3u) != 0 || field > size || size - field < 4) {
        m_image.Fail("relocation entry at 0x%zX names a field 0x%X that is unaligned or outside the blob", at,
                     field);
        return false;
      }
      // tableEnd is the offset of the closing entry 0, which counts as part of the table. With a
      // table from 0x40 and its end at 0x48, fields at 0x3C and 0x4C pass, while 0x40, 0x44 and
      // 0x48 are refused. Otherwise the fix-up could overwrite entries it has yet to read.
      if (field + 4 > tableOffset && field <= tableEnd) {
        m_image.Fail("relocation entry at 0x%zX names a field 0x%X inside the table", at, field);
        return false;
      }
      // ApplyRelocations would convert a repeated field twice, the second time taking a finished
      // reference for an offset.
      if (IsRelocated(field)) {
        m_image.Fail("relocation entry at 0x%zX names the field 0x%X a second time", at, field);
        return false;
      }
      // An element has 32 bits of 4 bytes each and so covers 128 bytes. Field 0x84 is 132: element
      // 132 / 128 = 1, bit (132 / 4) & 31 = 1.
      m_bits[field / 128] |= 1u << ((field / 4) & 31u);
      const std::uint32_t target = *m_image.At<BE<std::uint32_t>>(field);
      // Only the target's first byte is tested here. Ref tests the full extent later, when the
      // record type and count are known.
      if (target >= size) {
        m_image.Fail("relocated field 0x%X points outside the blob (0x%X)", field, target);
        return false;
      }
    }
    return true;
  }

  // Marks a field that the runtime writes (a motion's data reference), so
  // that no value or text the check passes lies under it.
  void MarkRewritten(std::uint32_t field) {
    if (m_bits != nullptr && field / 4 < m_words) m_bits[field / 128] |= 1u << ((field / 4) & 31u);
  }

  // Answers alike for fields named by the table and for words added by MarkRewritten. Before
  // Relocations has made the bitmap the answer is false.
  bool IsRelocated(std::uint32_t field) const {
    return m_bits != nullptr && field / 4 < m_words && (m_bits[field / 128] >> ((field / 4) & 31u) & 1u) != 0;
  }

  // The count objects a pointer field names, or null: null for a stored 0
  // (refused when count is above 0 and required), else the field must be
  // relocated and its target aligned and inside the blob.
  template <typename T>
  T* Ref(const ImageRef<T>& field, std::size_t count, const char* what, bool required = true) {
    // Once a check has failed, each further call gives null, so callers can make several calls and
    // test Ok before they follow a result.
    if (!Ok()) return nullptr;
    const std::uint32_t offset = field.StoredOffset();
    if (offset == 0) {
      if (required && count > 0) m_image.Fail("%s: %zu records at offset 0", what, count);
      return nullptr;
    }
    // The fix-up converts only the fields in the table, so any other non-zero field would still
    // hold a bare offset when the runtime follows it.
    if (!IsRelocated(Offset(&field))) {
      m_image.Fail("%s: the field at 0x%X is not in the relocation table", what, Offset(&field));
      return nullptr;
    }
    if (offset % alignof(T) != 0) {
      m_image.Fail("%s at 0x%X is not %zu-aligned", what, offset, alignof(T));
      return nullptr;
    }
    T* p = FixupPtr(field, m_image.Data(), m_image, count);
    if (p == nullptr) m_image.Fail("%s: %zu records at 0x%X do not fit", what, count, offset);
    return p;
  }

  // A text that must end inside the blob; null for a stored 0.
  const char* String(const ImageRef<char>& field, const char* what) {
    // Asking for one character proves where the text starts. ContainsString then proves that it
    // ends inside the blob, and only after that can strlen run.
    const char* s = Ref(field, 1, what, false);
    if (s != nullptr && !m_image.ContainsString(s)) {
      m_image.Fail("%s at 0x%X is not terminated inside the blob", what, Offset(s));
      return nullptr;
    }
    // The fix-up must not rewrite the text's bytes (its end among them).
    if (s != nullptr) {
      const std::uint32_t begin = Offset(s);
      const std::uint32_t end = begin + static_cast<std::uint32_t>(std::strlen(s));
      // Goes from the word holding the first character to the one holding the terminator. A text
      // at 0x11 with 6 characters has its terminator at 0x17, so the words 0x10 and 0x14 are
      // tested.
      for (std::uint32_t word = begin & ~3u; word <= end; word += 4)
        if (IsRelocated(word)) {
          m_image.Fail("%s at 0x%X lies under the field 0x%X that the fix-up or registration rewrites", what,
                       begin, word);
          return nullptr;
        }
    }
    return s;
  }

  // A value the runtime reads (a count, a type, an index): its word must not
  // be one that the fix-up rewrites.
  template <typename T>
  bool Value(const T& field, const char* what) {
    // Rounded down to the word, because the bitmap has no finer unit. A field narrower than 4
    // bytes is judged by the word it shares.
    const std::uint32_t at = Offset(&field) & ~3u;
    if (Ok() && IsRelocated(at)) m_image.Fail("%s at 0x%X is in the relocation table", what, at);
    return Ok();
  }

  // A negative count has to be refused before use, because callers cast it to std::size_t, where
  // -1 becomes the largest value.
  bool Count(const BE<std::int32_t>& n, const char* what) {
    if (!Value(n, what)) return false;
    if (n < 0) m_image.Fail("%s: negative count %d", what, static_cast<int>(n));
    return Ok();
  }

  // The reason of the refusal, kept past this check.
  const char* KeepError() const {
    // m_image goes away with this check, so the text is copied to a buffer that outlives it. There
    // is one buffer for each thread, holding at most 127 characters, and the next refusal on the
    // thread overwrites it.
    static thread_local char s_error[128];
    std::snprintf(s_error, sizeof s_error, "%s", m_image.Error());
    return s_error;
  }

 private:
  ImageView m_image;
  std::unique_ptr<std::uint32_t[]> m_bits;
  std::size_t m_words = 0;
};

// The common exit of both blob checkers. It turns null data into a refusal, and sets *error to
// null on success so that a stale message is not left behind.
bool Finish(BlobCheck& check, const void* data, const char** error) {
  if (data == nullptr) check.Image().Fail("no data");
  if (error != nullptr) *error = check.Ok() ? nullptr : check.KeepError();
  return check.Ok();
}

// Where a motion's data ends: at the nearest of the next motion reference,
// the relocation table, the shared buffer and the blob's end (blobSize, 0
// when unknown) lying after its start; 0 when none does. offsets are the
// motion references' offsets, ascending.
std::uint32_t MotionDataEnd(std::uint32_t dataStart, const std::uint32_t* offsets, int count,
                            std::uint32_t table, std::uint32_t shared, std::size_t blobSize) {
  // 0 means that no candidate has been found yet, so the first one at or past dataStart is taken
  // and later ones only replace it when nearer. Take motions at 0x100 and 0x400, the shared buffer
  // at 0x600 and the table at 0x900: data starting at 0x180 ends at 0x400, and data starting at
  // 0x480 ends at 0x600.
  std::uint32_t end = 0;
  const auto consider = [&](std::uint32_t at) {
    if (at >= dataStart && (end == 0 || at < end)) end = at;
  };
  // Searching above dataStart - 1 also finds a motion that lies exactly at dataStart; the data
  // before it is then empty.
  const std::uint32_t* next = std::upper_bound(offsets, offsets + count, dataStart - 1);
  if (next != offsets + count) consider(*next);
  consider(table);
  if (shared != 0) consider(shared);
  // Clamped before the cast, because a plain cast would drop the high bits of a size above 32
  // bits.
  if (blobSize != 0) consider(static_cast<std::uint32_t>(std::min<std::size_t>(blobSize, UINT32_MAX)));
  return end;
}

void CheckSkeleton(BlobCheck& check, const ChrCntl_ChrInfo_s& chr, const ChrCntl_Skeleton_s& skel, int s) {
  if (!check.Value(skel.numBones, "bone count") || !check.Value(skel.nameID, "skeleton name")) return;
  const std::int32_t n = skel.numBones;
  if (n < 0 || n > ChrCntl_Skeleton_s::kMaxBones) {
    check.Image().Fail("skeleton %d has %d bones (0 to %d)", s, static_cast<int>(n),
                       ChrCntl_Skeleton_s::kMaxBones);
    return;
  }
  const ChrCntl_Bone_s* bones = check.Ref(skel.bones, static_cast<std::size_t>(n), "skeleton bones");
  check.Ref(skel.invBindMats, static_cast<std::size_t>(n), "inverse bind matrices", false);
  const ChrCntl_IndexLookupEntry_s* lookup =
      check.Ref(skel.boneIndexLookupTable, static_cast<std::size_t>(n), "bone lookup table", false);
  if (!check.Ok()) return;
  // Already known to be non-negative: Character_CheckRecord counts the bindings first and does not
  // reach the skeletons when that fails.
  const std::int32_t bindings = chr.numSkeletonBindings;
  for (std::int32_t b = 0; b < n; ++b) {
    const ChrCntl_Bone_s& bone = bones[b];
    if (!check.Value(bone.parent, "bone parent") || !check.Value(bone.bindTableIdx, "bone binding") ||
        !check.Value(bone.bindSourceIdx, "bone source") || !check.Value(bone.bindType, "bone binding type"))
      return;
    const std::int32_t parent = bone.parent;
    // A parent lies before its child and -1 marks a bone without one, so a pass in index order
    // meets the parent first and no cycle can form. Bone 4 may have a parent from -1 to 3.
    if (parent < -1 || parent >= b) {
      check.Image().Fail("skeleton %d bone %d has parent %d (not below the bone)", s, static_cast<int>(b),
                         static_cast<int>(parent));
      return;
    }
    const std::int32_t type = bone.bindType;
    const std::int32_t table = bone.bindTableIdx;
    const std::int32_t source = bone.bindSourceIdx;
    // Types 2 and 3 use an entry of the binding table, and type 3 also a source bone below this
    // skeleton's bone count. For other types the two indices are not range-checked.
    if ((type == 2 || type == 3) && (table < 0 || table >= bindings)) {
      check.Image().Fail("skeleton %d bone %d binds to entry %d of %d", s, static_cast<int>(b),
                         static_cast<int>(table), static_cast<int>(bindings));
      return;
    }
    if (type == 3 && (source < 0 || source >= n)) {
      check.Image().Fail("skeleton %d bone %d follows bone %d of %d", s, static_cast<int>(b),
                         static_cast<int>(source), static_cast<int>(n));
      return;
    }
  }
  for (std::int32_t i = 0; lookup != nullptr && i < n; ++i) {
    if (!check.Value(lookup[i].index, "lookup index") || !check.Value(lookup[i].resourceID[0], "lookup id"))
      return;
    const std::int32_t index = lookup[i].index;
    // The ids have to ascend because ChrCntl_IndexLookup_EntryNumFromID searches them by halving.
    // Equal neighbours pass: 5, 9, 9 is accepted, while 5, 9, 7 is refused at entry 2.
    if (index < 0 || index >= n || (i > 0 && lookup[i].resourceID[0] < lookup[i - 1].resourceID[0])) {
      check.Image().Fail("skeleton %d lookup entry %d is out of order or names bone %d", s,
                         static_cast<int>(i), static_cast<int>(index));
      return;
    }
  }
}

void CheckEvents(BlobCheck& check, const BE<std::int32_t>& count, const ImageRef<ChrCntl_EventInfo_s>& list) {
  const std::int32_t numEvents = count;
  const ChrCntl_EventInfo_s* events = nullptr;
  if (check.Count(count, "events")) events = check.Ref(list, static_cast<std::size_t>(numEvents), "events");
  for (std::int32_t e = 0; check.Ok() && e < numEvents; ++e) {
    // An event without a name passes, since String refuses only a text that is present but
    // malformed.
    check.String(events[e].eventName, "event name");
    check.Value(events[e].frameNum, "event frame");
    const ChrCntl_EventParamBlock& block = events[e].paramBlock;
    if (!check.Value(block.numParams, "event parameter count")) break;
    const ChrCntl_EventParam* params = check.Ref(block.params, block.numParams, "event parameters");
    for (int p = 0; check.Ok() && p < block.numParams; ++p) {
      if (!check.Value(params[p].type, "event parameter type")) break;
      // The type decides what the value's word must be. A string needs a relocated field with a
      // text behind it, while a number must stay out of the bitmap, or the fix-up would replace it
      // with a reference.
      if (params[p].type == CHRCNTL_EVENT_PARAM_STRING) {
        if (check.String(params[p].paramVal, "event text") == nullptr && check.Ok())
          check.Image().Fail("event %d parameter %d has no text", static_cast<int>(e), p);
      } else if (check.IsRelocated(check.Offset(&params[p].paramVal))) {
        check.Image().Fail("event %d parameter %d is a number in the relocation table", static_cast<int>(e),
                           p);
      }
    }
  }
}

// Anim trees and condition trees: every record inside the bank, known
// kinds, no cycles, at most 64 levels, instance variables below the bank's
// maxInstVars, and no node reached twice within one tree (a shared subtree
// would be evaluated once per path, which grows with the depth as a power).
// Records that several trees share are checked once.
class TreeCheck {
 public:
  // A checked state tree or condition, refused when a node repeats in it.
  template <typename T>
  bool Unshared(const ImageRef<T>& root) {
    // Call it only after Node or Condition has accepted the same root, because Once takes the
    // child counts as already proved. The map starts empty for each root, so two trees may share a
    // record but one tree may not reach it twice.
    std::unordered_map<std::uint32_t, int> inTree;
    return Once(root, inTree);
  }

  TreeCheck(BlobCheck& check, std::uint32_t maxInstVars, std::vector<std::uint32_t> motions)
      : m_check(check), m_maxInstVars(maxInstVars), m_motions(std::move(motions)) {}

  // The height of the tree at field (0 for null), or -1 when refused.
  int Node(const ImageRef<ChrCntl_AnimNode_s>& field, int depth) {
    const ChrCntl_AnimNode_s* node = m_check.Ref(field, 1, "anim node", false);
    if (!m_check.Ok()) return -1;
    if (node == nullptr) return 0;
    // The body runs only for a record not met before. For a known one, Walk answers from the
    // heights stored by offset.
    return Walk(m_nodes, m_check.Offset(node), depth, [&] { return NodeBody(*node, depth); });
  }

  int Condition(const ImageRef<ChrCntl_ConditionNode_s>& field, int depth) {
    const ChrCntl_ConditionNode_s* node = m_check.Ref(field, 1, "condition node", false);
    if (!m_check.Ok()) return -1;
    if (node == nullptr) return 0;
    return Walk(m_conditions, m_check.Offset(node), depth, [&] { return ConditionBody(*node, depth); });
  }

 private:
  // Differs from each real height and from the -1 of a refusal, so it can stand in the same map as
  // the finished heights.
  static constexpr int kInProgress = -2;

  template <typename T>
  bool Once(const ImageRef<T>& field, std::unordered_map<std::uint32_t, int>& inTree) {
    const T* node = m_check.Ref(field, 1, "tree node", false);
    if (node == nullptr) return m_check.Ok();
    const std::uint32_t at = m_check.Offset(node);
    if (!inTree.emplace(at, 0).second) {
      m_check.Image().Fail("the tree record at 0x%X is reached twice within one tree", at);
      return false;
    }
    if constexpr (std::is_same_v<T, ChrCntl_AnimNode_s>) {
      // The first descendant field of a node that holds a motion is a motion reference, not a
      // node, so the descent ends there.
      for (int i = 0; !node->HoldsMotion() && i < node->numChildren; ++i)
        if (!Once(node->DescendantRef(i), inTree)) return false;
    } else {
      const ImageRef<ChrCntl_ConditionNode_s>* children =
          m_check.Ref(node->child, static_cast<std::size_t>(node->numChildren), "condition children");
      for (int i = 0; children != nullptr && i < node->numChildren; ++i)
        if (!Once(children[i], inTree)) return false;
    }
    return m_check.Ok();
  }

  // Memoised heights; a record met again while its own subtree is being
  // walked is a cycle.
  template <typename Body>
  int Walk(std::unordered_map<std::uint32_t, int>& seen, std::uint32_t at, int depth, Body body) {
    if (depth > kChrCntl_MaxTreeDepth) return Deep(at);
    const auto it = seen.find(at);
    if (it != seen.end()) {
      if (it->second == kInProgress) {
        m_check.Image().Fail("the tree record at 0x%X contains itself", at);
        return -1;
      }
      // A known subtree is not walked again, so its stored height is added to the levels above
      // this place. With 64 levels allowed, a subtree of height 10 passes at depth 55, as 54 + 10
      // = 64, and is refused at depth 56.
      if (depth - 1 + it->second > kChrCntl_MaxTreeDepth) return Deep(at);
      return it->second;
    }
    // Marked before the descent, so that a path leading back here is recognised as a cycle and the
    // recursion ends.
    seen[at] = kInProgress;
    const int below = body();
    if (below < 0) return -1;
    // Looked up anew, because the body may have added records and rehashed the map, which would
    // invalidate an iterator. A leaf has nothing below it and gets height 1.
    seen[at] = below + 1;
    return below + 1;
  }

  int Deep(std::uint32_t at) {
    m_check.Image().Fail("a tree is deeper than %d levels at 0x%X", kChrCntl_MaxTreeDepth, at);
    return -1;
  }

  bool InstVar(std::int32_t index, const char* what, std::uint32_t at) {
    // The sign is tested before the cast, which would turn -1 into a large index. A bank with 8
    // variables accepts 0 to 7.
    if (index >= 0 && static_cast<std::uint32_t>(index) < m_maxInstVars) return true;
    m_check.Image().Fail("%s of the node at 0x%X is instance variable %d (the bank has %u)", what, at,
                         static_cast<int>(index), m_maxInstVars);
    return false;
  }

  // The height of the node's children, or -1.
  int NodeBody(const ChrCntl_AnimNode_s& node, int depth) {
    const std::uint32_t at = m_check.Offset(&node);
    if (!m_check.Value(node.numFramesInstVarIndex, "anim node kind")) return -1;
    const int kind = node.Kind();
    if (kind >= kChrCntl_NumAnimNodeKinds || node.numChildren < 0) {
      m_check.Image().Fail("the node at 0x%X has kind %d and %d children", at, kind, node.numChildren);
      return -1;
    }
    // Ref has proved only the fixed part of the record. Its length grows with the number of
    // children, so the full length is tested before any child field is read; a negative count was
    // refused just above.
    if (m_check.Image().At<BE<std::uint32_t>>(at, ChrCntl_AnimNode_s::RecordBytes(node.numChildren) / 4) ==
        nullptr)
      return -1;
    if (!InstVar(node.numFramesInstVarIndex, "the frame count", at)) return -1;
    if (!Info(node, kind, at)) return -1;
    if (node.HoldsMotion()) {
      const auto& ref = reinterpret_cast<const ImageRef<ChrCntl_MotionRef_s>&>(node.DescendantRef(0));
      const ChrCntl_MotionRef_s* m = m_check.Ref(ref, 1, "node motion", false);
      if (!m_check.Ok()) return -1;
      // The target has to be the exact start of one of the bank's own motions, because only those
      // are given their data at registration. A null motion passes.
      if (m != nullptr && !std::binary_search(m_motions.begin(), m_motions.end(), m_check.Offset(m))) {
        m_check.Image().Fail("the node at 0x%X names no motion of the bank", at);
        return -1;
      }
      return 0;
    }
    int height = 0;
    for (int i = 0; i < node.numChildren; ++i) {
      const ImageRef<ChrCntl_AnimNode_s>& field = node.DescendantRef(i);
      const ChrCntl_AnimNode_s* child = m_check.Ref(field, 1, "child node", false);
      if (!m_check.Ok()) return -1;
      // Done here and not in the memoised walk, because a shared child can sit under parents of
      // different kinds that read different numbers of its words.
      if (child != nullptr && !ChildInfo(*child, kind)) return -1;
      // Children are one level further down. A null child counts as height 0 and is accepted.
      const int h = Node(field, depth + 1);
      if (h < 0) return -1;
      height = std::max(height, h);
    }
    return height;
  }

  bool Info(const ChrCntl_AnimNode_s& node, int kind, std::uint32_t at) {
    // The kind fixes how many bytes of parameters a node has. A kind with none needs no info
    // field.
    const std::uint32_t bytes = ChrCntl_AnimNode_InfoBytes(kind);
    if (bytes == 0) return true;
    const auto& field = reinterpret_cast<const ImageRef<BE<std::int32_t>>&>(node.info);
    const BE<std::int32_t>* words = m_check.Ref(field, bytes / 4, "node parameters");
    if (!m_check.Ok()) return false;
    for (std::uint32_t w = 0; w < bytes / 4; ++w)
      if (!m_check.Value(words[w], "node parameter")) return false;
    // The kind also decides which word holds the variable's index: word 0, 3 or 1 in the cases
    // below. A further kind that reads a variable needs a case of its own, since the default
    // accepts the node without a range check.
    switch (kind) {
      case CHRCNTL_NODE_RANDOM_SELECT:
      case CHRCNTL_NODE_VARIABLE_SELECT:
      case CHRCNTL_NODE_VARIABLE_FRAME_RATE:
        return InstVar(words[0], "the node's variable", at);
      case CHRCNTL_NODE_VARIABLE_BLEND:
      case CHRCNTL_NODE_VARIABLE_BLEND_POSE:
      case CHRCNTL_NODE_VARIABLE_SELECT_FRAME:
        return InstVar(words[3], "the node's variable", at);
      case CHRCNTL_NODE_REPEAT:
        return InstVar(words[1], "the repeat count", at);
      default:
        return true;
    }
  }

  // What a parent of this kind reads about a child.
  bool ChildInfo(const ChrCntl_AnimNode_s& child, int parentKind) {
    std::size_t words = 0;
    if (parentKind == CHRCNTL_NODE_RANDOM_SELECT || parentKind == CHRCNTL_NODE_FRAME_RATE ||
        parentKind == CHRCNTL_NODE_VARIABLE_FRAME_RATE || parentKind == CHRCNTL_NODE_FRAME_RATE_INT)
      words = 1;
    if (parentKind == CHRCNTL_NODE_VARIABLE_SELECT) words = 2;
    // For the remaining parent kinds nothing is read from the child's parameters. Where they are
    // read they may still be absent, and then there is nothing to test.
    if (words == 0) return true;
    const auto& field = reinterpret_cast<const ImageRef<BE<std::int32_t>>&>(child.childInfo);
    const BE<std::int32_t>* info = m_check.Ref(field, words, "child parameters", false);
    for (std::size_t w = 0; info != nullptr && w < words; ++w) m_check.Value(info[w], "child parameter");
    return m_check.Ok();
  }

  int ConditionBody(const ChrCntl_ConditionNode_s& node, int depth) {
    const std::uint32_t at = m_check.Offset(&node);
    if (!m_check.Value(node.variableIndex, "condition kind") ||
        !m_check.Value(node.constant, "condition constant"))
      return -1;
    if (node.conditionFnIndex >= kChrCntl_NumConditionKinds || node.numChildren < 0) {
      m_check.Image().Fail("the condition at 0x%X has kind %d and %d children", at, node.conditionFnIndex,
                           node.numChildren);
      return -1;
    }
    // A condition keeps its children in an array of their own, unlike an anim node, so Ref on that
    // array proves the extent. A count above 0 with no array is refused.
    const ImageRef<ChrCntl_ConditionNode_s>* children =
        m_check.Ref(node.child, static_cast<std::size_t>(node.numChildren), "condition children");
    int height = 0;
    for (int i = 0; m_check.Ok() && i < node.numChildren; ++i) {
      const int h = Condition(children[i], depth + 1);
      if (h < 0) return -1;
      height = std::max(height, h);
    }
    return m_check.Ok() ? height : -1;
  }

  BlobCheck& m_check;
  std::uint32_t m_maxInstVars;
  std::vector<std::uint32_t> m_motions;  // the motion references' offsets, ascending
  std::unordered_map<std::uint32_t, int> m_nodes;
  std::unordered_map<std::uint32_t, int> m_conditions;
};

}  // namespace

bool Character_CheckRecord(const void* data, std::size_t size, const char** error) {
  BlobCheck check(data, size);
  const auto* chr = data != nullptr ? check.Image().At<ChrCntl_ChrInfo_s>(0) : nullptr;
  if (chr != nullptr && chr->version != ChrCntl_ChrInfo_s::kVersion)
    check.Image().Fail("character version %d (%d expected)", static_cast<int>(chr->version),
                       ChrCntl_ChrInfo_s::kVersion);
  // Without a readable header, the expected version and a sound table nothing further can be
  // interpreted, so the check ends here. Finish still sets *error.
  if (chr == nullptr || !check.Ok() || !check.Relocations(chr->offsetToRelocationTable))
    return Finish(check, data, error);

  check.Value(chr->baseScale, "base scale");
  check.Value(chr->nameID[0], "character name");
  check.Count(chr->numSkeletonBindings, "skeleton bindings");
  if (check.Ok())
    check.Ref(chr->skeletonBindings, static_cast<std::size_t>(std::int32_t{chr->numSkeletonBindings}),
              "skeleton bindings");
  const std::int32_t numSkeletons = chr->numSkeletons;
  const ChrCntl_Skeleton_s* skeletons = nullptr;
  if (check.Count(chr->numSkeletons, "skeletons"))
    skeletons = check.Ref(chr->skeletons, static_cast<std::size_t>(numSkeletons), "skeletons");
  for (std::int32_t s = 0; check.Ok() && s < numSkeletons; ++s) CheckSkeleton(check, *chr, skeletons[s], s);

  // The table has one header for each skeleton. The argument is evaluated even after a failed
  // count, so std::max keeps a negative number from being cast to a huge size.
  const ChrCntl_LocatorHeader_s* locators = check.Ref(
      chr->locatorTable, static_cast<std::size_t>(std::max(numSkeletons, 0)), "locator table", false);
  for (std::int32_t s = 0; check.Ok() && locators != nullptr && s < numSkeletons; ++s) {
    if (!check.Count(locators[s].numLocators, "locators")) break;
    const std::int32_t n = locators[s].numLocators;
    const ChrCntl_Locator_s* list = check.Ref(locators[s].locators, static_cast<std::size_t>(n), "locators");
    for (std::int32_t i = 0; check.Ok() && i < n; ++i) {
      if (!check.Value(list[i].boneIndex, "locator bone") || !check.Value(list[i].id[0], "locator id")) break;
      const std::int32_t bone = list[i].boneIndex;
      // A bone of -1 is allowed. The loop runs only after the skeletons were found, so
      // skeletons[s] can be read here.
      if (bone < -1 || bone >= skeletons[s].numBones)
        check.Image().Fail("skeleton %d locator %d hangs from bone %d", static_cast<int>(s),
                           static_cast<int>(i), static_cast<int>(bone));
    }
  }

  const std::int32_t numFilters = chr->numSkeletonFilters;
  const KZ::WQT::SkeletonFilterRef* filters = nullptr;
  if (check.Count(chr->numSkeletonFilters, "skeleton filters"))
    filters = check.Ref(chr->skeletonFilterArr, static_cast<std::size_t>(numFilters), "skeleton filters");
  for (std::int32_t f = 0; check.Ok() && f < numFilters; ++f) {
    const KZ::WQT::StoredSkeletonFilter_s* filter = check.Ref(filters[f].m_filter, 1, "skeleton filter");
    if (!check.Ok()) break;
    if (!check.Value(filter->m_boneCount, "filter bone count") || !check.Value(filters[f].m_ID, "filter id"))
      break;
    const std::int32_t bones = filter->m_boneCount;
    if (bones < 0 || bones > KZ::WQT::StoredSkeletonFilter_s::kMaxBones) {
      check.Image().Fail("skeleton filter %d has %d bones (0 to %d)", static_cast<int>(f),
                         static_cast<int>(bones), KZ::WQT::StoredSkeletonFilter_s::kMaxBones);
      break;
    }
    // The bits are counted in whole 32-bit words: 70 bones need (70 + 31) >> 5 = 3 words, which
    // gives a count of 12, and 64 bones need 2 words.
    check.Ref(filter->m_buffer, static_cast<std::size_t>((bones + 31) >> 5) * 4, "skeleton filter bits");
  }

  const std::int32_t numContainers = chr->numReferencedContainers;
  const BE<std::uint32_t>* ids = nullptr;
  if (check.Count(chr->numReferencedContainers, "referenced containers"))
    ids = check.Ref(chr->referencedContainerIds, static_cast<std::size_t>(numContainers),
                    "referenced containers");
  for (std::int32_t i = 0; check.Ok() && ids != nullptr && i < numContainers; ++i)
    check.Value(ids[i], "container id");
  const std::int32_t numAdjust = chr->numPoseAdjustments;
  const ChrCntl_PoseAdjustment_s* adjust = nullptr;
  if (check.Count(chr->numPoseAdjustments, "pose adjustments"))
    adjust = check.Ref(chr->poseAdjustments, static_cast<std::size_t>(numAdjust), "pose adjustments");
  for (std::int32_t a = 0; check.Ok() && a < numAdjust; ++a) {
    if (!check.Count(adjust[a].numPoseDeltas, "pose deltas")) break;
    const std::int32_t numDeltas = adjust[a].numPoseDeltas;
    const ChrCntl_PoseDelta_s* deltas =
        check.Ref(adjust[a].poseDeltas, static_cast<std::size_t>(numDeltas), "pose deltas");
    for (std::int32_t d = 0; check.Ok() && deltas != nullptr && d < numDeltas; ++d) {
      if (!check.Value(deltas[d].boneIdx, "pose delta bone")) break;
      const std::int32_t bone = deltas[d].boneIdx;
      // A delta names no skeleton, so its bone is held to the general limit and not to the bone
      // count of one skeleton.
      if (bone < 0 || bone >= ChrCntl_Skeleton_s::kMaxBones)
        check.Image().Fail("pose adjustment %d delta %d: bone %d is outside 0 to %d", static_cast<int>(a),
                           static_cast<int>(d), static_cast<int>(bone), ChrCntl_Skeleton_s::kMaxBones - 1);
    }
  }
  return Finish(check, data, error);
}

// The order of the steps matters. Words that registration or the runtime will rewrite are marked
// first, since Value and String can only refuse an overlap that is already in the bitmap. The
// trees need the sorted motion offsets, and the motion data comes last, once the references around
// it have been proved.
bool ChrCntl_Motion_CheckBank(const void* data, std::size_t size, const char** error) {
  BlobCheck check(data, size);
  const auto* bank = data != nullptr ? check.Image().At<ChrCntl_MotionBankHeader_s>(0) : nullptr;
  if (bank != nullptr && bank->version != ChrCntl_MotionBankHeader_s::kVersion)
    check.Image().Fail("bank version %d (%d expected)", static_cast<int>(bank->version),
                       ChrCntl_MotionBankHeader_s::kVersion);
  if (bank == nullptr || !check.Ok() || !check.Relocations(bank->offsetToRelocationTable))
    return Finish(check, data, error);

  // Each motion's data reference is written at registration: mark it first.
  const std::int32_t numMotions = bank->numMotions;
  const ImageRef<ChrCntl_MotionRef_s>* motions = nullptr;
  if (check.Count(bank->numMotions, "motions"))
    motions = check.Ref(bank->motions, static_cast<std::size_t>(numMotions), "motions");
  for (std::int32_t i = 0; check.Ok() && i < numMotions; ++i) {
    const ChrCntl_MotionRef_s* ref = check.Ref(motions[i], 1, "motion");
    if (!check.Ok()) break;
    const std::uint32_t data = check.Offset(&ref->motion.compressedData);
    // The field has to be empty, because Character_RegisterCompressedData takes a set reference to
    // mean that the motion is already registered. A motion listed twice is refused here as well,
    // its word having been marked the first time.
    if (ref->motion.compressedData.StoredOffset() != 0 || check.IsRelocated(data)) {
      check.Image().Fail("motion %d names its data itself", static_cast<int>(i));
      break;
    }
    check.MarkRewritten(data);
  }

  // A rule rewrites its blend duration at run time: check its values, then
  // mark that word so that no text or value lies under it.
  const std::int32_t numTransitions = bank->numTransitions;
  const ImageRef<ChrCntl_StateTransition_s>* transitions = nullptr;
  if (check.Count(bank->numTransitions, "transitions"))
    transitions = check.Ref(bank->transitions, static_cast<std::size_t>(numTransitions), "transitions");
  for (std::int32_t i = 0; check.Ok() && i < numTransitions; ++i) {
    const ChrCntl_StateTransition_s* t = check.Ref(transitions[i], 1, "transition");
    if (!check.Ok()) break;
    const std::uint32_t duration = check.Offset(&t->parameters.duration);
    if (check.IsRelocated(duration)) continue;  // a rule listed twice
    for (const BE<std::int32_t>* v : {&t->fromStateId, &t->onEventIndex, &t->toStateId,
                                      &t->parameters.outType, &t->parameters.inType, &t->parameters.flags})
      check.Value(*v, "transition field");
    for (const BE<float>* v : {&t->startFrame, &t->endFrame, &t->toFrame, &t->parameters.delay})
      check.Value(*v, "transition field");
    if (check.Value(t->parameters.duration, "transition duration")) check.MarkRewritten(duration);
  }

  const std::int32_t numStates = bank->numStates;
  const ImageRef<ChrCntl_StateRef_s>* states = nullptr;
  check.Value(bank->chrInfoNameID[0], "character name");
  check.Value(bank->sourceCharNameId, "source character");
  check.Value(bank->flags, "flags");
  if (check.Value(bank->maxInstVars, "instance variables") && bank->maxInstVars > kChrCntl_MaxInstVars)
    check.Image().Fail("the bank has %u instance variables (at most %u)", std::uint32_t{bank->maxInstVars},
                       kChrCntl_MaxInstVars);
  std::vector<std::uint32_t> motionOffsets;
  for (std::int32_t i = 0; check.Ok() && i < numMotions; ++i)
    if (const ChrCntl_MotionRef_s* ref = check.Ref(motions[i], 1, "motion"))
      motionOffsets.push_back(check.Offset(ref));
  // TreeCheck searches these offsets by halving, so they are sorted before they are handed over.
  std::sort(motionOffsets.begin(), motionOffsets.end());
  // One object serves all states and conditions, so a subtree used by many of them is walked once
  // and its height reused.
  TreeCheck trees(check, bank->maxInstVars, std::move(motionOffsets));
  if (check.Count(bank->numStates, "states"))
    states = check.Ref(bank->states, static_cast<std::size_t>(numStates), "states");
  for (std::int32_t i = 0; check.Ok() && i < numStates; ++i) {
    const ChrCntl_StateRef_s* state = check.Ref(states[i], 1, "state");
    if (!check.Ok()) break;
    if (check.String(state->stateName, "state name") == nullptr && check.Ok())
      check.Image().Fail("state %d has no name", static_cast<int>(i));
    // Node goes first, as it proves the counts and rules out cycles and excess depth; only then
    // can Unshared follow the children. The root is level 1.
    if (check.Ok() && trees.Node(state->stateTree, 1) >= 0) trees.Unshared(state->stateTree);
  }

  const std::int32_t numShared = bank->numBytesShared;
  if (check.Count(bank->numBytesShared, "shared buffer"))
    check.Ref(bank->sharedBuffer, static_cast<std::size_t>(numShared), "shared buffer");

  // A second pass over the rules, because their conditions need the TreeCheck and their event
  // texts have to be compared with the marked durations of all rules.
  for (std::int32_t i = 0; check.Ok() && i < numTransitions; ++i) {
    const ChrCntl_StateTransition_s* t = check.Ref(transitions[i], 1, "transition");
    if (!check.Ok()) break;
    if (trees.Condition(t->condition, 1) >= 0) trees.Unshared(t->condition);
    if (check.Ok()) CheckEvents(check, t->numEvents, t->events);
  }

  std::unique_ptr<std::uint32_t[]> offsets;
  if (check.Ok() && numMotions > 0) {
    offsets.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(numMotions)]);
    if (offsets == nullptr) check.Image().Fail("no memory to check %d motions", static_cast<int>(numMotions));
  }
  for (std::int32_t i = 0; check.Ok() && i < numMotions; ++i) {
    const ChrCntl_MotionRef_s* ref = check.Ref(motions[i], 1, "motion");
    if (!check.Ok()) break;
    offsets[i] = check.Offset(ref);
    for (const BE<std::int32_t>* v :
         {&ref->isLooping, &ref->gameMovementFlags, &ref->gameMovementBone, &ref->skeletonFilterId,
          &ref->motion.numFrames, &ref->motion.modelIndex, &ref->motion.compression})
      check.Value(*v, "motion field");
    check.Value(ref->id, "motion id");
    if (!check.Ok()) break;
    // A motion needs at least one frame.
    if (ref->motion.numFrames < 1)
      check.Image().Fail("motion %d has %d frames", static_cast<int>(i),
                         static_cast<int>(ref->motion.numFrames));
    CheckEvents(check, ref->numEvents, ref->events);
  }
  if (check.Ok() && numMotions > 0) {
    // MotionDataEnd needs ascending offsets, and sorting also puts equal ones side by side, where
    // comparing neighbours finds them.
    std::sort(offsets.get(), offsets.get() + numMotions);
    for (std::int32_t i = 0; check.Ok() && i < numMotions; ++i) {
      if (i > 0 && offsets[i] == offsets[i - 1]) {
        check.Image().Fail("two motions at 0x%X", offsets[i]);
        break;
      }
      // A motion's data begins directly behind its record. No length is read from the record; it
      // follows from whatever comes next in the blob.
      const std::uint32_t start = offsets[i] + sizeof(ChrCntl_MotionRef_s);
      const std::uint32_t end = MotionDataEnd(start, offsets.get(), numMotions, bank->offsetToRelocationTable,
                                              bank->sharedBuffer.StoredOffset(), size);
      // Happens only when start lies past each candidate, the blob's own end among them.
      if (end == 0) {
        check.Image().Fail("the data of the motion at 0x%X starts past the blob's end", offsets[i]);
        break;
      }
      // The decoders' view of the data, before any decode reads it.
      const ChrCntl_MotionRef_s* ref = check.Image().At<ChrCntl_MotionRef_s>(offsets[i]);
      // The view has the derived size, so the decoder's check judges the data by the bytes that
      // really belong to this motion.
      KZ::WQT::MotionData m;
      m.data = static_cast<const std::uint8_t*>(check.Image().Data()) + start;
      m.size = end - start;
      m.compression = ref->motion.compression;
      if (const char* why = KZ::WQT::ChrCntl_Motion_CheckData(m))
        check.Image().Fail("the motion at 0x%X holds %u data bytes: %s", offsets[i], end - start, why);
    }
  }
  return Finish(check, data, error);
}

namespace {

// Turns each field the table names into a reference (0 stays null), then
// empties the table so that a second fix-up changes nothing.
void ApplyRelocations(unsigned char* base, std::uint32_t tableOffset) {
  // The blob must have passed its check beforehand, as the loop relies on the entries and targets
  // proved there. The check cannot be made afterwards, since the emptied table no longer names any
  // field.
  auto* first = reinterpret_cast<BE<std::uint32_t>*>(base + tableOffset);
  // Reading stops at the first entry 0, so clearing the first entry is enough to empty the table.
  for (auto* entry = first; *entry != 0u; ++entry) {
    auto* field = reinterpret_cast<ImageRef<unsigned char>*>(base + static_cast<std::uint32_t>(*entry));
    const std::uint32_t offset = field->StoredOffset();
    field->Set(offset != 0 ? base + offset : nullptr);
  }
  *first = 0u;
}

}  // namespace

// Returns 0 only for null. A blob that was fixed up before still gives 1, although nothing
// changes.
int Character_HookUpPointers(void* character) {
  if (character == nullptr) return 0;
  ApplyRelocations(static_cast<unsigned char*>(character),
                   static_cast<ChrCntl_ChrInfo_s*>(character)->offsetToRelocationTable);
  return 1;
}

int ChrCntl_Motion_HookUpBankPointers(void* bank) {
  if (bank == nullptr) return 0;
  ApplyRelocations(static_cast<unsigned char*>(bank),
                   static_cast<ChrCntl_MotionBankHeader_s*>(bank)->offsetToRelocationTable);
  return 1;
}

// ---------------------------------------------------------------------------
// Registration: the side record of each registered bank holds its motions'
// ids (the frame cache's key) and data sizes, by motion address.

namespace {

// A size of 0 means that the end of the data is not known or there is none, and an id of 0 that
// the motion is not registered. The queries give the same zeros for a motion without a slot.
struct MotionSlot {
  const ChrCntl_MotionRef_s* ref;
  std::uint32_t size;
  std::uint32_t id;
};

struct BankRecord {
  const ChrCntl_MotionBankHeader_s* bank;
  // Kept so that FreeRecord gives the memory back to the allocator it came from.
  KZ::Allocator::IAllocator* allocator;
  MotionSlot* slots;  // ascending by address
  int count;
  BankRecord* next;
};
BankRecord* g_banks = nullptr;
// Starts at 1 because id 0 stands for a motion that is not registered.
std::uint32_t g_nextMotionId = 1;

KZ::Allocator::IAllocator* RecordAllocator() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

const MotionSlot* FindSlot(const ChrCntl_MotionRef_s* ref) {
  for (const BankRecord* r = g_banks; r != nullptr; r = r->next) {
    // Skips a bank whose motions all lie elsewhere. The count is tested first, because a bank
    // without motions has no slot to read.
    if (r->count == 0 || ref < r->slots[0].ref || ref > r->slots[r->count - 1].ref) continue;
    const MotionSlot* at =
        std::lower_bound(r->slots, r->slots + r->count, ref,
                         [](const MotionSlot& s, const ChrCntl_MotionRef_s* p) { return s.ref < p; });
    // The search gives the first slot not below ref, which can be a different motion, so the
    // address must match exactly.
    if (at != r->slots + r->count && at->ref == ref) return at;
  }
  return nullptr;
}

// Returns the link that points at the record, so that FreeRecord can unlink it without a second
// walk. For an unknown bank this is the link at the end of the list: the result is never null, but
// what it points at is.
BankRecord** FindRecord(const ChrCntl_MotionBankHeader_s* bank) {
  BankRecord** link = &g_banks;
  while (*link != nullptr && (*link)->bank != bank) link = &(*link)->next;
  return link;
}

void FreeRecord(BankRecord** link) {
  BankRecord* r = *link;
  *link = r->next;
  if (r->slots != nullptr)
    r->allocator->Free(r->slots, sizeof(MotionSlot) * static_cast<std::size_t>(r->count));
  r->allocator->Free(r, sizeof(BankRecord));
}

// Makes the bank's side record on its first registration. A record kept for
// this address whose bank has no registered motion belongs to bytes that were
// freed without being unregistered: it is made anew.
void MakeRecord(const ChrCntl_MotionBankHeader_s* bank, std::size_t size) {
  if (BankRecord** link = FindRecord(bank); *link != nullptr) {
    // The first motion stands for the whole bank. Character_UnregisterMotionBank removes the
    // record when it clears the references, so a live record beside an empty reference tells that
    // new bytes were loaded at this address.
    if (bank->numMotions > 0 && !bank->Motion(0)->motion.compressedData) {
      FreeRecord(link);
    } else {
      return;
    }
  }
  KZ::Allocator::IAllocator* allocator = RecordAllocator();
  const int count = bank->numMotions;
  void* p = allocator->Alloc(sizeof(BankRecord), KZ::TagValuePair{});
  auto* slots = count > 0 ? static_cast<MotionSlot*>(allocator->Alloc(
                                sizeof(MotionSlot) * static_cast<std::size_t>(count), KZ::TagValuePair{}))
                          : nullptr;
  // Registration goes on without a record: the motions still get their data references, but the
  // size, id and shared buffer queries find nothing.
  if (p == nullptr || (count > 0 && slots == nullptr)) {
    if (p != nullptr) allocator->Free(p, sizeof(BankRecord));
    return;
  }
  const auto* base = reinterpret_cast<const unsigned char*>(bank);
  // If this allocation fails, the record is still made and each size stays 0.
  std::unique_ptr<std::uint32_t[]> offsets(new (std::nothrow)
                                               std::uint32_t[static_cast<std::size_t>(count) + 1]);
  for (int i = 0; i < count; ++i) {
    slots[i] = MotionSlot{bank->Motion(i), 0, 0};
    if (offsets != nullptr)
      offsets[i] = static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(slots[i].ref) - base);
  }
  std::sort(slots, slots + count, [](const MotionSlot& a, const MotionSlot& b) { return a.ref < b.ref; });
  if (offsets != nullptr) {
    // Both arrays are in the same order, because the offsets are the slots' addresses less one
    // common base. So offsets[i] belongs to slots[i] after the two sorts.
    std::sort(offsets.get(), offsets.get() + count);
    for (int i = 0; i < count; ++i) {
      const std::uint32_t start = offsets[i] + sizeof(ChrCntl_MotionRef_s);
      // After the fix-up the shared buffer is a reference, so its offset is worked out as the
      // pointer less the base. A null buffer is passed as 0, which MotionDataEnd leaves out.
      const std::uint32_t end =
          MotionDataEnd(start, offsets.get(), count, bank->offsetToRelocationTable,
                        bank->sharedBuffer.StoredOffset() == 0
                            ? 0
                            : static_cast<std::uint32_t>(bank->sharedBuffer.get() - base),
                        size);
      // Gives 0 both when no end was found and when the next record starts right at the data's
      // start.
      slots[i].size = end > start ? end - start : 0;
    }
  }
  // Put at the head of the list, so the newest bank is searched first.
  g_banks = new (p) BankRecord{bank, allocator, slots, count, g_banks};
}

}  // namespace

int Character_RegisterCompressedData(ChrCntl_MotionRef_s* ref) {
  // The data reference doubles as the mark of registration, so a second call changes nothing,
  // returns 0 and leaves the id as it is.
  if (ref == nullptr || ref->motion.compressedData) return 0;
  ref->motion.compressedData.Set(ref->Data());
  if (auto* slot = const_cast<MotionSlot*>(FindSlot(ref))) {
    // Each registration takes a new id, so frames cached under an earlier id of the same motion
    // are not found again.
    slot->id = g_nextMotionId++;
    // After 0xFFFFFFFF the counter wraps to 0, which is reserved, and moves on to 1.
    if (g_nextMotionId == 0) g_nextMotionId = 1;
  }
  return 1;
}

int Character_UnregisterCompressedData(ChrCntl_MotionRef_s* ref) {
  if (ref == nullptr || !ref->motion.compressedData) return 0;
  // The cleared reference also tells MakeRecord that the motion is not registered.
  ref->motion.compressedData.Set(nullptr);
  if (auto* slot = const_cast<MotionSlot*>(FindSlot(ref))) slot->id = 0;
  return 1;
}

void Character_RegisterMotionBank(ChrCntl_MotionBankHeader_s* bank, std::size_t size) {
  Character_ResolveMotionBank(bank, size);
}

void Character_ResolveMotionBank(ChrCntl_MotionBankHeader_s* bank, std::size_t size) {
  if (bank == nullptr) return;
  // The record has to exist before the motions are registered, because their ids are stored in its
  // slots.
  MakeRecord(bank, size);
  // Motions are registered together, so a 0 from the first one means that the bank is done already
  // and the loop ends at once.
  for (int i = 0; i < bank->numMotions; ++i)
    if (Character_RegisterCompressedData(bank->Motion(i)) == 0) break;
}

void Character_UnregisterMotionBank(ChrCntl_MotionBankHeader_s* bank) {
  if (bank == nullptr) return;
  // Runs while the record still exists, so that the ids in its slots can be cleared. For a bank
  // that is not registered the loop ends at the first motion.
  for (int i = 0; i < bank->numMotions; ++i)
    if (Character_UnregisterCompressedData(bank->Motion(i)) == 0) break;
  BankRecord** link = FindRecord(bank);
  if (*link != nullptr) FreeRecord(link);
}

void ChrCntl_Motion_ForgetBank(const ChrCntl_MotionBankHeader_s* bank) {
  // Only the address is compared and only the record is freed, so the bank may point at memory
  // that is already gone.
  BankRecord** link = FindRecord(bank);
  if (*link != nullptr) FreeRecord(link);
}

// Returns 0 for null and for a motion of no registered bank, as well as for a size that could not
// be worked out.
std::size_t ChrCntl_Motion_DataSize(const ChrCntl_MotionRef_s* ref) {
  const MotionSlot* slot = ref != nullptr ? FindSlot(ref) : nullptr;
  return slot != nullptr ? slot->size : 0;
}

std::uint32_t ChrCntl_Motion_RegisteredId(const ChrCntl_MotionRef_s* ref) {
  const MotionSlot* slot = ref != nullptr ? FindSlot(ref) : nullptr;
  return slot != nullptr ? slot->id : 0;
}

// This and the next two accessors do not test for null, so the reference has to be a real one.
float ChrCntl_Motion_NumDataFrames(const ChrCntl_MotionRef_s* ref) {
  return static_cast<float>(std::int32_t{ref->motion.numFrames});
}
int ChrCntl_Motion_ModelIndex(const ChrCntl_MotionRef_s* ref) { return ref->motion.modelIndex; }
ChrCntl_Motion_s* ChrCntl_Motion_FromRef(ChrCntl_MotionRef_s* ref) { return &ref->motion; }

// Needs a non-null size, which is set to 0 first so that it holds on each path that returns null.
const std::uint8_t* ChrCntl_Motion_SharedBuffer(const ChrCntl_MotionRef_s* ref, std::size_t* size) {
  *size = 0;
  for (const BankRecord* r = g_banks; r != nullptr; r = r->next) {
    // The first bank whose motions span this address decides the result. No exact slot is looked
    // up, because the buffer belongs to the bank as a whole.
    if (r->count == 0 || ref < r->slots[0].ref || ref > r->slots[r->count - 1].ref) continue;
    const ChrCntl_MotionBankHeader_s* bank = r->bank;
    // Gives no buffer when the bank's flags are 0, its byte count is not positive or the reference
    // is null.
    if (bank->flags == 0 || bank->numBytesShared <= 0 || !bank->sharedBuffer) return nullptr;
    *size = static_cast<std::size_t>(std::int32_t{bank->numBytesShared});
    return bank->sharedBuffer.get();
  }
  return nullptr;
}
