#pragma once
// Writer of sound bank assets: the 24-byte bank header, the session header
// (emitter table, sorted lookup tables, emitter pool with one track each,
// instrument banks, instrument table, instrument pool with tones, command
// pool) and the sound library bank image. Big-endian, with the layout of
// audio/session_format.h. Inline so that tests and fuzz seeds can build
// assets in memory. The *Override fields write damaged assets on purpose.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/session_format.h"
#include "foundation/endian.h"
#include "foundation/hash.h"

namespace quillmoor::writers {

struct SessionToneDesc {
  std::int32_t bankElementID = 0;
  float preEnvelopeVolume = 1.0f;
};

struct SessionInstrumentDesc {
  std::uint32_t id = 0;  // the key of the instrument lookup table; 0 writes the none marker as the entry
  std::uint8_t flags = 0;
  std::vector<SessionToneDesc> tones;
};

struct SessionInstrumentBankDesc {
  std::vector<SessionInstrumentDesc> instruments;
};

struct SessionCommandDesc {
  std::uint16_t deltime = 0;
  std::uint8_t id = 0;
  std::int8_t arg8 = 0;
  std::int32_t arg32 = 0;
};

struct SessionEmitterDesc {
  std::string name;      // its name hash is the script's templateID and hashedName
  std::uint32_t key = 0;  // lookup key; 0 = 2 x the name hash (an id made from the file name)
  std::uint8_t priority = 50, polyMax = 4, flags = 0;
  float radius = 30.0f;
  std::uint32_t mixCategory = 0;
  // Track 0.
  std::uint8_t varsel = 0, hwChan = 0, voicePoly = 1, trackId = 0, trackPriority = 50;
  std::uint32_t trackFlags = 0;
  float tempo = 1.0f, distFactor = 1.0f, pitchRange = 0.0f, attnRange = 0.0f, offsetRange = 0.0f,
        dopplerScale = 1.0f, volAttn = 1.0f, azimuthOffset = 0.0f;
  std::uint32_t instrument = TULM::Audio::SessionFormat::kNoInstrument;
  // Commands of each variation; every variation has the first one's count.
  std::vector<std::vector<SessionCommandDesc>> variations;
};

struct SoundBankAssetDesc {
  std::uint32_t assetID = 0;
  std::uint32_t version = 1;
  std::uint8_t sessionType = 0;
  std::uint32_t managedSize = 0;  // sound data bytes the bank needs; 0 = the bank image's size
  std::vector<SessionEmitterDesc> emitters;
  std::vector<SessionInstrumentBankDesc> banks;
  std::vector<std::uint8_t> bankImage;
  // Damage on purpose: values written in place of the computed ones (-1 = computed).
  std::int64_t sessionHeaderSizeOverride = -1;
  std::int64_t emitterCountOverride = -1;
  std::int64_t emitPoolSizeOverride = -1;
  std::int64_t dataOffsetOverride = -1;
};

inline std::uint32_t SessionEmitterKey(const SessionEmitterDesc& e) {
  return e.key != 0 ? e.key : 2u * TULM::Common::HashString_SDBM(e.name.c_str());
}

inline std::vector<std::uint8_t> WriteSoundBankAsset(const SoundBankAssetDesc& d) {
  namespace F = TULM::Audio::SessionFormat;
  using Bytes = std::vector<std::uint8_t>;
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) { KZ::Endian::big_put(&b[at], v, 4); };
  auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) { KZ::Endian::big_put(&b[at], v, 2); };
  auto putF = [&put32](Bytes& b, std::size_t at, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
  };
  const std::size_t nE = d.emitters.size();
  std::size_t nI = 0;
  for (const auto& bank : d.banks) nI += bank.instruments.size();

  // Session header layout, offsets from its start.
  const std::size_t lookup0 = F::kSessionHeaderSize + 4 * nE;
  const std::size_t emitPool = lookup0 + F::kLookupItemSize * (nE + nI);
  const std::size_t emitterBytes = F::kEmitterSize + F::kTrackSize;
  const std::size_t emitPoolSize = emitterBytes * nE;
  const std::size_t bankPool = emitPool + emitPoolSize;
  const std::size_t insTable = bankPool + F::kInstrumentBankSize * d.banks.size();
  const std::size_t insPool = insTable + 4 * nI;
  std::size_t insPoolSize = 0;
  for (const auto& bank : d.banks)
    for (const auto& ins : bank.instruments)
      if (ins.id != 0) insPoolSize += F::kInstrumentHeadSize + F::kToneSize * ins.tones.size();
  const std::size_t cmdPool = insPool + insPoolSize;
  std::size_t cmdPoolSize = 0;
  for (const auto& e : d.emitters)
    if (!e.variations.empty()) cmdPoolSize += F::kTrackCmdSize * e.variations.size() * e.variations[0].size();
  const std::size_t sessionSize = cmdPool + cmdPoolSize;

  Bytes h(sessionSize, 0);
  put32(h, 0, d.version);
  h[12] = d.sessionType;
  put32(h, 32, static_cast<std::uint32_t>(d.banks.size()));
  put32(h, 44, static_cast<std::uint32_t>(insPoolSize));
  put32(h, 52, static_cast<std::uint32_t>(cmdPoolSize));
  put32(h, 56, static_cast<std::uint32_t>(lookup0));
  put32(h, 64, static_cast<std::uint32_t>(d.emitterCountOverride >= 0 ? d.emitterCountOverride : nE));
  put32(h, 68, static_cast<std::uint32_t>(nI));
  put32(h, 88, static_cast<std::uint32_t>(emitPool));
  put32(h, 92, static_cast<std::uint32_t>(d.emitPoolSizeOverride >= 0 ? d.emitPoolSizeOverride : emitPoolSize));

  // Instruments, banks and the instrument lookup table.
  struct Item {
    std::uint32_t guid, index, val0, name;
  };
  std::vector<Item> items0, items1;
  std::size_t entry = 0, insAt = 0;
  for (std::size_t b = 0; b < d.banks.size(); ++b) {
    const auto& bank = d.banks[b];
    put32(h, bankPool + F::kInstrumentBankSize * b, static_cast<std::uint32_t>(bank.instruments.size()));
    put32(h, bankPool + F::kInstrumentBankSize * b + 4, static_cast<std::uint32_t>(4 * entry));
    for (std::size_t i = 0; i < bank.instruments.size(); ++i, ++entry) {
      const auto& ins = bank.instruments[i];
      // Every instrument table entry has its lookup item; a none entry's key 0 finds nothing.
      items1.push_back({ins.id, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(b), 0});
      if (ins.id == 0) {
        put32(h, insTable + 4 * entry, F::kNoInstrument);
        continue;
      }
      put32(h, insTable + 4 * entry, static_cast<std::uint32_t>(insAt));
      const std::size_t at = insPool + insAt;
      put16(h, at, static_cast<std::uint16_t>(ins.tones.size()));
      h[at + 2] = ins.flags;
      for (std::size_t t = 0; t < ins.tones.size(); ++t) {
        const std::size_t tone = at + F::kInstrumentHeadSize + F::kToneSize * t;
        putF(h, tone, ins.tones[t].preEnvelopeVolume);
        put32(h, tone + 144, static_cast<std::uint32_t>(ins.tones[t].bankElementID));
      }
      insAt += F::kInstrumentHeadSize + F::kToneSize * ins.tones.size();
    }
  }
  // Emitters with their track 0 and commands.
  std::size_t cmdAt = 0;
  for (std::size_t i = 0; i < nE; ++i) {
    const auto& e = d.emitters[i];
    const std::uint32_t nameHash = TULM::Common::HashString_SDBM(e.name.c_str());
    put32(h, F::kSessionHeaderSize + 4 * i, static_cast<std::uint32_t>(emitterBytes * i));
    const std::size_t at = emitPool + emitterBytes * i;
    put32(h, at, nameHash);
    h[at + 4] = e.priority;
    h[at + 5] = e.polyMax;
    h[at + 7] = e.flags;
    putF(h, at + 8, e.radius);
    put32(h, at + 12, e.mixCategory);
    const std::size_t tr = at + F::kEmitterSize;
    const std::size_t ncmds = e.variations.empty() ? 0 : e.variations[0].size();
    h[tr + 0] = e.varsel;
    h[tr + 1] = e.hwChan;
    h[tr + 2] = e.voicePoly;
    h[tr + 3] = static_cast<std::uint8_t>(ncmds);
    h[tr + 4] = e.trackId;
    h[tr + 5] = static_cast<std::uint8_t>(e.variations.size());
    h[tr + 7] = e.trackPriority;
    put32(h, tr + 8, e.trackFlags);
    const float floats[8] = {e.tempo, e.distFactor, e.pitchRange, e.attnRange,
                             e.offsetRange, e.dopplerScale, e.volAttn, e.azimuthOffset};
    for (int f = 0; f < 8; ++f) putF(h, tr + 12 + 4 * f, floats[f]);
    put32(h, tr + 44, e.instrument);
    put32(h, tr + 48, static_cast<std::uint32_t>(cmdAt));
    for (const auto& variation : e.variations) {
      for (std::size_t c = 0; c < ncmds; ++c) {
        const SessionCommandDesc cmd = c < variation.size() ? variation[c] : SessionCommandDesc{};
        const std::size_t ca = cmdPool + cmdAt;
        put16(h, ca, cmd.deltime);
        h[ca + 2] = cmd.id;
        h[ca + 3] = static_cast<std::uint8_t>(cmd.arg8);
        put32(h, ca + 4, static_cast<std::uint32_t>(cmd.arg32));
        cmdAt += F::kTrackCmdSize;
      }
    }
    items0.push_back({SessionEmitterKey(e), static_cast<std::uint32_t>(i), 0, nameHash});
  }
  auto writeTable = [&](std::vector<Item>& items, std::size_t at) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.guid < b.guid; });
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::size_t it = at + F::kLookupItemSize * k;
      put32(h, it, items[k].guid);
      put32(h, it + 4, items[k].index);
      put32(h, it + 8, items[k].val0);
      put32(h, it + 20, items[k].name);
    }
  };
  writeTable(items0, lookup0);
  writeTable(items1, lookup0 + F::kLookupItemSize * nE);

  // The asset: bank header, session header, the bank image on a 32-byte boundary.
  const std::size_t dataOffset = (F::kSessionHeaderOffset + sessionSize + 31) / 32 * 32;
  Bytes out(dataOffset + d.bankImage.size(), 0);
  put32(out, 0, d.assetID);
  put32(out, 4, d.version);
  put32(out, 8, static_cast<std::uint32_t>(d.sessionHeaderSizeOverride >= 0 ? d.sessionHeaderSizeOverride
                                                                            : sessionSize));
  put32(out, 12, static_cast<std::uint32_t>(d.bankImage.size()));
  put32(out, 16, static_cast<std::uint32_t>(d.dataOffsetOverride >= 0 ? d.dataOffsetOverride : dataOffset));
  put32(out, 20, d.managedSize != 0 ? d.managedSize : static_cast<std::uint32_t>(d.bankImage.size()));
  std::copy(h.begin(), h.end(), out.begin() + F::kSessionHeaderOffset);
  std::copy(d.bankImage.begin(), d.bankImage.end(), out.begin() + static_cast<std::ptrdiff_t>(dataOffset));
  return out;
}

}  // namespace quillmoor::writers
