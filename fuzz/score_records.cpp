// Fuzz target for the score keeper's and the money ledger's record restores.
// The input is a save-point blob (anything else is one record under the
// keeper's key): each keeper block is restored into a keeper holding a small
// writer-built document, each ledger block into a fresh ledger. A record the
// keeper does not take leaves every score as loaded; a taken one gives the
// plain scores their last saved values and never a locked one. The ledger
// takes the cash from 4 bytes, the header from 36 and the lines only when
// they fill the record. Both store again into records that restore to
// themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "save_record_fuzz_support.h"
#include "writers/score_document_writer.h"

namespace {
using qmfuzz::Check;
using TULM::Modules::MoneyLedger;
using TULM::Modules::ScoreKeeper;
namespace SR = TULM::Modules::ScoreRecord;
namespace LR = TULM::Modules::LedgerRecord;

// Three plain scores, a locked one, and one whose own list copies its value
// into another (so a restore runs score operations).
constexpr const char* kDocument =
    "score respect 5 displayed hud\n"
    "end\n"
    "score respect_level 1\n"
    "end\n"
    "score cash_given 0\n"
    "  watch 1 2 paid\n"
    "end\n"
    "score sealed 7 locked\n"
    "end\n"
    "score mirror 0\n"
    "  set shadow mirror\n"
    "end\n"
    "score shadow 0\n"
    "end\n"
    "event paid\n"
    "  add_constant respect 10\n"
    "end\n";

constexpr const char* kPlain[] = {"respect", "respect_level", "cash_given"};

const std::vector<std::uint8_t>& Document() {
  static const std::vector<std::uint8_t> image = [] {
    std::string error;
    std::vector<std::uint8_t> bytes = quillmoor::writers::BuildScoreDocument(kDocument, &error);
    Check(!bytes.empty());
    return bytes;
  }();
  return image;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float ValueOf(ScoreKeeper& keeper, const char* name) {
  float v = -1.0f;
  Check(keeper.GetScoreValue(TULM::Common::HashString_SDBM(name), v));
  return v;
}

std::vector<std::uint8_t> Store(ScoreKeeper& keeper) {
  std::vector<std::uint8_t> out(keeper.PersistableGetSize(SR::kPersistKey));
  keeper.PersistableStore(SR::kPersistKey, out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

void RestoreScores(const std::uint8_t* data, std::uint32_t size) {
  std::vector<std::uint8_t> image = Document();
  std::vector<std::uint8_t> first;
  PXD::CEventId done;
  {
    ScoreKeeper keeper(nullptr, 0u, 1u);
    Check(keeper.LoadDocument(image.data(), image.size()));
    float loaded[3];
    for (int i = 0; i < 3; ++i) loaded[i] = ValueOf(keeper, kPlain[i]);
    Check(keeper.PersistableRestore(SR::kPersistKey, data, size, done));
    Check(ValueOf(keeper, "sealed") == 7.0f);
    const bool taken = data != nullptr && SR::Fits(data, size);
    for (int i = 0; i < 3; ++i) {
      float expected = loaded[i];
      if (taken) {
        const std::uint32_t hash = TULM::Common::HashString_SDBM(kPlain[i]);
        for (std::uint32_t k = 0; k < SR::AnnouncedCount(data, size); ++k)
          if (const SR::Pair pair = SR::ReadPair(data, k); pair.hashedName == hash) expected = pair.value;
      }
      Check(SameBits(ValueOf(keeper, kPlain[i]), expected));
    }
    first = Store(keeper);
    Check(SR::Fits(first.data(), static_cast<std::uint32_t>(first.size())));
  }
  ScoreKeeper again(nullptr, 0u, 1u);
  Check(again.LoadDocument(image.data(), image.size()));
  Check(again.PersistableRestore(SR::kPersistKey, first.data(), static_cast<std::uint32_t>(first.size()),
                                 done));
  Check(Store(again) == first);
}

std::vector<std::uint8_t> Store(MoneyLedger& ledger) {
  std::vector<std::uint8_t> out(ledger.PersistableGetSize(LR::kPersistKey));
  ledger.PersistableStore(LR::kPersistKey, out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

void RestoreLedger(const std::uint8_t* data, std::uint32_t size) {
  std::vector<std::uint8_t> first;
  PXD::CEventId done;
  {
    MoneyLedger ledger(3u);
    ledger.SetMoney(45);
    Check(ledger.PersistableRestore(LR::kPersistKey, data, size, done));
    if (data == nullptr) {
      Check(ledger.GetMoney() == 0);
    } else if (size < LR::kCashSize) {
      Check(ledger.GetMoney() == 45);
    } else {
      Check(ledger.GetMoney() == static_cast<std::int32_t>(LR::ReadCash(data)));
    }
    std::uint32_t used = 0;
    if (data != nullptr && size >= LR::kHeaderSize) {
      const LR::Header header = LR::ReadHeader(data);
      Check(ledger.GetMoneyHistory().totalEarned == static_cast<int>(header.totalEarned));
      if (LR::LinesFit(header, size))
        for (std::uint32_t i = 0; i < header.lines; ++i) used += LR::ReadLine(data, i).itemType != 0 ? 1 : 0;
    }
    // Lines of type 0 are free slots: they take no room in the stored record.
    Check(ledger.GetNumberUsedLedgers() == used);
    first = Store(ledger);
  }
  MoneyLedger again(3u);
  Check(again.PersistableRestore(LR::kPersistKey, first.data(), static_cast<std::uint32_t>(first.size()),
                                 done));
  Check(Store(again) == first);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::OpenEventsOnce();
  qmfuzz::ForEachSaveBlock(data, size, SR::kPersistKey,
                           [](std::uint32_t key, const std::uint8_t* p, std::uint32_t n) {
                             if (key == SR::kPersistKey) RestoreScores(p, n);
                             if (key == LR::kPersistKey) RestoreLedger(p, n);
                           });
  return 0;
}
