#pragma once
// A character's dialog tree, used where it was loaded: the header and node
// records of the "DLG" image (dialog_tree_format.h), checked whole and then
// fixed up once, every offset becoming a reference from its own field. A node
// is what its m_nodeType says (a line, a choice, an end or a predicate);
// nothing of the file's operations word is used. Walking a tree follows
// predicates through to the next line, choice or end; every walk and every
// predicate evaluation is bounded by the node count, and a connection the
// node does not have ends the walk.
#include <cstdint>

#include "modules/dialog/dialog_tree_format.h"
#include "modules/sentient/sentient_pair.h"

namespace TULM::Modules {

struct DialogTree;

struct DialogNode {
  BE<std::uint32_t> m_operations;  // the file's word; not used
  BE<std::int32_t> m_nodeType;
  BE<std::int32_t> m_numNodesConnectedTo;
  ImageRef<ImageRef<DialogNode>> m_ppNodesConnectedTo;  // base: this node; entries too
  ImageRef<unsigned char> m_payload;  // base: this node; by the node type

  bool IsVoiceOver() const { return m_nodeType.get() == DialogTreeFormat::kVoiceOverNode; }
  bool IsUserInput() const { return m_nodeType.get() == DialogTreeFormat::kUserInputNode; }
  bool IsTerminal() const { return m_nodeType.get() == DialogTreeFormat::kTerminalNode; }
  bool IsPredicate() const { return !IsVoiceOver() && !IsUserInput() && !IsTerminal(); }

  // Connection i, or null when the node has no such connection.
  DialogNode* GetNodeAtIndex(std::int32_t i) const;

  // Payloads, null when the node is of another kind or has none.
  VoiceOverVariationTable* Variations() const;
  const UserInput* Input() const;
  const unsigned char* PredicateRecord() const { return IsPredicate() ? m_payload.get() : nullptr; }

  // Voice-over nodes: the player says the line.
  bool IsPlayerVoiceOver() const;
  // User-input nodes: seconds the player has to choose (5.0 without a
  // record), and whether the record gives a countdown.
  static constexpr float kDefaultCountdown = 5.0f;
  float GetCountdownTimerValue() const;
  bool IsTimerValueValid() const;
};
static_assert(sizeof(DialogNode) == DialogTreeFormat::kNodeSize);

struct DialogTree {
  BE<std::int32_t> m_version;
  BE<std::int32_t> m_refCount;  // run-time
  BE<std::int32_t> m_numNodes;
  ImageRef<DialogNode> m_pNodes;  // base: this tree
  BE<std::uint32_t> m_voiceProfile;
  VariationMatrix m_bodyactionMatrix;
  ImageRef<Bodyaction> m_pBodyactions;
  ImageRef<ImageRef<char>> m_hudText;  // zero-terminated; base: this tree, entries too
  ImageRef<ImageRef<char>> m_subtitleText;
  ImageRef<ImageRef<GuidStringPair>> m_audioAssets;
  ImageRef<ImageRef<GuidStringPair>> m_faceAssets;
  ImageRef<ImageRef<GuidStringPair>> m_bodyAssets;

  // Checks the whole image (version, header, every node, connection,
  // payload, table and text against the bytes there are, no field shared
  // or overlapping another's data) and fixes the offsets up. Null, with
  // the reason in image.Error(), for an image it refuses; the image is then
  // left as it was.
  static DialogTree* Load(ImageView& image);

  // Entry node i (the first nodes are the entry points), or null.
  DialogNode* GetNode(std::int32_t i) const;
  std::int32_t NodeIndex(const DialogNode* node) const;

  // One step: a predicate's connection by its evaluation, else connection 0.
  DialogNode* GetNextNode(DialogNode* node, SentientPair* pair);
  // The node's predicate result (0 for other nodes or without a record).
  std::int32_t EvaluatePredicate(DialogNode* node, SentientPair* pair);
  // From `node` through its predicates to the first line, choice or end
  // (null when a connection is missing or the walk goes round).
  DialogNode* SkipPredicates(DialogNode* node, SentientPair* pair);
  // The walk from a line's successor.
  DialogNode* GetNextVoiceOverNode(DialogNode* node, SentientPair* pair);

  // Texts and assets by index; null when the table is absent or the index
  // outside it.
  const char* GetHudText(std::int32_t i) const { return Text(m_hudText, i); }
  const char* GetSubtitleText(std::int32_t i) const { return Text(m_subtitleText, i); }
  const GuidStringPair* GetAudioAssetGuid(std::int32_t i) const { return Asset(m_audioAssets, i); }
  const GuidStringPair* GetFaceAssetGuid(std::int32_t i) const { return Asset(m_faceAssets, i); }
  const GuidStringPair* GetBodyAssetGuid(std::int32_t i) const { return Asset(m_bodyAssets, i); }
  // The body action of matrix row and column; null without body assets or
  // for a row below 0.
  const Bodyaction* GetBodyVariation(std::int32_t row, std::int32_t column) const;
  const Bodyaction* GetShuffledBodyVariation(std::int32_t row, std::uint16_t& column);
  // The asset name of that body action (the first body asset when there is
  // no record or its index is -1); null without body assets.
  const char* GetBodyAssetName(std::int32_t row, std::int32_t column) const;
  // Body asset i, -1 the first.
  const char* GetBodyAssetNameFromVariation(std::int32_t i) const;

  // Entries of a zero-terminated table.
  template <typename T>
  static std::int32_t Count(const ImageRef<ImageRef<T>>& table) {
    const ImageRef<T>* e = table.get();
    std::int32_t n = 0;
    if (e != nullptr)
      while (e[n]) ++n;
    return n;
  }

 private:
  static const char* Text(const ImageRef<ImageRef<char>>& table, std::int32_t i);
  static const GuidStringPair* Asset(const ImageRef<ImageRef<GuidStringPair>>& table, std::int32_t i);
  std::int32_t Evaluate(DialogNode* node, SentientPair* pair, std::int32_t& budget);
  DialogNode* Step(DialogNode* node, SentientPair* pair, std::int32_t& budget);
};
static_assert(sizeof(DialogTree) == DialogTreeFormat::kHeaderSize);

}  // namespace TULM::Modules
