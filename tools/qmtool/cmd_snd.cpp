// qmtool sndbank: "build DESC OUT" writes a BANKVER5 bank from a bank
// description, "dump BANK" prints its header and every patch's tags.
// qmtool snd: "play BANK SCRIPT [--audio sdl|wav:OUT|wav4:OUT|none] [--fx FILE]"
// installs the sound library as the sound provider does (8 main-processor and
// 32 DSP voices, four outputs, an 81,920-byte heap) on the virtual clock and
// plays a timed list of patches, stops and releases, logging every sound
// started, stolen and ended; --fx installs an effect file on the global
// reverb bus (bus 0). Script lines: "MS play PATCH [vol V] [pan P] [pitch X]
// [key K] [timemult T] [fx L]" (multipliers in 4.12, 4096 = 1.0; fx the send
// 0-127), "MS stop N", "MS release N", "MS vol N V", "MS pitch N X",
// "MS timemult N T", "MS where N" (the frame its sample has got to),
// "MS end"; sounds are numbered from 1 in the order they are played. At the
// end it prints the four outputs' peak and RMS levels. BANK may name several banks joined by '+'; PATCH is then
// BANK:PATCH, counting banks from 0 (a bare PATCH is bank 0's).
// With --stream FILE (any number of them) a memory stream plays "MS stream N
// [hold MS]" requests of the Nth file back to back, "MS hold R MS" changes
// request R's hold, and every change of a request's state is logged.
// "decode BANK PATCH OUT.wav" decodes the first timbre of a main-processor
// patch through its unpacker alone (its frames, one pass) into a WAV.
// "seeds KZXADIR STRETCHDIR" writes the KZXA and time-stretch fuzz seeds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "console/ax.h"
#include "dsp_adpcm_encoder.h"
#include "console/host.h"
#include "console/os.h"
#include "qmtool/command.h"
#include "sound/bank_format.h"
#include "sound/kzxa.h"
#include "sound/mixer.h"
#include "sound/snd.h"
#include "sound/snd_internal.h"
#include "writers/kzxa_encoder.h"
#include "writers/time_stretch_writer.h"
#include "writers/description_words.h"
#include "writers/sound_description.h"

namespace {

namespace W = quillmoor::writers;
namespace B = snd_bank;
// Serves two commands: sndbank builds, prints and seeds banks, and snd plays or decodes them.
// Banks read from files pass SNDBANK_validate before anything follows their offsets, because the
// code after it does no bounds checks of its own on patches and tags. Play starts the whole
// library and then alternates between running the script events that are due and letting one audio
// frame pass, keeping sounds and requests in lists whose position is their script number. Decode
// sets up only the library heap and the mixer, runs one unpacker per channel and writes the result
// as a WAV.
constexpr const char* kBankCmd = "sndbank";
constexpr const char* kPlayCmd = "snd";

// Reads four bytes, high byte first: 00 00 01 2C is 300. The casts come before the shifts because
// a byte is promoted to a signed int, which a shift by 24 could overflow.
std::uint32_t BE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

int Build(int argc, char** argv) {
  if (argc != 4) return qmtool::Fail(kBankCmd, "usage: sndbank build DESC OUT");
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kBankCmd, argv[2], &text)) return 1;
  W::SoundBankDescription desc;
  std::string error;
  // The view carries the length, as the file's bytes have no terminator.
  if (!W::ParseSoundBankDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc, &error))
    return qmtool::Fail(kBankCmd, "%s: %s", argv[2], error.c_str());
  const std::vector<std::uint8_t> bank = W::WriteSoundBank(desc.bank);
  if (!qmtool::WriteFile(kBankCmd, argv[3], bank.data(), bank.size())) return 1;
  // The names and the bank's patches are parallel lists, so one index serves both.
  for (std::size_t i = 0; i < desc.patchNames.size(); ++i)
    std::printf("patch %zu %s: %zu timbres\n", i, desc.patchNames[i].c_str(), desc.bank.patches[i].timbres.size());
  std::printf("%s: %zu bytes\n", argv[3], bank.size());
  return 0;
}

// One timbre as the patch reader fills its header: every field, defaults
// included; references and payload addresses as offsets in the bank.
void PrintTimbre(const std::uint8_t* bank, const SNDIPATCHHEADER& h) {
  // Turns a pointer into the bank into its offset from the bank's first byte, which can be
  // compared between runs where an address cannot.
  auto at = [bank](const void* p) { return static_cast<long>(static_cast<const std::uint8_t*>(p) - bank); };
  auto ref = [&](const char* name, const void* p) {
    if (p) std::printf("    %s at %ld\n", name, at(p));
    else std::printf("    %s none\n", name);
  };
  std::printf("    ptimbre at %ld\n", at(h.ptimbre));
  // The fields are widened to one integer type here so that a single loop and format can print
  // them all.
  const std::pair<const char*, std::int32_t> values[] = {
      {"velmin", h.velmin}, {"velmax", h.velmax}, {"keymin", h.keymin}, {"keymax", h.keymax},
      {"priority", h.priority}, {"basekey", h.basekey}, {"releaseenvelope", h.releaseenvelope},
      {"numenvelopes", h.numenvelopes}, {"bendrange", h.bendrange}, {"pan", h.pan}, {"randpan", h.randpan},
      {"vol", h.vol}, {"randvol", h.randvol}, {"detune", h.detune}, {"randdetune", h.randdetune},
      {"fxlevel0", h.fxlevel0}, {"initialenvvol", h.initialenvvol}, {"lfovollength", h.lfovollength},
      {"lfovolrand", h.lfovolrand}, {"lfopitchlength", h.lfopitchlength}, {"lfopitchdepth", h.lfopitchdepth},
      {"lfopitchrand", h.lfopitchrand}, {"masterranddetune", h.masterranddetune}, {"panmult", h.panmult},
      {"platformver", h.platformver}, {"numchan", h.numchan}, {"samplerate", h.samplerate},
      {"totalframes", h.totalframes}, {"sustainstart", h.sustainstart}, {"sustainend", h.sustainend},
      {"samplerep", h.samplerep}};
  for (const auto& [name, value] : values) std::printf("    %s %d\n", name, value);
  std::printf("    rendermode %d (0x%04X)\n", h.rendermode, static_cast<unsigned>(h.rendermode));
  ref("pvoltable", h.pvoltable);
  ref("pbendtable", h.pbendtable);
  ref("plfovol", h.plfovol);
  ref("plfopitch", h.plfopitch);
  // The built-in envelope lies outside the bank.
  if (at(h.penvelope) >= 0 && h.penvelope != nullptr && static_cast<std::size_t>(at(h.penvelope)) < BE32(bank + 8) + std::size_t{BE32(bank + 12)})
    std::printf("    penvelope at %ld\n", at(h.penvelope));
  else
    std::printf("    penvelope built-in\n");
  ref("paudioramaddr", h.paudioramaddr);
  // Every channel slot is printed, not just the first numchan, so the slots of unused channels
  // show what the reader left in them.
  for (int c = 0; c < B::kMaxChannels; ++c) {
    std::printf("    channel %d sampleoffset %d loopoffset %d azimuth %u (0x%04X) timestretchsize %d\n", c,
                h.sampleoffset[c], h.loopoffset[c], h.azimuth[c], h.azimuth[c], h.timestretchsize[c]);
    // The longest label, "channel 0 ptimestretchdata", needs 27 bytes with its terminator.
    char name[32];
    std::snprintf(name, sizeof name, "channel %d pcodebookdata", c);
    ref(name, h.pcodebookdata[c]);
    std::snprintf(name, sizeof name, "channel %d ploopstatedata", c);
    ref(name, h.ploopstatedata[c]);
    std::snprintf(name, sizeof name, "channel %d ptimestretchdata", c);
    ref(name, h.ptimestretchdata[c]);
  }
  std::printf("    numuserdata %d\n", h.numuserdata);
  for (int u = 0; u < h.numuserdata; ++u)
    std::printf("    puserdata %d at %ld userdatasize %d\n", u, at(h.puserdata[u]), h.userdatasize[u]);
}

int Dump(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kBankCmd, "usage: sndbank dump BANK");
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kBankCmd, argv[2], &bytes)) return 1;
  // This check has to come first: the loops below follow table offsets and tags until an end tag
  // turns up.
  char message[200] = {};
  if (!SNDBANK_validate(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message))
    return qmtool::Fail(kBankCmd, "%s: %s", argv[2], message);
  const std::uint8_t* b = bytes.data();
  // The patch count is two bytes, high byte first: 01 02 means 258 patches.
  const unsigned count = (b[6] << 8) | b[7];
  std::printf("id 0x%08X\nver %u\nresolved %u\nnumpatches %u\nhdrsize %u\nspusize %u\niopcpusize %u\n", BE32(b), b[4], b[5],
              count, BE32(b + 8), BE32(b + 12), BE32(b + 16));
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* entry = b + B::kPatchTableOffset + 4 * i;
    const std::uint32_t offset = BE32(entry);
    // A table entry of 0 marks a patch number with nothing behind it.
    if (offset == 0) {
      std::printf("patch %u: none\n", i);
      continue;
    }
    // A patch offset counts from its own table entry, not from the start of the bank. Entry 2
    // holding 100 points to byte kPatchTableOffset + 8 + 100.
    const std::uint8_t* patch = entry + offset;
    std::printf("patch %u: offset %u, id %c%c, platform %u, flags 0x%02X\n", i, offset, patch[0], patch[1], patch[2], patch[3]);
    // The tags are walked twice: this pass prints them as they are stored, and the second prints
    // the headers the library makes of them.
    const std::uint8_t* p = patch + B::kPatchTagsOffset;
    int timbre = 0;
    // End-of-timbre tags stand between timbres, so the first heading is printed before the loop
    // and each such tag opens the next one. Two of them make timbres 0, 1 and 2.
    std::printf("  timbre 0\n");
    for (;;) {
      SNDTAGINFO tag;
      SNDI_gettag(&p, &tag);
      // SNDI_gettag moves the cursor past each tag, and the end-of-patch tag is the loop's only
      // way out.
      if (tag.tagtype == B::kTagEndPatch) break;
      if (tag.tagtype == B::kTagMarker) {
        std::printf("    marker\n");
        continue;
      }
      if (tag.tagtype == B::kTagEndTimbre) {
        std::printf("  timbre %d\n", ++timbre);
        continue;
      }
      // Tags of one to four bytes are shown by value; other sizes are shown by the place of their
      // data in the bank.
      if (tag.tagsize >= 1 && tag.tagsize <= 4)
        std::printf("    tag %d size %d value %d (0x%X)\n", tag.tagtype, tag.tagsize, tag.tagval, static_cast<unsigned>(tag.tagval));
      else
        std::printf("    tag %d size %d at %ld\n", tag.tagtype, tag.tagsize, static_cast<long>(tag.tagptr - b));
    }
    // A fresh cursor from the first tag. SNDI_parsetimbre fills one header per call, moves the
    // cursor on and returns zero after the last timbre.
    const std::uint8_t* q = patch + B::kPatchTagsOffset;
    for (int t = 0;; ++t) {
      SNDIPATCHHEADER h;
      const std::int32_t more = SNDI_parsetimbre(&q, &h);
      std::printf("  timbre %d header\n", t);
      PrintTimbre(b, h);
      if (!more) break;
    }
  }
  return 0;
}

// Seeds of the sound bank and DSP-ADPCM fuzz targets: small banks of every
// kind of timbre, and voices over encoder output (control bytes as
// fuzz/dsp_adpcm.cpp reads them).
int Seeds(int argc, char** argv) {
  if (argc != 4) return qmtool::Fail(kBankCmd, "usage: sndbank seeds BANKDIR ADPCMDIR");
  std::vector<std::int16_t> tone(700);
  // Makes a noisy but repeatable signal from -2000 to 1999, so the seeds come out the same on each
  // run. For i = 1 the shifted product is 2531, which gives 531.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>((i * 2654435761u >> 20) % 4000) - 2000;
  W::SoundTimbreDesc pcm;
  pcm.channels = {tone};
  // The other timbres start as copies of this one and change only what they need, so a change to
  // the plain timbre reaches them too.
  W::SoundTimbreDesc adpcm = pcm;
  adpcm.format = W::SoundTimbreDesc::Format::DspAdpcm;
  // The loop covers the whole tone, frames 0 to 699, both ends included.
  adpcm.loopStart = 0;
  adpcm.loopEnd = 699;
  adpcm.envelope = {{10, 127}, {-1, 60}, {5, 0}};
  adpcm.releaseEnvelope = 2;
  adpcm.userData = {{1, 2, 3}};
  W::SoundTimbreDesc stereo = pcm;
  stereo.channels.push_back(tone);
  stereo.volLfo = {127, 100, 80, 100};
  stereo.rendermode = 0x0204;
  W::SoundBankDesc one, group;
  one.patches.push_back({{pcm}});
  group.patches.push_back({{adpcm, stereo, pcm}});
  // A patch without timbres between two full ones, so the group bank also covers an empty patch
  // number.
  group.patches.push_back({});
  group.patches.push_back({{stereo}});
  // Main-processor timbres: looped stereo KZXA with time-stretch data, PCM16.
  W::SoundTimbreDesc kzxa = pcm;
  kzxa.format = W::SoundTimbreDesc::Format::Kzxa;
  kzxa.rendermode = 0x0004;
  // The copied plain timbre already has one channel; this adds the second.
  kzxa.channels.push_back(tone);
  kzxa.loopStart = 100;
  kzxa.loopEnd = 699;
  kzxa.stretchWindow = 120;
  W::SoundTimbreDesc mainPcm = pcm;
  mainPcm.rendermode = 0x0004;
  W::SoundBankDesc main;
  main.patches.push_back({{kzxa, mainPcm}});
  // A head that leaves its samples behind (refused), and a looped
  // main-processor VORNE timbre whose sample and loop data start in the bank.
  std::vector<std::uint8_t> headOnly = W::WriteSoundBank(one);
  // Bytes 12 to 15 hold the field that Dump prints as spusize; clearing them changes the header
  // and leaves the rest of the bank as written.
  std::memset(headOnly.data() + 12, 0, 4);
  W::SoundTimbreDesc vorne = mainPcm;
  vorne.loopStart = 0;
  vorne.loopEnd = 600;
  // These tags are added as raw bytes: the sample representation is 4, and the loop offset is 32
  // with the high byte first.
  vorne.extraTags = {{snd_bank::kSampleRep, {4}}, {snd_bank::kLoopOffset0, {0, 0, 0, 32}}};
  W::SoundBankDesc frameCodec;
  frameCodec.patches.push_back({{vorne}});
  std::vector<qmtool::Seed> banks = {{"pcm.bnk", W::WriteSoundBank(one)},
                                     {"group.bnk", W::WriteSoundBank(group)},
                                     {"main.bnk", W::WriteSoundBank(main)},
                                     {"head_without_samples.bnk", headOnly},
                                     {"vorne_loop.bnk", W::WriteSoundBank(frameCodec)}};
  int rc = qmtool::WriteSeeds(kBankCmd, argv[2], banks);
  // When the banks cannot be written, the voice seeds are not tried.
  if (rc != 0) return rc;
  const console::tools::AdpcmChannel encoded = console::tools::EncodeDspAdpcm(tone, 0);
  // A voice seed is 48 control bytes followed by its sample data.
  std::vector<std::uint8_t> voice(48, 0);
  voice[0] = 0;  // DSP-ADPCM
  voice[1] = 1;  // loop
  voice[3] = 2;  // loop address: nibble 2
  // Addresses here count nibbles, two to a byte, so the last one is twice the size less one. For
  // 400 bytes that is 799, 0x31F, stored as the bytes 3 and 31.
  const std::uint32_t end = static_cast<std::uint32_t>(encoded.data.size() * 2 - 1);
  voice[4] = static_cast<std::uint8_t>(end >> 8);
  voice[5] = static_cast<std::uint8_t>(end);
  voice[7] = 2;
  const std::vector<std::uint8_t> book = encoded.Codebook();
  // The codebook's first 32 bytes fill control bytes 8 to 39, and its byte 32 follows at 40.
  std::memcpy(&voice[8], book.data(), 32);
  voice[40] = book[32];
  voice[46] = 32;
  std::vector<std::uint8_t> looped = voice;
  looped.insert(looped.end(), encoded.data.begin(), encoded.data.end());
  // Taken from the control bytes alone, before any samples, so this voice keeps the loop, the end
  // address and the codebook of the ADPCM one and differs in bytes 0 and 46.
  std::vector<std::uint8_t> pcmVoice = voice;
  pcmVoice[0] = 1;
  pcmVoice[46] = 64;
  // Samples go in high byte first: -2000 is 0xF830 and becomes F8 30. The cast to unsigned comes
  // before the shift, so the sign is not carried along.
  for (std::int16_t sample : tone) {
    pcmVoice.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    pcmVoice.push_back(static_cast<std::uint8_t>(sample));
  }
  std::vector<qmtool::Seed> voices = {{"adpcm_loop.bin", looped}, {"pcm16_double.bin", pcmVoice}};
  return qmtool::WriteSeeds(kBankCmd, argv[3], voices);
}

// Looks only at the subcommand word; each handler checks its own argument count and prints its own
// usage.
int RunBank(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) return Dump(argc, argv);
  return qmtool::Fail(kBankCmd, "usage: sndbank build DESC OUT | sndbank dump BANK");
}

// One script line: its time, its command word and the remaining words as text. The words are
// turned into numbers only when Play runs the event, because their meaning depends on the command.
struct Event {
  std::uint32_t ms;
  std::string what;
  std::vector<std::string> args;
};

bool ParseScript(const std::string& text, std::vector<Event>* out, std::string* error) {
  int line = 0;
  return W::ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<W::DescriptionToken>& w, std::string* message) {
        std::uint32_t ms = 0;
        // A line needs at least a time and a command; the arguments are not checked here.
        if (w.size() < 2 || !W::ParseDescriptionU32(w[0].text, &ms)) {
          *message = "a line is MS COMMAND ...";
          return false;
        }
        Event e{ms, w[1].text, {}};
        for (std::size_t i = 2; i < w.size(); ++i) e.args.push_back(w[i].text);
        if (e.what != "play" && e.what != "stop" && e.what != "release" && e.what != "vol" && e.what != "pitch" &&
            e.what != "timemult" && e.what != "where" && e.what != "end" && e.what != "stream" && e.what != "hold") {
          *message = "unknown command \"" + e.what + "\"";
          return false;
        }
        // Play looks only at the next event in the list, so an earlier time further down would run
        // late. Equal times are allowed and run in file order.
        if (!out->empty() && ms < out->back().ms) {
          *message = "times must not go back";
          return false;
        }
        out->push_back(e);
        return true;
      },
      error);
}

// Takes a block off the top of the MEM2 arena by lowering its upper end, rounded down to 32 bytes.
// From 0x1000, 100 bytes give 0xF9C and then 0xF80. The next call starts below this block, so
// blocks do not overlap.
void* ArenaTop(std::size_t size) {
  auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
  hi = (hi - size) & ~std::uintptr_t{31};
  OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
  return reinterpret_cast<void*>(hi);
}

int Play(int argc, char** argv) {
  if (argc < 4) return qmtool::Fail(kPlayCmd, "usage: snd play BANK SCRIPT [--audio sdl|wav:OUT|wav4:OUT|none] [--fx FILE]");
  std::string sink = "none";
  const char* fxPath = nullptr;
  std::vector<std::vector<std::uint8_t>> streamFiles;
  // An option at the very end with no value after it fails the i + 1 test and is reported as
  // unknown.
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--audio") == 0 && i + 1 < argc) {
      sink = argv[++i];
    } else if (std::strcmp(argv[i], "--fx") == 0 && i + 1 < argc) {
      fxPath = argv[++i];
    } else if (std::strcmp(argv[i], "--stream") == 0 && i + 1 < argc) {
      // The order of the --stream options gives the numbers that script lines use, from 1. The
      // vectors stay alive for the whole run because the stream is handed pointers into them.
      streamFiles.emplace_back();
      if (!qmtool::ReadFile(kPlayCmd, argv[++i], &streamFiles.back())) return 1;
    } else {
      return qmtool::Fail(kPlayCmd, "unknown option %s", argv[i]);
    }
  }
  std::vector<std::uint8_t> fxFile;
  if (fxPath && !qmtool::ReadFile(kPlayCmd, fxPath, &fxFile)) return 1;
  if (fxPath) {
    char fxMessage[160] = {};
    if (!MIX_fxvalidate(fxFile.data(), static_cast<std::int32_t>(fxFile.size()), 4, fxMessage, sizeof fxMessage))
      return qmtool::Fail(kPlayCmd, "%s: %s", fxPath, fxMessage);
  }
  if (!console::host::SetAudioSink(sink.c_str())) return qmtool::Fail(kPlayCmd, "unknown audio sink %s", sink.c_str());
  std::vector<std::vector<std::uint8_t>> banks;
  std::vector<std::string> bankPaths;
  // Splits the list at each plus sign: "a.bnk+b.bnk" gives bank 0 and bank 1. A plus at the very
  // end adds no bank.
  for (std::string list = argv[2]; !list.empty();) {
    const std::size_t plus = list.find('+');
    bankPaths.push_back(list.substr(0, plus));
    list = plus == std::string::npos ? std::string() : list.substr(plus + 1);
  }
  std::vector<std::uint8_t> script;
  if (!qmtool::ReadFile(kPlayCmd, argv[3], &script)) return 1;
  for (const std::string& path : bankPaths) {
    banks.emplace_back();
    if (!qmtool::ReadFile(kPlayCmd, path.c_str(), &banks.back())) return 1;
  }
  // The script is parsed and the banks are checked before the library starts, so a mistake in
  // either ends the command with nothing to shut down.
  std::vector<Event> events;
  std::string error;
  if (!ParseScript(std::string(script.begin(), script.end()), &events, &error))
    return qmtool::Fail(kPlayCmd, "%s: %s", argv[3], error.c_str());
  char message[200] = {};
  for (std::size_t b = 0; b < banks.size(); ++b)
    if (!SNDBANK_validate(banks[b].data(), static_cast<std::uint32_t>(banks[b].size()), message, sizeof message))
      return qmtool::Fail(kPlayCmd, "%s: %s", bankPaths[b].c_str(), message);

  const bool realTime = sink == "sdl";
  // Only the sdl sink runs in real time. With the others the main loop moves the clock itself, so
  // a script takes no longer than the work it causes.
  console::host::SetClockMode(realTime ? console::host::ClockMode::Real : console::host::ClockMode::Virtual);
  std::vector<void*> images;
  for (const auto& bytes : banks) {
    // The library gets a copy of each bank in the MEM2 arena, 32-byte aligned, and not the vector
    // the file was read into.
    images.push_back(ArenaTop(bytes.size()));
    std::memcpy(images.back(), bytes.data(), bytes.size());
  }
  void* silent = ArenaTop(1280);
  // Static, so the memory given to the library stays valid after this function returns.
  static std::vector<std::uint8_t> heap(81920);
  // The heaps, voice counts and output mode are all set before Init, which starts the library with
  // them.
  Snd::Memory::SetHeap(Snd::DEVICE_MAIN, heap.data(), static_cast<std::int32_t>(heap.size()));
  Snd::Memory::SetHeap(Snd::DEVICE_HARDWARE, silent, 1280);
  Snd::System::SetVoices(Snd::DEVICE_MAIN, 8);
  Snd::System::SetVoices(Snd::DEVICE_HARDWARE, 32);
  Snd::System::SetOutputMode(Snd::OUTPUTMODE_PROLOGIC2);
  Snd::System::Init(0x00090A01);
  if (!Snd::System::IsInited()) return qmtool::Fail(kPlayCmd, "the sound library did not start");
  SNDSYS_linkkzlayer3();  // as the sound provider links the music codec
  std::vector<std::int32_t> bankHandles;
  for (void* image : images) {
    std::int32_t bankHandle = -1;
    if (SNDbankadd(&bankHandle, image) < 0) return qmtool::Fail(kPlayCmd, "no room for the bank");
    // Handles are kept in command-line order, so the bank number in a script line indexes them
    // directly.
    bankHandles.push_back(bankHandle);
  }
  Snd::GlobalFxProcessor* reverb = nullptr;
  if (fxPath) {
    // SetCustom is tried only after CreateInstance has succeeded, since the pointer is not set
    // before that.
    if (Snd::GlobalFxProcessor::CreateInstance(Snd::DEVICE_MAIN, 0, &reverb) != Snd::RESULT_OK ||
        reverb->SetCustom(fxFile.data(), static_cast<std::int32_t>(fxFile.size())) != Snd::RESULT_OK)
      return qmtool::Fail(kPlayCmd, "%s: the reverb bus could not be set up", fxPath);
    std::printf("%6u ms: reverb bus from %s\n", 0u, fxPath);
  }

  // One memory stream for the --stream files; its requests numbered from 1.
  static std::vector<std::uint8_t> streamMemory;
  // Negative means that there is no stream; the event handling, the frame loop and the shutdown
  // all test for it.
  std::int32_t stream = -1;
  if (!streamFiles.empty()) {
    constexpr std::int32_t kRequests = 8, kChunks = 32, kRing = 128 * 1024;
    // The 16 extra bytes pay for rounding the start up to a multiple of 16. Rounding moves it by
    // at most 15, and the size given to SNDSTRM_create leaves the 16 out, so the block ends inside
    // the vector.
    streamMemory.assign(static_cast<std::size_t>(SNDSTRM_overhead(kRequests, kChunks) + kRing) + 16, 0);
    auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(streamMemory.data()) + 15) & ~std::uintptr_t{15});
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    stream = SNDSTRM_create(&opts, kRequests, kChunks, base, static_cast<std::int32_t>(streamMemory.size() - 16));
    if (stream < 0) return qmtool::Fail(kPlayCmd, "no stream could be made (%d)", stream);
  }
  std::vector<std::int32_t> requests;  // by request number - 1
  // The last state seen of each request, at the same index as the request. It starts as -1, which
  // differs from each of the four named states, so the first one is logged.
  std::vector<std::int32_t> requestStates;

  std::vector<std::int32_t> handles;  // by sound number - 1
  // Runs parallel to handles and is true until a sound's end has been reported.
  std::vector<bool> live;
  std::uint64_t frame = 0;
  // An audio frame is 96 samples at 32,000 Hz, 3 ms, so time moves in steps of 3. An event at 10
  // ms runs at frame 4, when the log reads 12 ms.
  auto nowMs = [&] { return static_cast<unsigned>(frame * 3); };
  // The low eight bits of a sound handle are its voice: 0x0305 is on voice 5.
  auto voiceOf = [](std::int32_t h) { return h & 0xFF; };
  // Sounds that were playing and are no longer are reported as `how`.
  auto sweep = [&](const char* how, int by) {
    // Clearing the live flag makes sure that each sound is reported once. A positive "by" names
    // the sound that took the voice, and "how" is then not used.
    for (std::size_t i = 0; i < handles.size(); ++i) {
      if (!live[i] || !SNDover(handles[i])) continue;
      live[i] = false;
      if (by > 0) std::printf("%6u ms: sound %zu stolen by sound %d\n", nowMs(), i + 1, by);
      else std::printf("%6u ms: sound %zu %s\n", nowMs(), i + 1, how);
    }
  };
  std::size_t next = 0;
  bool ended = false;
  int peak[4] = {};
  double energy[4] = {};
  std::uint64_t heardFrames = 0;
  while (!ended) {
    // Runs all events that are due before the next frame passes, so lines with the same time take
    // effect together.
    while (next < events.size() && events[next].ms <= nowMs()) {
      const Event& e = events[next++];
      // Each event runs inside the library's critical section, along with the sweep after it, so
      // the log shows the state that the event itself left.
      SNDSYS_entercritical();
      if (e.what == "end") {
        // Only marks the end: other events already due still run, because the inner loop does not
        // test the flag. The outer loop then stops before another frame passes.
        ended = true;
      } else if (e.what == "stream" || e.what == "hold") {
        // "stream N [hold MS]" queues --stream file N; "hold R MS" changes request R's hold.
        const std::size_t n = e.args.empty() ? 0 : static_cast<std::size_t>(std::atoi(e.args[0].c_str()));
        // The hold time stands in a different place for each command: "hold 2 300" has it second,
        // "stream 1 hold 500" third, after the word hold. Without it the hold is 0.
        const std::int32_t hold = e.what == "hold" ? (e.args.size() >= 2 ? std::atoi(e.args[1].c_str()) : 0)
                                  : e.args.size() >= 3 && e.args[1] == "hold" ? std::atoi(e.args[2].c_str())
                                                                              : 0;
        if (stream < 0) {
          std::printf("%6u ms: no --stream files\n", nowMs());
        } else if (e.what == "stream" && n >= 1 && n <= streamFiles.size()) {
          const std::int32_t r = SNDSTRM_queuemem(stream, hold, streamFiles[n - 1].data(), 0);
          // A refused request is stored as well, with its negative result, so that the numbers in
          // the script and in the log stay in step.
          requests.push_back(r);
          requestStates.push_back(-1);
          std::printf("%6u ms: request %zu queued: stream %zu, hold %d ms%s\n", nowMs(), requests.size(), n, hold,
                      r < 0 ? " (refused)" : "");
        } else if (e.what == "hold" && n >= 1 && n <= requests.size()) {
          SNDSTRM_modifyhold(requests[n - 1], hold);
          std::printf("%6u ms: request %zu hold %d ms\n", nowMs(), n, hold);
        }
      } else if (e.what == "play") {
        SNDPLAYOPTS opts;
        // Fills in the defaults first, so options that the line does not name keep the library's
        // values.
        SNDplaysetdef(&opts);
        std::size_t bankIndex = 0;
        std::int32_t patch = 0;
        if (!e.args.empty()) {
          // For "1:5", atoi stops at the colon and gives bank 1, and the text after it gives patch
          // 5. A bare "7" is patch 7 of bank 0, and a line without arguments plays patch 0.
          const std::size_t colon = e.args[0].find(':');
          if (colon != std::string::npos) bankIndex = static_cast<std::size_t>(std::atoi(e.args[0].c_str()));
          patch = std::atoi(e.args[0].c_str() + (colon == std::string::npos ? 0 : colon + 1));
        }
        // A bank number out of range falls back to bank 0. A negative one becomes a huge unsigned
        // value and is caught here too.
        if (bankIndex >= bankHandles.size()) bankIndex = 0;
        // Options come as name and value pairs. A name at the end without a value is left out, and
        // an unknown name is passed over with its value.
        for (std::size_t i = 1; i + 1 < e.args.size(); i += 2) {
          // The value is narrowed to the type of the field it goes into. Pan is turned into an
          // azimuth relative to the centre, 64, so "pan 64" gives 0.
          const int v = std::atoi(e.args[i + 1].c_str());
          if (e.args[i] == "vol") opts.vol = static_cast<std::int8_t>(v);
          else if (e.args[i] == "pan") opts.azimuth = static_cast<std::uint16_t>(SNDI_pantoazimuth(v) - SNDI_pantoazimuth(64));
          else if (e.args[i] == "pitch") opts.pitchmult = static_cast<std::uint16_t>(v);
          else if (e.args[i] == "key") opts.keynum = static_cast<std::int8_t>(v);
          else if (e.args[i] == "timemult") opts.timemult = static_cast<std::uint16_t>(v);
          else if (e.args[i] == "fx") opts.fxlevel0 = static_cast<std::int8_t>(v);
        }
        const std::int32_t h = SNDBANK_play(bankHandles[bankIndex], patch, &opts);
        // The number is the sound's place in the list, plus one. A refused play takes none, so the
        // next sound that starts gets it.
        const int number = static_cast<int>(handles.size()) + 1;
        if (h < 0) {
          std::printf("%6u ms: play patch %d refused (%d)\n", nowMs(), patch, h);
        } else {
          handles.push_back(h);
          live.push_back(true);
          // An older sound found to be over at this point lost its voice to the new one, so it is
          // logged as stolen, ahead of the line for the start.
          sweep("", number);
          std::printf("%6u ms: sound %d started: patch %d on voice %d\n", nowMs(), number, patch, voiceOf(h));
        }
      } else {
        const std::size_t n = e.args.empty() ? 0 : static_cast<std::size_t>(std::atoi(e.args[0].c_str()));
        // A number that no sound has yet is ignored without a message.
        if (n >= 1 && n <= handles.size()) {
          if (e.what == "stop") SNDstop(handles[n - 1]);
          else if (e.what == "release") SNDrelease(handles[n - 1]);
          else if (e.what == "vol" && e.args.size() >= 2) SNDvol(handles[n - 1], std::atoi(e.args[1].c_str()));
          else if (e.what == "pitch" && e.args.size() >= 2) SNDpitchmult(handles[n - 1], std::atoi(e.args[1].c_str()));
          else if (e.what == "timemult" && e.args.size() >= 2)
            SNDCTRL_timemult(handles[n - 1], std::atoi(e.args[1].c_str()));
          if (e.what == "where") {
            // A sound that no longer has a voice gives a negative result and is shown at frame -1.
            const std::int32_t voice = SNDVOICEI_get(handles[n - 1]);
            std::printf("%6u ms: sound %zu at frame %d\n", nowMs(), n, voice < 0 ? -1 : SNDPLATFORM_getcurframe(voice));
          } else {
            std::printf("%6u ms: %s sound %zu\n", nowMs(), e.what.c_str(), n);
          }
        }
        // Sounds that a stop has ended at once are logged here, under the same time as the
        // command.
        sweep("ended", 0);
      }
      SNDSYS_leavecritical();
    }
    if (ended) break;
    if (stream >= 0) {
      // The library's service call is made once per frame, and only when a stream exists.
      SNDSYS_service();
      static const char* kStates[] = {"waiting", "queued behind another", "playing", "finished"};
      for (std::size_t i = 0; i < requests.size(); ++i) {
        SNDREQUESTSTATUS st{};
        // Refused requests, failed queries and unchanged states are passed over, which leaves one
        // line per change.
        if (requests[i] < 0 || SNDSTRM_requeststatus(requests[i], &st) < 0 || st.state == requestStates[i]) continue;
        requestStates[i] = st.state;
        if (st.state >= 0 && st.state <= 3) std::printf("%6u ms: request %zu %s\n", nowMs(), i + 1, kStates[st.state]);
      }
    }
    // Exactly one audio frame passes per turn, by sleeping or by moving the virtual clock, to
    // match the frame count that nowMs is worked out from.
    if (realTime) OSSleepTicks(AX_FRAME_TICKS);
    else console::host::AdvanceClock(AX_FRAME_TICKS);
    ++frame;
    // Room for one frame of four interleaved outputs, so i % 4 below tells which output a sample
    // belongs to.
    s16 heard[AX_FRAME_SAMPLES * 4];
    u32 got = 0;
    console::host::AudioRecentFrames(1, heard, &got);
    for (u32 i = 0; i < got * AX_FRAME_SAMPLES * 4; ++i) {
      // Widened to int before abs, because -32768 has no positive counterpart in 16 bits.
      const int v = std::abs(static_cast<int>(heard[i]));
      peak[i % 4] = std::max(peak[i % 4], v);
      energy[i % 4] += static_cast<double>(v) * v;
    }
    heardFrames += got;
    SNDSYS_entercritical();
    // Catches sounds that ran out by themselves during the frame.
    sweep("ended", 0);
    SNDSYS_leavecritical();
  }
  // Without any output heard there is nothing to average, and the division below would be by zero.
  if (heardFrames > 0) {
    // Samples per output, not in total, since each output has its own energy sum. An output held
    // at 1000 has an RMS of 1000.
    const double n = static_cast<double>(heardFrames * AX_FRAME_SAMPLES);
    std::printf("output: %llu frames, peak %d %d %d %d, rms %.0f %.0f %.0f %.0f\n",
                static_cast<unsigned long long>(heardFrames), peak[0], peak[1], peak[2], peak[3], std::sqrt(energy[0] / n),
                std::sqrt(energy[1] / n), std::sqrt(energy[2] / n), std::sqrt(energy[3] / n));
  }
  // The reverb and the stream belong to the library, so they are given up before it is shut down.
  if (reverb) reverb->Release();
  if (stream >= 0) SNDSTRM_destroy(stream);
  const std::int32_t highwater = SNDSYS_restore();
  Snd::System::Restore();
  std::printf("%6u ms: restored, heap high water %d%%\n", nowMs(), highwater);
  return 0;
}

// Appends the low bytes of v, lowest first, as WAV files need: 44100 is 0xAC44 and in four bytes
// becomes 44 AC 00 00.
void PutLE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

int Decode(int argc, char** argv) {
  if (argc != 5) return qmtool::Fail(kPlayCmd, "usage: snd decode BANK PATCH OUT.wav");
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kPlayCmd, argv[2], &bytes)) return 1;
  char message[200] = {};
  if (!SNDBANK_validate(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message))
    return qmtool::Fail(kPlayCmd, "%s: %s", argv[2], message);
  const unsigned count = (bytes[6] << 8) | bytes[7];
  // Text that is not a number counts as patch 0. A negative number becomes a huge unsigned one and
  // is refused below.
  const unsigned patch = static_cast<unsigned>(std::atoi(argv[3]));
  const std::uint8_t* entry = bytes.data() + B::kPatchTableOffset + 4 * patch;
  // The range is tested first, so the table entry is read only when the patch number is inside the
  // table.
  if (patch >= count || BE32(entry) == 0) return qmtool::Fail(kPlayCmd, "%s has no patch %u", argv[2], patch);
  const std::uint8_t* p = entry + BE32(entry) + B::kPatchTagsOffset;
  SNDIPATCHHEADER h;
  // Called once, so only the patch's first timbre is decoded.
  SNDI_parsetimbre(&p, &h);
  // The unpackers on their own: a library heap and the mixer's table.
  static std::vector<std::uint8_t> heap(1 << 20);
  // The order matters: the heap is set up before the mixer is created, and the unpacker nodes
  // below are allocated from that heap.
  SNDI_mutexalloc();
  SNDMEMI_init(heap.data(), static_cast<std::int32_t>(heap.size()));
  const MIXCONFIG config{32000, nullptr, 1, 2, 0};
  if (MIX_create(&config) < 0) return qmtool::Fail(kPlayCmd, "the mixer could not be made");
  const std::int32_t codec = MIXI_codecindex(h.samplerep);
  const std::int32_t variant = MIXI_playvariant(1, h.sustainend);
  // The codec index is tested before it is used on the table, and an empty slot means that this
  // representation has no unpacker here.
  if (codec < 0 || !sndmix.filterunpackinit[codec][variant])
    return qmtool::Fail(kPlayCmd, "patch %u: representation %d has no unpacker", patch, h.samplerep);
  const int channels = h.numchan;
  const std::int32_t frames = h.totalframes;
  std::vector<std::vector<float>> decoded(static_cast<std::size_t>(channels));
  // The size constant is in bytes, hence the division by the four bytes of a float.
  std::vector<float> a(kMixTempBufBytes / 4), b(kMixTempBufBytes / 4);
  for (int c = 0; c < channels; ++c) {
    // Each channel gets an unpacker of its own, so no decoder state passes from one channel to the
    // next.
    auto* u = static_cast<SFILTERNODE*>(SNDMEMI_allocz(sndmix.filterunpacksize[codec][variant]));
    std::memset(static_cast<void*>(u), 0, static_cast<std::size_t>(sndmix.filterunpacksize[codec][variant]));
    const std::uint8_t* data = bytes.data() + h.sampleoffset[c];
    // The loop offset counts from the first channel's samples, for the other channels too.
    const std::uint8_t* loop = bytes.data() + h.sampleoffset[0] + h.loopoffset[c];
    // What the file holds past each start bounds the coded data.
    auto left = [&](const std::uint8_t* at) {
      // The distance to the end of the file is clamped, so a start beyond the end leaves 0 bytes
      // and a large file still fits the 32-bit field.
      return static_cast<std::int32_t>(std::clamp<std::ptrdiff_t>(bytes.data() + bytes.size() - at, 0, kUnpackUnbounded));
    };
    UNPACKINITPARAMS params{data,    loop, channels, frames, h.sustainstart, h.sustainend, 1, 0, 0, h.platformver,
                            nullptr, left(data), left(loop)};
    sndmix.filterunpackinit[codec][variant](u, &params);
    // Decodes whole blocks until there are enough frames or the unpacker returns a negative value.
    // The unpacker is given buffers that start two floats in, and the result is read from that
    // same place.
    while (static_cast<std::int32_t>(decoded[static_cast<std::size_t>(c)].size()) < frames) {
      if (u->filterfn(u, kMixBlockFrames, a.data() + 2, b.data() + 2, c) < 0) break;
      decoded[static_cast<std::size_t>(c)].insert(decoded[static_cast<std::size_t>(c)].end(), b.begin() + 2,
                                                  b.begin() + 2 + kMixBlockFrames);
    }
    // Cuts off what the last whole block produced too much, or fills up with silence when the
    // unpacker stopped early. With blocks of 128, 700 frames would take six blocks, 768, and lose
    // 68.
    decoded[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(frames), 0.0f);
    // The unpacker's own clean-up is optional and has to run before its node is freed.
    if (u->restorefn) u->restorefn(u);
    SNDMEMI_free(u);
  }
  MIX_destroy();
  std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F'};
  // Two bytes per sample: 700 stereo frames make 2800 bytes.
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames) * static_cast<std::uint32_t>(channels) * 2;
  // The RIFF size leaves out its own eight-byte chunk header, so it is the 44 header bytes less 8,
  // plus the data: 2836 for 2800 bytes of samples.
  PutLE(wav, 36 + dataBytes, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The format chunk is 16 bytes long and its first value, 1, means plain PCM. Then come the
  // channels, the sample rate, bytes per second, bytes per frame and 16 bits per sample.
  PutLE(wav, 16, 4);
  PutLE(wav, 1, 2);
  PutLE(wav, static_cast<std::uint32_t>(channels), 2);
  PutLE(wav, static_cast<std::uint32_t>(h.samplerate), 4);
  PutLE(wav, static_cast<std::uint32_t>(h.samplerate * channels * 2), 4);
  PutLE(wav, static_cast<std::uint32_t>(channels * 2), 2);
  PutLE(wav, 16, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  PutLE(wav, dataBytes, 4);
  // The channels were decoded one after the other, but a WAV holds them interleaved, so the frame
  // is the outer loop.
  for (std::int32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const float v = decoded[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
      // Clamped before rounding, so a decoded peak above 32767 stays at full level and does not
      // wrap to a negative sample.
      const long r = std::lround(v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v);
      PutLE(wav, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(r))), 2);
    }
  if (!qmtool::WriteFile(kPlayCmd, argv[4], wav.data(), wav.size())) return 1;
  std::printf("patch %u: representation %d, %d channels, %d frames at %d Hz\n", patch, h.samplerep, channels, frames,
              h.samplerate);
  return 0;
}

// Seeds of the KZXA decoder and time-stretch check fuzz targets: the first
// byte of a KZXA seed is the decoder's request size, the rest its data.
int SndSeeds(int argc, char** argv) {
  if (argc != 4) return qmtool::Fail(kPlayCmd, "usage: snd seeds KZXADIR STRETCHDIR");
  std::vector<std::int16_t> tone(700);
  // The same kind of repeatable noise as in the bank seeds, but louder, from -4500 to 4499. For i
  // = 1 it gives -3375.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>((i * 2654435761u >> 18) % 9000) - 4500;
  std::vector<std::uint8_t> coded = {29};
  const std::vector<std::uint8_t> data = W::EncodeKzxa(tone);
  coded.insert(coded.end(), data.begin(), data.end());
  // The first 28 samples are silent and the next 28 swing between -30000 and 30000, starting with
  // -30000 since 28 is even.
  std::vector<std::int16_t> jumps(56, 0);
  for (std::size_t i = 28; i < 56; ++i) jumps[i] = (i % 2) ? 30000 : -30000;
  std::vector<std::uint8_t> raw = {96};
  const std::vector<std::uint8_t> rawData = W::EncodeKzxa(jumps);
  raw.insert(raw.end(), rawData.begin(), rawData.end());
  std::vector<qmtool::Seed> kzxa = {{"coded.kzxa", coded}, {"raw.kzxa", raw}};
  // The first folder must be written completely before the second is begun.
  int rc = qmtool::WriteSeeds(kPlayCmd, argv[2], kzxa);
  if (rc != 0) return rc;
  // The number in each name is the window passed to the writer for the same tone.
  std::vector<qmtool::Seed> stretch = {{"w120.ts", W::WriteTimeStretchData(tone, 120)},
                                       {"w510.ts", W::WriteTimeStretchData(tone, 510)}};
  return qmtool::WriteSeeds(kPlayCmd, argv[3], stretch);
}

int RunPlay(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "play") == 0) return Play(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return Decode(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "seeds") == 0) return SndSeeds(argc, argv);
  return qmtool::Fail(kPlayCmd,
                      "usage: snd play BANK SCRIPT [--audio sdl|wav:OUT|wav4:OUT|none] [--fx FILE] [--stream FILE]... | snd decode BANK "
                      "PATCH OUT.wav | snd seeds KZXADIR STRETCHDIR");
}

}  // namespace

// Both commands stand outside the unnamed namespace and are not static, so their names have
// external linkage and must be unique in the program.
qmtool::Command sndbank{"sndbank", "build DESC OUT | dump BANK | seeds BANKDIR ADPCMDIR", "build or dump BANKVER5 sound banks", &RunBank};
qmtool::Command snd{"snd",
                    "play BANK SCRIPT [--audio sdl|wav:OUT|wav4:OUT|none] [--fx FILE] [--stream FILE]... | decode BANK PATCH OUT.wav | "
                    "seeds KZXADIR STRETCHDIR",
                    "play a bank's patches by a timed script through the sound library, or decode one", &RunPlay};
