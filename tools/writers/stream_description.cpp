/*
 * Turns the line-by-line text description of a stream into a StreamDescription: name, id,
 * platform, archive and finished sections. ReadStreamDescriptionFile loads the text and passes it
 * to ParseStreamDescription, which clears the result and runs one Parser over it. The Parser hands
 * each line to the statement method of the block that is open, and these methods check the words
 * and collect pending sections, assets, tables, groups and objects. Default ids contain the stream
 * id, which may be given after the sections, so Finish makes those ids and the chunks last, in
 * line order. The first fault ends the run with a message.
 */
#include "writers/stream_description.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "cinematics/sequence_format.h"
#include "effects/core/vfx_sequence_format.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/world_stream_format.h"
#include "framework/modules/hud/hud_resource_format.h"
#include "modules/audio/gender_rec_format.h"
#include "modules/dialog/chatter_asset_format.h"
#include "modules/dialog/dialog_tree_format.h"
#include "writers/animation_description.h"
#include "writers/attribute_packet_writer.h"
#include "writers/audio_asset_writer.h"
#include "writers/score_document_writer.h"
#include "writers/sound_bank_asset_description.h"
#include "writers/bitmap_font_writer.h"
#include "writers/chatter_asset_writer.h"
#include "writers/cover_node_table_writer.h"
#include "writers/dialog_tree_writer.h"
#include "writers/gender_rec_table_writer.h"
#include "writers/description_words.h"
#include "writers/embedded_asset_writer.h"
#include "writers/engine_chunk_writer.h"
#include "writers/hud_writer.h"
#include "writers/itxd_writer.h"
#include "writers/qmhud_layout_writer.h"
#include "writers/vfx_texture_writer.h"
#include "writers/pano_resource_writer.h"
#include "writers/graph_writer.h"
#include "modules/buildings/bnm_format.h"
#include "writers/bnm_writer.h"
#include "writers/light_entity_writer.h"
#include "writers/light_table_writer.h"
#include "writers/metamodel_writer.h"
#include "writers/module_bank_writer.h"
#include "writers/shadow_texture_writer.h"
#include "writers/street_map_writer.h"
#include "system/ui/ui_entity_table.h"
#include "writers/uie_writer.h"
#include "writers/string_table_writer.h"
#include "writers/occluder_table_writer.h"
#include "writers/physics_description.h"
#include "writers/sample_face.h"
#include "writers/sequence_writer.h"
#include "writers/vfx_sequence_writer.h"
#include "writers/world_index_writer.h"
#include "writers/zone_tree_writer.h"

namespace quillmoor::writers {

namespace {

namespace fs = std::filesystem;

// Null until SetMeshImageBuilder is called, and MeshAsset then refuses the line. It is one plain
// pointer for the whole process, so set it before any thread starts to parse.
MeshImageBuilder g_meshImageBuilder = nullptr;
// The same kind of hook for UI containers and their texture dictionaries; UiMovieAsset tests it
// for null before the call.
UiMovieBuilder g_uiMovieBuilder = nullptr;
namespace F = TULM::Framework::WorldStreamFormat;

using TULM::Common::guid128_t;

// Bounds that keep a mistyped number from asking for gigabytes.
constexpr std::uint32_t kMaxObjectsPerLine = 1000000;
// 256 << 20 is 268435456 bytes. ReadAssetFile applies the limit to each file by itself, and a file
// of exactly this size still passes.
constexpr std::uintmax_t kMaxAssetFileSize = 256u << 20;
// The most bytes that one 'section' option of a record may state: 65535 units of kSectionInfoUnit
// bytes.
constexpr std::uint32_t kMaxSectionInfoBytes = 0xFFFFu * F::kSectionInfoUnit;
// A generated zone tree has 2^(depth+1) - 1 nodes.
constexpr std::uint32_t kMaxZoneTreeDepth = 10;

using Token = DescriptionToken;

// Reads an id in braces: 32 hex digits, 4 hyphens and 2 braces make the 38 characters. On failure
// `out` is left as it was, so a caller's default survives.
bool ParseGuid(const std::string& text, guid128_t* out) {
  // The length is taken from the string itself because IsGUID gets a C string and would not see
  // anything behind a null character.
  if (text.size() != 38 || !TULM::Common::guidstr_t::IsGUID(text.c_str())) return false;
  *out = guid128_t(TULM::Common::guidstr_t(text.c_str()));
  return true;
}

// A "file" path: relative, without "..", below the base folder.
bool SafeRelativePath(const std::string& path) {
  // A null character inside the path would make the system open a shorter path than the one
  // checked here.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const fs::path p(path);
  // The root name and root directory are tested too because on Windows "C:x" and "\x" are not
  // absolute, yet joining them to the base folder can lead out of it.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Whole components are compared, so "a..b" passes. Any ".." fails, even in "a/../b", which would
  // end up below the base folder.
  for (const fs::path& part : p) {
    if (part == "..") return false;
  }
  return true;
}

// One line of a table of contents. Relatives stay names here because a record may name one that is
// listed further down; CloseToc turns them into the indexes in desc.parents and desc.forceLoad.
struct PendingRecord {
  StreamRecordDesc desc;
  std::vector<std::string> parents;
  std::vector<std::string> companions;
  int line = 0;
  // Without an id of its own a record gets one made from the table's root and its file name.
  bool hasId = false;
};

// A table of contents as its lines give it. CloseToc completes the records at the block's end, and
// Finish builds the image from them.
struct PendingToc {
  std::string name;
  std::string root;
  // When empty, Finish makes the id from the stream id, the table resource type and the table's
  // name.
  std::optional<guid128_t> id;
  std::vector<PendingRecord> records;
  // Records refer to these by position, so the order of the 'policy' lines matters.
  std::vector<std::uint32_t> policies;
  // Handed to BuildStreamTOC as sortById; an 'unsorted' line clears it.
  bool sorted = true;
  int line = 0;
};

// One object; its packet is written at the end, when the stream id that
// default instance ids start with is known.
struct PendingObject {
  std::string className;
  // When empty, Finish makes the id from the stream id, the group's id and the object's place in
  // the group.
  std::optional<guid128_t> id;
  // Each step writes one line of the object block. Steps own copies of their values, because they
  // run in Finish, long after the words of the line were read.
  std::vector<std::function<void(ChunkedPacketWriter&)>> steps;
  std::vector<std::uint8_t> packet;  // a packet made whole (placed lights); else made from the steps
};

// One simulation group. Its packets are added to desc only in Finish, from `objects` in their
// order, so that order also decides the default instance ids.
struct PendingGroup {
  SimGroupDesc desc;
  std::vector<PendingObject> objects;
  int line = 0;
};

// A section's contents, in order; ids that depend on the stream id are made at the end.
struct PendingItem {
  // The kind decides which fields count: kBytes uses `bytes`, kAsset uses `asset` with its two
  // flags, kToc and kGroup use `index`.
  enum class Kind { kBytes, kAsset, kToc, kGroup } kind = Kind::kBytes;
  std::vector<std::uint8_t> bytes;
  ::writers::EmbeddedAsset asset;
  // When false, Finish overwrites asset.id with a default id.
  bool assetHasId = false;
  // Selects the compact chunk type and payload in Finish instead of the normal ones.
  bool compact = false;
  // For an asset it holds the running asset count instead, which goes into the default id, so two
  // assets of one type and name still get different ids.
  std::size_t index = 0;  // into the toc or group list
};

// Items keep the order of their lines, and Finish joins their chunks in that order into the
// section's data.
struct PendingSection {
  bool compressed = false;
  std::uint32_t policy = 0;
  std::vector<PendingItem> items;
  int line = 0;
};

// A parser for one description. It counts on a newly cleared StreamDescription: an archive name
// left in it would look like a second 'archive' line, and the asset and object counts are added
// to, not set.
class Parser {
 public:
  // Keeps a reference to the options and a pointer to the result, so both must outlive the parser.
  Parser(const StreamDescriptionOptions& options, StreamDescription* out) : m_options(options), m_out(out) {}

  // Reads all lines, then lets Finish make ids and chunks. m_line is passed by address so that the
  // statement methods can note the current line for messages that come later. `error` must not be
  // null.
  bool Run(std::string_view text, std::string* error) {
    const auto statement = [this](const std::vector<Token>& t, std::string* m) { return Statement(t, m); };
    if (!ForEachDescriptionLine(text, &m_line, statement, error)) return false;
    std::string message;
    if (!Finish(&message)) {
      *error = message;
      return false;
    }
    return true;
  }

 private:
  // The blocks nest in one fixed way (section in top; toc, group and hud in section; object in
  // group), so End knows the outer block without a stack. The values also index m_openLine, whose
  // size must grow with this list.
  enum class Context { kTop, kSection, kToc, kGroup, kObject, kHud };

  // Returns false so that a check can set its message and leave in one statement. `message` must
  // not be null.
  bool Fail(std::string* message, std::string text) {
    *message = std::move(text);
    return false;
  }

  // Words after the keyword: exactly `n` of them.
  static bool Count(const std::vector<Token>& t, std::size_t n) { return t.size() == n + 1; }

  // Takes one line. 'end' is handled before the block's own method, so the statement methods need
  // not know it.
  bool Statement(const std::vector<Token>& t, std::string* m) {
    const std::string& k = t[0].text;
    // This test comes before the one for 'end', so a quoted "end" is refused and does not close a
    // block.
    if (t[0].quoted) return Fail(m, "a line must begin with a keyword, not quoted text");
    if (k == "end") return End(t, m);
    const Context before = m_context;
    const bool ok = ContextStatement(t, m);
    if (ok && m_context != before) m_openLine[static_cast<int>(m_context)] = m_line;
    return ok;
  }

  bool ContextStatement(const std::vector<Token>& t, std::string* m) {
    switch (m_context) {
      case Context::kTop: return TopStatement(t, m);
      case Context::kSection: return SectionStatement(t, m);
      case Context::kToc: return TocStatement(t, m);
      case Context::kGroup: return GroupStatement(t, m);
      case Context::kObject: return ObjectStatement(t, m);
      case Context::kHud: return HudStatement(t, m);
    }
    return Fail(m, "unknown context");
  }

  // Closes the innermost block and goes back to the one around it. A toc and a hud have work left
  // at this point; sections, groups and objects wait for Finish.
  bool End(const std::vector<Token>& t, std::string* m) {
    if (!Count(t, 0)) return Fail(m, "'end' takes no words");
    switch (m_context) {
      case Context::kTop: return Fail(m, "'end' without an open block");
      case Context::kSection: m_context = Context::kTop; return true;
      // Relatives can be resolved only now, when all records of the table are known.
      case Context::kToc: m_context = Context::kSection; return CloseToc(m);
      case Context::kGroup: m_context = Context::kSection; return true;
      case Context::kObject: m_context = Context::kGroup; return true;
      case Context::kHud:
        // The end of a group inside the hud, else of the hud itself.
        if (!m_hudPath.empty()) {
          m_hudPath.pop_back();
          return true;
        }
        // The layout is complete, so CloseHud can write it into the item that the 'hud' line
        // added.
        m_context = Context::kSection;
        return CloseHud();
    }
    return Fail(m, "unknown context");
  }

  // Lines outside any section. Name, id and archive may each be given once, in any order and also
  // after the sections, since Finish is the first to use the name and id.
  bool TopStatement(const std::vector<Token>& t, std::string* m) {
    const std::string& k = t[0].text;
    if (k == "name") {
      if (!Count(t, 1) || t[1].text.empty()) return Fail(m, "usage: name \"FILE\"");
      if (m_hasName) return Fail(m, "the stream is named twice");
      m_hasName = true;
      m_out->name = t[1].text;
      return true;
    }
    if (k == "id") {
      if (!Count(t, 1) || !ParseDescriptionU32(t[1].text, &m_out->id)) return Fail(m, "usage: id NUMBER");
      if (m_hasId) return Fail(m, "the stream's id is given twice");
      m_hasId = true;
      return true;
    }
    // Unlike the name and the id, this line may be repeated; the last one counts.
    if (k == "platform") {
      std::uint32_t v = 0;
      if (!Count(t, 1) || !ParseDescriptionU32(t[1].text, &v) || v > 0xFF)
        return Fail(m, "usage: platform 0-255");
      m_out->file.platformID = static_cast<std::uint8_t>(v);
      return true;
    }
    if (k == "archive") {
      if (!Count(t, 1) || t[1].text.empty()) return Fail(m, "usage: archive \"NAME\"");
      // An empty archive name can stand for "not given yet" because the line above refuses empty
      // names.
      if (!m_out->archive.empty()) return Fail(m, "the stream names a second archive");
      const std::string& a = t[1].text;
      // Separators, the colon of a drive and the two dot names are refused, so "a/b" and "C:x"
      // fail while "a.b" passes.
      if (a.find_first_of("/\\:") != std::string::npos || a == "." || a == "..")
        return Fail(m, "archive \"" + a + "\" must be a plain file name");
      m_out->archive = a;
      return true;
    }
    if (k == "section") {
      PendingSection s;
      s.line = m_line;
      if (t.size() < 2 || (t[1].text != "stored" && t[1].text != "compressed"))
        return Fail(m, "usage: section stored|compressed [policy ID]");
      s.compressed = t[1].text == "compressed";
      // Only two or four words are accepted. "section stored policy" has three and falls through
      // to the usage message instead of reading a word that is not there.
      if (t.size() == 4 && t[2].text == "policy") {
        if (!ParseDescriptionU32(t[3].text, &s.policy))
          return Fail(m, "policy \"" + t[3].text + "\" is not a number");
      } else if (t.size() != 2) {
        return Fail(m, "usage: section stored|compressed [policy ID]");
      }
      if (m_sections.size() >= F::kMaxHeaderSections)
        return Fail(m, "more than " + std::to_string(F::kMaxHeaderSections) + " sections do not fit the header");
      // The section has to be in the list before the next line, since SectionStatement works on
      // m_sections.back().
      m_sections.push_back(std::move(s));
      m_context = Context::kSection;
      return true;
    }
    return Fail(m, "unknown keyword '" + k + "' (expected name, id, platform, archive or section)");
  }

  // Loads a whole file below the base folder, replacing what `data` held. Messages name the path
  // as the description wrote it, not the joined one.
  bool ReadAssetFile(const std::string& path, std::vector<std::uint8_t>* data, std::string* m) {
    if (!SafeRelativePath(path)) return Fail(m, "file \"" + path + "\" must be a relative path below the description's folder");
    const fs::path full = fs::path(m_options.baseDir) / path;
    std::error_code ec;
    // The error_code overload does not throw. A folder fails this test too and gets the same
    // message as a missing file.
    if (!fs::is_regular_file(full, ec)) return Fail(m, "file \"" + path + "\" does not exist");
    // The size is checked before anything is read, so an oversized file is never brought into
    // memory.
    const std::uintmax_t size = fs::file_size(full, ec);
    if (ec || size > kMaxAssetFileSize) return Fail(m, "file \"" + path + "\" is too large for an asset");
    std::ifstream in(full, std::ios::binary);
    if (!in) return Fail(m, "cannot read file \"" + path + "\"");
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(m, "cannot read file \"" + path + "\"");
    return true;
  }

  // A fault of the description file PATH: "line N: text" becomes
  // "PATH:N: text".
  bool DescriptionFault(const std::string& path, const std::string& error, std::string* m) {
    if (error.rfind("line ", 0) == 0) return Fail(m, path + ":" + error.substr(5));
    return Fail(m, path + ": " + error);
  }

  // A physics resource built from its text description; the description's
  // type must be the asset's.
  bool PhysicsAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data,
                    std::string* m) {
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    PhysicsResourceDesc desc;
    std::string error;
    if (!ParsePhysicsDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                 &desc, &error)) {
      return DescriptionFault(path, error, m);
    }
    // The type can be compared only after parsing, because the description itself says which
    // physics resource it is. The other builders compare the type before they read the file.
    if (type != PhysicsResourceTypeName(desc.type))
      return Fail(m, "\"" + path + "\" describes a \"" + PhysicsResourceTypeName(desc.type) +
                         "\" resource, not \"" + type + "\"");
    *data = WritePhysicsResource(desc);
    return true;
  }

  // A character record ("RCB") or motion bank ("BNK") built from the text
  // description of a character and its motions; the record's id is the
  // character's name id unless the line gives one.
  bool AnimationAsset(PendingItem& item, const std::string& path, std::string* m) {
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    AnimationDescription desc;
    std::string error;
    if (!ParseAnimationDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                   &desc, &error)) {
      return DescriptionFault(path, error, m);
    }
    // One description serves two assets: an "RCB" line takes the character from it and a "BNK"
    // line the motions.
    if (item.asset.typeName == "RCB") {
      item.asset.data = WriteCharacterRecord(desc.character);
      // The line's options are read after this, so an 'id' option still replaces the character's
      // id. The motion bank sets no id here and gets the default one unless the line gives one.
      item.asset.id = desc.character.nameID;
      item.assetHasId = true;
    } else if (item.asset.typeName == "BNK") {
      item.asset.data = WriteMotionBank(desc.bank);
    } else {
      return Fail(
          m, "\"" + path + "\" describes \"RCB\" and \"BNK\" resources, not \"" + item.asset.typeName + "\"");
    }
    return true;
  }

  // A mesh image ("TULM_MESH") of the model description in the file.
  bool MeshAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data,
                 std::string* m) {
    if (type != "TULM_MESH") return Fail(m, "\"" + path + "\" describes a \"TULM_MESH\" resource, not \"" + type + "\"");
    // Without this test a tool that sets no builder would call through a null pointer.
    if (g_meshImageBuilder == nullptr) return Fail(m, "mesh images are made only by a tool that runs the engine");
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    std::string error;
    if (!g_meshImageBuilder(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), data, &error))
      return DescriptionFault(path, error, m);
    return true;
  }

  // A UI container or its texture dictionary, made from a movie description.
  bool UiMovieAsset(const std::string& type, const std::string& name, const std::string& path, bool textures,
                    std::vector<std::uint8_t>* data, std::string* m) {
    // The same movie description feeds two asset lines: 'uimovie' makes the container and
    // 'uimovietextures' its textures. `textures` picks both the expected type and what the builder
    // returns.
    const char* expected = textures ? "TULM_ITXD" : "UIX";
    if (type != expected) return Fail(m, "\"" + path + "\" makes a \"" + expected + "\" resource here, not \"" + type + "\"");
    if (g_uiMovieBuilder == nullptr) return Fail(m, "UI movies are made only by a tool that runs the player");
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    std::string error;
    if (!g_uiMovieBuilder(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), name, textures,
                          data, &error))
      return DescriptionFault(path, error, m);
    return true;
  }

  // A one-language "LH2" string table from lines KEY "text".
  bool StringsAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data, std::string* m) {
    if (type != "LH2") return Fail(m, "strings make an \"LH2\" resource, not \"" + type + "\"");
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    StringTableContents table;
    std::string error;
    // Parsing and building both put their message in `error`, and either one is reported against
    // the strings file.
    if (!ParseStringsDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &table,
                                 &error) ||
        !BuildStringTable(table, data, &error))
      return DescriptionFault(path, error, m);
    return true;
  }

  // A text-overlay file ("TOB") from its description.
  bool TextOverlayAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data,
                        std::string* m) {
    if (type != "TOB") return Fail(m, "a text overlay makes a \"TOB\" resource, not \"" + type + "\"");
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    std::vector<TextOverlayEntry> titles, subtitles;
    std::string error;
    if (!ParseTextOverlayDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                     &titles, &subtitles, &error))
      return DescriptionFault(path, error, m);
    *data = BuildTextOverlay(titles, subtitles);
    return true;
  }

  // A text reference ("LHR") from lines LANGUAGE "STREAM" "ID"; its ignored
  // first line is the asset's name.
  bool TextReferenceAsset(const std::string& type, const std::string& name, const std::string& path,
                          std::vector<std::uint8_t>* data, std::string* m) {
    if (type != "LHR") return Fail(m, "a text reference makes an \"LHR\" resource, not \"" + type + "\"");
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    std::vector<TextReferenceEntry> entries;
    std::string error, reference;
    if (!ParseTextReferenceDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                       &entries, &error) ||
        !BuildTextReference(name, entries, &reference, &error))
      return DescriptionFault(path, error, m);
    // The reference is made as text; its characters are copied as they are, and no null is added
    // here.
    data->assign(reference.begin(), reference.end());
    return true;
  }

  // A world index ("WGI") built from the text description in the file.
  bool WorldIndexAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data,
                       std::string* m) {
    if (type != "WGI") return Fail(m, "\"" + path + "\" describes a \"WGI\" resource, not \"" + type + "\"");
    WorldIndexDesc desc;
    // The 'worldindex' line of a table reads the file through the same method, so the asset and
    // the table's records come from one reading of the format.
    if (!ReadWorldIndex(path, &desc, m)) return false;
    *data = BuildWorldIndex(desc);
    return true;
  }
  // A resource of `expected` type built by `write` from the text description
  // in the file, read by `parse`.
  template <class Desc, class Parse, class Write>
  bool DescribedAsset(const std::string& type, const char* expected, const std::string& path,
                      std::vector<std::uint8_t>* data, std::string* m, Parse parse, Write write) {
    // `parse` takes the text, a Desc to fill and an error string; `write` takes the Desc and
    // returns the bytes. Nothing here checks the result of `write`, so a writer that can fail goes
    // through the other DescribedAsset.
    if (type != expected)
      return Fail(m, "\"" + path + "\" describes a \"" + expected + "\" resource, not \"" + type + "\"");
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    Desc desc;
    std::string error;
    if (!parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc, &error))
      return DescriptionFault(path, error, m);
    *data = write(desc);
    return true;
  }
  // An asset of type WANT built by BUILD from the description in the file,
  // which names its own inputs relative to that file's folder.
  using DescriptionBuilder = std::function<bool(std::string_view text, const std::string& dir,
                                                std::vector<std::uint8_t>* data, std::string* error)>;
  // Callers that name a Desc in angle brackets get the template above, the others this one. The
  // wanted type comes first here and the line's type second, the reverse of the template.
  bool DescribedAsset(const char* want, const std::string& type, const std::string& path,
                      std::vector<std::uint8_t>* data, std::string* m, const DescriptionBuilder& build) {
    if (type != want)
      return Fail(m, "\"" + path + "\" describes an \"" + want + "\" resource, not \"" + type + "\"");
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    std::string error;
    // For the base folder "data" and the path "audio/bank.txt" this is "data/audio"; for
    // "bank.txt" it is "data".
    const fs::path dir = (fs::path(m_options.baseDir) / path).parent_path();
    if (!build(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), dir.string(), data,
               &error))
      return DescriptionFault(path, error, m);
    return true;
  }
  // An audio module: the module bank and interface table built from the
  // module bank description in the file (its embedded bank beside it).
  bool ModuleAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data,
                   std::string* m) {
    // BuildModuleBank fills three parts from one description, the bank file, the script file and
    // the mix category, and WriteOvrsModule joins them into the asset.
    return DescribedAsset("AMX", type, path, data, m,
                          [](std::string_view text, const std::string& dir, std::vector<std::uint8_t>* out,
                             std::string* error) {
                            OvrsModuleContents module;
                            if (!BuildModuleBank(text, dir, &module.bankFile, &module.scriptFile, error,
                                                 &module.mixCategory))
                              return false;
                            *out = WriteOvrsModule(module);
                            return true;
                          });
  }
  // A music project built from its description (its music map beside it).
  bool MusicProjectAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data,
                         std::string* m) {
    return DescribedAsset("MSX", type, path, data, m,
                          [](std::string_view text, const std::string& dir, std::vector<std::uint8_t>* out,
                             std::string* error) {
                            MusicProjectContents project;
                            if (!ParseMusicProjectDescription(text, dir, &project, error)) return false;
                            *out = WriteMusicProject(project);
                            return true;
                          });
  }
  // A stream bank built from its description.
  bool StreamBankAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data,
                       std::string* m) {
    return DescribedAsset("SMB", type, path, data, m,
                          [](std::string_view text, const std::string&, std::vector<std::uint8_t>* out,
                             std::string* error) {
                            // The description's folder goes unused because this parser takes the
                            // text alone.
                            AudioStreamBankContents bank;
                            if (!ParseStreamBankDescription(text, &bank, error)) return false;
                            *out = WriteAudioStreamBank(bank);
                            return true;
                          });
  }
  // A sound bank asset built from its description (its bank description beside it).
  bool SoundBankAsset(const std::string& type, const std::string& path, std::vector<std::uint8_t>* data,
                      std::string* m) {
    return DescribedAsset("SBK", type, path, data, m,
                          [](std::string_view text, const std::string& dir, std::vector<std::uint8_t>* out,
                             std::string* error) {
                            SoundBankAssetDesc asset;
                            if (!ParseSoundBankAssetDescription(text, dir, &asset, error)) return false;
                            *out = WriteSoundBankAsset(asset);
                            return true;
                          });
  }
  // Reads and parses a world index for WorldIndexAsset and for the 'worldindex' line of a table.
  // Faults are reported against the index file itself.
  bool ReadWorldIndex(const std::string& path, WorldIndexDesc* desc, std::string* m) {
    std::vector<std::uint8_t> text;
    if (!ReadAssetFile(path, &text, m)) return false;
    std::string error;
    if (!ParseWorldIndexDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                    desc, &error)) {
      return DescriptionFault(path, error, m);
    }
    return true;
  }

  // Lines directly inside a section. Each accepted line adds one item; 'hud', 'toc' and 'group'
  // also open a block that fills the item they added.
  bool SectionStatement(const std::vector<Token>& t, std::string* m) {
    const std::string& k = t[0].text;
    // Sections are added only by TopStatement, so this reference stays valid for the whole
    // statement.
    PendingSection& s = m_sections.back();
    if (k == "version") {
      // A bare 'version' line means version 1.
      std::uint32_t v = 1;
      if (t.size() > 2 || (t.size() == 2 && !ParseDescriptionU32(t[1].text, &v)))
        return Fail(m, "usage: version [NUMBER]");
      PendingItem item;
      item.bytes = VersionChunk(v);
      s.items.push_back(std::move(item));
      return true;
    }
    if (k == "message") {
      if (!Count(t, 1) || t[1].text.empty()) return Fail(m, "usage: message \"NAME\"");
      ::writers::EngineChunkWriter w;
      // The payload is the name with a closing null, so "abc" makes four bytes. The chunk depends
      // on no id and can be made at once.
      std::vector<std::uint8_t> name(t[1].text.begin(), t[1].text.end());
      name.push_back(0);
      w.Chunk(F::kChunkSendTestEvent, name);
      PendingItem item;
      item.bytes = w.Data();
      s.items.push_back(std::move(item));
      return true;
    }
    if (k == "asset") {
      // These sources can do without a fifth word. For all others the length test below guarantees
      // t[4], which their branches read without a check of their own.
      const bool generated = t.size() >= 4 && (t[3].text == "bitmapfont" || t[3].text == "bitmapfonttexture" ||
                                                t[3].text == "buttonfont" ||
                                                t[3].text == "audioconfig" ||
                                                t[3].text == "vfxtextures" || t[3].text == "samplefacetexture");
      if ((t.size() < 5 && !generated) || t[1].text.empty() || t[2].text.empty())
        return Fail(m,
                    "usage: asset \"TYPE\" \"NAME\" file \"PATH\" | data \"TEXT\" | physics \"PATH\" | "
                    "animation \"PATH\" | bnm \"PATH\" | mesh \"PATH\" | worldindex \"PATH\" | lighttoc \"PATH\" | graph \"PATH\" | covernodes \"PATH\" | "
                    "sequence \"PATH\" | pano \"PATH\" | streetmap \"PATH\" | metamodel \"PATH\" | instancelighting \"PATH\" | "
                    "shadowtexture \"TEXTURE\" | vfx \"PATH\" | vfxtextures | module \"PATH\" | musicproject \"PATH\" | streambank \"PATH\" | audioconfig [\"PATH\"] | "
                    "soundbankasset \"PATH\" | score \"PATH\" | mix \"PATH\" | uie \"PATH\" | uimovie \"PATH\" | uimovietextures \"PATH\" | strings \"PATH\" | textoverlay \"PATH\" | textreference \"PATH\" | zonetree MINX MINY MINZ MAXX MAXY MAXZ DEPTH [light GUID]... [atomics N] | "
                    "bitmapfont | buttonfont | "
                    "bitmapfonttexture \"TEXTURE\" [white \"TEXTURE\"] [id GUID] [compact]");
      PendingItem item;
      item.kind = PendingItem::Kind::kAsset;
      // Type and name are set before the source is looked at, because several branches read them
      // from the item.
      item.asset.typeName = t[1].text;
      item.asset.name = t[2].text;
      // The first word behind the source and its arguments. Five fits 'asset TYPE NAME source
      // PATH'; a source with more or fewer words must change it, or the option loop at the end
      // starts at the wrong word.
      std::size_t firstOption = 5;
      // The bytes are taken as they are, and the asset's type is not compared with anything.
      if (t[3].text == "file") {
        if (!ReadAssetFile(t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "physics") {
        if (!PhysicsAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "animation") {
        if (!AnimationAsset(item, t[4].text, m)) return false;
      } else if (t[3].text == "mesh") {
        if (!MeshAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "uimovie" || t[3].text == "uimovietextures") {
        if (!UiMovieAsset(t[1].text, t[2].text, t[4].text, t[3].text == "uimovietextures", &item.asset.data, m))
          return false;
      } else if (t[3].text == "strings") {
        if (!StringsAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "textoverlay") {
        if (!TextOverlayAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "textreference") {
        if (!TextReferenceAsset(t[1].text, t[2].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "worldindex") {
        if (!WorldIndexAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "lighttoc") {
        if (!DescribedAsset<LightTableDesc>(t[1].text, "LightTOC", t[4].text, &item.asset.data, m,
                                            ParseLightTableDescription,
                                            [](const LightTableDesc& d) { return WriteLightTable(d); }))
          return false;
      } else if (t[3].text == "graph") {
        if (!DescribedAsset<GraphDesc>(t[1].text, "GRAPH", t[4].text, &item.asset.data, m, ParseGraphDescription,
                                       BuildGraph))
          return false;
      } else if (t[3].text == "covernodes") {
        if (!DescribedAsset<CoverNodeTableDesc>(t[1].text, "COVERNODETABLE", t[4].text, &item.asset.data, m,
                                                ParseCoverNodeTableDescription,
                                                [](const CoverNodeTableDesc& d) { return WriteCoverNodeTable(d); }))
          return false;
      } else if (t[3].text == "sequence") {
        if (!DescribedAsset<SequenceMasterDesc>(t[1].text, TULM::Quorl::SequenceFormat::kResourceType, t[4].text,
                                                &item.asset.data, m, ParseSequenceDescription, WriteSequenceMaster))
          return false;
      } else if (t[3].text == "vfx") {
        if (!DescribedAsset<VFXSequenceDesc>(t[1].text, TULM::Fulgor::VFXSequenceFormat::kResourceType, t[4].text,
                                             &item.asset.data, m, ParseVFXSequenceDescription, WriteVFXSequence))
          return false;
      } else if (t[3].text == "uie") {
        if (!DescribedAsset<std::vector<UIEntityRecordDesc>>(t[1].text, TULM::Vyx::UIEntityTableFormat::kResourceType,
                                                             t[4].text, &item.asset.data, m,
                                                             ParseUIEntityTableDescription, BuildUIEntityTable))
          return false;
      } else if (t[3].text == "pano") {
        if (!DescribedAsset<PanoTableDesc>(t[1].text, "PanoResource", t[4].text, &item.asset.data, m,
                                           ParsePanoTableDescription, BuildPanoTable))
          return false;
      } else if (t[3].text == "bnm") {
        if (!DescribedAsset(TULM::Modules::BnM::kTypeName, t[1].text, t[4].text, &item.asset.data, m,
                            [](std::string_view text, const std::string&, std::vector<std::uint8_t>* out,
                               std::string* error) {
                              // The adapter is needed because this parser takes its records and
                              // error by reference, not by pointer like the others.
                              std::vector<BnmRecord> records;
                              if (!ParseBnmDescription(text, records, *error)) return false;
                              *out = WriteBnm(records);
                              return true;
                            }))
          return false;
      } else if (t[3].text == "chatter") {
        if (!DescribedAsset<ChatterAssetContents>(t[1].text, TULM::ChatterAssetFormat::kTypeName, t[4].text,
                                                  &item.asset.data, m, ParseChatterAssetDescription,
                                                  WriteChatterAsset))
          return false;
      } else if (t[3].text == "dlg") {
        if (!DescribedAsset(TULM::DialogTreeFormat::kTypeName, t[1].text, t[4].text, &item.asset.data, m,
                            [](std::string_view text, const std::string&, std::vector<std::uint8_t>* out,
                               std::string* error) {
                              // WriteDialogTree can fail and report an error, so both steps run
                              // inside the builder. The gender table below does the same.
                              DialogTreeContents tree;
                              return ParseDialogTreeDescription(text, &tree, error) &&
                                     WriteDialogTree(tree, out, error);
                            }))
          return false;
      } else if (t[3].text == "grt") {
        if (!DescribedAsset(TULM::GenderRecFormat::kTypeName, t[1].text, t[4].text, &item.asset.data, m,
                            [](std::string_view text, const std::string&, std::vector<std::uint8_t>* out,
                               std::string* error) {
                              GenderRecTableContents table;
                              return ParseGenderRecTableDescription(text, &table, error) &&
                                     WriteGenderRecTable(table, out, error);
                            }))
          return false;
      } else if (t[3].text == "occ") {
        if (!DescribedAsset<OccluderTableDesc>(t[1].text, "OCC", t[4].text, &item.asset.data, m,
                                               ParseOccluderTableDescription,
                                               [](const OccluderTableDesc& d) { return WriteOccluderTable(d); }))
          return false;
      } else if (t[3].text == "streetmap") {
        if (!DescribedAsset<StreetMapDesc>(t[1].text, TULM::StreetMapFormat::kResourceType, t[4].text,
                                           &item.asset.data, m, ParseStreetMapDescription,
                                           [](const StreetMapDesc& d) { return BuildStreetMap(d); }))
          return false;
      } else if (t[3].text == "score") {
        if (!DescribedAsset("Score", t[1].text, t[4].text, &item.asset.data, m,
                            [](std::string_view text, const std::string&, std::vector<std::uint8_t>* out,
                               std::string* error) {
                              *out = BuildScoreDocument(text, error);
                              // An empty document is the sign of failure; the message is then the
                              // one that BuildScoreDocument left in `error`.
                              return !out->empty();
                            }))
          return false;
      } else if (t[3].text == "metamodel") {
        if (!DescribedAsset<MetaModelContents>(t[1].text, "MetaModel", t[4].text, &item.asset.data, m,
                                               ParseMetaModelDescription, WriteMetaModel))
          return false;
      } else if (t[3].text == "instancelighting") {
        if (!DescribedAsset<InstanceLightingContents>(t[1].text, "MM_InstanceLightingData", t[4].text,
                                                      &item.asset.data, m, ParseInstanceLightingDescription,
                                                      WriteInstanceLighting))
          return false;
      } else if (t[3].text == "shadowtexture") {
        if (t[1].text != "TULM_ITXD") return Fail(m, "shadowtexture makes a \"TULM_ITXD\" resource");
        // The word after 'shadowtexture' is the texture's name inside the dictionary, not a path;
        // the dictionary itself takes the asset's name.
        ItxdDesc dict;
        dict.name = item.asset.name;
        dict.textures.push_back(ShadowBlobTexture(t[4].text));
        item.asset.data = WriteItxd(dict);
      } else if (t[3].text == "data") {
        // The characters are stored without a closing null, so data "ab" makes an asset of two
        // bytes.
        item.asset.data.assign(t[4].text.begin(), t[4].text.end());
      } else if (t[3].text == "zonetree") {
        // Four words come before the box, so the minimum is t[4] to t[6], the maximum t[7] to t[9]
        // and the depth t[10]: 11 words at least.
        if (t.size() < 11) return Fail(m, "usage: zonetree MINX MINY MINZ MAXX MAXY MAXZ DEPTH");
        ZoneBox box;
        for (std::size_t i = 0; i < 6; ++i) {
          float& v = i < 3 ? box.min[i] : box.max[i - 3];
          if (!ParseDescriptionFloat(t[4 + i].text, &v))
            return Fail(m, "\"" + t[4 + i].text + "\" is not a number");
        }
        for (std::size_t i = 0; i < 3; ++i) {
          // Written as a negated "less than" so that a value that is not a number fails as well as
          // an equal or reversed pair.
          if (!(box.min[i] < box.max[i])) return Fail(m, "a zone tree's box needs each minimum below its maximum");
        }
        std::uint32_t depth = 0;
        if (!ParseDescriptionU32(t[10].text, &depth) || depth > kMaxZoneTreeDepth)
          return Fail(m, "a zone tree's depth is 0 to " + std::to_string(kMaxZoneTreeDepth) + ", not \"" +
                             t[10].text + "\"");
        ZoneTreeDesc zone;
        // Splitting has to come before the light and atomic options, because they mark the leaves
        // among zone.nodes. At the greatest depth of 10 there are 2^11 - 1 = 2047 nodes.
        AddSplitNodes(zone, box, depth);
        firstOption = 11;
        // "light GUID" options: world lights that every leaf lists.
        while (firstOption + 1 < t.size() && t[firstOption].text == "light") {
          guid128_t id;
          if (!ParseGuid(t[firstOption + 1].text, &id))
            return Fail(m, "\"" + t[firstOption + 1].text + "\" is not an id");
          zone.worldLights.push_back(id);
          firstOption += 2;
        }
        // "atomics N": N world-atomic slots over the whole box, listed by every
        // leaf, for the atomics of the zone's mesh.
        if (firstOption + 1 < t.size() && t[firstOption].text == "atomics") {
          std::uint32_t count = 0;
          // Slots are listed by 16-bit index, so with 65535 atomics the highest index is 65534.
          if (!ParseDescriptionU32(t[firstOption + 1].text, &count) || count == 0 || count > 0xFFFF)
            return Fail(m, "a zone tree has 1 to 65535 world atomics, not \"" + t[firstOption + 1].text + "\"");
          // The list that the leaves share: for 'atomics 3' it is 0, 1, 2.
          std::vector<std::uint16_t> all(count);
          for (std::uint32_t i = 0; i < count; ++i) {
            zone.worldAtomics.push_back(ZoneWorldAtomicDesc{box, 0, 0});
            all[i] = static_cast<std::uint16_t>(i);
          }
          zone.worldAtomicLists.push_back(all);
          for (ZoneTreeNodeDesc& node : zone.nodes) {
            // A node with neither child is a leaf; both child indexes are then negative. The 0 is
            // the index of the list added just above, and inner nodes keep their default.
            if (node.back < 0 && node.front < 0) node.worldAtomicList = 0;
          }
          firstOption += 2;
        }
        if (zone.worldLights.size() > 0xFFFF) return Fail(m, "a zone tree lists at most 65535 lights");
        // Without lights no list is added, and the leaves keep their default light list value.
        if (!zone.worldLights.empty()) {
          std::vector<std::uint16_t> all(zone.worldLights.size());
          for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
          zone.worldLightLists.push_back(all);
          for (ZoneTreeNodeDesc& node : zone.nodes) {
            if (node.back < 0 && node.front < 0) node.worldLightList = 0;
          }
        }
        item.asset.data = WriteZoneTree(zone);
      } else if (t[3].text == "module") {
        if (!ModuleAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "musicproject") {
        if (!MusicProjectAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "streambank") {
        if (!StreamBankAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "audioconfig") {
        if (t[1].text != "AUC") return Fail(m, "audioconfig makes an \"AUC\" resource");
        AudioConfigContents config;
        // Without a description the configuration keeps its defaults, and options start at the
        // fifth word.
        firstOption = 4;
        // The quotes tell a path from an option: audioconfig "a.txt" reads that file, while
        // audioconfig compact sets the option.
        if (t.size() >= 5 && t[4].quoted) {
          // Channels and bank configurations from the configuration description.
          std::vector<std::uint8_t> text;
          if (!ReadAssetFile(t[4].text, &text, m)) return false;
          std::string error;
          if (!ParseAudioConfigDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                           &config, &error))
            return DescriptionFault(t[4].text, error, m);
          firstOption = 5;
        }
        item.asset.data = WriteAudioConfig(config);
      } else if (t[3].text == "mix") {
        if (t[1].text != "MIX") return Fail(m, "mix makes a \"MIX\" resource");
        std::vector<std::uint8_t> text;
        if (!ReadAssetFile(t[4].text, &text, m)) return false;
        AudioMixContents mix;
        std::string error;
        if (!ParseAudioMixDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &mix,
                                      &error))
          return DescriptionFault(t[4].text, error, m);
        item.asset.data = WriteAudioMix(mix);
      } else if (t[3].text == "soundbankasset") {
        if (!SoundBankAsset(t[1].text, t[4].text, &item.asset.data, m)) return false;
      } else if (t[3].text == "vfxtextures") {
        if (t[1].text != "TULM_ITXD") return Fail(m, "vfxtextures makes a \"TULM_ITXD\" resource");
        // The texture dictionary is made from the asset's name alone, so options start right
        // behind the source word.
        item.asset.data = WriteEffectTextures(item.asset.name);
        firstOption = 4;
      } else if (t[3].text == "sampleface") {
        guid128_t head;
        if (t[1].text != "PNDB" || !ParseGuid(t[4].text, &head))
          return Fail(m, "usage: asset \"PNDB\" \"NAME\" sampleface HEAD-ID");
        item.asset.data = ::writers::WritePndb(::writers::SamplePndb({head.m_data[0], head.m_data[1], head.m_data[2], head.m_data[3]}));
      } else if (t[3].text == "samplefacetexture") {
        if (t[1].text != "PNTX") return Fail(m, "samplefacetexture makes a \"PNTX\" resource");
        // The asset's name picks the texture, so it must match one of the sample face's texture
        // names exactly. With no match the data stays empty, which the next test reports.
        for (::writers::SampleFaceTexture& texture : ::writers::SampleFaceTextures())
          if (texture.name == item.asset.name) item.asset.data = std::move(texture.pntx);
        if (item.asset.data.empty()) return Fail(m, "the sample face has no texture \"" + item.asset.name + "\"");
        firstOption = 4;
      } else if (t[3].text == "bitmapfont") {
        item.asset.data = BitmapFontFfn();
        firstOption = 4;
      } else if (t[3].text == "buttonfont") {
        item.asset.data = BitmapButtonFontFfn();
        firstOption = 4;
      } else if (t[3].text == "bitmapfonttexture") {
        // This source passed the length test at the top without a fifth word, so it has to check
        // for its texture name itself.
        if (t.size() < 5 || t[4].text.empty()) return Fail(m, "usage: bitmapfonttexture \"TEXTURE\" [white \"TEXTURE\"]");
        ItxdDesc dict;
        dict.name = item.asset.name;
        dict.textures.push_back(BitmapFontItxdTexture(t[4].text));
        firstOption = 5;
        if (t.size() >= 7 && t[5].text == "white") {
          // Both textures go into one dictionary and are told apart by name, so the names must
          // differ.
          if (t[6].text.empty() || t[6].text == t[4].text)
            return Fail(m, "the white texture needs a name of its own");
          // 8 by 8 pixels are the 64 values, each with all four channels at 255: opaque white.
          dict.textures.push_back(ItxdRgbaTexture(t[6].text, 8, 8, std::vector<std::uint32_t>(64, 0xFFFFFFFFu)));
          firstOption = 7;
        }
        item.asset.data = WriteItxd(dict);
      } else {
        return Fail(m, "an asset takes its bytes from 'file', 'data', 'physics', 'animation', 'mesh', "
                       "'worldindex', 'lighttoc', 'graph', 'sequence', 'pano', 'metamodel', 'instancelighting', "
                       "'shadowtexture', 'vfx', 'vfxtextures', 'module', 'musicproject', 'streambank', 'audioconfig', 'soundbankasset', 'mix', 'uie', 'uimovie', "
                       "'uimovietextures', 'strings', 'textoverlay' or 'textreference', not '" +
                           t[3].text + "'");
      }
      // Common options in any order; of two ids the last one counts. An 'id' as the last word has
      // no value and ends as an unknown option.
      for (std::size_t i = firstOption; i < t.size(); ++i) {
        if (t[i].text == "compact") {
          item.compact = true;
        } else if (t[i].text == "id" && i + 1 < t.size()) {
          if (!ParseGuid(t[++i].text, &item.asset.id)) return Fail(m, "\"" + t[i].text + "\" is not an id");
          item.assetHasId = true;
        } else {
          return Fail(m, "unknown asset option '" + t[i].text + "'");
        }
      }
      // Counted before it is used, so the first asset has index 1. Hud and toc lines count as
      // well: adding one further up shifts the index, and with it the default id, of each asset
      // after it.
      ++m_out->assets;
      item.index = m_out->assets;
      s.items.push_back(std::move(item));
      return true;
    }
    if (k == "hud") {
      if (t.size() < 2 || t[1].text.empty()) return Fail(m, "usage: hud \"NAME\" [id GUID]");
      PendingItem item;
      item.kind = PendingItem::Kind::kAsset;
      item.asset.typeName = "HUD";
      item.asset.name = t[1].text;
      if (t.size() == 4 && t[2].text == "id") {
        if (!ParseGuid(t[3].text, &item.asset.id)) return Fail(m, "\"" + t[3].text + "\" is not an id");
        item.assetHasId = true;
      } else if (t.size() != 2) {
        return Fail(m, "usage: hud \"NAME\" [id GUID]");
      }
      ++m_out->assets;
      item.index = m_out->assets;
      s.items.push_back(std::move(item));
      // Clears what an earlier hud left behind. The item just added has no data yet; CloseHud
      // finds it as the section's last item, since no other item can be added while the hud is
      // open.
      m_hud = HudLayoutDesc{};
      m_hud.root = HudGroup(t[1].text);
      m_hudPath.clear();
      m_hudGame = false;
      m_context = Context::kHud;
      return true;
    }
    if (k == "toc") {
      PendingToc toc;
      toc.line = m_line;
      if (t.size() < 4 || t[2].text != "root") return Fail(m, "usage: toc \"NAME\" root \"FOLDER\" [id GUID]");
      toc.name = t[1].text;
      toc.root = t[3].text;
      if (t.size() == 6 && t[4].text == "id") {
        guid128_t id;
        if (!ParseGuid(t[5].text, &id)) return Fail(m, "\"" + t[5].text + "\" is not an id");
        toc.id = id;
      } else if (t.size() != 4) {
        return Fail(m, "usage: toc \"NAME\" root \"FOLDER\" [id GUID]");
      }
      PendingItem item;
      item.kind = PendingItem::Kind::kToc;
      // Taken before push_back, so it is the position the new table is about to get. An index is
      // kept because pointers would break when the list grows.
      item.index = m_tocs.size();
      m_tocs.push_back(std::move(toc));
      s.items.push_back(std::move(item));
      ++m_out->assets;
      m_context = Context::kToc;
      return true;
    }
    if (k == "group") {
      PendingGroup g;
      g.line = m_line;
      if (!Count(t, 2) || !ParseDescriptionU32(t[1].text, &g.desc.guid) ||
          (t[2].text != "dispatched" && t[2].text != "held"))
        return Fail(m, "usage: group ID dispatched|held");
      // The flag word is 1 for a dispatched group and 0 for a held one.
      g.desc.flags = t[2].text == "dispatched" ? 1u : 0u;
      // Group ids must differ across the whole stream, not just in one section, because the
      // default instance ids of objects are made from the group id and the place in the group.
      for (const PendingGroup& other : m_groups) {
        if (other.desc.guid == g.desc.guid) return Fail(m, "group " + t[1].text + " is given twice");
      }
      PendingItem item;
      item.kind = PendingItem::Kind::kGroup;
      item.index = m_groups.size();
      m_groups.push_back(std::move(g));
      s.items.push_back(std::move(item));
      m_context = Context::kGroup;
      return true;
    }
    return Fail(m, "unknown keyword '" + k + "' in a section (expected version, message, asset, toc, group or end)");
  }

  // Lines inside a table of contents. Names are checked for repeats here; ids, relatives and
  // policy indexes wait for CloseToc, so a 'policy' line may follow the records that use it.
  bool TocStatement(const std::vector<Token>& t, std::string* m) {
    const std::string& k = t[0].text;
    PendingToc& toc = m_tocs.back();
    if (k == "policy") {
      std::uint32_t id = 0;
      if (!Count(t, 1) || !ParseDescriptionU32(t[1].text, &id)) return Fail(m, "usage: policy ID");
      // Records name a policy with an 8-bit index; 255 policies use 0 to 254.
      if (toc.policies.size() >= 0xFF) return Fail(m, "a table holds at most 255 memory policies");
      toc.policies.push_back(id);
      return true;
    }
    if (k == "worldindex") {
      // The records of a world index's zone and folder streams.
      std::uint32_t policy = 0;
      if (t.size() < 2 || t.size() > 3 || (t.size() == 3 && (!ParseDescriptionU32(t[2].text, &policy) || policy > 0xFF)))
        return Fail(m, "usage: worldindex \"PATH\" [POLICY-INDEX]");
      WorldIndexDesc desc;
      if (!ReadWorldIndex(t[1].text, &desc, m)) return false;
      // Compared without regard to case, as record names are.
      if (!SameName(desc.root, toc.root))
        return Fail(m, "\"" + t[1].text + "\" has the root \"" + desc.root + "\", the table \"" + toc.root + "\"");
      const std::vector<StreamRecordDesc> records = WorldIndexTocRecords(desc, static_cast<std::uint8_t>(policy));
      // Each record is added before the next is checked, so a name that repeats within the index
      // is caught as well as one that the table already had.
      for (const StreamRecordDesc& record : records) {
        for (const PendingRecord& other : toc.records) {
          if (SameName(other.desc.fileName, record.fileName))
            return Fail(m, "record \"" + record.fileName + "\" is listed twice");
        }
        PendingRecord r;
        r.line = m_line;
        r.desc = record;
        r.hasId = true;
        // The parents are indexes into this index's own records, but the table may already hold
        // others: behind two earlier records, record 0 of the index becomes record 2 of the table.
        // Names let CloseToc find the right places.
        for (std::uint32_t parent : record.parents) r.parents.push_back(records[parent].fileName);
        // CloseToc appends to this list, so indexes left here would stay in front of the right
        // ones.
        r.desc.parents.clear();
        toc.records.push_back(std::move(r));
      }
      return true;
    }
    if (k == "unsorted") {
      if (!Count(t, 0)) return Fail(m, "'unsorted' takes no words");
      toc.sorted = false;
      return true;
    }
    if (k == "record") {
      if (t.size() < 2 || t[1].text.empty()) return Fail(m, "usage: record \"FILE\" [options]");
      PendingRecord r;
      r.line = m_line;
      r.desc.fileName = t[1].text;
      for (const PendingRecord& other : toc.records) {
        if (SameName(other.desc.fileName, r.desc.fileName))
          return Fail(m, "record \"" + r.desc.fileName + "\" is listed twice");
      }
      // Options in any order. 'parent', 'companion' and 'section' may be repeated and add up; of
      // repeated 'id' or 'flags' the last counts. A keyword without its value ends in the last
      // branch.
      for (std::size_t i = 2; i < t.size(); ++i) {
        const std::string& o = t[i].text;
        const bool hasValue = i + 1 < t.size();
        if (o == "id" && hasValue) {
          if (!ParseDescriptionU32(t[++i].text, &r.desc.guid))
            return Fail(m, "id \"" + t[i].text + "\" is not a number");
          r.hasId = true;
        } else if (o == "flags" && hasValue) {
          std::uint32_t v = 0;
          if (!ParseDescriptionU32(t[++i].text, &v) || v > 0xFF)
            return Fail(m, "flags \"" + t[i].text + "\" are not 0-255");
          r.desc.flags = static_cast<std::uint8_t>(v);
        } else if (o == "parent" && hasValue) {
          r.parents.push_back(t[++i].text);
        } else if (o == "companion" && hasValue) {
          r.companions.push_back(t[++i].text);
        } else if (o == "section" && i + 2 < t.size()) {
          std::uint32_t bytes = 0, policy = 0;
          if (!ParseDescriptionU32(t[i + 1].text, &bytes) || bytes > kMaxSectionInfoBytes)
            return Fail(m, "section size \"" + t[i + 1].text + "\" is not 0-" + std::to_string(kMaxSectionInfoBytes));
          if (!ParseDescriptionU32(t[i + 2].text, &policy) || policy > 0xFF)
            return Fail(m, "policy index \"" + t[i + 2].text + "\" is not 0-255");
          r.desc.sections.emplace_back(bytes, static_cast<std::uint8_t>(policy));
          i += 2;
        } else {
          return Fail(m, "unknown or incomplete record option '" + o + "'");
        }
      }
      // Parents and companions share the one limit: 200 parents leave room for 55 companions.
      if (r.parents.size() + r.companions.size() > 0xFF) return Fail(m, "a record has at most 255 relatives");
      if (r.desc.sections.size() > 0xFF) return Fail(m, "a record lists at most 255 sections");
      // With the root "world" and the file "a.str" the id comes from "world\a.str"; with an empty
      // root it comes from the file name alone.
      if (!r.hasId) r.desc.guid = StreamIdFromName(toc.root.empty() ? r.desc.fileName : toc.root + "\\" + r.desc.fileName);
      if (toc.records.size() >= 0xFFFF) return Fail(m, "a table holds at most 65535 records");
      toc.records.push_back(std::move(r));
      return true;
    }
    return Fail(m, "unknown keyword '" + k +
                       "' in a table of contents (expected policy, record, worldindex, unsorted or end)");
  }

  // Compares two names without regard to case. The casts keep bytes above 127 from reaching
  // TOLOWER as negative numbers.
  static bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (TOLOWER(static_cast<unsigned char>(a[i])) != TOLOWER(static_cast<unsigned char>(b[i])))
        return false;
    }
    return true;
  }

  // Resolves relatives by name and checks policy indices and ids.
  bool CloseToc(std::string* m) {
    PendingToc& toc = m_tocs.back();
    std::set<std::uint32_t> ids;
    for (PendingRecord& r : toc.records) {
      const std::string at = "line " + std::to_string(r.line) + ": ";
      // Different names can still meet here: two 'id' options may give the same number, and
      // StreamIdFromName ignores the extension, so "a.str" and "a.dat" get one id.
      if (!ids.insert(r.desc.guid).second)
        return Fail(m, at + "record \"" + r.desc.fileName + "\" has the id of an earlier record");
      auto resolve = [&](const std::vector<std::string>& names, std::vector<std::uint32_t>* out) {
        for (const std::string& name : names) {
          // The record count stands for "not found". The loop need not stop at a match, because
          // names are unique within a table.
          std::size_t found = toc.records.size();
          for (std::size_t j = 0; j < toc.records.size(); ++j) {
            if (SameName(toc.records[j].desc.fileName, name)) found = j;
          }
          if (found == toc.records.size()) return Fail(m, at + "\"" + name + "\" names no record of this table");
          if (&toc.records[found] == &r) return Fail(m, at + "record \"" + name + "\" names itself");
          out->push_back(static_cast<std::uint32_t>(found));
        }
        return true;
      };
      if (!resolve(r.parents, &r.desc.parents) || !resolve(r.companions, &r.desc.forceLoad)) return false;
      for (const auto& [bytes, policy] : r.desc.sections) {
        // A table without 'policy' lines still accepts index 0. With two policies, 0 and 1 pass
        // and 2 fails.
        if (policy >= std::max<std::size_t>(toc.policies.size(), 1))
          return Fail(m, at + "policy index " + std::to_string(policy) + " names no policy of this table");
      }
    }
    // A parent reached again on the way up would make the stream manager's walk endless.
    for (std::size_t i = 0; i < toc.records.size(); ++i) {
      std::vector<std::size_t> path;
      // Can run only when all parents are resolved, since the walk follows the indexes that the
      // loop above filled in.
      if (!Acyclic(toc, i, &path)) {
        return Fail(m, "line " + std::to_string(toc.records[i].line) + ": record \"" + toc.records[i].desc.fileName +
                           "\" is its own ancestor");
      }
    }
    return true;
  }

  // Walks up from record `at` through its parents; `path` holds the records on the way here. With
  // 0 under 1 and 1 under 0 the path is {0, 1} when 0 comes up again, and the walk fails.
  // Companions are not followed.
  static bool Acyclic(const PendingToc& toc, std::size_t at, std::vector<std::size_t>* path) {
    for (std::size_t p : *path) {
      if (p == at) return false;
    }
    if (path->size() > toc.records.size()) return false;
    path->push_back(at);
    for (std::uint32_t parent : toc.records[at].desc.parents) {
      if (!Acyclic(toc, parent, path)) return false;
    }
    // Leaving the path again allows two records to share an ancestor, which is no cycle. After a
    // failure the path is not unwound; CloseToc uses a new one for each record.
    path->pop_back();
    return true;
  }

  // Lines inside a group. The order of the objects is kept, and their places count for the default
  // instance ids.
  bool GroupStatement(const std::vector<Token>& t, std::string* m) {
    const std::string& k = t[0].text;
    PendingGroup& g = m_groups.back();
    if (k == "objects") {
      std::uint32_t n = 0;
      if (!Count(t, 2) || !ParseDescriptionU32(t[1].text, &n) || t[2].text.empty())
        return Fail(m, "usage: objects COUNT \"CLASS\"");
      if (n > kMaxObjectsPerLine) return Fail(m, "at most " + std::to_string(kMaxObjectsPerLine) + " objects a line");
      // The sum is made in 64 bits so that it cannot wrap round. The limit is 16 times 1000000
      // objects for the whole stream.
      if (std::uint64_t{m_out->objects} + n > kMaxObjectsPerLine * std::uint64_t{16})
        return Fail(m, "too many objects in one stream");
      PendingObject o;
      o.className = t[2].text;
      // All copies are alike, with no steps and no id; in Finish they differ only by the instance
      // id made from their place. A count of 0 adds nothing.
      g.objects.insert(g.objects.end(), n, o);
      m_out->objects += n;
      return true;
    }
    if (k == "object") {
      if (t.size() < 2 || t[1].text.empty()) return Fail(m, "usage: object \"CLASS\" [id GUID]");
      PendingObject o;
      o.className = t[1].text;
      if (t.size() == 4 && t[2].text == "id") {
        guid128_t id;
        if (!ParseGuid(t[3].text, &id)) return Fail(m, "\"" + t[3].text + "\" is not an id");
        o.id = id;
      } else if (t.size() != 2) {
        return Fail(m, "usage: object \"CLASS\" [id GUID]");
      }
      g.objects.push_back(std::move(o));
      // A new object starts outside any attribute section, so it cannot carry on with the class of
      // the object before it.
      m_inAttributes = false;
      m_attributesClass.clear();
      ++m_out->objects;
      m_context = Context::kObject;
      return true;
    }
    if (k == "lights") {
      // One placed light entity per record of a light-table description.
      if (!Count(t, 1) || t[1].text.empty()) return Fail(m, "usage: lights \"PATH\"");
      std::vector<std::uint8_t> text;
      if (!ReadAssetFile(t[1].text, &text, m)) return false;
      LightTableDesc desc;
      std::string error;
      if (!ParseLightTableDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc,
                                      &error)) {
        return DescriptionFault(t[1].text, error, m);
      }
      // These packets can be made at once because each light brings its id from the table, not
      // from the stream. Plain lights come first and box lights after them, whatever their order
      // in the file.
      for (const LightRecordDesc& l : desc.lights) {
        PendingObject o;
        o.className = "TULMLight";
        o.packet = WriteLightEntityPacket(l, l.guid);
        g.objects.push_back(std::move(o));
      }
      for (const BoxLightRecordDesc& b : desc.boxLights) {
        PendingObject o;
        o.className = "TULMBoxLight";
        o.packet = WriteBoxLightEntityPacket(b, b.light.guid);
        g.objects.push_back(std::move(o));
      }
      m_out->objects += static_cast<std::uint32_t>(desc.lights.size() + desc.boxLights.size());
      return true;
    }
    return Fail(m, "unknown keyword '" + k + "' in a group (expected objects, object, lights or end)");
  }

  // Lines inside an object. Values are checked here, while the line number is known, but the
  // packet is written by the stored steps in Finish.
  bool ObjectStatement(const std::vector<Token>& t, std::string* m) {
    const std::string& k = t[0].text;
    // The object that the 'object' line added is the last of the last group until this block ends.
    auto& steps = m_groups.back().objects.back().steps;
    if (k == "attributes") {
      if (!Count(t, 1) || t[1].text.empty()) return Fail(m, "usage: attributes \"CLASS\"");
      steps.push_back([name = t[1].text](ChunkedPacketWriter& p) { p.Section(name); });
      m_inAttributes = true;
      m_attributesClass = t[1].text;
      return true;
    }
    if (k == "resource") {
      guid128_t id;
      if (!Count(t, 1) || !ParseGuid(t[1].text, &id)) return Fail(m, "usage: resource GUID");
      steps.push_back([id](ChunkedPacketWriter& p) { p.Resource(id); });
      m_inAttributes = true;
      // Value lines that follow a 'resource' line are looked up among the commands of this class.
      m_attributesClass = "CSystemCommands";
      return true;
    }
    // The keyword is checked before the open section, so a mistyped keyword is reported as unknown
    // and not as standing in the wrong place.
    const bool known = k == "word" || k == "float" || k == "text" || k == "guid" || k == "words" || k == "floats";
    if (!known) {
      return Fail(m, "unknown keyword '" + k +
                         "' in an object (expected attributes, word, float, text, guid, words, floats, resource or end)");
    }
    if (!m_inAttributes) return Fail(m, "'" + k + "' before the first 'attributes' line");
    std::uint32_t command = 0;
    if (t.size() < 2) return Fail(m, "'" + k + "' needs a command number or name");
    // A word that is no command name of the class must be a number. A name fixes the kind of
    // value, and a number leaves it to the keyword.
    if (const CommandName* named = FindCommandName(m_attributesClass, t[1].text)) {
      // The order must match the values of the command's kind. 'words' and 'floats' are not in the
      // list, so a command that takes a list can be given only by number.
      static constexpr const char* kKinds[] = {"word", "float", "text", "guid"};
      const char* kind = kKinds[static_cast<int>(named->kind)];
      if (k != kind) return Fail(m, "command \"" + t[1].text + "\" of " + m_attributesClass + " takes a " + kind);
      command = named->id;
    } else if (!ParseDescriptionU32(t[1].text, &command)) {
      return Fail(m, "\"" + t[1].text + "\" is neither a command number nor a command of " + m_attributesClass);
    }
    if (k == "words" || k == "floats") {
      if (t.size() < 3) return Fail(m, "'" + k + "' needs at least one value");
      if (k == "words") {
        // Two words come before the values: 'words 7 1 2 3' has five words and makes a list of
        // three.
        std::vector<std::uint32_t> v(t.size() - 2);
        for (std::size_t i = 2; i < t.size(); ++i) {
          if (!ParseDescriptionU32(t[i].text, &v[i - 2]))
            return Fail(m, "\"" + t[i].text + "\" is not a number");
        }
        steps.push_back([command, v](ChunkedPacketWriter& p) { p.Words(command, v); });
      } else {
        std::vector<float> v(t.size() - 2);
        for (std::size_t i = 2; i < t.size(); ++i) {
          if (!ParseDescriptionFloat(t[i].text, &v[i - 2]))
            return Fail(m, "\"" + t[i].text + "\" is not a number");
        }
        steps.push_back([command, v](ChunkedPacketWriter& p) { p.Floats(command, v); });
      }
      return true;
    }
    if (!Count(t, 2)) return Fail(m, "usage: " + k + " COMMAND VALUE");
    const std::string& value = t[2].text;
    if (k == "word") {
      std::uint32_t v = 0;
      if (!ParseDescriptionU32(value, &v)) return Fail(m, "\"" + value + "\" is not a number");
      // 5 becomes 0x05000000. A value whose low 24 bits are zero, such as 0x05000000 itself,
      // counts as already in place, and 0 stays 0. Anything else above 255, such as 0x0500, is
      // refused.
      if (IsFirstByteCommand(m_attributesClass, command) && (v & 0x00FFFFFFu) != 0) {
        // An 8-bit value given as the number goes into the word's first byte.
        if (v > 0xFFu) return Fail(m, "command " + t[1].text + " of " + m_attributesClass + " takes 0 to 255");
        v <<= 24;
      }
      steps.push_back([command, v](ChunkedPacketWriter& p) { p.Word(command, v); });
    } else if (k == "float") {
      float v = 0;
      if (!ParseDescriptionFloat(value, &v)) return Fail(m, "\"" + value + "\" is not a number");
      steps.push_back([command, v](ChunkedPacketWriter& p) { p.Float(command, v); });
    } else if (k == "text") {
      steps.push_back([command, value](ChunkedPacketWriter& p) { p.Text(command, value); });
    } else {
      guid128_t id;
      if (!ParseGuid(value, &id)) return Fail(m, "\"" + value + "\" is not an id");
      steps.push_back([command, id](ChunkedPacketWriter& p) { p.Guid(command, id); });
    }
    return true;
  }

  // Numbers t[first..first+n) into out.
  bool Floats(const std::vector<Token>& t, std::size_t first, std::size_t n, float* out, std::string* m) {
    // The caller must already have counted the words; nothing here checks that t[first + n - 1]
    // exists.
    for (std::size_t i = 0; i < n; ++i) {
      if (!ParseDescriptionFloat(t[first + i].text, &out[i]))
        return Fail(m, "\"" + t[first + i].text + "\" is not a number");
    }
    return true;
  }

  // Reads red, green, blue and alpha in that order. As with Floats, the caller has checked the
  // number of words.
  bool Colour(const std::vector<Token>& t, std::size_t first, HudRgba* out, std::string* m) {
    for (std::size_t i = 0; i < 4; ++i) {
      std::uint32_t v = 0;
      if (!ParseDescriptionU32(t[first + i].text, &v) || v > 255)
        return Fail(m, "a colour is four numbers 0 to 255, not \"" + t[first + i].text + "\"");
      (*out)[i] = static_cast<std::uint8_t>(v);
    }
    return true;
  }

  // The elements of a HUD block, children of its root group in order.
  // The element that the hud's statements add to: the innermost open group.
  HudElementDesc& HudParent() {
    // Walks down from the root on each call. The path holds indexes, not pointers, because adding
    // a child can move the others in memory.
    HudElementDesc* e = &m_hud.root;
    for (std::size_t i : m_hudPath) e = &e->children[i];
    return *e;
  }

  // Lines inside a hud. Each element is added to the innermost open group, so elements keep the
  // order of their lines within it.
  bool HudStatement(const std::vector<Token>& t, std::string* m) {
    const std::string& k = t[0].text;
    float f[4] = {};
    if (k == "rect") {
      if (!Count(t, 9) || t[1].text.empty()) return Fail(m, "usage: rect \"NAME\" X Y W H R G B A");
      HudRgba c{};
      if (!Floats(t, 2, 4, f, m) || !Colour(t, 6, &c, m)) return false;
      HudParent().children.push_back(HudRect(t[1].text, f[0], f[1], f[2], f[3], c));
      return true;
    }
    if (k == "meter") {
      std::uint32_t axis = 0, max = 0, cur = 0;
      if (!Count(t, 12) || t[1].text.empty()) return Fail(m, "usage: meter \"NAME\" X Y W H AXIS MAX CUR R G B A");
      HudRgba c{};
      if (!Floats(t, 2, 4, f, m)) return false;
      if (!ParseDescriptionU32(t[6].text, &axis) || axis > 3) return Fail(m, "a meter's axis is 0 to 3");
      // The upper bound keeps the casts to a signed 32-bit number below from turning negative.
      if (!ParseDescriptionU32(t[7].text, &max) || !ParseDescriptionU32(t[8].text, &cur) ||
          max > 0x7FFFFFFF || cur > 0x7FFFFFFF)
        return Fail(m, "a meter's maximum and value are numbers 0 to 0x7FFFFFFF");
      if (!Colour(t, 9, &c, m)) return false;
      HudParent().children.push_back(HudMeter(t[1].text, f[0], f[1], f[2], f[3], axis, static_cast<std::int32_t>(max),
                                             static_cast<std::int32_t>(cur), c));
      return true;
    }
    if (k == "textbox") {
      // The optional scale adds two words: the colour is t[9] to t[12], 'scale' is t[13] and its
      // number t[14].
      const bool scaled = Count(t, 14) && t[13].text == "scale";
      if ((!Count(t, 12) && !scaled) || t[1].text.empty() || t[7].text != "font" || t[8].text.empty())
        return Fail(m, "usage: textbox \"NAME\" X Y W H \"TEXT\" font \"FONT\" R G B A [scale S]");
      HudRgba c{};
      float scale = 1.0f;
      if (!Floats(t, 2, 4, f, m) || !Colour(t, 9, &c, m) || (scaled && !Floats(t, 14, 1, &scale, m))) return false;
      if (!(scale > 0.0f)) return Fail(m, "a text scale must be above 0");
      // Starts as a white rectangle for the name and place, and the lines below make it a text box
      // with the colour given.
      HudElementDesc e = HudRect(t[1].text, f[0], f[1], f[2], f[3], HudRgba{255, 255, 255, 255});
      e.kind = 19;  // text box, no background
      e.text = t[6].text;
      // The element holds the SDBM hash of the font's name, not the name.
      e.font = TULM::Common::HashString_SDBM(t[8].text.c_str());
      e.fontColor = c;
      e.textScale = scale;
      HudParent().children.push_back(std::move(e));
      return true;
    }
    if (k == "group") {
      // A named group of the elements up to its "end", drawn and hidden with it.
      if (!Count(t, 1) || t[1].text.empty()) return Fail(m, "usage: group \"NAME\"");
      // Tested before the group is added: with eight groups open, a ninth is refused.
      if (m_hudPath.size() >= kMaxHudGroupDepth) return Fail(m, "hud groups nested too deep");
      HudElementDesc& parent = HudParent();
      parent.children.push_back(HudGroup(t[1].text));
      // The new group is the last child, so its index is the size less one. Lines up to its 'end'
      // then go into it, and End removes the index again.
      m_hudPath.push_back(parent.children.size() - 1);
      return true;
    }
    if (k == "gamehud") {
      if (!m_hudPath.empty()) return Fail(m, "gamehud belongs to the hud itself, not to a group");
      // The game HUD's named elements, in both layouts, after the block's own;
      // their text boxes write in the font given.
      const bool font = Count(t, 2) && t[1].text == "font" && !t[2].text.empty();
      if (!Count(t, 0) && !font) return Fail(m, "usage: gamehud [font \"FONT\"]");
      // Only noted here. CloseHud adds the elements, so the place of this line among the others
      // does not matter, and of two such lines the last font counts.
      m_hudGame = true;
      // Without a font the hash is 0, and CloseHud gives that 0 to the game HUD's text boxes.
      m_hudGameFont = font ? TULM::Common::HashString_SDBM(t[2].text.c_str()) : 0;
      return true;
    }
    return Fail(m, "unknown keyword '" + k + "' in a hud (expected rect, meter, textbox, group, gamehud or end)");
  }

  // Replaces the font of each text box in this element and below it. CloseHud calls it for the
  // added game HUD only, so the block's own text boxes keep their fonts.
  static void SetTextFont(HudElementDesc& e, std::uint32_t font) {
    if (e.kind == TULM::Modules::HUD::KIND_TEXTBOX) e.font = font;
    for (HudElementDesc& child : e.children) SetTextFont(child, font);
  }

  bool CloseHud() {
    PendingItem& item = m_sections.back().items.back();
    if (m_hudGame) {
      // Copied before the game HUD goes in, so both layouts start with the same elements of the
      // block and differ in the last child alone.
      HudLayoutDesc wide = m_hud;
      m_hud.root.children.push_back(QmhudLayout(false).root);
      wide.root.children.push_back(QmhudLayout(true).root);
      SetTextFont(m_hud.root.children.back(), m_hudGameFont);
      SetTextFont(wide.root.children.back(), m_hudGameFont);
      item.asset.data = WriteHud(m_hud, &wide);
    } else {
      item.asset.data = WriteHud(m_hud);
    }
    return true;
  }

  // Checks that every block is closed, makes the ids and writes the chunks.
  bool Finish(std::string* m) {
    const char* open = nullptr;
    switch (m_context) {
      case Context::kTop: break;
      case Context::kSection: open = "section"; break;
      case Context::kToc: open = "toc"; break;
      case Context::kGroup: open = "group"; break;
      case Context::kObject: open = "object"; break;
      case Context::kHud: open = "hud"; break;
    }
    // Only the innermost open block is named, with the line that opened it.
    if (open != nullptr) {
      return Fail(m, "line " + std::to_string(m_openLine[static_cast<int>(m_context)]) + ": the " + open +
                         " block is not closed with 'end'");
    }
    // The order counts from here on: the name first, then the id made from it, then the ids of
    // assets, tables and objects that contain the stream id. An 'id' line wins over the name.
    if (!m_hasName) m_out->name = m_options.defaultName;
    if (!m_hasId && !m_out->name.empty()) m_out->id = StreamIdFromName(m_out->name);
    if (!m_out->name.empty()) {
      // The stream's own record, with no more than its id and file name set here. A stream without
      // a name gets none.
      StreamRecordDesc own;
      own.guid = m_out->id;
      own.fileName = m_out->name;
      m_out->file.embedded = {own};
    }
    for (PendingSection& s : m_sections) {
      ::writers::EngineChunkWriter w;
      StreamBytes data;
      for (PendingItem& item : s.items) {
        StreamBytes chunk;
        switch (item.kind) {
          case PendingItem::Kind::kBytes: chunk = std::move(item.bytes); break;
          case PendingItem::Kind::kAsset: {
            ::writers::EmbeddedAsset& a = item.asset;
            if (!item.assetHasId) {
              // Four words: the stream id, the hashes of the type and the name, and the asset's
              // running number, which keeps assets that share type and name apart.
              a.id = guid128_t(m_out->id, TULM::Common::HashString_SDBM(a.typeName.c_str()),
                               TULM::Common::HashString_SDBM(a.name.c_str()), static_cast<std::uint32_t>(item.index));
            }
            ::writers::EngineChunkWriter cw;
            if (item.compact) {
              cw.Chunk(F::kChunkEmbeddedAssetCompact, ::writers::BuildCompactEmbeddedAssetPayload(a));
            } else {
              cw.Chunk(F::kChunkEmbeddedAsset, ::writers::BuildEmbeddedAssetPayload(a));
            }
            chunk = cw.Data();
            break;
          }
          case PendingItem::Kind::kToc: {
            PendingToc& toc = m_tocs[item.index];
            StreamTocDesc desc;
            desc.root = toc.root;
            desc.memPolicies = toc.policies;
            desc.sortById = toc.sorted;
            for (PendingRecord& r : toc.records) desc.records.push_back(r.desc);
            std::string err;
            const StreamBytes image = BuildStreamTOC(desc, &err);
            // An empty image means that the table could not be built. All lines are read by now,
            // so the message has to bring the line of the 'toc' itself.
            if (image.empty()) return Fail(m, "line " + std::to_string(toc.line) + ": " + err);
            // The last word is 0 here, while the default ids of assets have their running number
            // from 1 up in that place.
            const guid128_t id = toc.id.value_or(guid128_t(m_out->id, TULM::Common::HashString_SDBM(F::kTocResourceType),
                                                           TULM::Common::HashString_SDBM(toc.name.c_str()), 0));
            chunk = TocAssetChunk(image, toc.name, id);
            break;
          }
          case PendingItem::Kind::kGroup: {
            PendingGroup& g = m_groups[item.index];
            g.desc.packets.reserve(g.objects.size());
            for (std::size_t i = 0; i < g.objects.size(); ++i) {
              const PendingObject& o = g.objects[i];
              // A packet made earlier, as for placed lights, already has its instance id and goes
              // in unchanged.
              if (!o.packet.empty()) {
                g.desc.packets.push_back(o.packet);
                continue;
              }
              ChunkedPacketWriter p(o.className);
              // The third word is the place counted from 1. Packets made earlier take up places
              // too: behind one placed light, the first described object gets 2.
              p.InstanceId(o.id.value_or(guid128_t(m_out->id, g.desc.guid, static_cast<std::uint32_t>(i) + 1, 0)));
              // The steps run in the order of the object's lines, so each value lands in the
              // section that the 'attributes' or 'resource' line before it opened.
              for (const auto& step : o.steps) step(p);
              g.desc.packets.push_back(p.Finish());
            }
            chunk = SimGroupChunk(BuildSimGroup(g.desc));
            break;
          }
        }
        data.insert(data.end(), chunk.begin(), chunk.end());
      }
      // Chunks are joined first and compressed as one block, so compression is a matter of the
      // whole section and not of single assets.
      m_out->file.sections.push_back(s.compressed ? CompressedSection(std::move(data), s.policy)
                                                  : StoredSection(std::move(data), s.policy));
    }
    return true;
  }

  const StreamDescriptionOptions& m_options;
  StreamDescription* m_out;
  Context m_context = Context::kTop;
  int m_line = 0;
  // One entry for each value of Context.
  int m_openLine[6] = {};
  HudLayoutDesc m_hud;  // the open hud block  // where the open block of each context began
  bool m_hudGame = false;  // the open hud block holds the game HUD too
  // The open groups of the hud block, as child indexes from its root.
  std::vector<std::size_t> m_hudPath;
  // Groups inside a hud block nest at most this deep (the reader takes far more).
  static constexpr std::size_t kMaxHudGroupDepth = 8;
  std::uint32_t m_hudGameFont = 0;
  // Flags are needed because 0 is a number that an 'id' line may give, so the id's value cannot
  // tell whether it was set.
  bool m_hasName = false;
  bool m_hasId = false;
  // Items refer to tables and groups by index into the two lists below, which stays valid when the
  // lists grow.
  std::vector<PendingSection> m_sections;
  std::vector<PendingToc> m_tocs;
  std::vector<PendingGroup> m_groups;
  // Set by 'attributes' and 'resource', cleared by each 'object'; value lines are refused while it
  // is false.
  bool m_inAttributes = false;
  std::string m_attributesClass;  // the class of the section being written
};

}  // namespace

// Fills one table entry for each line, with a single text, and drops what `out` held before.
bool ParseStringsDescription(std::string_view text, StringTableContents* out, std::string* error) {
  *out = StringTableContents{};
  int line = 0;
  return ForEachDescriptionLine(
      text, &line,
      [out](const std::vector<DescriptionToken>& w, std::string* e) {
        // The key must be bare and the text quoted, so a line with the two swapped is refused
        // instead of being taken the wrong way round.
        if (w.size() != 2 || w[0].quoted || !w[1].quoted) {
          *e = "a string is KEY \"text\"";
          return false;
        }
        StringTableEntry entry;
        entry.id = TextKeyId(w[0].text);
        entry.texts.push_back(w[1].text);
        out->entries.push_back(std::move(entry));
        return true;
      },
      error);
}

// Makes a stream's id from its path. The extension is replaced by ".str", so "a", "a.str" and
// "a.dat" give the same id.
std::uint32_t StreamIdFromName(std::string_view name) {
  String normalised(std::string(name).c_str());
  normalised.fix_file_path();
  normalised.strip_extension();
  normalised.append(".str");
  guid128_t path;
  // A path that cannot be turned into an id gives 0.
  if (!path.FromPath(normalised.c_str())) return 0;
  return TULM::Common::ToGuid32(path).m_data;
}

// Just stores the pointer; passing null makes 'mesh' lines fail again.
void SetMeshImageBuilder(MeshImageBuilder builder) { g_meshImageBuilder = builder; }
void SetUiMovieBuilder(UiMovieBuilder builder) { g_uiMovieBuilder = builder; }

// Parses a text already in memory. `error` may be null. After a failure `out` may be partly filled
// and is not to be used.
bool ParseStreamDescription(std::string_view text, const StreamDescriptionOptions& options, StreamDescription* out,
                            std::string* error) {
  *out = StreamDescription{};
  Parser parser(options, out);
  std::string message;
  // The parser gets a string of its own because it writes messages without testing for null.
  if (!parser.Run(text, &message)) {
    if (error != nullptr) *error = message;
    return false;
  }
  return true;
}

// Loads a description file and parses it; files named inside it are found relative to its folder.
// `defaultName` serves when the text has no 'name' line, and the stream id is then made from it
// unless an 'id' line gives one.
bool ReadStreamDescriptionFile(const std::string& path, const std::string& defaultName, StreamDescription* out,
                               std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = path + ": cannot open the description";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    if (error != nullptr) *error = path + ": cannot read the description";
    return false;
  }
  StreamDescriptionOptions options;
  // For "maps/a.txt" this is "maps". For a bare "a.txt" it is empty, which the next line turns
  // into the current folder.
  options.baseDir = fs::path(path).parent_path().string();
  if (options.baseDir.empty()) options.baseDir = ".";
  options.defaultName = defaultName;
  std::string message;
  if (!ParseStreamDescription(text, options, out, &message)) {
    if (error != nullptr) {
      // "line N: text" becomes "PATH:N: text".
      if (message.rfind("line ", 0) == 0) {
        *error = path + ":" + message.substr(5);
      } else {
        *error = path + ": " + message;
      }
    }
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers
