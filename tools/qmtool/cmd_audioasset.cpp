// qmtool audioasset: "build DESC OUT" writes a sound bank asset from its
// description (writers/sound_bank_asset_description.h); "dump FILE" prints
// the bank header, the session header and its tables, the emitters with
// their track and commands, the instruments with their tones, and the
// embedded sound library bank, refusing a damaged asset with the reader's
// message.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/session_format.h"
#include "audio/session_manager.h"
#include "audio/voice.h"
#include "qmtool/command.h"
#include "sound/snd.h"
#include "writers/sound_bank_asset_description.h"
#include "writers/sound_bank_writer.h"

namespace {

// Turns a text description into a sound bank asset, prints an existing asset, or writes a set of
// good and damaged ones. RunAudioAsset picks the action, and each handler checks its own argument
// count. Dump works in stages that depend on each other: the raw bytes are checked, the session
// header is copied to aligned memory, tables are built over that copy, and the printing follows
// the tables. The tables have to be released on each way out once building them has been tried.
// The embedded bank is checked last, straight from the file's bytes.
constexpr const char* kCmd = "audioasset";
namespace W = quillmoor::writers;
namespace A = TULM::Audio;
namespace F = TULM::Audio::SessionFormat;

int Build(int argc, char** argv) {
  if (argc != 4) return qmtool::Fail(kCmd, "usage: audioasset build DESC OUT");
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, argv[2], &text)) return 1;
  W::SoundBankAssetDesc desc;
  std::string error;
  // For a description named without a directory, parent_path gives an empty string, and that is
  // what the parser receives.
  const std::string dir = std::filesystem::path(argv[2]).parent_path().string();
  // The view carries its length because the file's bytes have no terminating zero. On failure the
  // parser's text in error becomes the message, and no output file is written.
  if (!W::ParseSoundBankAssetDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                         dir, &desc, &error))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(desc);
  if (!qmtool::WriteFile(kCmd, argv[3], asset.data(), asset.size())) return 1;
  std::printf("%zu emitters, %zu instrument banks, bank image %zu bytes\n%s: %zu bytes\n", desc.emitters.size(),
              desc.banks.size(), desc.bankImage.size(), argv[3], asset.size());
  return 0;
}

// Prints one track's fixed fields. The wrapped fields are read with get() because printf's
// variadic arguments get no user-defined conversion. The value shown as cmds is the byte offset
// into the command pool that Dump uses to find the track's commands.
void DumpTrack(const A::Track& t) {
  std::printf("    track 0: varsel %u, hwChan %u, voicePoly %u, ncmds %u, id %u, nvarsPerRange %u, priority %u\n",
              t.varsel, t.hwChan, t.voicePoly, t.ncmds, t.id, t.nvarsPerRange, t.priority);
  std::printf("      flags 0x%08X, tempo 0x%08X, distFactor %g, pitchRange %g, attnRange %g, offsetRange %g\n",
              t.flags.get(), t.tempo.get(), double(t.distFactor.get()), double(t.pitchRange.get()),
              double(t.attnRange.get()), double(t.offsetRange.get()));
  std::printf("      dopplerScale %g, volAttn %g, azimuthOffset %g, instr 0x%08X, cmds %u\n",
              double(t.dopplerScale.get()), double(t.volAttn.get()), double(t.azimuthOffset.get()), t.instr.get(),
              t.cmds.get());
}

int Dump(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: audioasset dump FILE");
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, argv[2], &bytes)) return 1;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  // A null result means the asset is accepted; otherwise the result is the reason to print. This
  // has to come before the casts below, which read header fields and use their sizes and offsets
  // directly.
  if (const char* why = A::ASessionManager::CheckAsset(bytes.data(), size))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], why);
  const auto* bank = reinterpret_cast<const A::SoundBankHeader*>(bytes.data());
  // The session header is read from an aligned copy, as the layer keeps it.
  std::vector<std::uint32_t> copy((bank->sessionHeaderSize.get() + 3) / 4);
  std::memcpy(copy.data(), bytes.data() + F::kSessionHeaderOffset, bank->sessionHeaderSize.get());
  // h points into copy, and so does the emitter offset table taken from h further down, so copy
  // must neither be resized nor go out of scope while either is in use.
  auto& h = *reinterpret_cast<A::SessionHeader*>(copy.data());
  A::SessionTables t;
  char message[160];
  if (const char* why = A::BuildSessionTables(h, bank->sessionHeaderSize.get(), t, message, sizeof message)) {
    // The tables are released even when building them failed, so whatever was set up before the
    // failure is not left behind.
    A::FreeSessionTables(t);
    return qmtool::Fail(kCmd, "%s: %s", argv[2], why);
  }
  std::printf("assetID 0x%08X\nversion %u\nsessionHeaderSize %u\nsessionDataSize %u\nsessionDataOffset %u\n"
              "sessionManagedDataSize %u\n",
              bank->assetID.get(), bank->version.get(), bank->sessionHeaderSize.get(), bank->sessionDataSize.get(),
              bank->sessionDataOffset.get(), bank->sessionManagedDataSize.get());
  std::printf("session version %u\nfid %d\nweaveOffset %u\nsessionType %u\nruntimeFlags 0x%02X\nnumStmClients %u\n",
              h.version.get(), h.fid.get(), h.weaveOffset.get(), h.sessionType, h.runtimeFlags, h.numStmClients);
  std::printf("nDlsBanks %u\ndlsInsPoolSize %u\nseqPoolSize %u\nLookupTables[0] %u\nnItems[0] %u\nnItems[1] %u\n"
              "sessionGuid %u\nemitPoolAddr %u\nemitPoolSize %u\n",
              h.nDlsBanks.get(), h.dlsInsPoolSize.get(), h.seqPoolSize.get(), h.LookupTables[0].get(),
              h.nItems[0].get(), h.nItems[1].get(), h.sessionGuid.get(), h.emitPoolAddr.get(), h.emitPoolSize.get());
  for (unsigned table = 0; table < F::kNumLookupTables; ++table) {
    for (std::uint32_t i = 0; i < t.numItems[table]; ++i) {
      const A::TAudLookupTableItem& item = t.lookup[table][i];
      std::printf("lookup %u item %u: guid 0x%08X, index %u, val %u %u %u, hashedName 0x%08X\n", table, i,
                  item.guid.get(), item.index.get(), item.val[0].get(), item.val[1].get(), item.val[2].get(),
                  item.hashedName.get());
    }
  }
  // The emitter offsets start right after the fixed part of the session header. Each entry is a
  // byte offset into the emitter pool, not an index.
  const auto* emiTable = reinterpret_cast<const BE<std::uint32_t>*>(reinterpret_cast<std::uint8_t*>(&h) +
                                                                   F::kSessionHeaderSize);
  for (std::uint32_t i = 0; i < t.numEmitters; ++i) {
    const auto* e = reinterpret_cast<const A::Emitter*>(t.emitPool + emiTable[i].get());
    std::printf("emitter %u at %u: templateID 0x%08X, priority %u, polyMax %u, flags 0x%02X, radius %g, "
                "mixCategory 0x%08X\n",
                i, emiTable[i].get(), e->templateID.get(), e->priority, e->polyMax, e->flags, double(e->radius.get()),
                e->mixCategory.get());
    // The first track lies directly behind its emitter's fixed fields, so it is found by adding
    // the emitter's size; this is the one track printed.
    const auto& track = *reinterpret_cast<const A::Track*>(reinterpret_cast<const std::uint8_t*>(e) + F::kEmitterSize);
    DumpTrack(track);
    const std::uint64_t at = track.cmds.get();
    // The commands of all variations lie in one run, ncmds for each variation. Working in 64 bits
    // keeps this product, and the byte size computed from it, from wrapping.
    const std::uint64_t count = std::uint64_t{track.nvarsPerRange} * track.ncmds;
    // The offset is compared with the pool size before the subtraction, which therefore cannot
    // wrap below zero. With a pool of 64 bytes and an offset of 48, the commands may take at most
    // 16 bytes.
    if (at % 4 != 0 || at > t.cmdPoolSize || count * F::kTrackCmdSize > t.cmdPoolSize - at) {
      std::printf("      commands outside the command pool\n");
      // A track with a bad command range costs just its own command list; the dump goes on with
      // the next emitter.
      continue;
    }
    const auto* cmds = reinterpret_cast<const A::TrackCmd*>(t.cmdPool + at);
    for (std::uint64_t c = 0; c < count; ++c) {
      // Splits the running index into variation and command: with three commands per variation,
      // index 4 is variation 1, command 1. Dividing by ncmds is fine here because a zero ncmds
      // makes count zero and the loop is never entered.
      std::printf("      variation %llu command %llu: deltime %u, id %u, arg8 %d, arg32 %d\n",
                  static_cast<unsigned long long>(c / track.ncmds), static_cast<unsigned long long>(c % track.ncmds),
                  cmds[c].deltime.get(), cmds[c].id, cmds[c].arg8, cmds[c].arg32.get());
    }
  }
  for (std::uint32_t b = 0; b < t.numBanks; ++b) {
    // insTable is a byte offset into a table of four-byte entries, while t.instruments is one
    // array shared by the banks. An offset of 8 therefore makes this bank start at element 2.
    const std::uint32_t first = t.banks[b].insTable.get() / 4;
    std::printf("instrument bank %u: nInstruments %u, insTable %u\n", b, t.banks[b].nInstruments.get(),
                t.banks[b].insTable.get());
    for (std::uint32_t i = 0; i < t.banks[b].nInstruments.get(); ++i) {
      const A::Instrument* ins = t.instruments[first + i];
      // An empty slot holds a marker address instead of a real instrument, so it must be
      // recognised before any field is read.
      if (ins == A::NoInstrument()) {
        std::printf("  instrument %u: none\n", i);
        continue;
      }
      std::printf("  instrument %u: ntones %u, flags 0x%02X\n", i, ins->ntones.get(), ins->flags);
      for (std::uint16_t k = 0; k < ins->ntones.get(); ++k) {
        const A::Tone* tone = A::Instrument_GetTone(const_cast<A::Instrument*>(ins), k);
        std::printf("    tone %u: bankElementID %d, preEnvelopeVolume %g, segments %d\n", k, tone->bankElementID.get(),
                    double(tone->envelope.m_preEnvelopeVolume.get()), tone->envelope.m_nEnvelopeSegments.get());
      }
    }
  }
  // From here on only bytes is used. bank points into it and not into the tables, so it remains
  // valid after the release.
  A::FreeSessionTables(t);
  const std::uint8_t* image = bytes.data() + bank->sessionDataOffset.get();
  const std::uint32_t imageSize = bank->sessionDataSize.get();
  // The buffer was also handed to the table builder, so it is cleared before the bank check uses
  // it.
  message[0] = '\0';
  // An asset without an embedded bank is a valid case and skips the validator. A bank that fails
  // validation makes the command fail after the session part has already been printed.
  if (imageSize == 0) {
    std::printf("bank: none\n");
  } else if (!SNDBANK_validate(image, imageSize, message, sizeof message)) {
    return qmtool::Fail(kCmd, "%s: embedded bank: %s", argv[2], message);
  } else {
    // The patch count is a big-endian 16-bit number in bytes 6 and 7: 0x01 and 0x02 give 258.
    std::printf("bank: %u bytes, %u patches\n", imageSize, (image[6] << 8) | image[7]);
  }
  return 0;
}

// The seeds of the sound bank asset fuzz target (fuzz/corpus/sound_bank_asset):
// assets with scripts, instruments and commands, one without instruments, and
// damaged ones.
int Seeds(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: audioasset seeds DIR");
  W::SoundBankAssetDesc two;
  W::SessionInstrumentDesc a;
  a.id = 0x10;
  a.tones = {{0, 1.0f}, {1, 0.5f}};
  W::SessionInstrumentDesc none;  // id 0: the table entry is the none marker
  W::SessionInstrumentDesc b;
  b.id = 0x20;
  b.tones = {{2, 1.0f}};
  // The first bank has a real instrument and an empty slot, the second a single instrument, so a
  // dump covers both the marker and a bank that does not start at element 0.
  two.banks = {{{a, none}}, {{b}}};
  W::SessionEmitterDesc e1;
  e1.name = "blip";
  e1.instrument = 0x10;
  // Two variations of two commands each. The emitters below add the cases of a single command and
  // of no variations at all.
  e1.variations = {{{0, 1, 0, 0}, {5, 2, -1, 7}}, {{3, 1, 0, 0}, {0, 3, 0, 0}}};
  W::SessionEmitterDesc e2;
  e2.name = "step";
  e2.instrument = 0x20;
  e2.variations = {{{0, 1, 0, 0}}};
  W::SessionEmitterDesc e3;
  e3.name = "silent";
  e3.variations = {};
  two.emitters = {e1, e2, e3};
  W::SoundTimbreDesc timbre;
  timbre.channels = {std::vector<std::int16_t>(64, 1000)};
  W::SoundBankDesc image;
  image.patches = {{{timbre}}, {{timbre}}, {{timbre}}};
  two.bankImage = W::WriteSoundBank(image);
  W::SoundBankAssetDesc plain;
  plain.emitters = {e3};
  // The damaged descriptions are copied from two after its bank image is set, so each differs from
  // the good asset in one value. Here 0x99 matches neither instrument id, 0x10 nor 0x20.
  W::SoundBankAssetDesc unknown = two;
  unknown.emitters[1].instrument = 0x99;
  W::SoundBankAssetDesc cut = two;
  cut.emitPoolSizeOverride = 12;
  W::SoundBankAssetDesc count = two;
  // At four bytes per table entry this count needs 0x100000000 bytes, one more than 32 bits can
  // hold, so a 32-bit size computation would come out as zero.
  count.emitterCountOverride = 0x40000000;
  std::vector<std::uint8_t> shortAsset = W::WriteSoundBankAsset(two);
  // Keeps the first 60 bytes of the good asset, so its headers still announce the full sizes.
  shortAsset.resize(60);
  const qmtool::Seed seeds[] = {
      {"two_banks.sba", W::WriteSoundBankAsset(two)},
      {"no_instruments.sba", W::WriteSoundBankAsset(plain)},
      {"unknown_instrument.sba", W::WriteSoundBankAsset(unknown)},
      {"cut_emitter_pool.sba", W::WriteSoundBankAsset(cut)},
      {"huge_count.sba", W::WriteSoundBankAsset(count)},
      {"short.sba", shortAsset},
  };
  return qmtool::WriteSeeds(kCmd, argv[2], seeds);
}

// Checks argc before argv[1] is read. The handlers test the exact count themselves, so a wrong
// number of arguments gets the usage line of that action.
int RunAudioAsset(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) return Dump(argc, argv);
  return qmtool::Fail(kCmd, "usage: audioasset build DESC OUT | audioasset dump FILE | audioasset seeds DIR");
}

qmtool::Command audioasset{"audioasset", "build DESC OUT | dump FILE | seeds DIR", "build or print a sound bank asset",
                           &RunAudioAsset};

}  // namespace
