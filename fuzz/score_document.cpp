// Fuzz target for the score document reader ("Score", version 8): the input
// is the document image. The keeper takes it exactly when the checked view
// accepts it; then every score is set and offset, every event is issued (its
// lists run, nested at most 16 deep), every table, skill and level is read,
// and the saved record is stored and restored.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/event_handler.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_document.h"
#include "modules/scoring/score_keeper.h"
#include "fuzz_check.h"

namespace {

namespace F = TULM::Modules::ScoreDocumentFormat;
using TULM::Modules::ScoreContext;
using TULM::Modules::ScoreKeeper;

using qmfuzz::Check;

volatile float g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool open = false;
  if (!open) {
    PXD::CEventHandler::Open(256, 256);
    open = true;
  }
  // An exactly sized, word-aligned copy, so any read past the input is seen.
  std::vector<std::uint8_t> bytes(data, data + size);
  ImageView image(bytes.data(), bytes.size());
  F::View view;
  const bool ok = F::Open(image, view);
  Check(ok == image.Ok());

  ScoreKeeper keeper(nullptr, 0u, 1u);
  Check(keeper.LoadDocument(bytes.data(), bytes.size()) == ok);
  if (!ok) return 0;
  const ScoreContext player(1);
  for (std::uint32_t i = 0; i < view.scoreCount; ++i) {
    const std::uint32_t hash = view.scores[i].m_hashedScoreName.get();
    float v = 0.0f;
    Check(keeper.GetScoreValue(hash, v));
    keeper.OffsetScoreValue(hash, 1.0f, false);
    keeper.SetScoreValue(hash, view.scores[i].m_fValue.get() * 2.0f, true);
  }
  for (std::uint32_t i = 0; i < view.eventCount; ++i)
    keeper.IssueScoreEvent(view.events[i].m_hashedScoreEventName.get(), player);
  for (std::uint32_t i = 0; i < view.tableCount; ++i) {
    float out = 0.0f;
    const F::ScoreTable& t = view.tables[i];
    for (std::uint32_t k = 0; k < t.m_nEntry.get(); ++k)
      if (keeper.GetTableValue(t.m_hashedName.get(), view.Entries(t)[k].m_fInput.get(), out)) g_sink = out;
  }
  for (std::uint32_t s = 0; s <= keeper.GetNumCharacterSkills(); ++s) {
    g_sink = static_cast<float>(keeper.GetCharacterSkillPoints(s) + keeper.GetCharacterSkillPointsNext(s) +
                                keeper.GetLevelCost(s, 0) + keeper.GetLevelLocalizedString(s, 1000) +
                                keeper.GetLocalizedName(s));
    if (keeper.CanSkillLevelUp(s)) keeper.SkillLevelUp(s);
    keeper.AddCharacterSkillPoints(s, 1);
  }
  keeper.RestoreSkillLevels();
  std::vector<std::uint8_t> record(keeper.PersistableGetSize(ScoreKeeper::kPersistKey));
  keeper.PersistableStore(ScoreKeeper::kPersistKey, record.data(), static_cast<std::uint32_t>(record.size()));
  PXD::CEventId done;
  Check(keeper.PersistableRestore(ScoreKeeper::kPersistKey, record.data(), static_cast<std::uint32_t>(record.size()),
                                  done));
  return 0;
}
