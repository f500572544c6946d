// qmtool hudsave: "objectives FILE" and "onetime FILE" print the HUD's two
// save blocks (the objectives and the one-time texts) field by field, refusing
// blocks whose counts do not fit; "sample objectives|onetime DIR" stores sample
// blocks through the manager's own store (the fuzz seeds in
// fuzz/corpus/objectives_block and fuzz/corpus/one_time_text_block).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "framework/core/event_handler.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/one_time_text_manager.h"
#include "qmtool/command.h"

namespace {

// Prints HUD save blocks as text and makes sample blocks for them. Dumping reads a whole file into
// memory, checks its size before decoding anything, then walks fixed-size records whose layout
// constants come from the managers' own classes. Sampling goes the other way: it fills a live
// manager through its public calls and lets that manager serialize itself, so no block layout is
// written by hand here. The subcommand word picks the path, and failures come back as the exit
// status from the shared helpers.
constexpr const char* kCmd = "hudsave";
using TULM::Modules::ObjectiveManager;
using TULM::Modules::OneTimeTextManager;

// Reads n bytes at offset at as a big-endian number. The index is not checked against the vector,
// so each caller has to prove the bytes exist first.
std::uint32_t Get(const std::vector<std::uint8_t>& b, std::uint32_t at, int n) { return KZ::Endian::big_get(&b[at], n); }

int DumpObjectives(const char* path) {
  std::vector<std::uint8_t> b;
  if (!qmtool::ReadFile(kCmd, path, &b)) return 1;
  // Must come before the two counts at offsets 0 and 4 are read; a file too short to hold them
  // stops here.
  if (b.size() < ObjectiveManager::kBlockHeaderSize) return qmtool::Fail(kCmd, "%s: block of %zu bytes has no counts", path, b.size());
  const std::uint32_t m = Get(b, 0, 4), g = Get(b, 4, 4);
  // The cap on m is tested first, so BlockFits runs only with a mission count within the limit.
  // Passing both tests is what lets the loop below index units without further checks.
  if (m > ObjectiveManager::kMaxObjectives || !ObjectiveManager::BlockFits(m, g, static_cast<std::uint32_t>(b.size())))
    return qmtool::Fail(kCmd, "%s: counts %u and %u do not fit a block of %zu bytes", path, m, g, b.size());
  std::printf("missionCount %u\nglobalCount %u\n", m, g);
  // Units lie back to back, missions first and globals after them, with one running index k. With
  // m = 3 and g = 4, k = 2 prints as "mission 2" and k = 3 as "global 0".
  for (std::uint32_t k = 0; k < m + g; ++k) {
    const std::uint32_t u = ObjectiveManager::kBlockHeaderSize + ObjectiveManager::kUnitSize * k;
    std::printf("%s %u: iCompleteEventHash 0x%08X iFailEventHash 0x%08X iLocalizedTextHash 0x%08X "
                "iMissionGuid 0x%08X 0x%08X 0x%08X 0x%08X iFlags 0x%04X iMarkerType %d\n",
                k < m ? "mission" : "global", k < m ? k : k - m, Get(b, u + ObjectiveManager::kUnitCompleteHash, 4),
                Get(b, u + ObjectiveManager::kUnitFailHash, 4), Get(b, u + ObjectiveManager::kUnitTextHash, 4),
                Get(b, u + ObjectiveManager::kUnitMissionGuid, 4), Get(b, u + ObjectiveManager::kUnitMissionGuid + 4, 4),
                Get(b, u + ObjectiveManager::kUnitMissionGuid + 8, 4),
                Get(b, u + ObjectiveManager::kUnitMissionGuid + 12, 4), Get(b, u + ObjectiveManager::kUnitFlags, 2),
                static_cast<signed char>(b[u + ObjectiveManager::kUnitMarkerType]));
  }
  return 0;
}

int DumpOneTime(const char* path) {
  std::vector<std::uint8_t> b;
  if (!qmtool::ReadFile(kCmd, path, &b)) return 1;
  if (b.size() < OneTimeTextManager::kBlockHeaderSize) return qmtool::Fail(kCmd, "%s: block of %zu bytes has no masks", path, b.size());
  std::printf("m_OTTTypesToInhibit_fromCode 0x%04X\nm_OTTTypesToInhibit_fromRWS 0x%04X\n", Get(b, 0, 2), Get(b, 2, 2));
  // The block stores no record count, so it is derived from the size. The division rounds down,
  // and leftover bytes shorter than one record are not printed.
  const std::size_t n = (b.size() - OneTimeTextManager::kBlockHeaderSize) / OneTimeTextManager::kBlockRecordSize;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t r = OneTimeTextManager::kBlockHeaderSize + OneTimeTextManager::kBlockRecordSize * k;
    std::printf("record %u: textId 0x%08X m_OTTType 0x%04X m_viewedCount %u\n", k, Get(b, r, 4), Get(b, r + 4, 2),
                Get(b, r + 6, 2));
  }
  return 0;
}

template <typename T>
std::vector<std::uint8_t> Stored(T& manager, std::uint32_t key) {
  // The size is asked for first because the store call fills a buffer the caller owns. Both calls
  // must use the same key with no change to the manager in between, or the size may no longer
  // match.
  std::vector<std::uint8_t> block(manager.PersistableGetSize(key));
  manager.PersistableStore(key, block.data(), static_cast<std::uint32_t>(block.size()));
  return block;
}

int Sample(const char* kind, const char* dir) {
  using TULM::Modules::Flags16;
  using TULM::Modules::ObjectiveEntry;
  PXD::CEventHandler::Open(0, 0);
  std::vector<qmtool::Seed> seeds;
  if (std::strcmp(kind, "objectives") == 0) {
    ObjectiveManager objectives;
    // Taken before any objective is added, which is what makes this the empty block.
    seeds.emplace_back("empty.bin", Stored(objectives, ObjectiveManager::kPersistKey));
    TULM::Common::guid128_t mission(0x11, 0x22, 0x33, 0x44);
    // Each mission objective gets its own completion message, while all three share one failure
    // message and one mission id.
    for (std::uint32_t id = 1; id <= 3; ++id) {
      Flags16 flags = ObjectiveEntry::kMission | ObjectiveEntry::kAnnounce;
      objectives.AddObjective(("iMsgSampleDone" + std::to_string(id)).c_str(), "iMsgSampleFail", id, flags, &mission, 0);
    }
    // Sends the completion message named by objective 2 alone, so the snapshot below is taken
    // after one of the three was signalled. Sending it before the loop above would find no
    // objective waiting for it.
    PXD::CEventId done;
    PXD::CEventHandler::RegisterMsg(done, "iMsgSampleDone2");
    PXD::SendMsg(done);
    PXD::CEventHandler::UnRegisterMsg(done);
    // Globals pass null for the failure message and the mission. The marker type is id - 10, so
    // ids 11 to 14 give 1 to 4.
    for (std::uint32_t id = 11; id <= 14; ++id) {
      Flags16 flags = ObjectiveEntry::kAnnounce;
      objectives.AddObjective("iMsgSampleGlobalDone", nullptr, id, flags, nullptr, static_cast<signed char>(id - 10));
    }
    seeds.emplace_back("three_mission_four_global.bin", Stored(objectives, ObjectiveManager::kPersistKey));
  } else if (std::strcmp(kind, "onetime") == 0) {
    OneTimeTextManager texts(1);
    seeds.emplace_back("empty.bin", Stored(texts, OneTimeTextManager::kPersistKey));
    // The ids are registered out of numeric order, 0x30, 0x10, 0x20, and just one of them is
    // marked viewed, so the records differ in more than their id.
    texts.RegisterOneTimeText(0x30, OneTimeTextManager::kTypeVenue);
    texts.RegisterOneTimeText(0x10, OneTimeTextManager::kTypeTutorial);
    texts.RegisterOneTimeText(0x20, OneTimeTextManager::kTypeScore);
    texts.SetOneTimeTextViewed(0x20);
    texts.m_OTTTypesToInhibit_fromRWS = OneTimeTextManager::kTypeVenue;
    seeds.emplace_back("three_records.bin", Stored(texts, OneTimeTextManager::kPersistKey));
  } else {
    return qmtool::Fail(kCmd, "no sample of kind %s", kind);
  }
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  // argc counts the command word as well, so one subcommand and one file make 3.
  if (argc == 3 && std::strcmp(argv[1], "objectives") == 0) return DumpObjectives(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "onetime") == 0) return DumpOneTime(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2], argv[3]);
  return qmtool::Fail(kCmd, "usage: qmtool hudsave objectives FILE | onetime FILE | sample objectives|onetime DIR");
}

qmtool::Command hudsave{"hudsave", "objectives FILE | onetime FILE | sample objectives|onetime DIR",
                        "print the HUD's objectives or one-time-text save block, or store samples", &Run};

}  // namespace
