// qmtool savepoint: "dump FILE" prints a save-point blob's mask and blocks
// (and the records of an entity data block); "sample DIR" writes sample
// blobs (the fuzz seeds in fuzz/corpus/save_point); "player-seeds DIR" those
// of the player's records (fuzz/corpus/player_save_records).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/save_point.h"
#include "modules/families/family_manager.h"
#include "modules/missions/mission_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/reputation_record.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "qmtool/command.h"
#include "qmtool/savepoint_player_records.h"
#include "writers/bnm_writer.h"
#include "writers/inventory_record_writer.h"
#include "writers/racket_record_writer.h"
#include "writers/save_point_writer.h"

namespace {

// Reads a save-point blob block by block and hands each payload to the printer whose key matches;
// a block with no matching printer still shows its key and size. The outer check covers only how
// blocks fit in the blob, so the printers test their own record's length and counts before
// reading, and a record they refuse is described in the output without failing the command. Sample
// goes the other way: it builds records, wraps them with WriteSavePoint, and cuts or overwrites
// copies so that the refusing branches have input too. The printers share no state; each gets a
// pointer and a size.
constexpr const char* kCmd = "savepoint";
using quillmoor::writers::EntityDataRecordDesc;
using quillmoor::writers::SavePointBlockDesc;
using TULM::Framework::EntityDataManager;
using TULM::Framework::SavePoint;

// Reads four big-endian bytes with no length check, so each caller must have made sure they are
// there: 00 01 00 02 gives 0x00010002.
std::uint32_t Word(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }

void DumpEntityData(const std::uint8_t* p, std::uint32_t size) {
  // Without the count word there is nothing to print, and the size - at below would wrap.
  if (size < 4) return;
  const std::uint32_t count = Word(p);
  std::printf("    %u entity records\n", count);
  std::uint32_t at = 4;
  // A record starts with 28 bytes: a 16-byte id, the sub-id at +16, the data size at +20 and the
  // flags at +24. The loop also ends when fewer than 28 bytes are left, so a count that promises
  // too much, such as the 9 in Sample's tooMany, ends the listing quietly.
  for (std::uint32_t i = 0; i < count && size - at >= 28; ++i) {
    const std::uint32_t n = Word(p + at + 20);
    if (((n + 3) & ~3u) > size - at - 28) {
      std::printf("    record %u does not fit\n", i);
      return;
    }
    std::printf("    {%08X-%08X-%08X-%08X} sub-id 0x%08X: %u bytes, flags 0x%X%s\n", Word(p + at), Word(p + at + 4),
                Word(p + at + 8), Word(p + at + 12), Word(p + at + 16), n, Word(p + at + 24),
                static_cast<std::int32_t>(Word(p + at + 16)) == EntityDataManager::kGoneMarkerSubID ? " (gone)" : "");
    // The data is padded to a multiple of 4: the five bytes of "hello" make a step of 28 + 8 = 36.
    at += 28 + ((n + 3) & ~3u);
  }
}

// The player's reputation record: the events that happened, with their ages.
void DumpReputation(const std::uint8_t* p, std::uint32_t size) {
  namespace R = TULM::Modules::ReputationRecord;
  std::int32_t ages[R::kNumEvents];
  // The ages are used only after Read has accepted the record. On refusal the version and count
  // are taken from the raw bytes, with 0 shown for a word the record is too short to hold.
  if (!R::Read(p, size, ages)) {
    std::printf("    not a reputation record (%u bytes, version %u, %u entries)\n", size, size >= 4 ? Word(p) : 0u,
                size >= 8 ? Word(p + 4) : 0u);
    return;
  }
  std::uint32_t never = 0;
  for (std::uint32_t i = 0; i < R::kNumEvents; ++i) {
    // kNever is a marker and not an age, so such events are only counted and appear in the summary
    // line.
    if (ages[i] == R::kNever)
      ++never;
    else
      std::printf("    event %u %s: %d s ago\n", i, R::kEventNames[i], ages[i]);
  }
  std::printf("    reputation version %u, %u events, %u never happened\n", R::kVersion, R::kNumEvents, never);
}

// The score keeper's record: the count, {hash, value} per score, the online flags.
void DumpScores(const std::uint8_t* p, std::uint32_t size) {
  namespace R = TULM::Modules::ScoreRecord;
  // Fits compares the size with the announced count before any pair is read. ReadPair and
  // ReadOnlineFlags are given no size and depend on this test.
  if (!R::Fits(p, size)) {
    std::printf("    not a score record (%u bytes, count %u): ignored whole on restore\n", size,
                R::AnnouncedCount(p, size));
    return;
  }
  const std::uint32_t count = R::AnnouncedCount(p, size);
  for (std::uint32_t i = 0; i < count; ++i) {
    const R::Pair pair = R::ReadPair(p, i);
    std::printf("    score %u: hashedName 0x%08X value %g\n", i, pair.hashedName, static_cast<double>(pair.value));
  }
  std::printf("    onlineFlags 0x%08X\n", R::ReadOnlineFlags(p));
}

// The money ledger's record: cash, history, flags, payday counter and the used lines.
void DumpLedger(const std::uint8_t* p, std::uint32_t size) {
  namespace R = TULM::Modules::LedgerRecord;
  // A record below the full header is read in part: the cash alone when it is there, otherwise
  // nothing. The header is read only past this test.
  if (size < R::kHeaderSize) {
    std::printf("    short ledger record (%u bytes)%s\n", size, size >= R::kCashSize ? ": only the cash is read" : "");
    if (size >= R::kCashSize) std::printf("    money %d\n", static_cast<std::int32_t>(R::ReadCash(p)));
    return;
  }
  const R::Header h = R::ReadHeader(p);
  // The stored word is unsigned and is cast so that a debt shows as a negative number: 0xFFFFFFFF
  // prints as -1.
  std::printf("    money %d\n    ledgers %u\n", static_cast<std::int32_t>(h.money), h.lines);
  std::printf("    totalEarned %u\n    totalSpent %u\n    totalTributesPaid %u\n", h.totalEarned, h.totalSpent,
              h.totalTributesPaid);
  std::printf("    totalExtortionIncome %u\n    totalRacketIncome %u\n", h.totalExtortionIncome, h.totalRacketIncome);
  std::printf("    achievementFlags 0x%08X\n    daysUntilPayday %u\n", h.achievementFlags, h.daysUntilPayDay);
  // The header values are already printed at this point and stand on their own; only the lines are
  // dropped when the record cannot hold as many as it announces.
  if (!R::LinesFit(h, size)) {
    std::printf("    %u bytes do not hold %u lines: the lines are not restored\n", size, h.lines);
    return;
  }
  for (std::uint32_t i = 0; i < h.lines; ++i) {
    const R::Line l = R::ReadLine(p, i);
    std::printf("    line %u: m_hashedItemName 0x%08X m_amount %u m_itemType %u m_category %u m_flags 0x%02X m_nIndex %u\n",
                i, l.hashedItemName, l.amount, l.itemType, l.category, l.flags, l.index);
  }
}

// The family manager's record: five values for each of families 1 to 7.
void DumpFamilies(const std::uint8_t* p, std::uint32_t size) {
  namespace R = TULM::Modules::FamilyRecord;
  R::Values families[R::kLastMobFamily];
  if (!R::Read(p, size, families)) {
    // The header is four single bytes, and each is read only if the size reaches it, so even an
    // empty record can be reported.
    std::printf("    not a family record (%u bytes, header %u %u %u %u): ignored on restore\n", size, size > 0 ? p[0] : 0u,
                size > 1 ? p[1] : 0u, size > 2 ? p[2] : 0u, size > 3 ? p[3] : 0u);
    return;
  }
  for (std::uint32_t i = 0; i < R::kLastMobFamily; ++i) {
    const R::Values& f = families[i];
    // The array starts at 0 and the families at 1, so families[2] prints as family 3.
    std::printf("    family %u: vendetta %g strength %g mobWarTimeRemaining %g mobWarPoints %g mobWarTimeLastBombed %g\n",
                i + 1, static_cast<double>(f.vendetta), static_cast<double>(f.strength),
                static_cast<double>(f.timeRemaining), static_cast<double>(f.points),
                static_cast<double>(f.timeLastBombed));
  }
}

// The neighbourhood manager's record: the masks, then each neighbourhood's
// crime watch and bribe.
void DumpNeighborhoods(std::uint32_t key, const std::uint8_t* p, std::uint32_t size) {
  namespace R = TULM::Modules::NeighborhoodRecord;
  R::Contents contents;
  // Read can end three ways: refused, masks only, or complete with units. The key is passed
  // because it decides the version and with it the size of a unit.
  if (!R::Read(key, p, size, contents)) {
    std::printf("    not a neighbourhood record (%u bytes, count %u): ignored on restore\n", size,
                size >= 4 ? Word(p) : 0u);
    return;
  }
  // Any key other than kPersistKeyV2 is shown as version 3, which relies on Dump calling this only
  // for keys that have a unit size.
  std::printf("    version %u\n    visitedMask 0x%08X\n    takeoverMask 0x%08X\n", key == R::kPersistKeyV2 ? 2u : 3u,
              contents.visitedMask, contents.takeoverMask);
  if (!contents.hasUnits) {
    std::printf("    %u bytes do not hold 11 units: only the masks are restored\n", size);
    return;
  }
  for (std::uint32_t i = 0; i < R::kCount; ++i) {
    const R::Unit& u = contents.units[i];
    std::printf("    neighbourhood %u: crimeWatch %g remainingBribedTime %g", i, static_cast<double>(u.crimeWatch),
                static_cast<double>(u.remainingBribedSeconds));
    // A version 2 unit has only the first two values, so there is no initial bribe time to show
    // for it.
    if (key == R::kPersistKeyV3) std::printf(" initialBribedTime %g", static_cast<double>(u.initialBribedSeconds));
    std::printf("\n");
  }
}

// The building manager's record: the venue the player was in, the business
// records, the time flag and the queued repair and reopen events. A section
// the rest cannot hold ends the reading, as on restore.
void DumpBuildings(const std::uint8_t* p, std::uint32_t size) {
  if (size < 4) {
    std::printf("    short building record (%u bytes): nothing is read\n", size);
    return;
  }
  std::printf("    m_LastEnteredVenueID %u\n", Word(p));
  // The remaining size is kept in 64 bits because the counts come from the record: 12 times a
  // 32-bit count would overflow in 32 bits and could pass the test below.
  std::uint64_t left = size - 4;
  p += 4;
  const std::uint32_t n = left >= 4 ? Word(p) : 0;
  // The first test keeps left - 4 from wrapping. The 8 extra bytes are the time flag and the count
  // of the first event section, which follow the records. With n = 2, at least 24 + 8 = 32 bytes
  // must come after the count.
  if (left < 4 || left - 4 < 12ull * n + 8) {
    std::printf("    %llu bytes do not hold the records: reading stops\n", static_cast<unsigned long long>(left));
    return;
  }
  std::printf("    records %u\n", n);
  p += 4;
  left -= 4;
  // A record is 12 bytes: the flags, the GUID and one family byte at +8. The three bytes after
  // that are stepped over without being shown.
  for (std::uint32_t i = 0; i < n; ++i, p += 12)
    std::printf("    record %u: m_Flags 0x%08X m_GUID 0x%08X m_FamilyType %u\n", i, Word(p), Word(p + 4), p[8]);
  left -= 12ull * n;
  std::printf("    timeOfDayManagerAtSave %u\n", Word(p));
  p += 4;
  left -= 4;
  const char* const kinds[2] = {"iMsgStartRepairingBuilding", "iMsgReopenBuilding"};
  // Both event sections have the same shape, a count and then 8 bytes per event, so one loop reads
  // them in their stored order. The sections are told apart by position alone.
  for (const char* kind : kinds) {
    if (left < 4) {
      std::printf("    no %s section\n", kind);
      return;
    }
    const std::uint32_t count = Word(p);
    // left is at least 4 here, so the subtraction cannot wrap, and 8ull keeps the product in 64
    // bits.
    if (left - 4 < 8ull * count) {
      std::printf("    %u %s events do not fit: reading stops\n", count, kind);
      return;
    }
    std::printf("    %s events %u\n", kind, count);
    p += 4;
    left -= 4;
    for (std::uint32_t i = 0; i < count; ++i, p += 8)
      std::printf("    %s %u: m_Guid 0x%08X m_TimeToRebuildInMin %u\n", kind, i, Word(p), Word(p + 4));
    left -= 8ull * count;
  }
}

// The racket manager's record: the rackets' and the nodes' {id, flags}; a
// count the record cannot hold stops the reading there, as the restore does.
void DumpRackets(const std::uint8_t* p, std::uint32_t size) {
  std::uint64_t left = size;
  const char* const kinds[2] = {"racket", "node"};
  // The racket list comes first and the node list second, each a count followed by 8-byte entries.
  for (int k = 0; k < 2; ++k) {
    if (left < 4) {
      std::printf("    no %s count: reading stops\n", kinds[k]);
      return;
    }
    const std::uint32_t n = Word(p);
    p += 4;
    left -= 4;
    std::printf("    %ss %u\n", kinds[k], n);
    // The rackets only have to fit, since the nodes follow them, but the nodes must use up the
    // rest exactly. Two rackets and three nodes take 4 + 16 + 4 + 24 = 48 bytes; with the last 4
    // cut off, 20 bytes are left for 24 and the node entries are not read.
    if (k == 0 ? left < 8ull * n : left != 8ull * n) {
      std::printf("    %llu bytes do not hold %u %s entries: reading stops\n", static_cast<unsigned long long>(left), n,
                  kinds[k]);
      return;
    }
    for (std::uint32_t i = 0; i < n; ++i, p += 8)
      std::printf("    %s %u: m_Guid 0x%08X m_Flags 0x%08X\n", kinds[k], i, Word(p), Word(p + 4));
    left -= 8ull * n;
  }
}

// The mission manager's record: the two counts, then each plain mission's
// id and state and each checkpoint mission's id, state and checkpoint. A
// record too short for its counts is ignored whole on restore.
void DumpMissions(const std::uint8_t* p, std::uint32_t size) {
  namespace R = TULM::Modules::MissionRecord;
  static const char* const kStates[] = {"locked", "unlocked", "active", "complete"};
  std::uint16_t plain = 0, checkpoints = 0;
  // This is the only length check: once the counts are accepted, the entries below are read
  // without another.
  if (!R::ReadCounts(p, size, plain, checkpoints)) {
    std::printf("    %u bytes too short for their counts: ignored on restore\n", size);
    return;
  }
  std::printf("    missions %u checkpointMissions %u\n", plain, checkpoints);
  for (std::uint32_t group = 0; group < 2; ++group) {
    const std::uint32_t n = group == 0 ? plain : checkpoints;
    for (std::uint32_t i = 0; i < n; ++i) {
      // The index restarts at 0 for each group, and plain is passed along so that ReadEntry can
      // find the checkpoint entries, which lie behind all the plain ones.
      const R::Entry e = R::ReadEntry(p, plain, i, group == 1);
      // The names cover states 0 to 3; a larger value is printed as a number with "ignored" and is
      // kept from indexing past the table.
      std::printf("    %s %u: %08X-%08X-%08X-%08X state %u (%s)", group == 0 ? "mission" : "checkpointMission", i,
                  e.mission.m_data[0], e.mission.m_data[1], e.mission.m_data[2], e.mission.m_data[3], e.state,
                  e.state < 4 ? kStates[e.state] : "ignored");
      if (group == 1)
        std::printf(" checkpoint %08X-%08X-%08X-%08X", e.checkpoint.m_data[0], e.checkpoint.m_data[1],
                    e.checkpoint.m_data[2], e.checkpoint.m_data[3]);
      std::printf("\n");
    }
  }
}

// The safehouse manager's record: the states of the 25 slots and the end
// marker; the restore stops at the end of the record or at a state of 4 or
// more.
void DumpSafehouses(const std::uint8_t* p, std::uint32_t size) {
  namespace R = TULM::Modules::SafeHouseRecord;
  static const char* const kStates[] = {"unset", "hidden", "forSale", "owned"};
  for (std::uint32_t i = 0; i < R::kNumSlots; ++i) {
    // The size is tested slot by slot, so a short record still shows its leading slots. With 20
    // bytes, slots 0 to 4 are read and slot 5 stops the loop, because it needs 24.
    if (4u * (i + 1) > size) {
      std::printf("    the record ends before slot %u: the rest keep their states\n", i);
      return;
    }
    const std::uint32_t state = Word(p + 4 * i);
    // This test also guards the kStates lookup below, which has four entries.
    if (state >= 4) {
      std::printf("    slot %u: state %u is not a state: the restore stops here\n", i, state);
      return;
    }
    // Slots with state 0 are left out of the output, so a missing slot number means "unset".
    if (state != 0) std::printf("    slot %u: %s\n", i, kStates[state]);
  }
  // The marker sits at offset 100, behind 25 slots of 4 bytes. It is reached only if all the slots
  // were read, and a record that ends before it gets no marker message.
  if (size >= R::kSize) std::printf("    end marker 0x%08X%s\n", Word(p + 100), Word(p + 100) == R::kEndMarker ? "" : " (wrong)");
}

// The player inventory's record: history words, the eleven slots, the held
// record and the end marker; every field is read only inside the block.
void DumpInventory(const std::uint8_t* p, std::uint32_t size) {
  // The position is 64 bits wide so that at + 4 cannot wrap. The record has no fixed layout, so
  // everything after the history words is found by reading in order.
  std::uint64_t at = 0;
  // Reads the next word and moves on, or returns false and leaves the position as it was. Because
  // of this, at never passes size, which the subtraction at the held record needs.
  const auto word = [&](std::uint32_t& v) {
    if (at + 4 > size) return false;
    v = Word(p + at);
    at += 4;
    return true;
  };
  std::uint32_t low = 0, high = 0;
  if (!word(low) || !word(high)) {
    std::printf("    short inventory record (%u bytes)\n", size);
    return;
  }
  // The second word holds two things: its low 21 bits continue the history as bits 32 to 52, and
  // its top bit is the infinite ammo flag. Sample's bit 43 is bit 11 here and prints as 0x000800.
  std::printf("    pickup history 0x%08X 0x%06X, infinite ammo %u\n", low, high & 0x1FFFFFu, high >> 31);
  static const char* const kSlots[11] = {"revolver", "pistol",  "magnum",   "tommy gun", "shotgun", "melee",
                                         "molotovs", "dynamite", "bombs",   "garrotte",  "fist"};
  for (std::uint32_t slot = 0; slot < 11; ++slot) {
    std::uint32_t c = 0;
    if (!word(c)) {
      std::printf("    cut in slot %u\n", slot);
      return;
    }
    // An empty slot is the count word alone, with no ids behind it. A slot thus takes 4 bytes when
    // empty, 36 when filled, and 44 for a filled gun slot; reading ids for an empty slot would
    // shift all that follows.
    if (c == 0) {
      std::printf("    slot %u %s: empty\n", slot, kSlots[slot]);
      continue;
    }
    std::uint32_t id[8];
    for (std::uint32_t& w : id)
      if (!word(w)) {
        std::printf("    cut in slot %u's ids\n", slot);
        return;
      }
    std::printf("    slot %u %s: count %u packet {%08X-%08X-%08X-%08X} instance {%08X-%08X-%08X-%08X}", slot,
                kSlots[slot], c, id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7]);
    // Only the first five slots, the guns, store a level and a round count.
    if (slot < 5) {
      std::uint32_t level = 0, total = 0;
      if (!word(level) || !word(total)) {
        // The slot's output line is still open here, so the message begins with a newline.
        std::printf("\n    cut in slot %u's gun words\n", slot);
        return;
      }
      std::printf(" level %u rounds %u", level, total);
    }
    std::printf("\n");
  }
  std::uint32_t n = 0;
  if (!word(n)) {
    std::printf("    cut before the held length\n");
    return;
  }
  // The length comes from the record, so it is compared with the bytes left before it is skipped.
  // An equal length passes here and then fails at the end marker.
  if (n > size - at) {
    std::printf("    held record of %u bytes does not fit the %u left\n", n, static_cast<std::uint32_t>(size - at));
    return;
  }
  std::printf("    held record %u bytes\n", n);
  // The held record's content is stepped over; only its length is shown.
  at += n;
  std::uint32_t marker = 0;
  if (!word(marker)) {
    std::printf("    cut before the end marker\n");
    return;
  }
  // A different marker or bytes after it are noted in the line, not treated as a failure.
  std::printf("    end marker 0x%08X%s%s\n", marker, marker == 0xABBAu ? "" : " (wrong)",
              at == size ? "" : " with bytes behind it");
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  // The loop below trusts each block's size and does no bounds check of its own, so a blob that
  // fails here is not walked at all.
  if (!SavePoint::IsWellFormed(bytes.data(), size))
    return qmtool::Fail(kCmd, "%s: block sizes do not add up to %u bytes", path, size);
  std::printf("save point, mask 0x%08X, %u bytes\n", Word(bytes.data()), size);
  // The blocks start behind the 4-byte mask; each has its key at +0, its size at +8 and its data
  // at +12.
  for (std::uint32_t at = 4; at < size;) {
    const std::uint32_t key = Word(&bytes[at]);
    const std::uint32_t n = Word(&bytes[at + 8]);
    std::printf("  block 0x%08X: %u bytes\n", key, n);
    if (key == EntityDataManager::kPersistableKey) DumpEntityData(&bytes[at + 12], n);
    if (key == TULM::Modules::ReputationRecord::kPersistKey) DumpReputation(&bytes[at + 12], n);
    if (key == TULM::Modules::ScoreRecord::kPersistKey) DumpScores(&bytes[at + 12], n);
    if (key == TULM::Modules::LedgerRecord::kPersistKey) DumpLedger(&bytes[at + 12], n);
    if (key == TULM::Modules::FamilyRecord::kPersistKey) DumpFamilies(&bytes[at + 12], n);
    // Two keys belong to this record, one for each version, so the test asks for a unit size
    // instead of comparing with one key.
    if (TULM::Modules::NeighborhoodRecord::UnitSize(key) != 0) DumpNeighborhoods(key, &bytes[at + 12], n);
    // This key and the two after it are written as bare numbers here and again in Sample's file
    // table; the two places have to agree for the samples to reach these printers.
    if (key == 0x32B7D463) DumpBuildings(&bytes[at + 12], n);
    if (key == 0x72678D93) DumpRackets(&bytes[at + 12], n);
    if (key == 0x5BEEA32A) DumpInventory(&bytes[at + 12], n);
    if (key == TULM::Modules::MissionRecord::kPersistKey) DumpMissions(&bytes[at + 12], n);
    if (key == TULM::Modules::SafeHouseRecord::kPersistKey) DumpSafehouses(&bytes[at + 12], n);
    // Called for every block whatever its key, which is passed along with the data.
    qmtool::DumpPlayerSaveRecord(key, &bytes[at + 12], n);
    // The size in the header does not include the padding, so it is rounded up to reach the next
    // block: 5 bytes of data make a step of 20.
    at += 12 + ((n + 3) & ~3u);
  }
  return 0;
}

// The terminating zero is not copied: "12345" gives five bytes, which makes the block need
// padding.
std::vector<std::uint8_t> Bytes(const char* text) { return std::vector<std::uint8_t>(text, text + std::strlen(text)); }

// A building manager record: two businesses, one burning with its repair
// and reopen queued.
std::vector<std::uint8_t> BuildingsSample() {
  // GUID 0x30 appears in the first business, the repair and the reopen, which ties the three
  // together. The event times are in minutes.
  quillmoor::writers::BuildingSaveRecord r;
  r.venue = 27;
  r.businesses = {{0x00A00000, 0x30, 1}, {0x01000000, 0x44, 2}};
  r.repairs = {{0x30, 600}};
  r.reopens = {{0x30, 2800}};
  return quillmoor::writers::WriteBuildingSaveRecord(r);
}

// A racket manager record: two rackets, three nodes revealed or discovered.
std::vector<std::uint8_t> RacketsSample() {
  // Two rackets and three nodes give 48 bytes by the layout DumpRackets reads. The cut and
  // overstated seeds are made from this record, so a change here moves what they test.
  quillmoor::writers::RacketSaveRecord r;
  r.rackets = {{0x5A1, 0}, {0x5A2, 1}};
  r.nodes = {{0x5B1, 1}, {0x5B2, 3}, {0x5B3, 0}};
  return quillmoor::writers::WriteRacketSaveRecord(r);
}

// A score keeper record: respect and its level, and one score the document
// may not know.
std::vector<std::uint8_t> ScoresSample() {
  namespace R = TULM::Modules::ScoreRecord;
  // The first two hashes are made from names; the third is a bare number with no name behind it.
  const R::Pair pairs[] = {{TULM::Common::HashString_SDBM("respect"), 140.0f},
                           {TULM::Common::HashString_SDBM("respect_level"), 2.0f},
                           {0x0BADC0DE, -3.5f}};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(R::SizeFor(3)));
  R::WriteCount(out.data(), 3);
  for (std::uint32_t i = 0; i < 3; ++i) R::WritePair(out.data(), i, pairs[i]);
  R::WriteOnlineFlags(out.data(), 0);
  return out;
}

// A money ledger record: 1,250 cash, a racket's income and an officer on the
// payroll, payday in two days.
std::vector<std::uint8_t> LedgerSample() {
  namespace R = TULM::Modules::LedgerRecord;
  using namespace TULM::Modules;
  // The totals agree with each other: 2,000 earned less 750 spent is the 1,250 cash.
  R::Header h;
  h.money = 1250;
  h.lines = 2;
  h.totalEarned = 2000;
  h.totalSpent = 750;
  h.totalRacketIncome = 400;
  h.achievementFlags = 0x3;
  h.daysUntilPayDay = 2;
  // The buffer is sized from h.lines, so that count must match the number of WriteLine calls
  // below.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(R::SizeFor(h.lines)));
  R::WriteHeader(out.data(), h);
  R::WriteLine(out.data(), 0, {0x5A1, 200, LEDGER_ITEM_INCOME, CATEGORY_INCOME_RACKET, 0, 2});
  R::WriteLine(out.data(), 1, {0xC0B, 50, LEDGER_ITEM_EXPENSE, CATEGORY_EXPENSE_POLICE, LedgerItem::kFlagPaused,
                               LedgerItem::kNoNeighborhood});
  return out;
}

// Builds all records first and writes the files last. Most damaged samples are a good record with
// its end cut off or one field overwritten, so each differs from its good twin in one known place.
int Sample(const char* dir) {
  EntityDataRecordDesc gone;
  // A gone entity is marked by its sub-id alone and carries no data.
  gone.guid[0] = 0x00010002;
  gone.subID = EntityDataManager::kGoneMarkerSubID;
  EntityDataRecordDesc state;
  state.guid[0] = 0x00010003;
  state.subID = 3;
  state.data = Bytes("hello");
  const std::vector<std::uint8_t> entities = quillmoor::writers::WriteEntityData({gone, state});
  const std::vector<std::uint8_t> tooMany = quillmoor::writers::WriteEntityData({state}, 9);
  SavePointBlockDesc grown{0x11, Bytes("12345"), 40};
  // Reputation records: two events seen, none seen, and a version 2 record.
  namespace R = TULM::Modules::ReputationRecord;
  std::int32_t ages[R::kNumEvents];
  // All events start as never seen and are written out in that state; the same array then gets its
  // ages for the second record, so the order of the two Write calls matters.
  for (std::int32_t& a : ages) a = R::kNever;
  std::vector<std::uint8_t> neverSeen(R::kSize);
  R::Write(ages, neverSeen.data());
  ages[1] = 60;
  ages[39] = 0;
  ages[76] = -40;
  std::vector<std::uint8_t> seen(R::kSize);
  R::Write(ages, seen.data());
  std::vector<std::uint8_t> version2 = seen;
  // The first word is the version, so only that is replaced and the rest stays equal to the good
  // record.
  KZ::Endian::big_put(version2.data(), 2, 4);
  // Family records: a war under way, and one of another version.
  namespace FR = TULM::Modules::FamilyRecord;
  FR::Values families[FR::kLastMobFamily] = {};
  for (FR::Values& f : families) f.strength = 5000.0f;
  families[0].strength = 2000.0f;
  // Index 2 is family 3, the one at war; index 0 is family 1.
  families[2] = {420.0f, 3500.0f, 600.0f, 75.0f, 900.0f};
  std::vector<std::uint8_t> atWar(FR::kSize);
  FR::Write(families, atWar.data());
  std::vector<std::uint8_t> familiesVersion3 = atWar;
  // The version is the first byte of the header, so changing it alone is enough for another
  // version.
  familiesVersion3[0] = 3;
  // Neighbourhood records: crime watch and a bribe in Midtown, in version 3
  // and in the shorter version 2.
  namespace NR = TULM::Modules::NeighborhoodRecord;
  NR::Contents hoods;
  // 0x405 sets bits 0, 2 and 10, and 0x4 sets bit 2, the index of the unit that gets the bribe
  // below.
  hoods.visitedMask = 0x405;
  hoods.takeoverMask = 0x4;
  hoods.units[2] = {320.0f, 75.0f, NR::kInitialBribedSeconds};
  hoods.units[7].crimeWatch = 40.0f;
  std::vector<std::uint8_t> hoodsV3(NR::kHeaderSize + NR::kCount * NR::UnitSize(NR::kPersistKeyV3));
  NR::Write(hoods, hoodsV3.data());
  std::vector<std::uint8_t> hoodsV2(hoodsV3.begin(), hoodsV3.begin() + NR::kHeaderSize);
  // The version 2 record is cut from the version 3 one: the same header, then the first 8 of each
  // unit's 12 bytes, which leaves out the initial bribe time. The 12 must stay equal to the
  // version 3 unit size.
  for (std::uint32_t i = 0; i < NR::kCount; ++i)
    hoodsV2.insert(hoodsV2.end(), hoodsV3.begin() + NR::kHeaderSize + 12 * i, hoodsV3.begin() + NR::kHeaderSize + 12 * i + 8);
  const std::vector<std::uint8_t> rackets = RacketsSample();
  // Mission records: a story mission active at its checkpoint beside a
  // complete and a locked mission; and one too short for its counts.
  namespace MR = TULM::Modules::MissionRecord;
  // The size, the counts and the WriteEntry calls must agree on two plain missions and one
  // checkpoint mission. The 2 passed to WriteEntry is the plain count, which places the checkpoint
  // entry behind them.
  std::vector<std::uint8_t> missionRecord(static_cast<std::size_t>(MR::SizeFor(2, 1)));
  MR::WriteCounts(missionRecord.data(), 2, 1);
  MR::Entry plainDone, plainLocked, story;
  plainDone.mission = TULM::Common::guid128_t(0x417, 0, 0, 1);
  plainDone.state = MR::kComplete;
  // No state is set for this one, so it keeps the default of Entry.
  plainLocked.mission = TULM::Common::guid128_t(0xFA, 0, 0, 1);
  story.mission = TULM::Common::guid128_t(0xC4EC0001, 0, 0, 1);
  story.state = MR::kActive;
  story.checkpoint = TULM::Common::guid128_t(0xC4EC0002, 0, 0, 1);
  MR::WriteEntry(missionRecord.data(), 2, 0, false, plainDone);
  MR::WriteEntry(missionRecord.data(), 2, 1, false, plainLocked);
  MR::WriteEntry(missionRecord.data(), 2, 0, true, story);
  // Safehouse records: one owned and one for sale; and one with a bad state.
  namespace SR = TULM::Modules::SafeHouseRecord;
  std::vector<std::uint8_t> safehouses(SR::kSize, 0);
  // Slot 0 becomes owned (3), slot 3 for sale (2), and slots 4 to 24 hidden (1). Slots 1 and 2
  // keep the buffer's 0, unset, so the dump does not list them.
  KZ::Endian::big_put(safehouses.data() + 4 * 0, 3, 4);
  KZ::Endian::big_put(safehouses.data() + 4 * 3, 2, 4);
  for (std::uint32_t i = 4; i < SR::kNumSlots; ++i) KZ::Endian::big_put(safehouses.data() + 4 * i, 1, 4);
  KZ::Endian::big_put(safehouses.data() + 100, SR::kEndMarker, 4);
  std::vector<std::uint8_t> badSafehouses = safehouses;
  // State 7 in slot 5 makes the reading stop in the middle: slots 0, 3 and 4 are listed first.
  KZ::Endian::big_put(badSafehouses.data() + 4 * 5, 7, 4);
  // Inventory records: an empty one, and a pistol with two molotovs.
  namespace WR = quillmoor::writers;
  WR::InventorySaveRecord armed;
  // The history is one run of bits over two words: bit 27 lies in the low word, and bit 43 is bit
  // 43 - 32 = 11 of the high word.
  armed.historyLow = 1u << 27;
  armed.historyHigh = 1u << (43 - 32);
  armed.slots[1].count = 1;
  armed.slots[1].packetId = {0x1D0, 0, 0, 1};
  armed.slots[1].instanceId = {0x1D0, 0, 0, 2};
  // Rounds are set for slot 1, the pistol, only; slot 6, the molotovs, is not a gun slot and
  // stores none.
  armed.slots[1].totalAmmo = 20;
  armed.slots[6].count = 2;
  armed.slots[6].packetId = {0x1D0, 0, 0, 3};
  armed.slots[6].instanceId = {0x1D0, 0, 0, 4};
  const std::vector<std::uint8_t> inventoryArmed = WR::WriteInventorySaveRecord(armed);
  namespace SK = TULM::Modules::ScoreRecord;
  namespace LG = TULM::Modules::LedgerRecord;
  const std::vector<std::uint8_t> scores = ScoresSample();
  const std::vector<std::uint8_t> ledger = LedgerSample();
  // Each entry pairs a file name with a finished blob. The shortened records are cut before
  // WriteSavePoint wraps them, so the blob itself stays well formed and the damage is met by the
  // record's own reader.
  const struct {
    const char* file;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {"scores.sav", quillmoor::writers::WriteSavePoint(1, {{SK::kPersistKey, scores}})},
      {"scores_wrong_size.sav", quillmoor::writers::WriteSavePoint(
                                    1, {{SK::kPersistKey, std::vector<std::uint8_t>(scores.begin(), scores.end() - 8)}})},
      {"ledger.sav", quillmoor::writers::WriteSavePoint(3, {{LG::kPersistKey, ledger}, {SK::kPersistKey, scores}})},
      {"ledger_cash_only.sav", quillmoor::writers::WriteSavePoint(
                                   3, {{LG::kPersistKey, std::vector<std::uint8_t>(ledger.begin(), ledger.begin() + 20)}})},
      {"ledger_lines_cut.sav", quillmoor::writers::WriteSavePoint(
                                   3, {{LG::kPersistKey, std::vector<std::uint8_t>(ledger.begin(), ledger.end() - 12)}})},
      {"missions.sav", quillmoor::writers::WriteSavePoint(1, {{MR::kPersistKey, missionRecord}})},
      {"inventory_empty.sav",
       quillmoor::writers::WriteSavePoint(1, {{0x5BEEA32A, WR::WriteInventorySaveRecord(WR::InventorySaveRecord{})}})},
      {"inventory_armed.sav", quillmoor::writers::WriteSavePoint(1, {{0x5BEEA32A, inventoryArmed}})},
      {"inventory_cut.sav", quillmoor::writers::WriteSavePoint(
                                1, {{0x5BEEA32A, std::vector<std::uint8_t>(inventoryArmed.begin(), inventoryArmed.end() - 6)}})},
      {"missions_none.sav", quillmoor::writers::WriteSavePoint(1, {{MR::kPersistKey, std::vector<std::uint8_t>(4, 0)}})},
      {"missions_short.sav", quillmoor::writers::WriteSavePoint(
                                 1, {{MR::kPersistKey, std::vector<std::uint8_t>(missionRecord.begin(), missionRecord.end() - 1)}})},
      {"safehouses.sav", quillmoor::writers::WriteSavePoint(1, {{SR::kPersistKey, safehouses}})},
      {"safehouses_bad_state.sav", quillmoor::writers::WriteSavePoint(1, {{SR::kPersistKey, badSafehouses}})},
      {"empty.sav", quillmoor::writers::WriteSavePoint(1, {})},
      {"blocks.sav", quillmoor::writers::WriteSavePoint(3, {{0x11, Bytes("12345")}, {0x22, Bytes("abcdefgh")}})},
      {"entities.sav", quillmoor::writers::WriteSavePoint(1, {{EntityDataManager::kPersistableKey, entities}})},
      {"entities_too_many.sav", quillmoor::writers::WriteSavePoint(1, {{EntityDataManager::kPersistableKey, tooMany}})},
      {"grown_size.sav", quillmoor::writers::WriteSavePoint(1, {grown})},
      {"reputation.sav", quillmoor::writers::WriteSavePoint(1, {{R::kPersistKey, seen}, {0x22, Bytes("abcd")}})},
      {"reputation_never.sav", quillmoor::writers::WriteSavePoint(1, {{R::kPersistKey, neverSeen}})},
      {"reputation_version2.sav", quillmoor::writers::WriteSavePoint(1, {{R::kPersistKey, version2}})},
      {"families.sav", quillmoor::writers::WriteSavePoint(1, {{FR::kPersistKey, atWar}})},
      {"families_version3.sav", quillmoor::writers::WriteSavePoint(1, {{FR::kPersistKey, familiesVersion3}})},
      {"neighborhoods.sav", quillmoor::writers::WriteSavePoint(1, {{NR::kPersistKeyV3, hoodsV3}})},
      {"neighborhoods_version2.sav", quillmoor::writers::WriteSavePoint(1, {{NR::kPersistKeyV2, hoodsV2}})},
      {"neighborhoods_short.sav",
       quillmoor::writers::WriteSavePoint(1, {{NR::kPersistKeyV3, std::vector<std::uint8_t>(hoodsV3.begin(), hoodsV3.end() - 4)}})},
      {"buildings.sav", quillmoor::writers::WriteSavePoint(1, {{0x32B7D463, BuildingsSample()}})},
      {"rackets.sav", quillmoor::writers::WriteSavePoint(1, {{0x72678D93, RacketsSample()}})},
      {"rackets_short.sav", quillmoor::writers::WriteSavePoint(
                                1, {{0x72678D93, std::vector<std::uint8_t>(rackets.begin(), rackets.end() - 4)}})},
      {"reputation_short.sav", quillmoor::writers::WriteSavePoint(
                                   1, {{R::kPersistKey, std::vector<std::uint8_t>(seen.begin(), seen.end() - 4)}})},
  };
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.file;
    // The first write that fails ends the command; files written before it stay in the folder.
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

// Each form needs exactly one argument after its name; one more or one less falls through to the
// usage text.
int RunSavePoint(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "player-seeds") == 0) {
    const std::vector<qmtool::Seed> seeds = qmtool::PlayerSaveRecordSeeds();
    return qmtool::WriteSeeds(kCmd, argv[2], seeds);
  }
  if (argc == 3 && std::strcmp(argv[1], "racket-seeds") == 0) {
    // The racket record's fuzz seeds: whole, empty, cut inside the nodes,
    // and a racket count larger than the record.
    const std::vector<std::uint8_t> whole = RacketsSample();
    std::vector<std::uint8_t> lying = whole;
    // Byte 3 is the low byte of the big-endian racket count, so the count becomes 200. That would
    // need 1,600 bytes, while 44 follow it.
    lying[3] = 200;
    const std::vector<qmtool::Seed> seeds = {
        {"two_rackets_three_nodes.rec", whole},
        {"empty_level.rec", quillmoor::writers::WriteRacketSaveRecord({})},
        {"cut_in_nodes.rec", std::vector<std::uint8_t>(whole.begin(), whole.end() - 4)},
        {"racket_count_too_large.rec", lying},
    };
    return qmtool::WriteSeeds(kCmd, argv[2], seeds);
  }
  return qmtool::Fail(kCmd,
                      "usage: savepoint dump FILE | savepoint sample DIR | savepoint player-seeds DIR | "
                      "savepoint racket-seeds DIR");
}

// The functions above have internal linkage, so RunSavePoint is reached through the pointer held
// here.
qmtool::Command savepoint{"savepoint", "dump FILE | sample DIR | player-seeds DIR | racket-seeds DIR", "print or write save-point blobs", &RunSavePoint};

}  // namespace
