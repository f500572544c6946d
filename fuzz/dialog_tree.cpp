// Fuzz target for the dialog tree loader ("DLG", version 2): the input is the
// resource image. A tree the loader accepts is walked from every node
// through its predicates (bounded by the node count), every voice-over node
// shuffles its lines and reads each line's subtitle, audio and body actions,
// every user-input node its prompts, and every body-action row its shuffled
// pick and asset names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/random.h"
#include "modules/dialog/dialog_tree.h"
#include "plugin_fuzz_support.h"

namespace {

using namespace TULM::Modules;
using pluginfuzz::Check;

volatile std::uint32_t g_sink;

// The shuffles draw from the engine's generator.
bool Setup() {
  pluginfuzz::RegisterNullDevice();
  return pluginfuzz::InitEngine() && ZpRandomPluginAttach() != 0 && pluginfuzz::OpenEngine();
}

void Sink(const char* text) {
  if (text != nullptr) g_sink = g_sink + static_cast<std::uint32_t>(std::strlen(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  Check(ready);
  ZpRandomSeed(zpRANDOMDEFAULTSEED);
  // An exactly sized copy (aligned as the heap aligns), so any read past the
  // input is seen.
  std::vector<std::uint8_t> bytes(data, data + size);
  ImageView image(bytes.data(), bytes.size());
  DialogTree* tree = DialogTree::Load(image);
  Check((tree == nullptr) == !image.Ok());
  if (tree == nullptr) return 0;
  SentientPair pair;
  const std::int32_t n = tree->m_numNodes.get();
  for (std::int32_t i = 0; i < n; ++i) {
    DialogNode* node = tree->GetNode(i);
    Check(tree->NodeIndex(node) == i);
    DialogNode* reached = tree->SkipPredicates(node, &pair);
    Check(reached == nullptr || !reached->IsPredicate());
    Check(reached == nullptr || tree->NodeIndex(reached) >= 0);
    for (std::int32_t k = 0; k < node->m_numNodesConnectedTo.get(); ++k) {
      const DialogNode* to = node->GetNodeAtIndex(k);
      Check(to == nullptr || tree->NodeIndex(to) >= 0);
    }
    g_sink = g_sink + static_cast<std::uint32_t>(tree->EvaluatePredicate(node, &pair));
    if (VoiceOverVariationTable* table = node->Variations()) {
      for (int round = 0; round < 3 && table->m_numVoiceOvers.get() != 0; ++round) {
        const std::int32_t v = table->GetNextShuffledVoiceover();
        Check(v >= 0 && v < table->m_numVoiceOvers.get());
        const VoiceOver& line = table->m_pVoiceOvers.get()[v];
        Sink(tree->GetSubtitleText(line.m_textString.get()));
        if (const GuidStringPair* audio = tree->GetAudioAssetGuid(line.m_audioAsset.get())) Sink(audio->szString());
        std::uint16_t column = 0;
        if (const Bodyaction* action = tree->GetShuffledBodyVariation(line.m_bodyActionAsset.get(), column))
          Sink(tree->GetBodyAssetNameFromVariation(action->m_bodyaction.get()));
        Sink(tree->GetBodyAssetName(line.m_bodyActionAssetNonSpeaker.get(), 0));
      }
      Check(tree->GetNextVoiceOverNode(node, &pair) == nullptr ||
            !tree->GetNextVoiceOverNode(node, &pair)->IsPredicate());
    }
    if (const UserInput* input = node->Input()) {
      Sink(tree->GetHudText(input->m_hudText[0].get()));
      Sink(tree->GetHudText(input->m_hudText[1].get()));
    }
    g_sink = g_sink + (node->IsTimerValueValid() ? 1u : 0u);
  }
  for (std::int32_t r = -1; r <= tree->m_bodyactionMatrix.m_numTables.get(); ++r) {
    std::uint16_t column = 0;
    g_sink = g_sink + static_cast<std::uint32_t>(tree->m_bodyactionMatrix.GetShuffledVariationFromTable(r, column));
    Sink(tree->GetBodyAssetName(r, column));
  }
  return 0;
}
