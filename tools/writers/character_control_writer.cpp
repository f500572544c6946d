/*
 * Lays out two kinds of binary image, a character record and a motion bank, from plain description
 * structs. A small builder appends zeroed room, writes big-endian values at offsets and notes each
 * nonzero pointer field, so that finishing can store a table of the fields to relocate. The
 * writers reserve a record or array first and then append what it points to, which keeps arrays in
 * one piece. Empty lists leave their pointers null. In a bank the state trees come before the
 * motions they name, so those references are queued and filled in at the end.
 */
#include "writers/character_control_writer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "animation/anim_tree.h"
#include "animation/chr_cntl_data.h"
#include "animation/transition.h"
#include "foundation/hash.h"

namespace quillmoor::writers {

namespace {

// A blob being laid out: big-endian words at offsets, pointer fields that
// join the relocation table, and the table written last.
class Blob {
 public:
  // tableEntries: room for a relocation table of that many entries right
  // behind the header (0: the table goes last).
  explicit Blob(std::uint32_t headerSize, std::size_t tableEntries = 0) : m_bytes(headerSize, 0) {
    // The one extra entry stays zero and closes the table. Zero cannot be mistaken for a listed
    // field, since offset 0 holds the table's own offset.
    if (tableEntries > 0) m_table = Reserve(4 * (tableEntries + 1));
  }

  // Places are passed around as offsets, not addresses, because the vector may move its storage
  // whenever it grows.
  std::uint32_t Here() const { return static_cast<std::uint32_t>(m_bytes.size()); }
  void Align(std::uint32_t n) {
    while (m_bytes.size() % n != 0) m_bytes.push_back(0);
  }
  // Room for count bytes at a 4-aligned offset, zeroed.
  std::uint32_t Reserve(std::size_t count, std::uint32_t align = 4) {
    Align(align);
    // Taken after the padding, so the result is the aligned start: at size 10 with align 4, two
    // zero bytes go in and the result is 12.
    const std::uint32_t at = Here();
    m_bytes.insert(m_bytes.end(), count, 0);  // g++ 12 at -O3 misreads resize() here as an overflow
    return at;
  }
  void U32(std::uint32_t at, std::uint32_t v) {
    // The shifts fix the byte order whatever the host's is: 0x01020304 is stored as 01 02 03 04.
    // The four bytes must be reserved already, as nothing here grows the vector.
    for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  void I32(std::uint32_t at, std::int32_t v) { U32(at, static_cast<std::uint32_t>(v)); }
  void F32(std::uint32_t at, float v) { U32(at, std::bit_cast<std::uint32_t>(v)); }
  void U8(std::uint32_t at, std::uint8_t v) { m_bytes[at] = v; }
  void U16(std::uint32_t at, std::uint16_t v) {
    m_bytes[at] = static_cast<std::uint8_t>(v >> 8);
    m_bytes[at + 1] = static_cast<std::uint8_t>(v);
  }
  // A pointer field: the target's offset, listed for relocation (0 is null).
  void Pointer(std::uint32_t field, std::uint32_t target) {
    U32(field, target);
    // Null stays out of the table so that relocation does not turn it into an address. Offset 0
    // lies in the header, so no appended record can have it. Set a field through here only once,
    // or it is listed twice.
    if (target != 0) m_relocations.push_back(field);
  }
  std::uint32_t Bytes(const std::vector<std::uint8_t>& data, std::uint32_t align = 4) {
    // Empty data takes no room and gives 0, which Pointer stores as null.
    if (data.empty()) return 0;
    const std::uint32_t at = Reserve(data.size(), align);
    std::copy(data.begin(), data.end(), m_bytes.begin() + at);
    return at;
  }
  std::uint32_t String(const std::string& s) {
    // The extra byte stays zero and ends the string, so a three-letter name takes 4 bytes. An
    // empty string still gets an offset of its own, unlike empty data.
    const std::uint32_t at = Reserve(s.size() + 1, 1);
    std::copy(s.begin(), s.end(), m_bytes.begin() + at);
    return at;
  }
  void Transform(std::uint32_t at, const TransformContents& t) {
    for (int i = 0; i < 4; ++i) F32(at + 4 * i, t.rotation[i]);
    for (int i = 0; i < 4; ++i) F32(at + 16 + 4 * i, t.translation[i]);
  }
  std::uint32_t Transforms(const std::vector<TransformContents>& list) {
    if (list.empty()) return 0;
    const std::uint32_t at = Reserve(32 * list.size());
    for (std::size_t i = 0; i < list.size(); ++i) Transform(at + 32 * static_cast<std::uint32_t>(i), list[i]);
    return at;
  }

  // Writes the relocation table and stores its offset at offset 0.
  std::vector<std::uint8_t> Finish() {
    // A table placed last runs to the end of the image, with one zero entry after the fields;
    // WriteMotionBank relies on that to count them. A table in front must have been given room for
    // every field listed.
    const std::uint32_t table = m_table != 0 ? m_table : Reserve(4 * (m_relocations.size() + 1));
    // Fields are noted in the order they were filled, which is not their order in the image: an
    // array's pointer is often set after the records inside it.
    std::sort(m_relocations.begin(), m_relocations.end());
    for (std::size_t i = 0; i < m_relocations.size(); ++i)
      U32(table + 4 * static_cast<std::uint32_t>(i), m_relocations[i]);
    U32(0, table);
    // Moves the bytes out and leaves the blob empty, so it can be finished only once.
    return std::move(m_bytes);
  }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::uint32_t> m_relocations;
  std::uint32_t m_table = 0;
};

// Offsets come from the in-memory structs, so changing the layout of one of them also changes the
// images written here.
#define AT(type, field) static_cast<std::uint32_t>(offsetof(type, field))

void Guid(Blob& b, std::uint32_t at, const TULM::Common::guid128_t& g) {
  for (int i = 0; i < 4; ++i) b.U32(at + 4 * i, g.m_data[i]);
}

// Skeletons, bones and locators are stored under this hash and their text does not go into the
// image; states and events keep theirs as strings.
std::uint32_t Hash(const std::string& s) { return TULM::Common::HashString_SDBM(s.c_str()); }

void WriteSkeleton(Blob& b, std::uint32_t at, const SkeletonContents& s) {
  const auto n = static_cast<std::uint32_t>(s.bones.size());
  b.U32(at + AT(ChrCntl_Skeleton_s, nameID), Hash(s.name));
  b.U32(at + AT(ChrCntl_Skeleton_s, numBones), n);
  if (n == 0) return;
  const std::uint32_t bones = b.Reserve(sizeof(ChrCntl_Bone_s) * n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const BoneContents& bone = s.bones[i];
    const std::uint32_t e = bones + static_cast<std::uint32_t>(sizeof(ChrCntl_Bone_s)) * i;
    b.I32(e + AT(ChrCntl_Bone_s, parent), bone.parent);
    b.I32(e + AT(ChrCntl_Bone_s, bindTableIdx), bone.bindTableIdx);
    b.I32(e + AT(ChrCntl_Bone_s, bindSourceIdx), bone.bindSourceIdx);
    b.I32(e + AT(ChrCntl_Bone_s, bindType), bone.bindType);
  }
  b.Pointer(at + AT(ChrCntl_Skeleton_s, bones), bones);
  const std::uint32_t mats = b.Reserve(sizeof(ChrCntl_MatrixData_s) * n);
  // A bone without a matrix in the list gets the identity: k % 5 == 0 picks elements 0, 5, 10 and
  // 15, the diagonal. The 64 is the stride of sixteen 4-byte floats.
  for (std::uint32_t i = 0; i < n; ++i)
    for (int k = 0; k < 16; ++k)
      b.F32(mats + 64 * i + 4 * static_cast<std::uint32_t>(k),
            i < s.invBindMats.size() ? s.invBindMats[i][static_cast<std::size_t>(k)]
                                     : (k % 5 == 0 ? 1.0f : 0.0f));
  b.Pointer(at + AT(ChrCntl_Skeleton_s, invBindMats), mats);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
  for (std::uint32_t i = 0; i < n; ++i) names.emplace_back(Hash(s.bones[i].name), i);
  // The table is ordered by hash, each entry keeping the bone's own index: hashes 9 and 4 for
  // bones 0 and 1 become (4, 1) and (9, 0). The stable sort leaves bones with equal hashes in bone
  // order.
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  const std::uint32_t lookup = b.Reserve(sizeof(ChrCntl_IndexLookupEntry_s) * n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t e = lookup + static_cast<std::uint32_t>(sizeof(ChrCntl_IndexLookupEntry_s)) * i;
    b.U32(e, names[i].first);
    b.U32(e + AT(ChrCntl_IndexLookupEntry_s, index), names[i].second);
  }
  b.Pointer(at + AT(ChrCntl_Skeleton_s, boneIndexLookupTable), lookup);
}

void WriteLocators(Blob& b, std::uint32_t header, const std::vector<LocatorContents>& list) {
  const auto n = static_cast<std::uint32_t>(list.size());
  b.U32(header + AT(ChrCntl_LocatorHeader_s, numLocators), n);
  if (n == 0) return;
  const std::uint32_t at = b.Reserve(sizeof(ChrCntl_Locator_s) * n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const LocatorContents& l = list[i];
    const std::uint32_t e = at + static_cast<std::uint32_t>(sizeof(ChrCntl_Locator_s)) * i;
    b.U32(e, Hash(l.name));
    for (int k = 0; k < 4; ++k)
      b.F32(e + AT(ChrCntl_Locator_s, rotation) + 4 * k, l.rotation[static_cast<std::size_t>(k)]);
    for (int k = 0; k < 3; ++k)
      b.F32(e + AT(ChrCntl_Locator_s, translation) + 4 * k, l.translation[static_cast<std::size_t>(k)]);
    b.I32(e + AT(ChrCntl_Locator_s, boneIndex), l.boneIndex);
  }
  b.Pointer(header + AT(ChrCntl_LocatorHeader_s, locators), at);
}

void WriteFilters(Blob& b, const std::vector<SkeletonFilterContents>& filters) {
  using KZ::WQT::SkeletonFilterRef;
  using KZ::WQT::StoredSkeletonFilter_s;
  const auto n = static_cast<std::uint32_t>(filters.size());
  // The record's header starts at offset 0, so its field offsets are used without a base.
  b.U32(AT(ChrCntl_ChrInfo_s, numSkeletonFilters), n);
  if (n == 0) return;
  const std::uint32_t refs = b.Reserve(sizeof(SkeletonFilterRef) * n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const SkeletonFilterContents& f = filters[i];
    const std::uint32_t ref = refs + static_cast<std::uint32_t>(sizeof(SkeletonFilterRef)) * i;
    b.I32(ref + AT(SkeletonFilterRef, m_ID), f.id);
    const std::uint32_t filter = b.Reserve(sizeof(StoredSkeletonFilter_s));
    b.I32(filter + AT(StoredSkeletonFilter_s, m_boneCount), f.boneCount);
    // Little-endian bit string: bit i is bit i & 7 of byte i >> 3.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((std::max(f.boneCount, 0) + 31) >> 5) * 4, 0);
    // With 33 bones there are (33 + 31) >> 5 = 2 words, or 8 bytes, and bone 33 sets bit 1 of byte
    // 4. Negative bones and those past the buffer are skipped. The limit is the rounded-up buffer
    // and not the count, so bone 40 would still be set here.
    for (int bone : f.connected)
      if (bone >= 0 && static_cast<std::size_t>(bone >> 3) < bits.size())
        bits[static_cast<std::size_t>(bone >> 3)] |= static_cast<std::uint8_t>(1u << (bone & 7));
    // A bone count of zero or less leaves no bytes, and the buffer pointer is then null.
    b.Pointer(filter + AT(StoredSkeletonFilter_s, m_buffer), b.Bytes(bits));
    b.Pointer(ref + AT(SkeletonFilterRef, m_filter), filter);
  }
  b.Pointer(AT(ChrCntl_ChrInfo_s, skeletonFilterArr), refs);
}

}  // namespace

std::vector<std::uint8_t> WriteCharacterRecord(const CharacterRecordContents& c) {
  // The header begins zeroed, so a list skipped below leaves a count of 0 and a null pointer.
  Blob b(sizeof(ChrCntl_ChrInfo_s));
  b.I32(AT(ChrCntl_ChrInfo_s, version), c.version);
  Guid(b, AT(ChrCntl_ChrInfo_s, nameID), c.nameID);
  b.F32(AT(ChrCntl_ChrInfo_s, baseScale), c.baseScale);

  const auto numSkeletons = static_cast<std::uint32_t>(c.skeletons.size());
  b.U32(AT(ChrCntl_ChrInfo_s, numSkeletons), numSkeletons);
  if (numSkeletons > 0) {
    const std::uint32_t skeletons = b.Reserve(sizeof(ChrCntl_Skeleton_s) * numSkeletons);
    // Each skeleton has a locator header at its own index, even one without locators. Both arrays
    // are reserved before the loop, since every skeleton may append data of its own and would
    // otherwise split them.
    const std::uint32_t locators = b.Reserve(sizeof(ChrCntl_LocatorHeader_s) * numSkeletons);
    for (std::uint32_t s = 0; s < numSkeletons; ++s) {
      WriteSkeleton(b, skeletons + static_cast<std::uint32_t>(sizeof(ChrCntl_Skeleton_s)) * s,
                    c.skeletons[s]);
      WriteLocators(b, locators + static_cast<std::uint32_t>(sizeof(ChrCntl_LocatorHeader_s)) * s,
                    c.skeletons[s].locators);
    }
    b.Pointer(AT(ChrCntl_ChrInfo_s, skeletons), skeletons);
    b.Pointer(AT(ChrCntl_ChrInfo_s, locatorTable), locators);
  }
  WriteFilters(b, c.filters);

  const auto numContainers = static_cast<std::uint32_t>(c.referencedContainerIds.size());
  b.U32(AT(ChrCntl_ChrInfo_s, numReferencedContainers), numContainers);
  if (numContainers > 0) {
    const std::uint32_t ids = b.Reserve(4 * numContainers);
    for (std::uint32_t i = 0; i < numContainers; ++i) b.U32(ids + 4 * i, c.referencedContainerIds[i]);
    b.Pointer(AT(ChrCntl_ChrInfo_s, referencedContainerIds), ids);
  }

  const auto numAdjust = static_cast<std::uint32_t>(c.poseAdjustments.size());
  b.U32(AT(ChrCntl_ChrInfo_s, numPoseAdjustments), numAdjust);
  if (numAdjust > 0) {
    const std::uint32_t list = b.Reserve(sizeof(ChrCntl_PoseAdjustment_s) * numAdjust);
    for (std::uint32_t i = 0; i < numAdjust; ++i) {
      const PoseAdjustmentContents& a = c.poseAdjustments[i];
      const std::uint32_t e = list + static_cast<std::uint32_t>(sizeof(ChrCntl_PoseAdjustment_s)) * i;
      b.I32(e + AT(ChrCntl_PoseAdjustment_s, adjustmentId), a.adjustmentId);
      b.U32(e + AT(ChrCntl_PoseAdjustment_s, numPoseDeltas), static_cast<std::uint32_t>(a.deltas.size()));
      if (!a.deltas.empty()) {
        const std::uint32_t deltas = b.Reserve(sizeof(ChrCntl_PoseDelta_s) * a.deltas.size());
        for (std::size_t d = 0; d < a.deltas.size(); ++d) {
          const PoseDeltaContents& delta = a.deltas[d];
          const auto at = deltas + static_cast<std::uint32_t>(sizeof(ChrCntl_PoseDelta_s) * d);
          for (int i = 0; i < 4; ++i) b.F32(at + AT(ChrCntl_PoseDelta_s, rotation) + 4 * i, delta.rotation[i]);
          for (int i = 0; i < 4; ++i)
            b.F32(at + AT(ChrCntl_PoseDelta_s, translation) + 4 * i, delta.translation[i]);
          b.I32(at + AT(ChrCntl_PoseDelta_s, boneIdx), delta.boneIdx);
        }
        b.Pointer(e + AT(ChrCntl_PoseAdjustment_s, poseDeltas), deltas);
      }
    }
    b.Pointer(AT(ChrCntl_ChrInfo_s, poseAdjustments), list);
  }

  b.U32(AT(ChrCntl_ChrInfo_s, numSkeletonBindings), static_cast<std::uint32_t>(c.skeletonBindings.size()));
  b.Pointer(AT(ChrCntl_ChrInfo_s, skeletonBindings), b.Transforms(c.skeletonBindings));
  return b.Finish();
}

namespace {

std::uint32_t WriteEvents(Blob& b, const std::vector<EventContents>& events) {
  // Only the events are written here; the caller stores the count and the pointer in its own
  // record.
  if (events.empty()) return 0;
  const std::uint32_t list = b.Reserve(sizeof(ChrCntl_EventInfo_s) * events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventContents& e = events[i];
    const std::uint32_t at = list + static_cast<std::uint32_t>(sizeof(ChrCntl_EventInfo_s) * i);
    const std::uint32_t block = at + AT(ChrCntl_EventInfo_s, paramBlock);
    b.F32(at + AT(ChrCntl_EventInfo_s, frameNum), e.frameNum);
    b.Pointer(at + AT(ChrCntl_EventInfo_s, eventName), b.String(e.name));
    // The count and both indexes are single bytes: at most 255 parameters fit, and an index of -1
    // is stored as 0xFF.
    b.U8(block + AT(ChrCntl_EventParamBlock, numParams), static_cast<std::uint8_t>(e.params.size()));
    b.U8(block + AT(ChrCntl_EventParamBlock, exclusionTimeIdx),
         static_cast<std::uint8_t>(e.exclusionTimeIdx));
    b.U8(block + AT(ChrCntl_EventParamBlock, exclusionHistoryIdx),
         static_cast<std::uint8_t>(e.exclusionHistoryIdx));
    if (e.params.empty()) continue;
    const std::uint32_t params = b.Reserve(sizeof(ChrCntl_EventParam) * e.params.size());
    for (std::size_t p = 0; p < e.params.size(); ++p) {
      const EventParamContents& param = e.params[p];
      const std::uint32_t pa = params + static_cast<std::uint32_t>(sizeof(ChrCntl_EventParam) * p);
      b.I32(pa + AT(ChrCntl_EventParam, type), param.type);
      // The same field holds an offset for a string and a plain word otherwise. Only the string
      // case may enter the relocation table, as relocation would alter a listed number.
      if (param.type == CHRCNTL_EVENT_PARAM_STRING) {
        b.Pointer(pa + AT(ChrCntl_EventParam, paramVal), b.String(param.text));
      } else {
        b.U32(pa + AT(ChrCntl_EventParam, paramVal), param.value);
      }
    }
    b.Pointer(block + AT(ChrCntl_EventParamBlock, params), params);
  }
  return list;
}

// Records whose pointer fields name motions, patched once the motions lie.
struct MotionFields {
  std::vector<std::pair<std::uint32_t, std::int32_t>> fields;  // field, motion index
};

std::uint32_t Words(Blob& b, const std::vector<std::uint32_t>& words) {
  if (words.empty()) return 0;
  const std::uint32_t at = b.Reserve(4 * words.size());
  for (std::size_t i = 0; i < words.size(); ++i) b.U32(at + 4 * static_cast<std::uint32_t>(i), words[i]);
  return at;
}

// Writes the node, then its children depth first, and returns the node's offset. A motion or
// primary node uses its motion and ignores children; other kinds do the reverse. The motions have
// no place yet, so their slots are queued in motions with the index they want.
std::uint32_t WriteNode(Blob& b, const AnimNodeContents& n, MotionFields& motions) {
  using N = ChrCntl_AnimNode_s;
  const int kind = n.kind & N::kKindMask;
  const bool holdsMotion = kind == CHRCNTL_NODE_MOTION || kind == CHRCNTL_NODE_PRIMARY;
  const int count = holdsMotion ? (n.motion >= 0 ? 1 : 0) : static_cast<int>(n.children.size());
  // The record's length depends on its slots, which follow the header: slot i lies at kHeaderBytes
  // + 4 * i. The room is taken before the recursion, so that no child lands between the slots.
  const std::uint32_t at = b.Reserve(N::RecordBytes(count));
  b.U8(at + AT(N, animFnIndex), n.kind);
  b.U8(at + AT(N, numChildren), static_cast<std::uint8_t>(count));
  b.U16(at + AT(N, numFramesInstVarIndex), static_cast<std::uint16_t>(n.numFramesInstVarIndex));
  if (holdsMotion) {
    if (n.motion >= 0) motions.fields.emplace_back(at + N::kHeaderBytes, n.motion);
  } else {
    for (std::size_t i = 0; i < n.children.size(); ++i)
      b.Pointer(at + N::kHeaderBytes + 4 * static_cast<std::uint32_t>(i),
                WriteNode(b, n.children[i], motions));
  }
  b.Pointer(at + AT(N, info), Words(b, n.info));
  b.Pointer(at + AT(N, childInfo), Words(b, n.childInfo));
  return at;
}

std::uint32_t WriteCondition(Blob& b, const ConditionContents& c) {
  using C = ChrCntl_ConditionNode_s;
  const std::uint32_t at = b.Reserve(sizeof(C));
  b.U8(at + AT(C, conditionFnIndex), c.kind);
  b.U8(at + AT(C, numChildren), static_cast<std::uint8_t>(c.children.size()));
  b.U16(at + AT(C, variableIndex), static_cast<std::uint16_t>(c.variableIndex));
  b.F32(at + AT(C, constant), c.constant);
  if (!c.children.empty()) {
    // Unlike a tree node, a condition has a fixed size and keeps its children in a separate
    // pointer list; a leaf leaves that pointer null.
    const std::uint32_t list = b.Reserve(4 * c.children.size());
    for (std::size_t i = 0; i < c.children.size(); ++i)
      b.Pointer(list + 4 * static_cast<std::uint32_t>(i), WriteCondition(b, c.children[i]));
    b.Pointer(at + AT(C, child), list);
  }
  return at;
}

std::uint32_t WriteTransition(Blob& b, const TransitionContents& t) {
  using T = ChrCntl_StateTransition_s;
  const std::uint32_t at = b.Reserve(sizeof(T));
  b.I32(at + AT(T, fromStateId), t.fromStateId);
  b.F32(at + AT(T, startFrame), t.startFrame);
  b.F32(at + AT(T, endFrame), t.endFrame);
  b.I32(at + AT(T, onEventIndex), t.onEventIndex);
  b.I32(at + AT(T, toStateId), t.toStateId);
  b.F32(at + AT(T, toFrame), t.toFrame);
  // The values from delay to flags lie in a struct inside the transition, so their offsets add to
  // this base.
  const std::uint32_t p = at + AT(T, parameters);
  b.F32(p + AT(ChrCntl_TransitionInfo_s, delay), t.delay);
  b.F32(p + AT(ChrCntl_TransitionInfo_s, duration), t.duration);
  b.I32(p + AT(ChrCntl_TransitionInfo_s, outType), t.outType);
  b.I32(p + AT(ChrCntl_TransitionInfo_s, inType), t.inType);
  b.I32(p + AT(ChrCntl_TransitionInfo_s, flags), t.flags);
  b.U32(at + AT(T, numEvents), static_cast<std::uint32_t>(t.events.size()));
  b.Pointer(at + AT(T, events), WriteEvents(b, t.events));
  if (t.condition.has_value()) b.Pointer(at + AT(T, condition), WriteCondition(b, *t.condition));
  return at;
}

// A list of pointers to records, each record written by make.
template <typename Make>
std::uint32_t PointerList(Blob& b, std::size_t count, Make make) {
  if (count == 0) return 0;
  // The list is reserved first and stays whole while make appends records. They are made in rising
  // index order, which the list of motion references in WriteMotionBank depends on.
  const std::uint32_t list = b.Reserve(4 * count);
  for (std::size_t i = 0; i < count; ++i) b.Pointer(list + 4 * static_cast<std::uint32_t>(i), make(i));
  return list;
}

}  // namespace

std::vector<std::uint8_t> WriteMotionBank(const MotionBankContents& c) {
  using H = ChrCntl_MotionBankHeader_s;
  // A table in front needs its size first: the bank laid out once to count it.
  std::size_t tableEntries = 0;
  if (c.relocationTableFirst) {
    MotionBankContents last = c;
    // With the flag still set, the call below would recurse without end.
    last.relocationTableFirst = false;
    const std::vector<std::uint8_t> bytes = WriteMotionBank(last);
    std::uint32_t table = 0;
    for (int i = 0; i < 4; ++i) table = table << 8 | bytes[i];
    // The first word gives the table's offset and the table fills the rest: with 1000 bytes and a
    // table at 960, 40 / 4 - 1 = 9 fields. Moving the table to the front shifts offsets and
    // padding but not the number of pointers, so the count holds for the real layout. A count of 0
    // leaves the table at the end.
    tableEntries = (bytes.size() - table) / 4 - 1;
  }
  Blob b(sizeof(H), tableEntries);
  b.I32(AT(H, version), c.version);
  b.U32(AT(H, sourceCharNameId), c.sourceCharNameId);
  Guid(b, AT(H, chrInfoNameID), c.chrInfoNameID);
  b.I32(AT(H, flags), c.flags);
  b.U32(AT(H, maxInstVars), c.maxInstVars);

  MotionFields motionFields;
  b.U32(AT(H, numStates), static_cast<std::uint32_t>(c.states.size()));
  b.Pointer(AT(H, states), PointerList(b, c.states.size(), [&](std::size_t i) {
              const std::uint32_t ref = b.Reserve(sizeof(ChrCntl_StateRef_s));
              b.Pointer(ref + AT(ChrCntl_StateRef_s, stateName), b.String(c.states[i].name));
              if (c.states[i].tree.has_value())
                b.Pointer(ref + AT(ChrCntl_StateRef_s, stateTree),
                          WriteNode(b, *c.states[i].tree, motionFields));
              return ref;
            }));

  b.U32(AT(H, numTransitions), static_cast<std::uint32_t>(c.transitions.size()));
  b.Pointer(AT(H, transitions), PointerList(b, c.transitions.size(), [&](std::size_t i) {
              return WriteTransition(b, c.transitions[i]);
            }));

  b.U32(AT(H, numBytesShared), static_cast<std::uint32_t>(c.sharedBuffer.size()));
  // The 16 applies to the offset within the image, so it holds in memory only where the image
  // itself starts on such a boundary.
  b.Pointer(AT(H, sharedBuffer), b.Bytes(c.sharedBuffer, 16));

  std::vector<std::uint32_t> events;
  // Motion events are laid out ahead of the motion records, because each record is followed at
  // once by its data; events written inside the loop below would come between the two.
  for (const MotionContents& m : c.motions) events.push_back(WriteEvents(b, m.events));
  std::vector<std::uint32_t> motionRefs;
  b.U32(AT(H, numMotions), static_cast<std::uint32_t>(c.motions.size()));
  b.Pointer(AT(H, motions), PointerList(b, c.motions.size(), [&](std::size_t i) {
              using R = ChrCntl_MotionRef_s;
              const MotionContents& m = c.motions[i];
              const std::uint32_t ref = b.Reserve(sizeof(R), 16);
              b.U32(ref + AT(R, id), m.id);
              b.I32(ref + AT(R, version), m.version);
              b.I32(ref + AT(R, isLooping), m.isLooping);
              b.I32(ref + AT(R, gameMovementFlags), m.gameMovementFlags);
              b.I32(ref + AT(R, gameMovementBone), m.gameMovementBone);
              b.I32(ref + AT(R, skeletonFilterId), m.skeletonFilterId);
              const std::uint32_t motion = ref + AT(R, motion);
              b.I32(motion + AT(ChrCntl_Motion_s, numFrames), m.numFrames);
              b.I32(motion + AT(ChrCntl_Motion_s, modelIndex), m.modelIndex);
              b.I32(motion + AT(ChrCntl_Motion_s, compression), m.compression);
              b.U32(ref + AT(R, numEvents), static_cast<std::uint32_t>(m.events.size()));
              b.Pointer(ref + AT(R, events), events[i]);
              // The data starts right where the record ends, and align 1 keeps padding out. No
              // pointer is set to it, so its place behind the record is the only link; append
              // nothing in between.
              b.Bytes(m.data, 1);
              motionRefs.push_back(ref);
              return ref;
            }));
  // A node naming a motion the bank does not hold keeps a null reference.
  for (const auto& [field, motion] : motionFields.fields)
    if (motion >= 0 && static_cast<std::size_t>(motion) < motionRefs.size())
      b.Pointer(field, motionRefs[static_cast<std::size_t>(motion)]);
  // The queued motion pointers must be set before this call, since it sorts and writes the
  // relocation table.
  return b.Finish();
}

#undef AT

void SetEncodedMotion(MotionContents& motion, const EncodedMotion& encoded) {
  // Replaces the three values that describe the encoded data together; id, events, looping, model
  // and filter settings stay as the caller set them.
  motion.numFrames = encoded.numFrames;
  motion.compression = encoded.compression;
  motion.data = encoded.data;
}

}  // namespace quillmoor::writers
