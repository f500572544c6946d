// qmtool disc build SRC OUT: builds a disc folder from its sources (see
// data/sample/README.md): world streams from the descriptions below
// streams/ (loose files, or members of the archive a description names),
// the zone and folder streams of the world indices described there
// (X.worldindex, one stream file of the given content size each),
// archives from archives/NAME/ folders, with X.vornic files stored
// Vornic-compressed as X.vn members, loose files copied from disc/, and the
// console's HOME-menu placeholders and disc-error probe file where the
// sources do not bring their own. The gesture definition file
// "/gsmachine.gsm" is written from SRC/gsmachine.gesture, the language table
// "/text/localetable.txt" from SRC/text/localetable.languages; music maps, their
// names files, music files and sub-bank files from SRC/music/ into
// "audiostreams", where the game streams its music from.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/default_allocator.h"
#include "platform/compression/vornic_compressor.h"
#include "qmtool/command.h"
#include "writers/archive_writer.h"
#include "writers/disc_system_files_writer.h"
#include "writers/fx_writer.h"
#include "writers/gesture_definition_writer.h"
#include "writers/gesture_description.h"
#include "writers/music_description.h"
#include "writers/music_file_writer.h"
#include "writers/music_map_writer.h"
#include "writers/sound_bank_writer.h"
#include "writers/sound_stream_description.h"
#include "writers/module_bank_writer.h"
#include "writers/sound_description.h"
#include "writers/stream_description.h"
#include "writers/string_table_writer.h"
#include "writers/world_index_writer.h"
#include "writers/world_stream_writer.h"

namespace {

namespace fs = std::filesystem;
namespace W = quillmoor::writers;

constexpr const char* kCmd = "disc";
// The length of this suffix is also what CompressMember strips from a member name.
constexpr std::string_view kCompressSuffix = ".vornic";
constexpr std::string_view kDescriptionSuffix = ".stream";
constexpr std::string_view kWorldIndexSuffix = ".worldindex";

// Reads the bytes unchanged: binary mode avoids newline translation and the stream buffer
// iterators do not skip white space. An empty file is a success with an empty vector. The text has
// no terminating zero, so callers pass its length along with it.
bool ReadWhole(const fs::path& path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Creates the parent folders first, so the build steps can name a target in a folder that does not
// exist yet. Existing folders are no error. On failure the result is false, and callers just
// return 1 without printing a message of their own.
bool WriteWhole(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  // A bare file name has an empty parent path, for which there is nothing to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) {
    qmtool::Fail(kCmd, "cannot create %s: %s", path.parent_path().c_str(), ec.message().c_str());
    return false;
  }
  return qmtool::WriteFile(kCmd, path.string().c_str(), bytes.data(), bytes.size());
}

// Compresses one source file into the staging folder; the member takes the
// staged file and the .vn name.
bool CompressMember(W::ArchiveSource* source, const fs::path& stage) {
  std::vector<char> raw;
  // source is changed only at the end, after the compressed file has been written, except for its
  // name, which the staged file name is derived from.
  if (!ReadWhole(source->hostPath, &raw)) {
    qmtool::Fail(kCmd, "cannot read %s", source->hostPath.c_str());
    return false;
  }
  auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  TULM::Compression::VornicCompressor compressor;
  TULM::Compression::CompressionRecord record;
  if (!compressor.CompressData(raw.data(), raw.size(), &record, heap)) {
    qmtool::Fail(kCmd, "cannot compress %s", source->hostPath.c_str());
    return false;
  }
  // The caller has checked that the name ends in the suffix, so the subtraction cannot wrap.
  // "door.vornic" becomes "door.vn".
  source->name.resize(source->name.size() - kCompressSuffix.size());
  source->name += ".vn";
  // The hash turns a member name, which may contain folder separators, into one flat file name.
  // Members of the same name in two archives share a staged file; that works because BuildArchive
  // finishes writing one archive before the next compresses its members.
  const fs::path staged = stage / (std::to_string(std::hash<std::string>{}(source->name)) + ".vn");
  std::ofstream out(staged, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(record.pData), record.compressedLen);
  // The compressed buffer was obtained through the heap given to CompressData, so it goes back to
  // the same heap, and only after its bytes have been handed to the stream.
  heap->Free(record.pData, record.compressedLen);
  heap->Release();
  if (!out) {
    qmtool::Fail(kCmd, "cannot write %s", staged.string().c_str());
    return false;
  }
  // From here on the archive writer sees the staged file. Path and size have to change together,
  // because the original size no longer describes the data.
  source->hostPath = staged.string();
  source->size = record.compressedLen;
  return true;
}

// Archives from this size on show their progress, a line per tenth.
constexpr std::uint64_t kProgressFrom = 1u << 20;

// State that ShowProgress keeps between calls for one archive. shown holds the last tenth printed;
// -1 matches no tenth, so the first call can print 0%.
struct Progress {
  std::string name;
  int shown = -1;
};

// Callback for WriteArchiveFile, which hands back the Progress pointer it was given as user.
void ShowProgress(void* user, std::uint64_t done, std::uint64_t total) {
  auto* p = static_cast<Progress*>(user);
  // Besides keeping small archives quiet, this return keeps a total of 0 away from the division
  // below.
  if (total < kProgressFrom) return;
  // Integer division rounds down: 7 MiB of 20 MiB gives 3, shown as 30%, and 100% appears only
  // when done reaches total.
  const int tenth = static_cast<int>(done * 10 / total);
  if (tenth == p->shown) return;
  p->shown = tenth;
  std::printf("disc: writing %s, %d%%\n", p->name.c_str(), tenth * 10);
  // When stdout is a pipe or a file it is usually buffered in blocks, and the progress would
  // otherwise show up late.
  std::fflush(stdout);
}

// Builds OUT/NAME from the folder (when there is one) and the streams that
// asked for the archive.
int BuildArchive(const std::string& name, const fs::path* dir, std::vector<W::ArchiveSource> streams,
                 const fs::path& out, const fs::path& stage) {
  std::vector<W::ArchiveSource> sources;
  std::string error;
  // A null dir stands for an archive that consists of streams alone; the sources then start out
  // empty.
  if (dir != nullptr && !W::CollectArchiveSources(dir->string(), &sources, &error))
    return qmtool::Fail(kCmd, "%s", error.c_str());
  for (W::ArchiveSource& s : sources) {
    // Compression renames the member and replaces its source file, so it has to happen before the
    // sort and before the archive is written.
    if (s.name.ends_with(kCompressSuffix) && !CompressMember(&s, stage)) return 1;
  }
  // The streams are added after the compression loop, so their staged files go into the archive as
  // they are.
  sources.insert(sources.end(), streams.begin(), streams.end());
  // Sorting waits until the folder's members have their final .vn names and the streams have
  // joined them, so the order depends on the names alone and not on how the folder was listed.
  std::sort(sources.begin(), sources.end(),
            [](const W::ArchiveSource& a, const W::ArchiveSource& b) { return a.name < b.name; });
  const fs::path target = out / name;
  // Only the name is given, so shown keeps its initial -1 and every archive starts its own count.
  Progress progress{name};
  if (!W::WriteArchiveFile(sources, W::ArchiveOptions{}, target.string(), &ShowProgress, &progress, &error))
    return qmtool::Fail(kCmd, "%s", error.c_str());
  std::printf("disc: %s (%zu members)\n", target.string().c_str(), sources.size());
  return 0;
}

// OUT/gsmachine.gsm from SRC/gsmachine.gesture, when the sources have one.
int BuildGestures(const fs::path& src, const fs::path& out) {
  const fs::path description = src / "gsmachine.gesture";
  std::error_code ec;
  // The description is optional: without one the step succeeds and writes nothing. The error code
  // overload is used so that an absent file gives false and not an exception.
  if (!fs::is_regular_file(description, ec)) return 0;
  std::vector<char> text;
  if (!ReadWhole(description, &text))
    return qmtool::Fail(kCmd, "cannot read %s", description.string().c_str());
  W::GestureFileDesc desc;
  std::string error;
  // The view carries an explicit length because text does not end in a zero byte.
  if (!W::ParseGestureDescription(std::string_view(text.data(), text.size()), &desc, &error))
    return qmtool::Fail(kCmd, "%s: %s", description.string().c_str(), error.c_str());
  const fs::path target = out / "gsmachine.gsm";
  if (!WriteWhole(target, W::WriteGestureDefinitions(desc))) return 1;
  std::printf("disc: %s (%zu machines, %zu sequences)\n", target.string().c_str(), desc.machines.size(),
              desc.sequences.size());
  return 0;
}

// OUT/text/localetable.txt, the language table, from
// SRC/text/localetable.languages when the sources have one.
int BuildLanguageTable(const fs::path& src, const fs::path& out) {
  const fs::path description = src / "text" / "localetable.languages";
  std::error_code ec;
  if (!fs::is_regular_file(description, ec)) return 0;
  std::vector<char> text;
  if (!ReadWhole(description, &text))
    return qmtool::Fail(kCmd, "cannot read %s", description.string().c_str());
  W::LanguageTableContents table;
  std::string error, lines;
  // The lines are built only when parsing succeeded, since || stops at the first failure. Both
  // calls report through the same error string, so one message serves for either.
  if (!W::ParseLanguageTableDescription(std::string_view(text.data(), text.size()), &table, &error) ||
      !W::BuildLanguageTable(table, &lines, &error))
    return qmtool::Fail(kCmd, "%s: %s", description.string().c_str(), error.c_str());
  const fs::path target = out / "text" / "localetable.txt";
  // WriteWhole takes bytes, so the finished lines are copied into a byte vector without any
  // conversion.
  if (!WriteWhole(target, std::vector<std::uint8_t>(lines.begin(), lines.end()))) return 1;
  std::printf("disc: %s (%zu languages)\n", target.string().c_str(), table.languages.size());
  return 0;
}

// OUT/audio/NAME.bnk from every SRC/audio/NAME.sndbank, in name order.
int BuildSoundBanks(const fs::path& src, const fs::path& out) {
  const fs::path dir = src / "audio";
  std::error_code ec;
  // Sources without an audio folder are valid; the step then succeeds with nothing to do. The
  // other steps that read this folder treat it the same way.
  if (!fs::is_directory(dir, ec)) return 0;
  std::vector<fs::path> descriptions;
  // Only files directly in the folder are taken, not those in subfolders. The order in which a
  // directory is listed is unspecified, so the paths are collected first and sorted.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".sndbank") descriptions.push_back(entry.path());
  // With a fixed order, the progress lines and the first error reported are the same from run to
  // run.
  std::sort(descriptions.begin(), descriptions.end());
  for (const fs::path& description : descriptions) {
    std::vector<char> text;
    if (!ReadWhole(description, &text)) return qmtool::Fail(kCmd, "cannot read %s", description.string().c_str());
    W::SoundBankDescription desc;
    std::string error;
    // A bad description stops the step at once. Banks written before it stay in OUT, as there is
    // no rollback.
    if (!W::ParseSoundBankDescription(std::string_view(text.data(), text.size()), &desc, &error))
      return qmtool::Fail(kCmd, "%s: %s", description.string().c_str(), error.c_str());
    fs::create_directories(out / "audio", ec);
    // filename() returns a new path, so replacing the extension does not alter description:
    // "town.sndbank" gives "town.bnk".
    const fs::path target = out / "audio" / description.filename().replace_extension(".bnk");
    if (!WriteWhole(target, W::WriteSoundBank(desc.bank))) return 1;
    std::printf("disc: %s (%zu patches)\n", target.string().c_str(), desc.bank.patches.size());
  }
  return 0;
}

// OUT/audio/NAME.amb and NAME.ulbo (an audio module bank and its interface
// table) from every SRC/audio/NAME.module, in name order.
int BuildModuleBanks(const fs::path& src, const fs::path& out) {
  const fs::path dir = src / "audio";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  std::vector<fs::path> descriptions;
  // The audio folder holds several kinds of description side by side, and each step picks out its
  // own by extension.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".module") descriptions.push_back(entry.path());
  std::sort(descriptions.begin(), descriptions.end());
  for (const fs::path& description : descriptions) {
    std::vector<char> text;
    if (!ReadWhole(description, &text)) return qmtool::Fail(kCmd, "cannot read %s", description.string().c_str());
    std::vector<std::uint8_t> bank, table;
    std::string error;
    // One description yields two outputs, and both are complete in memory before either is
    // written. The folder is passed as well, since the text alone does not say where it came from.
    if (!W::BuildModuleBank(std::string_view(text.data(), text.size()), dir.string(), &bank, &table, &error))
      return qmtool::Fail(kCmd, "%s: %s", description.string().c_str(), error.c_str());
    fs::create_directories(out / "audio", ec);
    const fs::path target = out / "audio" / description.filename().replace_extension(".amb");
    // replace_extension changes the path it is called on, so the .ulbo name is made from a copy
    // and target still names the .amb file for the message. If the bank cannot be written, the
    // table is not attempted.
    if (!WriteWhole(target, bank) || !WriteWhole(fs::path(target).replace_extension(".ulbo"), table)) return 1;
    std::printf("disc: %s (%zu bytes) and its interface table\n", target.string().c_str(), bank.size());
  }
  return 0;
}

// OUT/audiostreams/NAME.snd from every SRC/audio/NAME.sndstream, in name
// order: the game streams its voice-over and recorded audio from there.
int BuildSoundStreams(const fs::path& src, const fs::path& out) {
  const fs::path dir = src / "audio";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  std::vector<fs::path> descriptions;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".sndstream") descriptions.push_back(entry.path());
  std::sort(descriptions.begin(), descriptions.end());
  for (const fs::path& description : descriptions) {
    std::vector<char> text;
    if (!ReadWhole(description, &text)) return qmtool::Fail(kCmd, "cannot read %s", description.string().c_str());
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The stream is built into bytes first, so a failure here creates no .snd file.
    if (!W::BuildSoundStream(std::string_view(text.data(), text.size()), dir.string(), &bytes, &error))
      return qmtool::Fail(kCmd, "%s: %s", description.string().c_str(), error.c_str());
    fs::create_directories(out / "audiostreams", ec);
    // The descriptions come from the audio folder, but the result goes to audiostreams, next to
    // what BuildMusic writes.
    const fs::path target = out / "audiostreams" / description.filename().replace_extension(".snd");
    if (!WriteWhole(target, bytes)) return 1;
    std::printf("disc: %s (%zu bytes)\n", target.string().c_str(), bytes.size());
  }
  return 0;
}

// OUT/audio/NAME.fx from every SRC/audio/NAME.fxdesc (effect files of the
// mixer's buses), in name order.
int BuildEffectFiles(const fs::path& src, const fs::path& out) {
  const fs::path dir = src / "audio";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  std::vector<fs::path> descriptions;
  // Same collect and sort as in the other audio steps, here for .fxdesc files.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".fxdesc") descriptions.push_back(entry.path());
  std::sort(descriptions.begin(), descriptions.end());
  for (const fs::path& description : descriptions) {
    std::vector<char> text;
    if (!ReadWhole(description, &text)) return qmtool::Fail(kCmd, "cannot read %s", description.string().c_str());
    W::FxFileDesc desc;
    std::string error;
    if (!W::ParseFxDescription(std::string_view(text.data(), text.size()), &desc, &error))
      return qmtool::Fail(kCmd, "%s: %s", description.string().c_str(), error.c_str());
    fs::create_directories(out / "audio", ec);
    const fs::path target = out / "audio" / description.filename().replace_extension(".fx");
    // The file is assembled by WriteFxFile as an argument, so it is complete before WriteWhole
    // opens the target.
    if (!WriteWhole(target, W::WriteFxFile(desc))) return 1;
    std::printf("disc: %s\n", target.string().c_str());
  }
  return 0;
}

// The music file of a map from SRC/music/NAME/S.sndstream, the stream of each
// sample S of its stream tracks; nothing when the map has no such folder.
int BuildMusicFile(const fs::path& streamDir, const W::MusicMapDesc& map, const fs::path& target) {
  std::error_code ec;
  // The folder decides whether the map gets a music file at all. Once it exists, each sample the
  // map asks for must have its description in it.
  if (!fs::is_directory(streamDir, ec)) return 0;
  // Keyed by sample number, so WriteMusicFile can look up the stream that belongs to a sample of
  // the map.
  std::map<std::uint32_t, std::vector<std::uint8_t>> streams;
  std::string error;
  for (const std::uint32_t s : W::MusicStreamSamples(map)) {
    // The file is named after the sample number in decimal without leading zeros: sample 12 is
    // read from "12.sndstream".
    const fs::path description = streamDir / (std::to_string(s) + ".sndstream");
    std::vector<char> text;
    if (!ReadWhole(description, &text)) return qmtool::Fail(kCmd, "cannot read %s", description.string().c_str());
    // streams[s] creates an empty entry and the stream is built directly into it. If that fails
    // the function returns, so a half-filled entry never reaches WriteMusicFile.
    if (!W::BuildSoundStream(std::string_view(text.data(), text.size()), streamDir.string(), &streams[s], &error))
      return qmtool::Fail(kCmd, "%s: %s", description.string().c_str(), error.c_str());
  }
  std::vector<std::uint8_t> bytes;
  // The map is passed again along with the streams, because the writer needs it to place them. The
  // error names the target, as no single description is to blame at this point.
  if (!W::WriteMusicFile(map, streams, &bytes, &error))
    return qmtool::Fail(kCmd, "%s: %s", target.string().c_str(), error.c_str());
  if (!WriteWhole(target, bytes)) return 1;
  std::printf("disc: %s (%zu node streams, %zu bytes)\n", target.string().c_str(), streams.size(), bytes.size());
  return 0;
}

// OUT/audiostreams/NAME.fnd (and NAME.nam, and the music file NAME.mus) from
// every SRC/music/NAME.musicmap, and the sub-bank files
// OUT/audiostreams/NAME.mus from SRC/music/NAME.sndbank.
int BuildMusic(const fs::path& src, const fs::path& out) {
  const fs::path dir = src / "music";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  std::vector<fs::path> files;
  // Takes files of any extension; the loop below sorts out the two kinds it handles. Folders are
  // left out here, and those named after a map are read by BuildMusicFile.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const fs::path targetDir = out / "audiostreams";
  fs::create_directories(targetDir, ec);
  for (const fs::path& file : files) {
    std::vector<char> text;
    // Files of other kinds are read too and then passed over, so an unreadable one still ends the
    // step.
    if (!ReadWhole(file, &text)) return qmtool::Fail(kCmd, "cannot read %s", file.string().c_str());
    // body points into text, which lives for one pass of the loop, so nothing may keep the view
    // beyond it.
    const std::string_view body(text.data(), text.size());
    std::string error;
    if (file.extension() == ".musicmap") {
      W::MusicMapDescription desc;
      if (!W::ParseMusicMapDescription(body, &desc, &error))
        return qmtool::Fail(kCmd, "%s: %s", file.string().c_str(), error.c_str());
      // Not const, because the same path is reused for the .nam file by swapping its extension.
      fs::path target = targetDir / file.filename().replace_extension(".fnd");
      if (!WriteWhole(target, W::WriteMusicMap(desc.map))) return 1;
      std::printf("disc: %s (%zu nodes, %zu events)\n", target.string().c_str(), desc.map.nodes.size(),
                  desc.map.events.size());
      const std::string names = W::WriteMusicNames(desc.names);
      target.replace_extension(".nam");
      if (!WriteWhole(target, std::vector<std::uint8_t>(names.begin(), names.end()))) return 1;
      // For "town.musicmap" the sample streams are looked for in the folder "town" beside it, and
      // the result is "town.mus". BuildMusicFile returns 0 when there is no such folder, so a map
      // without streams passes.
      if (BuildMusicFile(dir / file.stem(), desc.map, targetDir / file.filename().replace_extension(".mus")) != 0)
        return 1;
    } else if (file.extension() == ".sndbank") {
      W::SoundBankDescription desc;
      if (!W::ParseSoundBankDescription(body, &desc, &error))
        return qmtool::Fail(kCmd, "%s: %s", file.string().c_str(), error.c_str());
      const fs::path target = targetDir / file.filename().replace_extension(".mus");
      if (!WriteWhole(target, W::WriteSoundBank(desc.bank))) return 1;
      std::printf("disc: %s (sub-bank, %zu patches)\n", target.string().c_str(), desc.bank.patches.size());
    }
  }
  return 0;
}

// Every description below SRC/streams, in path order.
bool FindDescriptions(const fs::path& root, std::string_view suffix, std::vector<fs::path>* found) {
  std::error_code ec;
  // A root that does not exist counts as having no descriptions, not as an error.
  if (!fs::is_directory(root, ec)) return true;
  // Construction and increment report through ec and do not throw. A failed step ends the loop,
  // and the check after it turns the error into a false result, so a partly read tree is not taken
  // for a complete one.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().filename().string().ends_with(suffix))
      found->push_back(it->path());
  }
  if (ec) {
    qmtool::Fail(kCmd, "cannot read %s: %s", root.string().c_str(), ec.message().c_str());
    return false;
  }
  // The sorted order fixes the numbers BuildStreams shows and uses for its staged files.
  std::sort(found->begin(), found->end());
  return true;
}

// Builds each stream: a loose file, or a staged file that joins its archive.
int BuildStreams(const fs::path& src, const fs::path& out, const fs::path& stage,
                 std::map<std::string, std::vector<W::ArchiveSource>>* archived) {
  const fs::path root = src / "streams";
  std::vector<fs::path> descriptions;
  if (!FindDescriptions(root, kDescriptionSuffix, &descriptions)) return 1;
  // Two streams of one world under one id would share their objects' and
  // assets' ids; worlds may carry copies of one stream under its id.
  std::map<std::pair<std::string, std::uint32_t>, fs::path> byId;
  std::size_t number = 0;
  for (const fs::path& path : descriptions) {
    ++number;
    // streams/testmap/level.stream: the disc file testmap/level.str, named "testmap\level".
    fs::path relative = path.lexically_relative(root);
    // The extension is swapped first, so relative is from here on the path below OUT, and the
    // member name and the stream name are both derived from it.
    relative.replace_extension(".str");
    // generic_string gives forward slashes on any platform, which the next line turns into the
    // backslashes used inside names.
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    // The member keeps the extension and the stream name loses its last four characters:
    // "testmap\level.str" is the archive member and "testmap\level" the name given to the
    // description reader.
    const std::string member = name;
    name.resize(name.size() - 4);

    W::StreamDescription desc;
    std::string error;
    if (!W::ReadStreamDescriptionFile(path.string(), name, &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
    // An id of 0 is exempt from the check for duplicates, so several streams of one world may have
    // it.
    if (desc.id != 0) {
      // The world is the first part of the path, "testmap" for testmap/level.str. A description
      // directly in streams/ has its own file name here, so it shares a world with no other.
      const std::string world = relative.begin()->generic_string();
      // emplace does not overwrite an existing entry, so on a clash first still points to the
      // earlier description, which the message names together with the current one.
      const auto [first, isNew] = byId.emplace(std::pair(world, desc.id), path);
      if (!isNew)
        return qmtool::Fail(kCmd, "%s: stream id 0x%08X is %s's already", path.string().c_str(), desc.id,
                            first->second.string().c_str());
    }
    std::printf("disc: [%zu/%zu] %s: %zu sections, %u objects, %u assets\n", number, descriptions.size(),
                relative.generic_string().c_str(), desc.file.sections.size(), desc.objects, desc.assets);
    // Shows the line before the build of this stream starts, so a long or failing build can be
    // matched to its stream.
    std::fflush(stdout);
    std::vector<std::uint8_t> file;
    if (!W::WorldStreamWriter::Build(desc.file, &file, &error))
      return qmtool::Fail(kCmd, "%s: %s", path.string().c_str(), error.c_str());
    // Without an archive name the stream becomes a loose file at the same relative path in OUT.
    if (desc.archive.empty()) {
      if (!WriteWhole(out / relative, file)) return 1;
      std::printf("disc: %s (%zu bytes)\n", (out / relative).string().c_str(), file.size());
      continue;
    }
    // The running number keeps the staged names apart, such as "stream3.str", even when streams in
    // different folders have the same file name. The member name recorded below is the one that
    // ends up in the archive.
    const fs::path staged = stage / ("stream" + std::to_string(number) + ".str");
    if (!WriteWhole(staged, file)) return 1;
    (*archived)[desc.archive].push_back(W::ArchiveSource{member, staged.string(), file.size()});
  }
  return 0;
}

// The zone and folder streams of each world index, in its root folder.
int BuildWorldIndexStreams(const fs::path& src, const fs::path& out) {
  std::vector<fs::path> descriptions;
  // World index descriptions lie in the same tree as the stream descriptions and are told apart by
  // their suffix.
  if (!FindDescriptions(src / "streams", kWorldIndexSuffix, &descriptions)) return 1;
  for (const fs::path& path : descriptions) {
    W::WorldIndexDesc desc;
    std::string error;
    if (!W::ReadWorldIndexDescriptionFile(path.string(), &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
    std::vector<std::pair<std::string, std::uint32_t>> streams;
    // Folders and zones need the same treatment, so they are joined into one list of names and
    // content sizes, folders first.
    for (const auto& f : desc.folders) streams.emplace_back(f.name, f.contentSize);
    for (const auto& z : desc.zones) streams.emplace_back(z.name, z.contentSize);
    std::printf("disc: world index %s: %zu folder and %zu zone streams in %s/\n", path.filename().string().c_str(),
                desc.folders.size(), desc.zones.size(), desc.root.c_str());
    std::fflush(stdout);
    for (const auto& [name, size] : streams) {
      std::vector<std::uint8_t> file;
      // The stream is derived from its content size alone, so two entries of equal size get the
      // same file content under different names.
      if (!W::WorldStreamWriter::Build(W::WorldIndexStreamFile(size), &file, &error))
        return qmtool::Fail(kCmd, "%s: %s: %s", path.string().c_str(), name.c_str(), error.c_str());
      // The target folder is the root named in the description, not the place where the
      // description lies in the sources.
      if (!WriteWhole(out / desc.root / (name + ".str"), file)) return 1;
    }
  }
  return 0;
}

// The order matters. Streams come first, because they fill the list of members that the archives
// need. Loose files come after the generated ones, and the system files last of all. Later steps
// run only while rc is 0.
int Build(const fs::path& src, const fs::path& out) {
  std::error_code ec;
  if (!fs::is_directory(src, ec)) return qmtool::Fail(kCmd, "%s is not a folder", src.string().c_str());
  // The staging folder lies inside OUT and is removed again before the system files are written.
  const fs::path stage = out / ".stage";
  fs::create_directories(stage, ec);
  if (ec) return qmtool::Fail(kCmd, "cannot create %s: %s", stage.string().c_str(), ec.message().c_str());

  // Archive name to the streams that asked for it. BuildStreams fills it, and the two archive
  // loops below use it up.
  std::map<std::string, std::vector<W::ArchiveSource>> archived;
  int rc = BuildStreams(src, out, stage, &archived);
  if (rc == 0) rc = BuildWorldIndexStreams(src, out);

  const fs::path archives = src / "archives";
  // The archives folder is optional; without it, archives can still come from the streams in the
  // second loop.
  if (rc == 0 && fs::is_directory(archives, ec)) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(archives, ec)) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
    // Directory listing order is unspecified, so the archives are built in name order.
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
      const std::string name = folder.filename().string();
      auto streams = archived.find(name);
      // The staged streams of this archive are passed as a copy, or as an empty list when none
      // asked for it. Both sides of the conditional have to be vectors of the same type.
      rc = BuildArchive(name, &folder, streams != archived.end() ? streams->second : std::vector<W::ArchiveSource>{},
                        out, stage);
      // Taking the entry out leaves the second loop with archives that have no folder. Left in,
      // this archive would be written again there with the streams alone, replacing the full one.
      if (streams != archived.end()) archived.erase(streams);
      if (rc != 0) break;
    }
  }
  // Archives that only streams asked for.
  for (const auto& [name, streams] : archived) {
    // Also covers a failure in the folder loop above, after which no further archive is started.
    if (rc != 0) break;
    // The null folder tells BuildArchive to use the staged streams and nothing else.
    rc = BuildArchive(name, nullptr, streams, out, stage);
  }
  // In this chain a failed step keeps its code in rc and the others are skipped, but control still
  // reaches the cleanup below, which an early return would bypass.
  if (rc == 0) rc = BuildGestures(src, out);
  if (rc == 0) rc = BuildLanguageTable(src, out);
  if (rc == 0) rc = BuildSoundBanks(src, out);
  if (rc == 0) rc = BuildEffectFiles(src, out);
  if (rc == 0) rc = BuildMusic(src, out);
  if (rc == 0) rc = BuildSoundStreams(src, out);
  if (rc == 0) rc = BuildModuleBanks(src, out);
  const fs::path loose = src / "disc";
  if (rc == 0 && fs::is_directory(loose, ec)) {
    // The contents of disc/ are merged into OUT. As this comes after the generated files and
    // overwrites existing ones, a loose file wins over a generated one at the same path.
    fs::copy(loose, out, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
      rc = qmtool::Fail(kCmd, "cannot copy %s: %s", loose.string().c_str(), ec.message().c_str());
    } else {
      std::printf("disc: loose files from %s\n", loose.string().c_str());
    }
  }
  // Reached after success and after a failed step alike, so the staged files do not stay behind in
  // the disc folder. The archives have been written by now and no longer need them.
  fs::remove_all(stage, ec);
  if (rc != 0) return rc;
  std::string error;
  // Runs after the loose files are in place, because the placeholders are meant for what the
  // sources did not supply; run earlier, it could not tell.
  if (!W::WriteDiscSystemFiles(out.string(), &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  std::printf("disc: HOME menu files and the probe file %s\n", W::kDiscProbeFile);
  return 0;
}

int Run(int argc, char** argv) {
  // Four arguments are "disc", "build", SRC and OUT. The count is tested first, so argv[1] is not
  // touched when it is absent.
  if (argc != 4 || std::string(argv[1]) != "build") return qmtool::Fail(kCmd, "usage: disc build SRC OUT");
  // The two strings convert to fs::path implicitly.
  return Build(argv[2], argv[3]);
}

qmtool::Command disc{"disc", "build SRC OUT", "build a disc folder (streams, archives and loose files)", &Run};

}  // namespace
