// qmtool seq: `seq dump FILE` checks a sequence master ("QUORL_SEQ_MASTER")
// as the game loads it and prints its header, every binary's header and
// every operation with its time (the waits before it), code, name, size
// and payload fields; a damaged master is refused with the reader's reason.
// `seq play FILE [--dt SECONDS|1/N]` plays its binaries in table order over
// the recording cinematic interface and prints each call with its time.
// `seq build TIMELINE OUT` writes the master of a text timeline; `seq seeds
// DIR` writes the fuzz seeds (fuzz/corpus/sequence_master).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cinematics/quorl.h"
#include "cinematics/sequence_format.h"
#include "modules/quorl/quorl_interface_project.h"
#include "qmtool/command.h"
#include "writers/sequence_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::Quorl::SequenceFormat;
using TULM::Quorl::Operation;
using TULM::Quorl::Quorl;
using TULM::Quorl::SequenceBin;
using TULM::Quorl::SequenceMaster;

// Runs the four sequence subcommands, with Run choosing the handler by name and argument count.
// Dump and Play both go through Load, which checks the raw bytes first and then views the same
// buffer as a SequenceMaster, so the vector they pass in must outlive the pointer they get back.
// Dump walks each binary's operations and lets a layout string steer PrintField through the
// payload, while Play steps the Quorl statics and prints what the recording interface collected.
// Build and Seeds go the other way, from timeline text through ParseSequenceDescription and
// WriteSequenceMaster to files.
constexpr const char* kCmd = "seq";

// Prints one payload field by its layout kind; false when it does not fit.
bool PrintField(const Operation* op, std::uint32_t size, std::uint32_t& at, std::string_view field) {
  // A field is written name:kind, so "x:f?" splits into the name x and the kind "f?". The kind
  // decides how many bytes are read at the offset, and the offset moves on by as much for the next
  // field.
  const std::size_t colon = field.find(':');
  const std::string name(field.substr(0, colon));
  std::string kind(field.substr(colon + 1));
  // A trailing question mark makes the field optional: when the operation has already ended it
  // prints nothing and still counts as fitting. Otherwise the mark is dropped and the field is
  // read like a plain one.
  if (!kind.empty() && kind.back() == '?') {
    if (at >= size) return true;
    kind.pop_back();
  }
  // Prints one run of keys for each number in the list, all runs sharing the single count at
  // countAt. With strides 4 and 5 and a count of 2, the runs take 2 * 16 and 2 * 20 bytes after
  // the 4-byte count, so the offset ends 76 bytes past countAt.
  auto keys = [&](std::initializer_list<std::uint32_t> floatsPerKey, std::uint32_t countAt) {
    const std::uint32_t n = op->U32(countAt);
    at = countAt + 4;
    std::printf(" %s[%u]", name.c_str(), n);
    for (std::uint32_t stride : floatsPerKey) {
      std::printf(" {");
      for (std::uint32_t k = 0; k < n; ++k) {
        std::printf(k == 0 ? "(" : " (");
        for (std::uint32_t f = 0; f < stride; ++f) std::printf(f == 0 ? "%g" : " %g", op->F32(at + 4 * f));
        std::printf(")");
        at += 4 * stride;
      }
      std::printf("}");
    }
  };
  if (kind == "g") {
    std::printf(" %s {%08X %08X %08X %08X}", name.c_str(), op->U32(at), op->U32(at + 4), op->U32(at + 8),
                op->U32(at + 12));
    at += 16;
  } else if (kind == "u") {
    std::printf(" %s %u (0x%X)", name.c_str(), op->U32(at), op->U32(at));
    at += 4;
  } else if (kind == "i") {
    std::printf(" %s %d", name.c_str(), op->S32(at));
    at += 4;
  } else if (kind == "f") {
    std::printf(" %s %g", name.c_str(), op->F32(at));
    at += 4;
  } else if (kind == "b") {
    std::printf(" %s %u", name.c_str(), *op->At(at));
    at += 1;
  } else if (kind == "c") {
    // The cast makes the byte signed, so 0xFF prints as -1, where kind "b" prints 255.
    std::printf(" %s %d", name.c_str(), static_cast<std::int8_t>(*op->At(at)));
    at += 1;
  } else if (kind == "t32" || kind == "t64") {
    const std::uint32_t width = kind == "t32" ? 32 : 64;
    // One byte more than the wider field, which leaves room for a terminator after 64 characters.
    char text[65];
    TULM::Quorl::CopyBoundedText(text, sizeof text, op->Text(at), width);
    std::printf(" %s \"%s\"", name.c_str(), text);
    // The offset moves by the full field width, however short the text in it is.
    at += width;
  } else if (kind == "T") {
    std::printf(" %s \"%s\"", name.c_str(), op->Text(at));
    // This text runs to the end of the operation, so the offset jumps there and later optional
    // fields print nothing.
    at = size;
  } else if (kind == "K1") {
    // The numbers handed to keys are floats per key. Two floats are 8 bytes, so three keys with
    // their count take 4 + 24 = 28 bytes.
    keys({2}, at);
  } else if (kind == "K3") {
    keys({4}, at);
  } else if (kind == "K4") {
    keys({5}, at);
  } else if (kind == "KC") {
    keys({6}, at);
  } else if (kind == "S") {
    keys({4, 5}, at);
  } else if (kind == "B1") {
    keys({2, 4}, at);
  } else if (kind == "B2") {
    keys({2, 2, 4}, at);
  } else if (kind == "P") {
    // The six channel counts stand together in front of all the keys, so they are read before the
    // offset moves. Each key is six floats, 24 bytes: counts 2 0 0 0 0 1 make a field of 24 + 3 *
    // 24 = 96 bytes.
    std::uint32_t n[6];
    for (std::uint32_t i = 0; i < 6; ++i) n[i] = op->U32(at + 4 * i);
    at += 24;
    std::printf(" %s", name.c_str());
    static const char* kChannels[6] = {"x", "y", "z", "rx", "ry", "rz"};
    for (std::uint32_t c = 0; c < 6; ++c) {
      std::printf(" %s[%u] {", kChannels[c], n[c]);
      for (std::uint32_t k = 0; k < n[c]; ++k) {
        std::printf(k == 0 ? "(" : " (");
        for (std::uint32_t f = 0; f < 6; ++f) std::printf(f == 0 ? "%g" : " %g", op->F32(at + 4 * f));
        std::printf(")");
        at += 24;
      }
      std::printf("}");
    }
  }
  // Ending exactly at the operation's size still fits. An unlisted kind prints nothing and leaves
  // the offset where it was.
  return at <= size;
}

// Reads and fixes up the master; null (reported) when refused or when one of
// its binaries is.
SequenceMaster* Load(const char* path, std::vector<std::uint8_t>& data) {
  if (!qmtool::ReadFile(kCmd, path, &data)) return nullptr;
  char error[256] = "";
  // The master is checked as plain bytes before anything reads it through the struct, because the
  // loop below trusts its count and offset table.
  if (!F::ValidateMaster(data.data(), data.size(), error, sizeof error)) {
    qmtool::Fail(kCmd, "%s: not a usable sequence master: %s", path, error);
    return nullptr;
  }
  // The master is not copied: the pointer is into the caller's vector, which must not be resized
  // or destroyed while it is in use.
  auto* master = reinterpret_cast<SequenceMaster*>(data.data());
  // The binaries are checked against the size the header states, not against the file's length.
  const std::uint32_t size = master->mSizeInBytes.get();
  for (std::uint32_t i = 0; i < master->NumBins(); ++i) {
    // Entry i of the offset table lies 4 * i bytes into it. The table is reached by its stored
    // offset because parseResource, which runs last, has not been called yet.
    const std::uint32_t offset = TULM::Quorl::ReadU32(data.data() + master->mpOffsetTable.StoredOffset() + 4 * i);
    if (!F::ValidateBin(data.data(), size, offset, error, sizeof error)) {
      qmtool::Fail(kCmd, "%s: binary %u refused: %s", path, i, error);
      return nullptr;
    }
  }
  // Reached only when the master and all its binaries have passed, so a refused file never gets as
  // far as Quorl.
  Quorl::initialize();
  return Quorl::parseResource(master, data.size());
}

// Prints from the loaded master alone and plays nothing; the times shown are added up from the
// waits.
int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  SequenceMaster* master = Load(path, data);
  if (master == nullptr) return 1;
  std::printf("%s: sequence master, %zu bytes\n", path, data.size());
  std::printf("maMagic \"seqm\"\nmSizeInBytes %u\nmNumBins %u\n", master->mSizeInBytes.get(), master->NumBins());
  for (std::uint32_t i = 0; i < master->NumBins(); ++i) {
    const SequenceBin* bin = master->GetBin(i);
    // A missing binary is skipped but keeps its index, so the numbers printed stay those of the
    // offset table.
    if (bin == nullptr) continue;
    std::printf("binary %u: mVersion %u mId %u (0x%08X) maName \"%s\" mSizeInBytes %u mEndTime %g mKillVfxAtEnd %u\n",
                i, bin->mVersion.get(), bin->mId.get(), bin->mId.get(), bin->maName, bin->mSizeInBytes.get(),
                bin->mEndTime.get(), bin->mKillVfxAtEnd);
    std::printf("  mWorldToLocalTrans (%g %g %g) mWorldToLocalRot (%g %g %g %g) camera %s\n",
                bin->mWorldToLocalTrans[0].get(), bin->mWorldToLocalTrans[1].get(), bin->mWorldToLocalTrans[2].get(),
                bin->mWorldToLocalRot[0].get(), bin->mWorldToLocalRot[1].get(), bin->mWorldToLocalRot[2].get(),
                bin->mWorldToLocalRot[3].get(), bin->containsCamera() ? "yes" : "no");
    // Time starts again at 0 for each binary.
    float time = 0.0f;
    int n = 0;
    for (const Operation* op = bin->FirstOperation(); op != nullptr; op = op->Next(), ++n) {
      const std::uint16_t code = op->mOpCode();
      const std::uint32_t size = op->mSizeInBytes();
      // A code without an entry prints only its header line, as there is no layout to read its
      // payload by.
      const F::OpInfo* info = F::FindOp(code);
      std::printf("  operation %d at %g s: 0x%03X %s, %u bytes", n, time, code, info != nullptr ? info->name : "(unknown)",
                  size);
      if (info != nullptr) {
        std::uint32_t at = F::kOpHeaderSize;
        std::string_view layout = info->layout;
        // The layout is a list of fields parted by single blanks and is eaten from the front; the
        // last field has no blank after it, which empties the view. A field that does not fit ends
        // this loop only, and the operation's line is still closed.
        while (!layout.empty()) {
          const std::size_t blank = layout.find(' ');
          if (!PrintField(op, size, at, layout.substr(0, blank))) break;
          layout = blank == std::string_view::npos ? std::string_view() : layout.substr(blank + 1);
        }
      }
      std::printf("\n");
      // The wait's seconds are the float at byte 4. They are added after printing, so a wait shows
      // the time it begins: after waits of 1 and 0.5 the next operation is at 1.5 s.
      if (code == F::kSequenceWait) time += op->F32(4);
      // The end operation is printed before the walk stops. A size of 0 stops it too, whatever
      // Next would give.
      if (code == F::kSequenceEnd || size == 0) break;
    }
  }
  return 0;
}

int Play(const char* path, float dt) {
  std::vector<std::uint8_t> data;
  TULM::Modules::QuorlInterfaceProject& game = TULM::Modules::QuorlInterfaceProject::smInterface;
  game.SetQuiet(true);
  game.SetClock(0.0f);
  // The recording interface goes in before Load, because Load already calls initialize and
  // parseResource.
  TULM::Quorl::QuorlInterface::smpInterface = &game;
  SequenceMaster* master = Load(path, data);
  if (master == nullptr) return 1;
  std::uint32_t printed = 0;
  auto flush = [&] {
    const std::uint32_t total = game.TotalCalls();
    const std::uint32_t kept = game.NumCalls();
    // Finds the first kept call not yet printed. With 8 printed, 10 made and 4 kept, it starts at
    // 8 + 4 - 10 = 2 and prints the last two. With only 3 printed the sum 7 is below 10, so it
    // starts at 0 with the oldest call still kept. Comparing before subtracting keeps the unsigned
    // result from wrapping.
    for (std::uint32_t i = printed + kept >= total ? printed + kept - total : 0; i < kept; ++i)
      std::printf("%8.3f %s\n", game.GetCall(i).time, game.GetCall(i).text);
    printed = total;
  };
  // The clock runs on from one binary to the next, unlike the times in Dump.
  float clock = 0.0f;
  for (std::uint32_t i = 0; i < master->NumBins(); ++i) {
    SequenceBin* bin = master->GetBin(i);
    if (bin == nullptr) continue;
    std::printf("binary %u \"%s\"\n", i, bin->maName);
    TULM::Quorl::SequenceParams params;
    params.mpSequenceBin = bin;
    Quorl::smbInsideSim = true;
    TULM::Quorl::Sequence* s = Quorl::start(params);
    Quorl::smbInsideSim = false;
    // Calls made by start itself are printed here, ahead of the first step.
    flush();
    // At most an hour of sequence time.
    for (int frame = 0; s != nullptr && s->mRunning && frame < static_cast<int>(3600.0f / dt); ++frame) {
      // The clock moves before the step, so with a dt of 0.5 the first step runs at 0.5 and not at
      // 0. The frame limit is then 3600 / 0.5 = 7200 steps.
      clock += dt;
      game.SetClock(clock);
      Quorl::simulate(dt);
      flush();
    }
  }
  // Shutting down can make calls as well, so they are flushed once more. This happens while the
  // vector holding the master is still alive.
  Quorl::terminate();
  flush();
  return 0;
}

// Takes either 1/N or plain seconds and refuses text left over after the number. "1/30" gives
// about 0.0333, while "1/", "1/0" and "1/30x" are refused.
bool ParseDt(const char* text, float* dt) {
  char* end = nullptr;
  if (std::strncmp(text, "1/", 2) == 0) {
    const long n = std::strtol(text + 2, &end, 10);
    if (end == text + 2 || *end != '\0' || n <= 0) return false;
    *dt = 1.0f / static_cast<float>(n);
    return true;
  }
  *dt = std::strtof(text, &end);
  // The test for end refuses text with no number in it. A NaN fails both comparisons and infinity
  // fails the upper one.
  return end != text && *end == '\0' && *dt > 0.0f && *dt <= 10.0f;
}

int Build(const char* timeline, const char* out) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, timeline, &text)) return 1;
  W::SequenceMasterDesc desc;
  std::string error;
  // The file's bytes carry no terminator, so the view is made with their length.
  if (!W::ParseSequenceDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc,
                                   &error))
    return qmtool::Fail(kCmd, "%s: %s", timeline, error.c_str());
  const std::vector<std::uint8_t> bytes = W::WriteSequenceMaster(desc);
  return qmtool::WriteFile(kCmd, out, bytes.data(), bytes.size()) ? 0 : 1;
}

int Seeds(const char* dir) {
  // Each pair is an output name and the timeline text that goes into it.
  const char* timelines[][2] = {
      {"flow.seqm",
       "sequence \"flow\" id 1 end 3\n cameraCreate 1 0.5\n at 1\n scriptEvent 1 2 \"hi\"\n noInterrupt 1\n"
       " actorWait 1 2 3 4 0\n voidCallback 0\n op 0x999 1 2 3\n"},
      {"tracks.seqm",
       "sequence \"tracks\" id 2\n cameraCreate 1 0\n cameraTransformSampled 1 2 0 0 0 0 1 1 1 1 0 0 0 0 1 1 0 0.7 0 0.7\n"
       " cameraFOVSampled 1 2 0 50 1 40\n cameraFOVSpline 1 2 0 0 0 0 0 0 1 0 0 0 0 35\n"
       " cameraTransformSpline 1 1 0 0 0 0 1 0 0 0 0 0 5 0 0 0 0 0 90\n"
       " screenBlur 2 0 0 1 1 0 1 1 1 1 0 0 0\n screenBloom 1 0 1 0 1 1 1\n screenDepth 1 0 1 0 10 0 1 1 1\n"
       " letterBox 1 0.5\n screenFade 1 1 0 0 0\n at 2\n"},
      {"actors.seqm",
       "sequence \"actors\" id 3\n actorCreate 1 2 3 4 \"man\" 1 0 1 0 0 0\n"
       " actorTranslate 1 2 3 4 2 0 0 0 0 1 1 0 1\n actorRotate 1 2 3 4 1 0 0 0 0 1\n"
       " actorSetTargetPosition 1 2 3 4 1 0 1 1 0 0 1 0 0 1 1 \"walk\" 1 0 8 3 \"idle\" 1 0 8 0.5 0.25\n"
       " actorSetTargetRotation 1 2 3 4 0 0.7 0 0.7 3\n actorPlayAnim 1 2 3 4 \"wave\" 1 1 0 8 0 0\n"
       " actorHeadTrack 1 2 3 4 1 0 1 2 3\n actorLipSync 1 2 3 4 0.5 1 0 1\n actorEyeBlink 1 2 3 4 1\n"
       " actorEyeBlink 1 2 3 4 0 1 0 0 0 0\n actorAttach 1 2 3 4 5 6 7 8 \"hand\" \"hip\" 0\n actorShowHide 1 2 3 4 1\n"
       " actorEvent 1 2 3 4 1 2 \"step\"\n actorTransformSpline 1 2 3 4 0 0 0 0 0 1 0 0 0 0 0 90\n"
       " actorTransformSampled 1 2 3 4 1 0 0 0 0 0 0 0 0 1\n"},
      {"vfx.seqm",
       "sequence \"vfx\" id 4 killvfx\n vfxCreate 1 1 2 3 4 \"spark\" 1 2 3\n vfxTransformSampled 1 1 0 0 0 0 0 0 0 0 1\n"
       " vfxOnOff 1 0\n vfxAttachToActor 1 1 2 3 4 \"hand\" 0 0 0\n vfxTransformSpline 1 0 0 0 0 0 0\n"
       " vfxAttachToScreen 1\n vfxAttachToAlert 1 0\n vfxOnOff 1 2\n"
       "sequence \"second\" id 5\n audioPlaySeq\n timeGradient\n fadeAlpha\n scriptExecute\n"},
  };
  const std::string folder(dir);
  for (const auto& t : timelines) {
    W::SequenceMasterDesc desc;
    std::string error;
    // The error is reported under the seed's file name, since the timeline has no file of its own.
    if (!W::ParseSequenceDescription(t[1], &desc, &error)) return qmtool::Fail(kCmd, "%s: %s", t[0], error.c_str());
    const std::vector<std::uint8_t> bytes = W::WriteSequenceMaster(desc);
    if (!qmtool::WriteFile(kCmd, (folder + "/" + t[0]).c_str(), bytes.data(), bytes.size())) return 1;
  }
  // A master whose second binary is damaged (a wait cut short).
  W::SequenceMasterDesc damaged;
  std::string error;
  W::ParseSequenceDescription("sequence \"a\" id 1\n at 1\nsequence \"b\" id 2\n at 1\n", &damaged, &error);
  // The operation is added to the parsed description rather than to the text: a wait with no
  // seconds appended, at the front of the second binary. The first binary stays as parsed.
  damaged.bins[1].ops.insert(damaged.bins[1].ops.begin(), W::SequenceOp(F::kSequenceWait).Bytes());
  const std::vector<std::uint8_t> bytes = W::WriteSequenceMaster(damaged);
  return qmtool::WriteFile(kCmd, (folder + "/damaged.seqm").c_str(), bytes.data(), bytes.size()) ? 0 : 1;
}

// argv[0] is the command's own name, so "dump FILE" has an argc of 3. The counts must match
// exactly: "play FILE --dt" without a value has 4 and ends at the usage line.
int Run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if ((argc == 3 || argc == 5) && std::string(argv[1]) == "play") {
    float dt = 1.0f / 30.0f;
    if (argc == 5 && (std::string(argv[3]) != "--dt" || !ParseDt(argv[4], &dt)))
      return qmtool::Fail(kCmd, "--dt takes seconds (above 0, at most 10) or 1/N");
    return Play(argv[2], dt);
  }
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: seq dump FILE | play FILE [--dt 1/30] | build TIMELINE OUT | seeds DIR");
}

}  // namespace

// This stands outside the unnamed namespace, so static is what keeps the name local to the file.
static qmtool::Command seq{"seq", "dump FILE | play FILE [--dt 1/30] | build TIMELINE OUT | seeds DIR",
                           "check and print a sequence master, play it over a recording interface, build one", &Run};
