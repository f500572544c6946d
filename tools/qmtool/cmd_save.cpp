// qmtool save: "dump FILE" prints a save file's container fields and checks
// its sizes and CRCs; "run check|save|load FLASH [options]" runs the save
// library over a flash folder with a scripted game and prints each message
// with its options, each answer and the result; "sample DIR" writes sample
// containers (the fuzz seeds in fuzz/corpus/save_container).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/nand.h"
#include "foundation/endian.h"
#include "qmtool/command.h"
#include "framework/core/save_point.h"
#include "savedata/save_container.h"
#include "savedata/save_file_layout.h"
#include "savedata/sarnmc_utils.h"
#include "writers/save_container_writer.h"
#include "writers/save_game_script.h"
#include "writers/save_payload_writer.h"
#include "writers/save_point_writer.h"

namespace {

// Splits into four subcommands that RunSave picks by the first argument and that share nothing but
// small helpers. Dump has the container checked first and only then passes its two adjacent user
// parts to DumpPayload. Run sets up the host flash, starts the library, issues one request and
// pumps it until it finishes, runs out of answers or loses power; its log is printed before the
// exit code is decided. Sample and PayloadSample build their files in memory and hand them to
// WriteSeeds. Failures go through qmtool::Fail, whose result becomes the command's own.
constexpr const char* kCmd = "save";
using quillmoor::writers::SaveContainerForm;

// The game's payload: the head's five entries and the blob of each valid slot.
int DumpPayload(const std::uint8_t* head, std::uint32_t headSize, const std::uint8_t* body, std::uint32_t bodySize) {
  namespace P = TULM::Persist;
  // The sizes are tested before anything else because ReadSlotEntry below gets only the head
  // pointer and cannot check its length.
  if (!P::IsPayloadSized(headSize, bodySize)) {
    std::printf("payload: head %u and body %u bytes are not %u and %u: a damaged file\n", headSize, bodySize,
                P::kTocHeaderSize, P::kSaveBodySize);
    return 1;
  }
  std::printf("TOCHeaderBlock, %u bytes; body %u bytes\n", headSize, bodySize);
  // Slots count from 1 and the stored entries from 0, so slot 1 is printed as fileBlockHeaders[0].
  for (std::uint32_t slot = 1; slot <= P::kNumSaveSlots; ++slot) {
    const P::HeaderInitialBlock e = P::ReadSlotEntry(head, slot);
    std::printf("  fileBlockHeaders[%u] (slot %u)\n", slot - 1, slot);
    std::printf("    uiVersion %u\n    name \"%s\"\n", e.uiVersion, e.name);
    // 3725 seconds print as 1h 02m 05s: 3725 / 3600 is 1, 3725 / 60 % 60 is 62 % 60 = 2, and 3725
    // % 60 is 5.
    std::printf("    uiSecondsPlayed %u (%uh %02um %02us)\n", e.uiSecondsPlayed, e.uiSecondsPlayed / 3600,
                e.uiSecondsPlayed / 60 % 60, e.uiSecondsPlayed % 60);
    std::printf("    uiPlayerRank %u\n    uiSlot %u\n    uiPersistableCount %u\n    uiActualSize %u\n",
                e.uiPlayerRank, e.uiSlot, e.uiPersistableCount, e.uiActualSize);
    std::printf("    fileBodyOffset %d\n    fileBodySize %u (0x%X)\n", P::SlotBodyOffset(head, slot),
                P::SlotBodySize(head, slot), P::SlotBodySize(head, slot));
    const std::uint8_t* blob = nullptr;
    std::uint32_t blobSize = 0;
    // A slot without a save is a normal state, so it is noted and the loop goes on to the next
    // slot.
    if (!P::SlotBlob(head, headSize, body, bodySize, slot, &blob, &blobSize)) {
      std::printf("    holds no save\n");
      continue;
    }
    // The mask is printed even when the blocks do not fit, so the four bytes it needs are checked
    // here separately.
    std::printf("    holds a save: blob mask 0x%08X, %u bytes, %s\n", blobSize >= 4 ? KZ::Endian::big_get(blob, 4) : 0u,
                blobSize,
                TULM::Framework::SavePoint::IsWellFormed(blob, blobSize) ? "blocks fit" : "blocks do not fit");
    // The persistables' blocks: key and size (what each holds is the owner's).
    if (!TULM::Framework::SavePoint::IsWellFormed(blob, blobSize)) continue;
    // The walk starts behind the 4-byte mask. Each block has a 12-byte header, key at +0 and size
    // at +8, then data padded to a multiple of 4: 5 data bytes advance by 12 + 8 = 20. There is no
    // bounds check in the loop; it relies on IsWellFormed having passed.
    for (std::uint32_t at = 4; at < blobSize;) {
      const std::uint32_t n = KZ::Endian::big_get(blob + at + 8, 4);
      std::printf("      block 0x%08X: %u bytes\n", KZ::Endian::big_get(blob + at, 4), n);
      at += 12 + ((n + 3) & ~3u);
    }
  }
  // A slot whose blocks do not fit is reported in the text only; the exit code still says success.
  return 0;
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  SarnmcIface::ContainerInfo info;
  const SarnmcIface::ContainerStatus status = SarnmcIface::CheckContainer(bytes.data(), bytes.size(), &info);
  // This is the one status that ends before the header fields are printed. The other failures are
  // reported after the fields, so the reader can see the values that did not check.
  if (status == SarnmcIface::ContainerStatus::kTooShort)
    return qmtool::Fail(kCmd, "%s: %s (%zu bytes)", path, SarnmcIface::ContainerStatusText(status), bytes.size());
  const SarnmcIface::FileHeader& h = info.header;
  std::printf("save file, %zu bytes (%zu blocks of 16384)\n", bytes.size(), bytes.size() / SarnmcIface::kFileBlockSize);
  std::printf("  REVFileHeader.mFileSize %u\n", info.storedFileSize);
  std::printf("  REVFileHeader.mUserDataSize %u\n", info.storedUserDataSize);
  std::printf("  FileHeader.mFileHeaderVersion 0x%08X\n", h.mFileHeaderVersion);
  std::printf("  FileHeader.mFileSize %u\n", h.mFileSize);
  std::printf("  FileHeader.mUserHeaderSize %u\n", h.mUserHeaderSize);
  std::printf("  FileHeader.mUserBodySize %u\n", h.mUserBodySize);
  std::printf("  FileHeader.mUserHeaderSignature 0x%08X\n", h.mUserHeaderSignature);
  std::printf("  FileHeader.mUserBodySignature 0x%08X\n", h.mUserBodySignature);
  std::printf("  FileHeader.mFileHeaderSignature 0x%08X\n", h.mFileHeaderSignature);
  if (status != SarnmcIface::ContainerStatus::kOk)
    return qmtool::Fail(kCmd, "%s: %s", path, SarnmcIface::ContainerStatusText(status));
  std::printf("  sizes and CRCs check\n");
  // The body starts directly behind the head, so its address is the user data offset plus the
  // head's size. Both sizes come from the file itself and are used only after the status was kOk.
  return DumpPayload(bytes.data() + SarnmcIface::kUserDataOffset, h.mUserHeaderSize,
                     bytes.data() + SarnmcIface::kUserDataOffset + h.mUserHeaderSize, h.mUserBodySize);
}

// The run's content: header byte i is (i + fill), body byte i is (7i + fill).
std::vector<std::uint8_t> Fill(std::uint32_t size, std::uint32_t step, int fill) {
  std::vector<std::uint8_t> out(size);
  // The cast keeps the low byte, so the pattern repeats every 256 bytes: step 7 with fill 3 gives
  // 3, 10, 17 and so on. A fill of 257 writes the same bytes as 1.
  for (std::uint32_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * step + static_cast<std::uint32_t>(fill));
  return out;
}

// The fill a loaded buffer was written with, or -1 when it is not one.
int FillOf(const std::vector<std::uint8_t>& bytes, std::uint32_t step) {
  // An empty buffer matches every fill; 0 is reported for it, not -1.
  if (bytes.empty()) return 0;
  // Index 0 adds nothing to the fill, so the first byte is the candidate. The whole buffer is then
  // rebuilt from it and compared, which makes one changed byte give -1.
  const int fill = bytes[0];
  return bytes == Fill(static_cast<std::uint32_t>(bytes.size()), step, fill) ? fill : -1;
}

// Reads decimal numbers separated by commas: "1,0,2" gives {1, 0, 2}, and an empty text gives an
// empty list.
std::vector<int> ParseList(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p != 0;) {
    char* end = nullptr;
    out.push_back(static_cast<int>(std::strtol(p, &end, 10)));
    // When strtol consumes nothing, p would not move and the loop would never end.
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

// These names are zero-terminated 16-bit strings. The type and content names go both into the
// SaveInfo of a check or save and into the arguments of Load, so a load run asks for the names a
// save run wrote.
const std::uint16_t kTitle[] = {'Q', 'u', 'i', 'l', 'l', 'm', 'o', 'o', 'r', 0};
const std::uint16_t kTypeName[] = {'S', 'a', 'v', 'e', 0};
const std::uint16_t kContentName[] = {'P', 'r', 'o', 'g', 'r', 'e', 's', 's', 0};

// argv[2] is the mode, argv[3] the flash folder, and options start at argv[4]. All options are
// parsed before any host or library state is touched, so a bad one ends the run without side
// effects there.
int Run(int argc, char** argv) {
  if (argc < 4) return qmtool::Fail(kCmd, "usage: save run check|save|load FLASH [options]");
  const std::string mode = argv[2];
  if (mode != "check" && mode != "save" && mode != "load") return qmtool::Fail(kCmd, "unknown run '%s'", argv[2]);
  std::string name = "quillmoor";
  // The defaults are a 440-byte header and a body of 0xA0000 = 655,360 bytes.
  std::uint32_t headerSize = 440, bodySize = 0xA0000;
  int fill = 1, cut = 0;
  bool cancelLoadReady = false;
  std::vector<int> answers;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hide;
  console::host::NandQuota quota;
  for (int i = 4; i < argc; ++i) {
    const std::string opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // The only option without a value is handled before the value check, so it may stand last on
    // the command line.
    if (opt == "--cancel-load-ready") {
      cancelLoadReady = true;
      continue;
    }
    if (value == nullptr) return qmtool::Fail(kCmd, "%s needs a value", opt.c_str());
    ++i;
    if (opt == "--answers") {
      answers = ParseList(value);
    } else if (opt == "--name") {
      name = value;
    } else if (opt == "--header") {
      // Base 0 lets sizes, masks and quotas be given in hex with 0x; --fill, --cut and --answers
      // are decimal.
      headerSize = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    } else if (opt == "--body") {
      bodySize = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    } else if (opt == "--fill") {
      fill = std::atoi(value);
    } else if (opt == "--cut") {
      cut = std::atoi(value);
    } else if (opt == "--hide") {
      // Each --hide adds an entry, so the option can be repeated; the masks are applied in order
      // once the library has started.
      hide.emplace_back(SarnmcIface::MESSAGE_HIDE, static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0)));
    } else if (opt == "--home-blocks") {
      quota.homeBlocks = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    } else if (opt == "--home-files") {
      quota.homeFiles = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    } else {
      return qmtool::Fail(kCmd, "unknown option %s", opt.c_str());
    }
  }
  // The folder and the quota are set before Start, so the library comes up on the flash the caller
  // asked for.
  console::host::SetFlashRoot(argv[3]);
  console::host::SetNandQuota(quota);

  quillmoor::writers::SaveRun run;
  run.game.answers = answers;
  run.game.cancelLoadReady = cancelLoadReady;
  if (!run.Start(SarnmcIface::GameInfo(kTitle, 0x514D4F52, false, nullptr)))
    return qmtool::Fail(kCmd, "the save library could not start");
  for (const auto& [state, mask] : hide)
    run.memcard->SetMessage(static_cast<SarnmcIface::MessageState>(state), mask);

  SarnmcIface::SaveInfo info;
  info.mHeaderSize = headerSize;
  info.mBodySize = bodySize;
  info.mTypeName = kTypeName;
  info.mContentName = kContentName;
  const std::vector<std::uint8_t> header = Fill(headerSize, 1, fill);
  const std::vector<std::uint8_t> body = Fill(bodySize, 7, fill);
  // The request, the pointer array and the parameters only point at info, name and each other.
  // They are locals of this function so that they stay alive while RunUntil works on the request.
  const SarnmcIface::SaveReq request{1, &info};
  const SarnmcIface::SaveReq* requests[] = {&request};
  SarnmcIface::BootupCheckParams params;
  params.mEntryNamePattern[0] = name.c_str();
  params.mNumEntryNamePattern = 1;
  params.mNumSaveTypes = 1;
  params.mSaveReqs = requests;
  params.mValidCardIds = SarnmcIface::REV_FLASHMEMORY_PORT;

  // The cut is armed after Start and just before the request, so start-up itself does not run
  // under it. Zero, the default, leaves it off.
  if (cut > 0) console::host::SetNandPowerCut(cut);
  if (mode == "check") {
    run.memcard->BootupCheck(&params, 0, nullptr, nullptr);
  } else if (mode == "save") {
    run.memcard->Save(name.c_str(), reinterpret_cast<const char*>(header.data()),
                      reinterpret_cast<const char*>(body.data()), &info, nullptr);
  } else {
    run.memcard->Load(name.c_str(), nullptr, nullptr, kContentName, nullptr, kTypeName);
  }
  // A finished callback alone does not end the wait: the library must also be back at TASK_NONE.
  // Running out of answers or losing power ends it as well, since the request could not complete
  // then.
  bool finished = run.RunUntil([&] {
    return (run.game.finished > 0 && run.memcard->GetCurrentTask() == SarnmcIface::TASK_NONE) ||
           run.game.noAnswerLeft || console::host::NandPoweredOff();
  });
  // The power state and the count are read before Stop, so they describe the request and not the
  // shutdown.
  const bool poweredOff = console::host::NandPoweredOff();
  const int cutPoints = console::host::NandCutPointsPassed();
  for (const std::string& line : run.game.log) std::printf("%s\n", line.c_str());
  // The count is printed for a save that had no cut set, so it covers the whole undisturbed save.
  if (mode == "save" && cut == 0 && !poweredOff) std::printf("cut points %d\n", cutPoints);
  // Searching from position 0 makes rfind a prefix test on the last log entry. A load of data
  // saved with --fill 3 prints "loaded fill 3 3"; -1 marks a part that does not match its pattern.
  if (mode == "load" && run.game.finished > 0 && run.game.log.back().rfind("LoadDone", 0) == 0)
    std::printf("loaded fill %d %d\n", FillOf(run.game.header, 1), FillOf(run.game.body, 7));
  // Locals are destroyed in reverse order, so the buffers and info go before run does. Stopping
  // here ends the run while they still exist.
  run.Stop();
  // A power cut is an expected ending and returns 0. It is tested ahead of the two failures
  // because it can leave the request unfinished.
  if (poweredOff) {
    std::printf("power off\n");
    return 0;
  }
  if (run.game.noAnswerLeft) return qmtool::Fail(kCmd, "a question has no answer left");
  if (!finished) return qmtool::Fail(kCmd, "the request did not end");
  return 0;
}

int Sample(const char* dir) {
  const std::vector<std::uint8_t> header = Fill(440, 1, 3);
  const std::vector<std::uint8_t> body = Fill(20000, 7, 3);
  // Five of the six files share one header and body, so the four damaged ones differ from good.sav
  // only by the form passed to the writer.
  const qmtool::Seed seeds[] = {
      {"good.sav", quillmoor::writers::WriteSaveContainer(header, body)},
      {"empty_parts.sav", quillmoor::writers::WriteSaveContainer({}, {})},
      {"truncated.sav", quillmoor::writers::WriteSaveContainer(header, body, SaveContainerForm::kTruncated)},
      {"bit_flipped.sav", quillmoor::writers::WriteSaveContainer(header, body, SaveContainerForm::kBitFlipped)},
      {"wrong_version.sav", quillmoor::writers::WriteSaveContainer(header, body, SaveContainerForm::kWrongVersion)},
      {"wrong_size.sav", quillmoor::writers::WriteSaveContainer(header, body, SaveContainerForm::kWrongSize)},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// Seeds of the payload reader: a 440-byte head, then one slot area's bytes.
int PayloadSample(const char* dir) {
  using quillmoor::writers::SavePayloadSlot;
  // By the layout DumpPayload walks, this blob takes 4 mask bytes, 12 + 8 for the five-byte block
  // and 12 for the empty one: 36 bytes.
  const std::vector<std::uint8_t> blob =
      quillmoor::writers::WriteSavePoint(TULM::Persist::kSaveMask, {{0x1234, {1, 2, 3, 4, 5}}, {0x99, {}}});
  // Keeps the full head but only the start of one slot's area, the blob's length plus 8 bytes, so
  // a seed stays small beside a full body. The area is that of the first slot given, or of slot 1
  // when the list is empty.
  const auto seed = [&](std::vector<SavePayloadSlot> slots) {
    const quillmoor::writers::SavePayload payload = quillmoor::writers::WriteSavePayload(slots);
    const std::uint32_t slot = slots.empty() ? 1 : slots[0].slot;
    const std::size_t at = static_cast<std::size_t>(TULM::Persist::SlotAreaOffset(slot));
    const std::size_t area = blob.size() + 8;
    std::vector<std::uint8_t> out(TULM::Persist::kTocHeaderSize + area);
    std::memcpy(out.data(), payload.head.data(), TULM::Persist::kTocHeaderSize);
    std::memcpy(out.data() + TULM::Persist::kTocHeaderSize, payload.body.data() + at, area);
    return out;
  };
  SavePayloadSlot one{1, "Edda Quill", 3725, 4, 12, blob};
  SavePayloadSlot five = one;
  five.slot = 5;
  five.name = std::string(70, 'n');
  // This variant and the two after it each copy the good slot and override one field, so each seed
  // exercises one check.
  SavePayloadSlot version = one;
  version.versionOverride = 13;
  SavePayloadSlot offset = one;
  offset.offsetOverridden = true;
  offset.offsetOverride = 0x20000;
  SavePayloadSlot actual = one;
  actual.actualSizeOverride = 0x20001;
  std::vector<std::uint8_t> shortHead = seed({one});
  // 100 bytes end inside the 440-byte head, so the slot area is gone too.
  shortHead.resize(100);
  const qmtool::Seed seeds[] = {
      {"slot1.bin", seed({one})},
      {"slot5_alone.bin", seed({five})},
      {"empty.bin", seed({})},
      {"wrong_version.bin", seed({version})},
      {"wrong_offset.bin", seed({offset})},
      {"actual_size_too_big.bin", seed({actual})},
      {"short_head.bin", shortHead},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// The file and folder forms need argc of at least 3, while "run" is passed on from 2 so that Run
// can print its own, more exact usage.
int RunSave(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "payload-sample") == 0) return PayloadSample(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return Run(argc, argv);
  return qmtool::Fail(kCmd, "usage: save dump FILE | save run check|save|load FLASH [options] | save sample DIR | "
                      "save payload-sample DIR");
}

qmtool::Command command{"save", "dump FILE | run MODE FLASH | sample DIR | payload-sample DIR",
                        "check a save file; run the save library over a flash folder", &RunSave};

}  // namespace
