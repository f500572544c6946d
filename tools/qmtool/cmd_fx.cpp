// qmtool fx: "build DESC OUT" writes an effect file of the mixer's buses from
// its text form (tools/writers/fx_writer.h), "dump FILE" prints every field
// of one, "seeds DIR" writes the effect file fuzz target's seeds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qmtool/command.h"
#include "sound/fx_format.h"
#include "sound/mixer.h"
#include "writers/fx_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = snd_fx;
constexpr const char* kCmd = "fx";

// Reads high byte first, at any alignment: 00 00 01 2C gives 300 and FF FF FF FF gives -1. The
// bytes are widened to unsigned before the shift, since shifting a byte of 0x80 or more by 24
// would not fit a signed int.
std::int32_t BE32(const std::uint8_t* p) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                   (static_cast<std::uint32_t>(p[2]) << 8) | p[3]);
}
// The cast to 16 bits is what carries the sign: FF 9C is 65436 as an int, and -100 after it.
std::int32_t BE16(const std::uint8_t* p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }

// Parses the text, writes the file in memory and runs the mixer's own check on it. The output is
// written after that, so a refused structure leaves no file behind.
int Build(int argc, char** argv) {
  if (argc != 4) return qmtool::Fail(kCmd, "usage: fx build DESC OUT");
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, argv[2], &text)) return 1;
  W::FxFileDesc desc;
  std::string error;
  // The text read from disk has no terminating zero, so its length is passed along with it.
  if (!W::ParseFxDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc, &error))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  const std::vector<std::uint8_t> file = W::WriteFxFile(desc);
  for (int k = 0; k < F::kStructures; ++k) {
    // A structure without units is left out of the check and of the summary.
    if (desc.structures[k].units.empty()) continue;
    char message[160] = {};
    // The mixer numbers structures from 1, by output channels, so index 0 is passed as 1. The
    // summary here uses that number too, while Dump prints the index: "structure 1" here is
    // "structure 0 (1 output channels)" there.
    if (!MIX_fxvalidate(file.data(), static_cast<std::int32_t>(file.size()), k + 1, message, sizeof message))
      return qmtool::Fail(kCmd, "%s: %s", argv[2], message);
    std::printf("structure %d: %zu units, %zu connections\n", k + 1, desc.structures[k].units.size(),
                desc.structures[k].connections.size());
  }
  if (!qmtool::WriteFile(kCmd, argv[3], file.data(), file.size())) return 1;
  std::printf("%s: %zu bytes\n", argv[3], file.size());
  return 0;
}

// Works in two passes: the first has the mixer check each structure that has units, the second
// prints. A file refused in the first pass prints no fields.
int Dump(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: fx dump FILE");
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, argv[2], &bytes)) return 1;
  const auto size = static_cast<std::int32_t>(bytes.size());
  char message[160] = {};
  // Has to come before the loop, which reads the unit counts straight from the header.
  if (size < F::kHeaderBytes) return qmtool::Fail(kCmd, "%s: an effect file of %d bytes has no header", argv[2], size);
  const std::uint8_t* b = bytes.data();
  bool any = false;
  for (int k = 0; k < F::kStructures; ++k) {
    if (BE32(b + F::kNumFiltersOffset + 4 * k) == 0) continue;
    any = true;
    // The second pass uses each unit's type as an index into kNames and kRecordBytes with no test
    // of its own, so the types must have been accepted here.
    if (!MIX_fxvalidate(b, size, k + 1, message, sizeof message)) return qmtool::Fail(kCmd, "%s: %s", argv[2], message);
  }
  // With no units anywhere the loop has checked nothing, so one call is still made for the file
  // itself.
  if (!any && !MIX_fxvalidate(b, size, 6, message, sizeof message)) return qmtool::Fail(kCmd, "%s: %s", argv[2], message);
  // BE16 extends the sign, so the id is masked back to 16 bits; 0x8001 would otherwise print as
  // 0xFFFF8001.
  std::printf("id 0x%04X\nver %u\ntotalfilesize %d\n", static_cast<unsigned>(BE16(b)) & 0xFFFF, b[2], BE32(b + 4));
  for (int k = 0; k < F::kStructures; ++k)
    std::printf("numfiltersstruct %d: %d\nnumconnectsstruct %d: %d\n", k, BE32(b + F::kNumFiltersOffset + 4 * k), k,
                BE32(b + F::kNumConnectsOffset + 4 * k));
  // Indexed by the type byte of a unit record, so the order of the names must follow the values of
  // the type constants.
  static const char* kNames[F::kUnitTypes] = {"source", "RC low-pass", "FIR low-pass", "FIR high-pass",
                                              "FIR band-pass", "resonator", "amplifier", "echo", "mixer", "splitter"};
  // One cursor serves all structures. The records carry no offsets: each structure's units are
  // followed by its connections and then by the next structure, so every record must be stepped
  // over by its exact size.
  const std::uint8_t* p = b + F::kHeaderBytes;
  for (int k = 0; k < F::kStructures; ++k) {
    const std::int32_t units = BE32(b + F::kNumFiltersOffset + 4 * k);
    const std::int32_t connections = BE32(b + F::kNumConnectsOffset + 4 * k);
    // A structure with neither takes up no bytes after the header, so skipping it leaves the
    // cursor where it is.
    if (units == 0 && connections == 0) continue;
    std::printf("structure %d (%d output channels)\n", k, k + 1);
    for (std::int32_t u = 0; u < units; ++u) {
      const std::uint8_t type = p[0];
      std::printf("  unit %d: type %u (%s) head 0x%02X", u, type, kNames[type], p[1]);
      switch (type) {
        case F::kLowPassRC: std::printf(" cutoff %d gain %d", BE16(p + F::kLowPassRCCutoff), BE16(p + F::kLowPassRCGain)); break;
        case F::kLowPassFIR:
        case F::kHighPassFIR: std::printf(" cutoff %d", BE16(p + F::kFirCutoff)); break;
        case F::kBandPassFIR: std::printf(" low %d high %d", BE16(p + F::kBandLow), BE16(p + F::kBandHigh)); break;
        case F::kResonator:
          std::printf(" centre %d bandwidth %d gain %d", BE16(p + F::kResonCentre), BE16(p + F::kResonBandwidth),
                      BE16(p + F::kResonGain));
          break;
        case F::kAmplifier: std::printf(" gain %d", BE16(p + F::kAmpGain)); break;
        case F::kEcho: std::printf(" feedback %d delay %d", BE16(p + F::kEchoFeedback), BE16(p + F::kEchoDelay)); break;
        // Source, mixer and splitter have no case of their own and show just the type and head
        // byte.
        default: break;
      }
      std::printf("\n");
      // Comes after the fields are printed, as they are read relative to p. The step depends on
      // the unit's type, whereas connections all have one size.
      p += F::kRecordBytes[type];
    }
    for (std::int32_t c = 0; c < connections; ++c, p += F::kConnectionBytes)
      std::printf("  connection %d: node1ID %d node2ID %d node1output %u node2input %u\n", c, BE32(p), BE32(p + 4), p[8], p[9]);
  }
  return 0;
}

int Seeds(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: fx seeds DIR");
  W::FxFileDesc mono;
  // A plain chain: source 0 feeds echo 1, which feeds low-pass 2.
  mono.structures[0].units = {{F::kSource, 0, 0, 0, 0}, {F::kEcho, 0, 120, 40, 0}, {F::kLowPassRC, 1, 6000, 200, 0}};
  mono.structures[0].connections = {{0, 1, 1, 1}, {1, 2, 1, 1}};
  W::FxFileDesc stereo;
  stereo.structures[1].units = {{F::kSource, 0, 0, 0, 0},       {F::kSplitter, 0, 0, 0, 0},
                                {F::kResonator, 1, 800, 100, 256}, {F::kBandPassFIR, 0, 200, 4000, 0},
                                {F::kMixer, 2, 0, 0, 0},       {F::kAmplifier, 0, 128, 0, 0},
                                {F::kHighPassFIR, 0, 100, 0, 0}, {F::kLowPassFIR, 0, 5000, 0, 0},
                                {F::kSplitter, 0, 0, 0, 0}};
  // Splitter 1 sends output 1 to resonator 2 and output 2 to band-pass 3. That leads to splitter
  // 8, whose output 1 runs through 5, 6 and 7 to the mixer's input 1 and whose output 2 goes
  // straight to its input 2.
  stereo.structures[1].connections = {{0, 1, 1, 1}, {1, 2, 1, 1}, {1, 3, 2, 1}, {3, 8, 1, 1}, {8, 5, 1, 1},
                                      {5, 6, 1, 1}, {6, 7, 1, 1}, {7, 4, 1, 1}, {8, 4, 2, 2}};
  // With the mono chain added, stereo.fx holds two structures and every one of the ten unit types.
  stereo.structures[0] = mono.structures[0];
  // A file one byte shorter than its header claims.
  std::vector<std::uint8_t> cut = W::WriteFxFile(mono);
  cut.pop_back();
  std::vector<qmtool::Seed> seeds = {
      {"mono.fx", W::WriteFxFile(mono)}, {"stereo.fx", W::WriteFxFile(stereo)}, {"cut.fx", cut}};
  return qmtool::WriteSeeds(kCmd, argv[2], seeds);
}

// Picks by name alone; each subcommand tests its own argument count, so a wrong count gets that
// subcommand's usage line.
int Run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) return Dump(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argc, argv);
  return qmtool::Fail(kCmd, "usage: fx build DESC OUT | fx dump FILE | fx seeds DIR");
}

}  // namespace

// Stands outside the unnamed namespace, so the name fx has external linkage and must be unique
// among the program's globals.
qmtool::Command fx{"fx", "build DESC OUT | dump FILE | seeds DIR", "build or dump effect files of the mixer's buses", &Run};
