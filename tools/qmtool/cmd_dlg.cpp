// qmtool dlg: `dlg build DESC OUT` writes the dialog tree ("DLG") of a text
// description of its graph (writers/dialog_tree_writer.h); `dlg dump FILE`
// loads a tree as the dialog tree resource handler does and prints the
// header, every node with its connections and payload, the body-action
// matrix and records, the texts and the assets; a damaged tree is refused
// with the loader's reason. `dlg seeds DIR` writes the fuzz seeds
// (fuzz/corpus/dialog_tree).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "modules/dialog/dialog_tree.h"
#include "qmtool/command.h"
#include "writers/dialog_tree_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::DialogTreeFormat;
using namespace TULM::Modules;

// Three subcommands meet in Run, which picks one by name and argument count and returns its exit
// status. Dump loads a file into a tree that lies in its own byte buffer, publishes that buffer
// through g_base, then walks the nodes, matrix, actions and asset tables; the helpers it calls
// turn pointers back into file offsets by subtracting g_base. Build goes the other way, from
// description through in-memory contents to bytes. Seeds runs the same writer on a built-in sample
// and edits copies of the result in their stored form, without loading them.
constexpr const char* kCmd = "dlg";

// Set by Dump once loading has succeeded and before the first offset is printed. It points into
// Dump's local buffer, so Off, DumpPredicate and DumpNode may be called only while Dump is
// running.
const unsigned char* g_base = nullptr;

// A fixed-up reference as the offset of its target in the file.
template <typename T>
unsigned Off(const ImageRef<T>& ref) {
  // A null reference has no target to measure, so it prints as 0, which in the dump therefore
  // reads as "none".
  return ref ? static_cast<unsigned>(reinterpret_cast<const unsigned char*>(ref.get()) - g_base) : 0u;
}

// The three fixed node types are tested first; every other value is labelled a predicate, so this
// names a type but does not validate it.
const char* KindName(std::int32_t type) {
  if (type == F::kVoiceOverNode) return "voice-over";
  if (type == F::kUserInputNode) return "user input";
  if (type == F::kTerminalNode) return "terminal";
  return F::PredicateKindOf(type) == F::kNop ? "predicate (no-op)" : "predicate";
}

// The record is cast to a layout chosen purely from the node's type, so each case here must agree
// with what RecordFormOf says about that type. A predicate whose form is kNone returns before its
// record is looked at and prints nothing, while a form that needs a record but has none prints
// "none".
void DumpPredicate(const DialogTree& tree, const DialogNode& node) {
  const unsigned char* record = node.PredicateRecord();
  const F::RecordForm form = F::RecordFormOf(F::PredicateKindOf(node.m_nodeType.get()));
  if (form == F::RecordForm::kNone) return;
  if (record == nullptr) {
    std::printf("  m_pPredicateImpl none\n");
    return;
  }
  std::printf("  m_pPredicateImpl 0x%X\n", static_cast<unsigned>(record - g_base));
  switch (form) {
    case F::RecordForm::kVarConst: {
      const auto& r = *reinterpret_cast<const DialogPredVarConst*>(record);
      // varType is printed but not interpreted, so the constant is shown as a signed integer, as
      // raw hex and as a real number, and the reader picks the fitting one. The bits 0x3F800000,
      // for example, are 1065353216 as an integer and 1 as a float.
      std::printf("    varType %d\n    varTableId %d\n    varIndex %d\n    constant %d (0x%08X, %g)\n",
                  r.varType.get(), r.varTableId.get(), r.varIndex.get(), r.iConstant(), r.constant.get(),
                  static_cast<double>(r.rConstant()));
      break;
    }
    case F::RecordForm::kTwoVars: {
      const auto& r = *reinterpret_cast<const DialogPredTwoVars*>(record);
      std::printf("    varType %d\n    varTableId1 %d\n    varIndex1 %d\n    varTableId2 %d\n    varIndex2 %d\n",
                  r.varType.get(), r.varTableId1.get(), r.varIndex1.get(), r.varTableId2.get(), r.varIndex2.get());
      break;
    }
    case F::RecordForm::kOneVar: {
      const auto& r = *reinterpret_cast<const DialogPredOneVar*>(record);
      std::printf("    varType %d\n    varTableId1 %d\n    varIndex1 %d\n", r.varType.get(), r.varTableId1.get(),
                  r.varIndex1.get());
      break;
    }
    case F::RecordForm::kTwoPreds:
    case F::RecordForm::kOnePred: {
      // Both forms are read through the two-predicate struct, since pPred1 is taken from the same
      // place in each. pPred2 is touched only for kTwoPreds. Operands are printed as node indices
      // so that they can be matched with the "node N" headings.
      const auto& r = *reinterpret_cast<const DialogPredTwoPreds*>(record);
      std::printf("    pPred1 node %d\n", tree.NodeIndex(r.pPred1.get()));
      if (form == F::RecordForm::kTwoPreds) std::printf("    pPred2 node %d\n", tree.NodeIndex(r.pPred2.get()));
      break;
    }
    case F::RecordForm::kSwitch: {
      const auto& r = *reinterpret_cast<const DialogPredSwitch*>(record);
      std::printf("    varType %d\n    varTableId %d\n    varIndex %d\n    numCases %d\n", r.varType.get(),
                  r.varTableId.get(), r.varIndex.get(), r.numCases.get());
      for (std::int32_t k = 0; k < r.numCases.get(); ++k)
        std::printf("    case %d: constant %d outcome %d\n", k, r.Cases()[k].constant.get(), r.Cases()[k].outcome.get());
      // The default outcome is stored as one more entry after the numbered cases, so Cases() holds
      // numCases + 1 entries. With numCases 3 the loop prints entries 0 to 2 and this line reads
      // entry 3; with 0 cases entry 0 is the default. Its constant is not printed.
      std::printf("    default: outcome %d\n", r.Cases()[r.numCases.get()].outcome.get());
      break;
    }
    case F::RecordForm::kList:
      std::printf("    varListId %d\n", reinterpret_cast<const DialogPredList*>(record)->varListId.get());
      break;
    // Already handled by the early return above; the label keeps the switch complete over the
    // forms.
    case F::RecordForm::kNone:
      break;
  }
}

void DumpNode(const DialogTree& tree, const DialogNode& node, std::int32_t i) {
  const std::int32_t type = node.m_nodeType.get();
  std::printf("node %d: m_nodeType %d (%s)\n  m_numNodesConnectedTo %d\n", i, type, KindName(type),
              node.m_numNodesConnectedTo.get());
  for (std::int32_t k = 0; k < node.m_numNodesConnectedTo.get(); ++k) {
    const DialogNode* to = node.GetNodeAtIndex(k);
    // An empty slot is printed and not skipped, so the connection numbers stay equal to the slot
    // indices in the node.
    if (to == nullptr) {
      std::printf("  connection %d: none\n", k);
    } else {
      std::printf("  connection %d: node %d\n", k, tree.NodeIndex(to));
    }
  }
  // The payload branches exclude one another. A node that has no variation table and is neither
  // user input nor predicate ends after its connections.
  if (const VoiceOverVariationTable* t = node.Variations()) {
    std::printf("  m_pVariations 0x%X\n    m_character %d%s\n    m_PlayerTrackingFlags 0x%08X\n"
                "    m_NPCTrackingFlags 0x%08X\n    m_numVoiceOvers %u\n    m_variationHistory 0x%04X\n",
                static_cast<unsigned>(reinterpret_cast<const unsigned char*>(t) - g_base), t->m_character.get(),
                node.IsPlayerVoiceOver() ? " (the player)" : "", t->m_PlayerTrackingFlags.get(),
                t->m_NPCTrackingFlags.get(), unsigned{t->m_numVoiceOvers.get()}, unsigned{t->m_variationHistory.get()});
    for (unsigned k = 0; k < t->m_numVoiceOvers.get(); ++k) {
      const VoiceOver& v = t->m_pVoiceOvers.get()[k];
      std::printf("    voice-over %u: m_voiceOver %d m_textString %d m_audioAsset %d m_faceAnimAsset %d "
                  "m_bodyActionAsset %d m_faceAnimAssetNonSpeaker %d m_bodyActionAssetNonSpeaker %d "
                  "m_nFlags1 0x%08X m_nFlags2 0x%08X m_nTransition %g\n",
                  k, v.m_voiceOver.get(), v.m_textString.get(), v.m_audioAsset.get(), v.m_faceAnimAsset.get(),
                  v.m_bodyActionAsset.get(), v.m_faceAnimAssetNonSpeaker.get(), v.m_bodyActionAssetNonSpeaker.get(),
                  v.m_nFlags1.get(), v.m_nFlags2.get(), static_cast<double>(v.m_nTransition.get()));
    }
  } else if (node.IsUserInput()) {
    const UserInput* u = node.Input();
    // A user input node may lack its record. The countdown is still printed, through the node's
    // own accessor, because there is no field to read it from directly.
    if (u == nullptr) {
      std::printf("  m_pUserInput none (countdown %g)\n", static_cast<double>(node.GetCountdownTimerValue()));
      return;
    }
    std::printf("  m_pUserInput 0x%X\n    m_fUserInputCountdownTimer %g%s\n    m_faceAnimAssetPlayer %d\n"
                "    m_bodyActionAssetPlayer %d\n    m_faceAnimAssetNPC %d\n    m_bodyActionAssetNPC %d\n"
                "    m_cameraFlags 0x%08X\n    m_cameraBlendTime %g\n    m_hudFlags1 0x%08X\n    m_hudFlags2 0x%08X\n"
                "    m_PlayerTrackingFlags 0x%08X\n    m_NPCTrackingFlags 0x%08X\n    m_hudText %d %d\n",
                static_cast<unsigned>(reinterpret_cast<const unsigned char*>(u) - g_base),
                static_cast<double>(u->m_fUserInputCountdownTimer.get()), node.IsTimerValueValid() ? "" : " (no timer)",
                u->m_faceAnimAssetPlayer.get(), u->m_bodyActionAssetPlayer.get(), u->m_faceAnimAssetNPC.get(),
                u->m_bodyActionAssetNPC.get(), u->m_cameraFlags.get(), static_cast<double>(u->m_cameraBlendTime.get()),
                u->m_hudFlags1.get(), u->m_hudFlags2.get(), u->m_PlayerTrackingFlags.get(), u->m_NPCTrackingFlags.get(),
                u->m_hudText[0].get(), u->m_hudText[1].get());
  } else if (node.IsPredicate()) {
    DumpPredicate(tree, node);
  }
}

// T is deduced from both the table and the getter, so text tables and asset tables cannot be mixed
// up in a call. Two tables of the same T can be: the count comes from the table and the entries
// from the getter, so the caller must pass the pair that belongs together.
template <typename T>
void DumpAssets(const char* what, const ImageRef<ImageRef<T>>& table, const T* (DialogTree::*get)(std::int32_t) const,
                const DialogTree& tree) {
  const std::int32_t n = DialogTree::Count(table);
  std::printf("%s 0x%X: %d\n", what, Off(table), n);
  for (std::int32_t i = 0; i < n; ++i) {
    const T* a = (tree.*get)(i);
    // This has to be a compile-time branch: for T = char the other half would not compile, as a
    // char has no Guid().
    if constexpr (std::is_same_v<T, char>) {
      std::printf("  %d: \"%s\"\n", i, a);
    } else {
      TULM::Common::guid128_t id = a->Guid();
      // The swap is done on a local copy, so the GUID in the loaded image keeps its byte order.
      id.SwapEndianness();
      TULM::Common::guidstr_t text;
      text.Set(id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]);
      std::printf("  %d: %s \"%s\"\n", i, text.c_str(), a->szString());
    }
  }
}

int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  // The view covers the vector's bytes and the tree is used in place there, so data must not be
  // resized or released until the dump is finished.
  ImageView image(data.data(), data.size());
  DialogTree* tree = DialogTree::Load(image);
  if (tree == nullptr) return qmtool::Fail(kCmd, "%s: not a usable dialog tree: %s", path, image.Error());
  g_base = data.data();
  const DialogTree& t = *tree;
  std::printf("%s: dialog tree, %zu bytes\n", path, data.size());
  std::printf("m_version %d\nm_refCount %d\nm_numNodes %d\nm_pNodes 0x%X\nm_voiceProfile 0x%08X\n", t.m_version.get(),
              t.m_refCount.get(), t.m_numNodes.get(), Off(t.m_pNodes), t.m_voiceProfile.get());
  for (std::int32_t i = 0; i < t.m_numNodes.get(); ++i) DumpNode(t, *t.GetNode(i), i);
  const VariationMatrix& m = t.m_bodyactionMatrix;
  std::printf("m_bodyactionMatrix: m_numTables %d m_pTables 0x%X\n", m.m_numTables.get(), Off(m.m_pTables));
  for (std::int32_t r = 0; r < m.m_numTables.get(); ++r) {
    const VariationTable& table = m.m_pTables.get()[r];
    std::printf("  table %d: m_numVariations %d m_variationHistory 0x%04X:", r, table.m_numVariations.get(),
                unsigned{table.m_variationHistory.get()});
    for (std::int32_t c = 0; c < table.m_numVariations.get(); ++c)
      std::printf(" %d", table.m_pVariations.get()[c].nIndex.get());
    std::printf("\n");
  }
  std::printf("m_pBodyactions 0x%X\n", Off(t.m_pBodyactions));
  std::int32_t numActions = 0;
  // The number of body actions is derived from the matrix: the highest nIndex plus one. Rows
  // holding {0, 2} and {1} give 3. Starting from 0 means a negative index adds nothing.
  for (std::int32_t r = 0; r < m.m_numTables.get(); ++r)
    for (std::int32_t c = 0; c < m.m_pTables.get()[r].m_numVariations.get(); ++c)
      numActions = std::max(numActions, m.m_pTables.get()[r].m_pVariations.get()[c].nIndex.get() + 1);
  // A table that is present but that no matrix entry refers to is still taken to hold one record,
  // so that record is shown.
  if (t.m_pBodyactions && numActions == 0) numActions = 1;
  for (std::int32_t i = 0; i < numActions && t.m_pBodyactions; ++i) {
    const Bodyaction& a = t.m_pBodyactions.get()[i];
    std::printf("  body action %d: m_bodyaction %d m_cameraFlags 0x%08X m_cameraBlendTime %g\n", i,
                a.m_bodyaction.get(), a.m_cameraFlags.get(), static_cast<double>(a.m_cameraBlendTime.get()));
  }
  DumpAssets("m_hudText", t.m_hudText, &DialogTree::GetHudText, t);
  DumpAssets("m_subtitleText", t.m_subtitleText, &DialogTree::GetSubtitleText, t);
  DumpAssets("m_audioAssets", t.m_audioAssets, &DialogTree::GetAudioAssetGuid, t);
  DumpAssets("m_faceAssets", t.m_faceAssets, &DialogTree::GetFaceAssetGuid, t);
  DumpAssets("m_bodyAssets", t.m_bodyAssets, &DialogTree::GetBodyAssetGuid, t);
  return 0;
}

int Build(const char* descPath, const char* outPath) {
  W::DialogTreeContents contents;
  std::string error;
  if (!W::ReadDialogTreeDescriptionFile(descPath, &contents, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  std::vector<std::uint8_t> bytes;
  // The bytes are complete in memory before the output file is touched, so a description that is
  // refused leaves outPath as it was.
  if (!W::WriteDialogTree(contents, &bytes, &error)) return qmtool::Fail(kCmd, "%s: %s", descPath, error.c_str());
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu nodes, %zu bytes\n", outPath, contents.nodes.size(), bytes.size());
  return 0;
}

// The seeds: an empty tree, a shopkeeper's tree with every node kind, every
// predicate record form, texts, assets and a body-action matrix, and that
// tree of another version, with a connection past the end, and with two
// nodes sharing a voice-over table.
int Seeds(const char* dir) {
  W::DialogTreeContents shop;
  std::string error;
  if (!W::ParseDialogTreeDescription(W::kSampleDialogTree, &shop, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  std::vector<std::uint8_t> good, empty;
  if (!W::WriteDialogTree(shop, &good, &error) || !W::WriteDialogTree(W::DialogTreeContents{}, &empty, &error))
    return qmtool::Fail(kCmd, "%s", error.c_str());
  // Each altered seed starts as a fresh copy of the good tree, so it differs from it only by the
  // edit described.
  std::vector<std::uint8_t> version = good;
  reinterpret_cast<DialogTree*>(version.data())->m_version = 3;
  std::vector<std::uint8_t> pastEnd = good;
  auto* node0 = reinterpret_cast<DialogNode*>(pastEnd.data() + F::kHeaderSize);
  // The stored offset is the size of the whole file, so even counted from the file's first byte it
  // lands just past the last one.
  node0->m_ppNodesConnectedTo.SetStoredOffset(static_cast<std::uint32_t>(pastEnd.size()));
  std::vector<std::uint8_t> shared = good;
  auto* nodes = reinterpret_cast<DialogNode*>(shared.data() + F::kHeaderSize);
  // A payload offset is stored relative to its own node, and node 0 starts right after the header,
  // so adding kHeaderSize gives the table's place in the file. This relies on the sample having a
  // voice-over node first and at least one node after it.
  const std::uint32_t table0 = F::kHeaderSize + nodes[0].m_payload.StoredOffset();
  nodes[1].m_nodeType = F::kVoiceOverNode;
  // The same file position is now expressed relative to node 1, which lies one node size further
  // on. If the header took 100 bytes and a node 20, a stored 300 in node 0 would mean file offset
  // 400, and node 1 at 120 would store 280.
  nodes[1].m_payload.SetStoredOffset(table0 - (F::kHeaderSize + F::kNodeSize));
  const qmtool::Seed seeds[] = {
      {"empty.dlg", empty},
      {"shopkeeper.dlg", good},
      {"version3.dlg", version},
      {"connections_past_end.dlg", pastEnd},
      {"shared_table.dlg", shared},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// argv[0] is the command's own name, so "dump FILE" arrives as argc 3. The count is tested before
// argv[1] is read, and it must match exactly: a missing or extra argument ends in the usage
// message.
int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: dlg build DESC OUT | dump FILE | seeds DIR");
}

}  // namespace

// Run has internal linkage, so the pointer held here is the way in to this command from outside.
static qmtool::Command dlg{"dlg", "build DESC OUT | dump FILE | seeds DIR",
                           "build a dialog tree from a description of its graph, check and print one", &Run};
