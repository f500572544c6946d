// The stream description reader: a full description read back through the
// framework's own readers (header, table of contents, simulation groups,
// attribute packets), and each fault reported with its line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/world_stream_format.h"
#include "writers/attribute_packet_writer.h"
#include "writers/audio_asset_writer.h"
#include "writers/description_words.h"
#include "writers/dialog_tree_writer.h"
#include "writers/gender_rec_table_writer.h"
#include "writers/module_bank_writer.h"
#include "writers/music_description.h"
#include "writers/music_map_writer.h"
#include "writers/stream_description.h"
#include "writers/string_table_writer.h"
#include "writers/street_map_writer.h"
#include "writers/vfx_sequence_writer.h"
#include "writers/world_stream_writer.h"

namespace {

namespace fs = std::filesystem;
namespace F = TULM::Framework::WorldStreamFormat;
namespace W = quillmoor::writers;
using TULM::Common::guid128_t;
using Bytes = std::vector<std::uint8_t>;

// Gives a test its own folder tree and a Parse that resolves asset files below assets. Tests add
// further files to that folder before they call Parse.
class StreamDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from sharing, and deleting,
    // one folder.
    dir_ = fs::temp_directory_path() / ("quillmoor_stream_description_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "assets");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement.
    // The tests depend on this when they write a file and parse it on the next line.
    std::ofstream(dir_ / "assets" / "hello.txt", std::ios::binary) << "hello";
    // This file exists one level above the base folder. When a test names ../outside.txt, the
    // refusal therefore comes from the path rule and not from a missing file.
    std::ofstream(dir_ / "outside.txt", std::ios::binary) << "outside";
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw for file system errors, so a folder that
    // cannot be removed does not turn a passed test into a failure.
    fs::remove_all(dir_, ec);
  }
  // An empty base means the fixture's assets folder. The default name, maps\level once the C++
  // escape is read, applies when the text has no name line, and ids made from the name follow from
  // it.
  bool Parse(const std::string& text, W::StreamDescription* out, std::string* error, std::string base = {}) {
    W::StreamDescriptionOptions options;
    options.baseDir = base.empty() ? (dir_ / "assets").string() : base;
    options.defaultName = "maps\\level";
    return W::ParseStreamDescription(text, options, out, error);
  }

  fs::path dir_;
};

// The chunks of a section's data: {type, payload offset, payload size}.
struct Chunk {
  // The offset at points past the 12-byte chunk header, straight at the payload, and size counts
  // the payload without that header.
  std::uint32_t type, at, size;
};

// Walks the chunks from the front, reading type and size as little-endian words at offsets 0 and 4
// of a 12-byte header. A chunk at 0 with size 20 has its payload at 12, and the next header is
// expected at 32.
std::vector<Chunk> Chunks(const Bytes& data) {
  std::vector<Chunk> out;
  std::uint32_t at = 0;
  // A header is read just when all 12 of its bytes are there. Shorter leftovers end the loop and
  // are caught by the check after it.
  while (at + 12 <= data.size()) {
    const std::uint32_t type = KZ::Endian::little_get(data.data() + at, 4);
    const std::uint32_t size = KZ::Endian::little_get(data.data() + at + 4, 4);
    out.push_back({type, at + 12, size});
    at += 12 + size;
  }
  // The walk must land exactly on the end. Stray bytes after the last chunk leave at too small,
  // and a size that runs past the data leaves it too large.
  EXPECT_EQ(at, data.size());
  return out;
}

// Goes the whole way round: text to description, description to stream file, and the bytes back
// through the framework's readers. The id 0x12345678 is used on purpose in two roles, as the
// stream's own id and as the id of the record level in its table.
TEST_F(StreamDescriptionTest, FullDescriptionReadsBackThroughTheFrameworkReaders) {
  const std::string text = R"(# a level
id 0x12345678
platform 3
archive "QUILLMO1.VIV"
section stored policy 0xBE7A8C87
  version 7
  message "iMsgHello"
  asset "TEXT" "hello" file "hello.txt"
  asset "TEXT" "inline" data "a \"quoted\" \\ and a \path" id {00000001-0002-0003-0004-000000000005} compact
  toc "table" root "maps"
    policy 0xA0
    policy 0xA1
    record "level" id 0x12345678 section 73728 1
    record "base" flags 0x05
    record "child" parent "level" parent "base" companion "base"
  end
end
section compressed
  group 0xA dispatched
    objects 3 "Entity"
    object "Trigger" id {0000000A-0000-0000-0000-000000000063}
      attributes "Trigger"
        word 0 7
        float 1 2.5
        text 2 "box"
        words 3 1 2 3
      resource {00000001-0000-0000-0000-000000000002}
    end
  end
  group 0xB held
    objects 2 "Entity"
  end
end
)";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse(text, &d, &error)) << error;
  EXPECT_EQ(d.id, 0x12345678u);
  // The text has no name line, so the name comes from the options that Parse fills in.
  EXPECT_EQ(d.name, "maps\\level");
  EXPECT_EQ(d.archive, "QUILLMO1.VIV");
  // An objects line counts with its number: 3 and 1 in group 0xA plus 2 in group 0xB make 6.
  EXPECT_EQ(d.objects, 6u);
  // The toc block counts as an asset beside the two asset lines, hence 3.
  EXPECT_EQ(d.assets, 3u);
  ASSERT_EQ(d.file.sections.size(), 2u);
  EXPECT_FALSE(d.file.sections[0].compressed);
  EXPECT_EQ(d.file.sections[0].memPolicyID, 0xBE7A8C87u);
  EXPECT_TRUE(d.file.sections[1].compressed);

  Bytes file;
  ASSERT_TRUE(W::WorldStreamWriter::Build(d.file, &file, &error)) << error;
  // The fix-up gets a writable pointer, so it works on a copy of the header and leaves the built
  // file as it was. The copy has to outlive hdr, which points into it.
  Bytes header(file.begin(), file.begin() + F::kHeaderSize);
  char message[160] = "";
  ASSERT_EQ(TULM::Framework::FixupStreamHeader(header.data(), message, sizeof message),
            TULM::Framework::StreamHeaderCheck::Ok)
      << message;
  const auto* hdr = reinterpret_cast<const TULM::Framework::StreamHeader*>(header.data());
  // The platform number from the description is a single byte at offset 9 of the header.
  EXPECT_EQ(header[9], 3);
  ASSERT_NE(hdr->pStreamFile.get(), nullptr);
  EXPECT_EQ(hdr->pStreamFile.get()->GetGUID().m_data, 0x12345678u);
  EXPECT_STREQ(hdr->pStreamFile.get()->GetFileName(), "maps\\level");

  // Section 0: version, message, two assets, the table.
  const std::vector<Chunk> chunks = Chunks(d.file.sections[0].data);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].type, F::kChunkVersionNumber);
  EXPECT_EQ(KZ::Endian::little_get(d.file.sections[0].data.data() + chunks[0].at, 4), 7u);
  EXPECT_EQ(chunks[1].type, F::kChunkSendTestEvent);
  // Ten bytes are compared for a nine-letter message, so the terminating zero must be in the chunk
  // as well.
  EXPECT_EQ(std::memcmp(d.file.sections[0].data.data() + chunks[1].at, "iMsgHello", 10), 0);
  EXPECT_EQ(chunks[2].type, F::kChunkEmbeddedAsset);
  // The word compact at the end of the asset line selects the other chunk type. The table after it
  // travels in an ordinary asset chunk.
  EXPECT_EQ(chunks[3].type, F::kChunkEmbeddedAssetCompact);
  EXPECT_EQ(chunks[4].type, F::kChunkEmbeddedAsset);
  // Quoted text: \" and \\ are escapes, other backslashes stay.
  const std::string inlined = "a \"quoted\" \\ and a \\path";
  const std::string s0text(d.file.sections[0].data.begin(), d.file.sections[0].data.end());
  EXPECT_NE(s0text.find(inlined), std::string::npos);

  // The table: the asset's data is its last m_dataSize bytes; read it with the
  // manager's fix-up.
  const Bytes& s0 = d.file.sections[0].data;
  // The payload opens with a big-endian length h, unlike the little-endian chunk header, and h
  // bytes follow before the table starts. With a chunk size of 500 and h of 96, the table is the
  // 400 bytes from offset 100 of the payload.
  const std::uint32_t h = KZ::Endian::big_get(s0.data() + chunks[4].at, 4);
  const std::uint32_t tocSize = chunks[4].size - 4 - h;
  // The table is fixed up in place, so it is copied into 32-bit words for alignment. The extra
  // word covers a size that is not a multiple of 4: 10 bytes give 10 / 4 + 1 = 3 words. The vector
  // must live as long as toc is used.
  std::vector<std::uint32_t> words(tocSize / 4 + 1);
  std::memcpy(words.data(), s0.data() + chunks[4].at + 4 + h, tocSize);
  TULM::Framework::StreamTOC* toc = TULM::Framework::StreamTOC::InplaceFixup(words.data(), tocSize, message, sizeof message);
  ASSERT_NE(toc, nullptr) << message;
  EXPECT_STREQ(toc->GetStreamRoot(), "maps");
  ASSERT_EQ(toc->GetNumFiles(), 3u);
  ASSERT_EQ(toc->GetNumMemPolicies(), 2u);
  const TULM::Framework::StreamFile* level = toc->Lookup(TULM::Common::guid32_t(0x12345678));
  ASSERT_NE(level, nullptr);
  // The value 73728 does not fit in 16 bits, so this also shows that a larger size survives the
  // packed record.
  EXPECT_EQ(level->GetSectionAllocSize(0), 73728u);
  // The second number on the section line is an index into the table's policies, counted from 0.
  // Index 1 therefore gives 0xA1, the second policy line, and not 0xA0.
  EXPECT_EQ(toc->GetMemPolicy(level->GetSectionMemPolicyIndex(0)), 0xA1u);
  // Records without an id get the one the stream manager makes from root and name.
  const TULM::Framework::StreamFile* base = toc->Lookup(TULM::Common::guid32_t(W::StreamIdFromName("maps\\base")));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetFlags(), 0x05);
  // A lookup by name takes the root and the record name joined by a backslash, although the record
  // line gives just child.
  const TULM::Framework::StreamFile* child = toc->LookupByName("maps\\child");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->GetNumParents(), 2u);
  // The parents are compared as pointers: they must be the very records of this table, in the
  // order in which the record line lists them.
  EXPECT_EQ(child->GetParent(0), level);
  EXPECT_EQ(child->GetParent(1), base);
  // The word companion in the text becomes a force-load entry of the record.
  ASSERT_EQ(child->GetNumForceLoad(), 1u);
  EXPECT_EQ(child->GetForceLoad(0), base);

  // Section 1: the two groups, their packets with the ids made from stream and group.
  const std::vector<Chunk> groups = Chunks(d.file.sections[1].data);
  ASSERT_EQ(groups.size(), 2u);
  struct Want {
    std::uint32_t guid;
    bool dispatched;
    std::uint32_t n;
  };
  // Group 0xA holds the 3 entities of its objects line and the one trigger, 4 in total. Group 0xB
  // holds 2 and is marked held, so it must not be dispatched by default.
  const Want want[] = {{0xA, true, 4}, {0xB, false, 2}};
  for (std::size_t gi = 0; gi < 2; ++gi) {
    ASSERT_EQ(groups[gi].type, F::kSimGroupChunkType);
    const Bytes payload(d.file.sections[1].data.begin() + groups[gi].at,
                        d.file.sections[1].data.begin() + groups[gi].at + groups[gi].size);
    TULM::Framework::SimGroupView g(payload.data(), static_cast<std::uint32_t>(payload.size()));
    ASSERT_TRUE(g.Valid());
    EXPECT_EQ(g.Guid().m_data, want[gi].guid);
    EXPECT_EQ(g.DispatchByDefault(), want[gi].dispatched);
    ASSERT_EQ(g.NumEnts(), want[gi].n);
    for (std::uint32_t i = 0; i < g.NumEnts(); ++i) {
      PXD::CAttributePacket p;
      ASSERT_TRUE(p.Bind(g.Packet(i), g.PacketExtent(i)));
      // Packets keep the order of the description, so the trigger written after three entities is
      // packet 3 of the first group.
      const bool trigger = gi == 0 && i == 3;
      EXPECT_EQ(p.GetIdOfClassToCreate(), TULM::Common::HashString_SDBM(trigger ? "Trigger" : "Entity"));
      // An id given in the text is used as it stands. Otherwise the id is made of the stream id,
      // the group id, the position in the group counted from 1, and 0. The second entity of group
      // 0xB gets 0x12345678, 0xB, 2, 0, so positions may repeat between groups without a clash.
      const guid128_t expected = trigger ? guid128_t(TULM::Common::guidstr_t("{0000000A-0000-0000-0000-000000000063}"))
                                         : guid128_t(0x12345678, want[gi].guid, i + 1, 0);
      EXPECT_EQ(p.GetInstanceId(), expected) << "group " << gi << " packet " << i;
    }
  }
}

TEST_F(StreamDescriptionTest, DefaultNameGivesTheManagersIdAndTheOwnRecord) {
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\nend\n", &d, &error)) << error;
  EXPECT_EQ(d.name, "maps\\level");
  // The name is held with a backslash and no extension, yet its id equals the one made from the
  // spelling with a slash and .str. Tools that use either spelling have to agree on the id.
  EXPECT_EQ(d.id, W::StreamIdFromName("maps/level.str"));
  ASSERT_EQ(d.file.embedded.size(), 1u);
  // A stream with a name carries one embedded record for itself, and that record must have the
  // same id as the stream.
  EXPECT_EQ(d.file.embedded[0].guid, d.id);
  // The id is the one the stream manager gives a stream no table lists:
  // the path id of the name with ".str", its two first words summed.
  guid128_t path;
  ASSERT_TRUE(path.FromPath("maps\\level.str"));
  EXPECT_EQ(d.id, path.m_data[0] + path.m_data[1]);

  // No name at all: no record of its own; an empty description has no sections.
  W::StreamDescriptionOptions bare;
  // The same d is parsed into again while it still holds a section and a record from the first
  // text. The empty lists below therefore also require the parser to clear what it is given.
  ASSERT_TRUE(W::ParseStreamDescription("# nothing\n", bare, &d, &error)) << error;
  EXPECT_TRUE(d.file.embedded.empty());
  EXPECT_TRUE(d.file.sections.empty());
}

TEST_F(StreamDescriptionTest, EachFaultIsReportedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Many texts break off without their end lines, so the fault must be reported as its line is
  // read, before the open block is noticed. Faults that need the complete table, such as an
  // unknown parent, close the table first and still name the record's line. The limits are tried
  // just outside: 0x100000000 is one more than 32 bits hold, and flags 256 is one more than a byte
  // holds. Names differing just in case, a and A, count as the same record.
  const Case cases[] = {
      {"section stored\n  bogus 1\nend\n", "line 2: unknown keyword 'bogus' in a section"},
      {"frobnicate\n", "line 1: unknown keyword 'frobnicate'"},
      {"\n\nsection stored\n  version 1\n", "line 3: the section block is not closed with 'end'"},
      {"end\n", "line 1: 'end' without an open block"},
      {"section packed\n", "line 1: usage: section stored|compressed"},
      {"section stored policy 12x\n", "line 1: policy \"12x\" is not a number"},
      {"id 0x100000000\n", "line 1: usage: id NUMBER"},
      {"id -1\n", "line 1: usage: id NUMBER"},
      {"name \"a\"\nname \"b\"\n", "line 2: the stream is named twice"},
      {"archive \"../x.viv\"\n", "line 1: archive \"../x.viv\" must be a plain file name"},
      {"section stored\n  message \"unterminated\n", "line 2: quoted text is not closed"},
      {"section stored\n  asset \"TEXT\" \"x\" file \"missing.txt\"\n", "line 2: file \"missing.txt\" does not exist"},
      {"section stored\n  asset \"TEXT\" \"x\" file \"../outside.txt\"\n",
       "line 2: file \"../outside.txt\" must be a relative path below the description's folder"},
      {"section stored\n  asset \"TEXT\" \"x\" file \"/etc/hostname\"\n",
       "line 2: file \"/etc/hostname\" must be a relative path"},
      {"section stored\n  asset \"TEXT\" \"x\" data \"y\" id {bad}\n", "line 2: \"{bad}\" is not an id"},
      {"section stored\n  toc \"t\" root \"r\"\n    record \"a\" parent \"nobody\"\n  end\nend\n",
       "line 3: \"nobody\" names no record of this table"},
      {"section stored\n  toc \"t\" root \"r\"\n    record \"a\"\n    record \"A\"\n",
       "line 4: record \"A\" is listed twice"},
      {"section stored\n  toc \"t\" root \"r\"\n    record \"a\" id 5\n    record \"b\" id 5\n  end\n",
       "line 4: record \"b\" has the id of an earlier record"},
      {"section stored\n  toc \"t\" root \"r\"\n    record \"a\" parent \"b\"\n    record \"b\" parent \"a\"\n  end\n",
       "line 3: record \"a\" is its own ancestor"},
      {"section stored\n  toc \"t\" root \"r\"\n    policy 1\n    record \"a\" section 256 1\n  end\n",
       "line 4: policy index 1 names no policy of this table"},
      {"section stored\n  toc \"t\" root \"r\"\n    record \"a\" section 99999999 0\n",
       "line 3: section size \"99999999\" is not 0-16776960"},
      {"section stored\n  toc \"t\" root \"r\"\n    record \"a\" flags 256\n", "line 3: flags \"256\" are not 0-255"},
      {"section stored\n  group 1 sometimes\n", "line 2: usage: group ID dispatched|held"},
      {"section stored\n  group 1 held\n  end\n  group 1 held\n", "line 4: group 1 is given twice"},
      {"section stored\n  group 1 held\n    objects 2000000 \"Entity\"\n", "line 3: at most 1000000 objects a line"},
      {"section stored\n  group 1 held\n    object \"E\"\n      word 0 1\n",
       "line 4: 'word' before the first 'attributes' line"},
      {"section stored\n  group 1 held\n    object \"E\"\n      attributes \"E\"\n      float 0 abc\n",
       "line 5: \"abc\" is not a number"},
      {"section stored\n  group 1 held\n    object \"E\"\n      attributes \"E\"\n      words 0\n",
       "line 5: 'words' needs at least one value"},
      {"section stored\n  group 1 held\n    object \"E\"\n", "line 3: the object block is not closed with 'end'"},
      {"section stored\n  \"quoted\"\n", "line 2: a line must begin with a keyword"},
      {"section stored\n  group 1 held\n    object \"E\"\n      attributes \"Sentient\"\n      float health 1\n",
       "line 5: \"health\" is neither a command number nor a command of Sentient"},
      {"section stored\n  group 1 held\n    object \"E\"\n      attributes \"Sentient\"\n      word initialHealth 1\n",
       "line 5: command \"initialHealth\" of Sentient takes a float"},
      {"section stored\n  group 1 held\n    object \"E\"\n      attributes \"Other\"\n      float initialHealth 1\n",
       "line 5: \"initialHealth\" is neither a command number nor a command of Other"},
  };
  for (const Case& c : cases) {
    W::StreamDescription d;
    std::string error;
    EXPECT_FALSE(Parse(c.text, &d, &error)) << c.text;
    // A part of the message is enough here, so entries may give just its beginning, as the one for
    // an absolute path does.
    EXPECT_NE(error.find(c.error), std::string::npos) << "for:\n" << c.text << "got: " << error;
  }
}

TEST_F(StreamDescriptionTest, TooManySectionsAreRefusedAtTheLineThatAddsOne) {
  std::string text;
  for (std::uint32_t i = 0; i <= F::kMaxHeaderSections; ++i) text += "section stored\nend\n";
  W::StreamDescription d;
  std::string error;
  EXPECT_FALSE(Parse(text, &d, &error));
  EXPECT_NE(error.find("line " + std::to_string(2 * F::kMaxHeaderSections + 1) + ": more than"), std::string::npos)
      << error;
}

TEST_F(StreamDescriptionTest, FileReaderNamesThePathAndLine) {
  const fs::path path = dir_ / "bad.stream";
  std::ofstream(path) << "section stored\n\n  nonsense\nend\n";
  W::StreamDescription d;
  std::string error;
  EXPECT_FALSE(W::ReadStreamDescriptionFile(path.string(), "", &d, &error));
  EXPECT_EQ(error.rfind(path.string() + ":3: unknown keyword 'nonsense'", 0), 0u) << error;
  EXPECT_FALSE(W::ReadStreamDescriptionFile((dir_ / "absent.stream").string(), "", &d, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

  // Files are found beside the description.
  const fs::path good = dir_ / "assets" / "good.stream";
  // The file hello.txt lies in the same folder as this description and is named without a path. It
  // is found just if the reader takes the description's own folder as the base, whatever the
  // working directory is.
  std::ofstream(good) << "section stored\n  asset \"TEXT\" \"hi\" file \"hello.txt\"\nend\n";
  ASSERT_TRUE(W::ReadStreamDescriptionFile(good.string(), "x", &d, &error)) << error;
  EXPECT_EQ(d.assets, 1u);
}

}  // namespace

namespace {

bool EchoMeshImage(std::string_view text, Bytes* image, std::string* error) {
  if (text.find("broken") != std::string_view::npos) {
    *error = "line 3: a number is expected";
    return false;
  }
  // The prefix proves that the bytes in the asset went through the builder and were not copied
  // from the file.
  const std::string bytes = "IMAGE:" + std::string(text);
  image->assign(bytes.begin(), bytes.end());
  return true;
}

// A UI movie builder that names what it was asked for.
bool EchoUiMovie(std::string_view text, const std::string& name, bool textures, std::vector<std::uint8_t>* data,
                 std::string* error) {
  if (text.find("broken") != std::string_view::npos) {
    *error = "line 1: broken";
    return false;
  }
  // The asset name and the textures flag are written into the result, so a test can read off what
  // the parser passed to the builder. The flag separates the two keywords that use the same movie
  // file.
  const std::string bytes = std::string(textures ? "TEXTURES:" : "MOVIE:") + name + ":" + std::string(text);
  data->assign(bytes.begin(), bytes.end());
  return true;
}

TEST_F(StreamDescriptionTest, UiMoviesAndTheirTexturesAreMadeByTheBuilderTheToolSets) {
  std::ofstream(dir_ / "assets" / "menu.uimovie", std::ios::binary) << "menu";
  std::ofstream(dir_ / "assets" / "broken.uimovie", std::ios::binary) << "broken";
  const std::string lines = "section stored\n  asset \"TULM_ITXD\" \"tex\" uimovietextures \"menu.uimovie\"\n"
                            "  asset \"UIX\" \"menu\" uimovie \"menu.uimovie\"\nend\n";
  W::StreamDescription d;
  std::string error;
  // The builder is state shared by the whole process. It is cleared first, so the refusal below
  // does not depend on which test ran before.
  W::SetUiMovieBuilder(nullptr);
  EXPECT_FALSE(Parse(lines, &d, &error));
  EXPECT_NE(std::string::npos, error.find("line 2: UI movies are made only by a tool that runs the player")) << error;
  // With a builder set, the refusals that follow come from the asset type, the builder's own error
  // or the missing file, and not from the lack of a builder.
  W::SetUiMovieBuilder(&EchoUiMovie);
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"TEXT\" \"m\" uimovie \"menu.uimovie\"\nend\n", "line 2: \"menu.uimovie\" makes a \"UIX\""},
      {"section stored\n  asset \"UIX\" \"m\" uimovietextures \"menu.uimovie\"\nend\n", "makes a \"TULM_ITXD\""},
      {"section stored\n  asset \"UIX\" \"m\" uimovie \"broken.uimovie\"\nend\n", "line 2: broken.uimovie:1: broken"},
      {"section stored\n  asset \"UIX\" \"m\" uimovie \"missing.uimovie\"\nend\n", "line 2: "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
  ASSERT_TRUE(Parse(lines, &d, &error)) << error;
  W::SetUiMovieBuilder(nullptr);
  EXPECT_EQ(2u, d.assets);
  const std::string data(d.file.sections[0].data.begin(), d.file.sections[0].data.end());
  // The middle part is the asset's name and the last part the file's text, so TEXTURES:tex:menu
  // shows both arriving at the builder in their places.
  EXPECT_NE(std::string::npos, data.find("TEXTURES:tex:menu"));
  EXPECT_NE(std::string::npos, data.find("MOVIE:menu:menu"));
}

// Keys are stored as hashes and not as text, so the test searches the section for the four bytes
// of a hash.
TEST_F(StreamDescriptionTest, StringsBecomeAOneLanguageTableKeyedByNameHashes) {
  std::ofstream(dir_ / "assets" / "menu.strings", std::ios::binary) << "# texts\nMENU_TITLE \"The Title\"\nMENU_PLAY \"Play\"\n";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\n  asset \"LH2\" \"texts\" strings \"menu.strings\"\nend\n", &d, &error)) << error;
  const std::vector<std::uint8_t>& bytes = d.file.sections[0].data;
  const std::string data(bytes.begin(), bytes.end());
  EXPECT_NE(std::string::npos, data.find("The Title"));
  // The id is what "$MENU_TITLE" looks up, in any letter case.
  const std::uint32_t id = TULM::Common::HashString_SDBM("menu_title");
  // The id is spelled out with its highest byte first, as the table stores it. Building the string
  // from a list of characters keeps a zero byte that a C string would end at.
  const std::string idBytes{static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                            static_cast<char>(id)};
  EXPECT_NE(std::string::npos, data.find(idBytes));
  std::ofstream(dir_ / "assets" / "bare.strings", std::ios::binary) << "KEY text\n";
  // KEY and key differ in case alone and hash to the same id, so the second line repeats the
  // first.
  std::ofstream(dir_ / "assets" / "twice.strings", std::ios::binary) << "KEY \"a\"\nkey \"b\"\n";
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"LH2\" \"t\" strings \"bare.strings\"\nend\n", "a string is KEY \"text\""},
      {"section stored\n  asset \"LH2\" \"t\" strings \"twice.strings\"\nend\n", "twice"},
      {"section stored\n  asset \"TEXT\" \"t\" strings \"menu.strings\"\nend\n", "strings make an \"LH2\" resource"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

// Dialog trees and gender-recording tables come from their text
// descriptions, byte for byte what their writers make; a fault in the
// description names its file and line, and another resource type is refused.
TEST_F(StreamDescriptionTest, DialogTreesAndGenderTablesAreBuiltFromTheirDescriptions) {
  const std::string tree = "subtitle \"Closed.\"\nnode closed voiceover\n  line text 0\n  to bye\nend\nnode bye terminal\nend\n";
  // The row gives a name and two recordings, and the same string is written to disk and parsed
  // directly further down.
  const std::string table = "row \"greet\" \"greet_m\" \"greet_f\"\n";
  std::ofstream(dir_ / "assets" / "shop.dlg", std::ios::binary) << tree;
  std::ofstream(dir_ / "assets" / "genders.grt", std::ios::binary) << table;
  std::ofstream(dir_ / "assets" / "broken.dlg", std::ios::binary) << "node a voiceover\n  to nowhere\nend\n";
  std::ofstream(dir_ / "assets" / "broken.grt", std::ios::binary) << "row \"a_name_longer_than_a_cell_of_24\"\n";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\n  asset \"DLG\" \"shop\" dlg \"shop.dlg\"\n  asset \"GRT\" \"g\" grt \"genders.grt\"\nend\n",
                    &d, &error))
      << error;
  W::DialogTreeContents treeContents;
  W::GenderRecTableContents tableContents;
  std::vector<std::uint8_t> treeBytes, tableBytes;
  // The expected bytes come from the same parser and writer that a tool would call directly. What
  // is under test is that the stream description adds nothing to them and loses nothing.
  ASSERT_TRUE(W::ParseDialogTreeDescription(tree, &treeContents, &error) &&
              W::WriteDialogTree(treeContents, &treeBytes, &error))
      << error;
  ASSERT_TRUE(W::ParseGenderRecTableDescription(table, &tableContents, &error) &&
              W::WriteGenderRecTable(tableContents, &tableBytes, &error))
      << error;
  const std::vector<std::uint8_t>& bytes = d.file.sections[0].data;
  // The asset's chunk and header bytes come before the image, so the image is searched for as one
  // unbroken run inside the section.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), treeBytes.begin(), treeBytes.end()), bytes.end());
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), tableBytes.begin(), tableBytes.end()), bytes.end());
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"DLG\" \"t\" dlg \"broken.dlg\"\nend\n", "broken.dlg"},
      {"section stored\n  asset \"GRT\" \"t\" grt \"broken.grt\"\nend\n", "broken.grt"},
      {"section stored\n  asset \"GRT\" \"t\" dlg \"shop.dlg\"\nend\n", "\"DLG\" resource, not \"GRT\""},
      {"section stored\n  asset \"DLG\" \"t\" grt \"genders.grt\"\nend\n", "\"GRT\" resource, not \"DLG\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

// A text reference: its first line the asset's name (which the reader skips),
// then language, stream and id a line each; the entries as the reader sees them.
TEST_F(StreamDescriptionTest, TextReferencesAreBuiltFromTheirEntryLines) {
  std::ofstream(dir_ / "assets" / "hud.textref", std::ios::binary)
      << "# per language\nen \"maps\\\\hud_en\" \"maps\\\\hud_en\"\nfr \"maps\\\\hud_fr\" \"0x1002\"\n";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\n  asset \"LHR\" \"hud_refs\" textreference \"hud.textref\"\nend\n", &d, &error))
      << error;
  // One line for the name and three for an entry make 7 lines for two entries, with CR and LF
  // after the last one too. The comment line of the file leaves no trace.
  const std::string text = "hud_refs\r\nen\r\nmaps\\hud_en\r\nmaps\\hud_en\r\nfr\r\nmaps\\hud_fr\r\n0x1002\r\n";
  const std::vector<std::uint8_t>& section = d.file.sections[0].data;
  EXPECT_NE(std::string(section.begin(), section.end()).find(text), std::string::npos);

  std::ofstream(dir_ / "assets" / "short.textref", std::ios::binary) << "en \"maps\\\\hud_en\"\n";
  std::ofstream(dir_ / "assets" / "bare.textref", std::ios::binary) << "en maps hud\n";
  // A field takes up a line of its own in the result, so an empty one is refused and not written
  // out as a blank line.
  std::ofstream(dir_ / "assets" / "empty_field.textref", std::ios::binary) << "en \"\" \"id\"\n";
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"LHR\" \"r\" textreference \"short.textref\"\nend\n", "LANGUAGE \"STREAM\" \"ID\""},
      {"section stored\n  asset \"LHR\" \"r\" textreference \"bare.textref\"\nend\n", "LANGUAGE \"STREAM\" \"ID\""},
      {"section stored\n  asset \"LHR\" \"r\" textreference \"empty_field.textref\"\nend\n", "empty or multi-line"},
      {"section stored\n  asset \"LH2\" \"r\" textreference \"hud.textref\"\nend\n", "makes an \"LHR\" resource"},
      {"section stored\n  asset \"LHR\" \"r\" textreference \"absent.textref\"\nend\n", "absent.textref"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

// Three keys begin with 0x, but just the one with exactly eight hex digits is taken as a number.
// 0x1234 is too short and 0xGGGGGGGG is not hex, so both are hashed like ordinary names.
TEST_F(StreamDescriptionTest, AStringKeyOfEightHexDigitsIsTheStringIdItself) {
  std::ofstream(dir_ / "assets" / "ids.strings", std::ios::binary)
      << "0x969054A9 \"quillmoor\"\n0x1234 \"short\"\n0xGGGGGGGG \"not hex\"\n";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\n  asset \"LH2\" \"t\" strings \"ids.strings\"\nend\n", &d, &error)) << error;
  const std::string data(d.file.sections[0].data.begin(), d.file.sections[0].data.end());
  // Looks for the id's four bytes, highest first, anywhere in the section, which avoids taking the
  // table apart.
  const auto has = [&](std::uint32_t id) {
    const std::string b{static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                        static_cast<char>(id)};
    return data.find(b) != std::string::npos;
  };
  EXPECT_TRUE(has(0x969054A9));
  // The numeric key must not be hashed as well: finding the hash of its spelling would mean it was
  // treated as a name.
  EXPECT_FALSE(has(TULM::Common::HashString_SDBM("0x969054A9")));
  // Other keys that begin with 0x are names like any other.
  EXPECT_TRUE(has(TULM::Common::HashString_SDBM("0x1234")));
  EXPECT_TRUE(has(TULM::Common::HashString_SDBM("0xGGGGGGGG")));
  // An id given twice, once by number and once by a name of that hash, is refused.
  const std::uint32_t hash = TULM::Common::HashString_SDBM("menu_title");
  char key[16];
  // The zero padding keeps the key at eight digits even for a small hash, as the numeric form
  // needs. Two characters, eight digits and the ending zero are 11 bytes, which fit in the 16.
  std::snprintf(key, sizeof key, "0x%08X", hash);
  std::ofstream(dir_ / "assets" / "clash.strings", std::ios::binary) << key << " \"a\"\nMENU_TITLE \"b\"\n";
  W::StreamDescription r;
  // MENU_TITLE hashes to the same id as menu_title, so the number on the first line and the name
  // on the second meet in one id.
  EXPECT_FALSE(Parse("section stored\n  asset \"LH2\" \"t\" strings \"clash.strings\"\nend\n", &r, &error));
  EXPECT_NE(std::string::npos, error.find("twice")) << error;
}

TEST_F(StreamDescriptionTest, TextOverlaysKeepTitlesAndSubtitlesEachInTheirOrder) {
  // Titles and subtitles interleaved in the file; ids by name hash or given.
  std::ofstream(dir_ / "assets" / "movie.overlay", std::ios::binary)
      << "# timed lines\nsubtitle LINE_ONE 100 1700\ntitle HEADING 0 3000\nsubtitle 0x969054A9 2000 0x10\n"
         "title CLOSING 4000 500\n";
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\n  asset \"TOB\" \"movies\\\\m.tob\" textoverlay \"movie.overlay\"\nend\n", &d,
                    &error))
      << error;
  const auto hash = [](const char* key) { return TULM::Common::HashString_SDBM(key); };
  // The file mixes the two kinds, and the result holds them as two lists, each in file order:
  // HEADING before CLOSING, LINE_ONE before the numeric id. The duration 0x10 is read as hex and
  // becomes 16.
  const std::vector<std::uint8_t> expected =
      W::BuildTextOverlay({{hash("HEADING"), 0, 3000, 0}, {hash("CLOSING"), 4000, 500, 0}},
                          {{hash("LINE_ONE"), 100, 1700, 0}, {0x969054A9, 2000, 16, 0}});
  const std::vector<std::uint8_t>& bytes = d.file.sections[0].data;
  EXPECT_NE(bytes.end(), std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()));
  // The first four texts are malformed: a missing duration, an unknown kind, a start that is no
  // number and a negative duration. The last text is well formed and is refused for its resource
  // type alone.
  const struct {
    const char* file;
    const char* type;
    const char* error;
  } refused[] = {
      {"title KEY 0\n", "TOB", "title|subtitle KEY START DURATION"},
      {"caption KEY 0 100\n", "TOB", "title|subtitle KEY START DURATION"},
      {"title KEY soon 100\n", "TOB", "title|subtitle KEY START DURATION"},
      {"subtitle KEY 0 -5\n", "TOB", "title|subtitle KEY START DURATION"},
      {"title KEY 0 100\n", "LH2", "makes a \"TOB\" resource"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    // Opening the file for output empties it, so the one name can be reused and a case does not
    // see the text of the case before.
    std::ofstream(dir_ / "assets" / "bad.overlay", std::ios::binary) << c.file;
    W::StreamDescription r;
    const std::string text =
        std::string("section stored\n  asset \"") + c.type + "\" \"t\" textoverlay \"bad.overlay\"\nend\n";
    EXPECT_FALSE(Parse(text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
  W::StreamDescription r;
  EXPECT_FALSE(Parse("section stored\n  asset \"TOB\" \"t\" textoverlay \"missing.overlay\"\nend\n", &r, &error));
}

TEST_F(StreamDescriptionTest, MeshAssetsAreMadeByTheBuilderTheToolSets) {
  std::ofstream(dir_ / "assets" / "broken.model", std::ios::binary) << "broken";
  W::StreamDescription d;
  std::string error;
  // The model file is hello.txt from the fixture. Its content does not matter to the builder used
  // here, which accepts a text without the word broken.
  const std::string line = "section stored\n  asset \"TULM_MESH\" \"prop\" mesh \"hello.txt\"\nend\n";
  // As with UI movies, the mesh builder is shared by the process. It is cleared to show the
  // refusal, set for the rest of the test and cleared again before the last checks.
  W::SetMeshImageBuilder(nullptr);
  EXPECT_FALSE(Parse(line, &d, &error));
  EXPECT_NE(std::string::npos, error.find("line 2: mesh images are made only by a tool that runs the engine")) << error;
  W::SetMeshImageBuilder(&EchoMeshImage);
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"TEXT\" \"prop\" mesh \"hello.txt\"\nend\n",
       "line 2: \"hello.txt\" describes a \"TULM_MESH\" resource, not \"TEXT\""},
      {"section stored\n  asset \"TULM_MESH\" \"prop\" mesh \"broken.model\"\nend\n", "line 2: broken.model:3: a number"},
      {"section stored\n  asset \"TULM_MESH\" \"prop\" mesh \"../outside.txt\"\nend\n", "must be a relative path"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
  ASSERT_TRUE(Parse(line, &d, &error)) << error;
  W::SetMeshImageBuilder(nullptr);
  EXPECT_EQ(1u, d.assets);
  const std::string data(d.file.sections[0].data.begin(), d.file.sections[0].data.end());
  EXPECT_NE(std::string::npos, data.find("IMAGE:hello"));
}

// An audio module asset carries the module bank and interface table its
// description builds (the embedded bank read beside the module file, not
// beside the stream description) and the header the mix channel it names;
// faults name the module file.
TEST_F(StreamDescriptionTest, AudioModulesAreBuiltFromTheirModuleDescriptions) {
  // The module names its bank without a folder although both files lie in assets/audio. A lookup
  // beside the stream description, in assets, would not find the bank.
  const std::string module = "table quillmoor\nclass engine\nglobal rpm 2048\nsfxbank tone.sndbank\n"
                             "mix SFX\nfollower engine rpm 0 2.0 max 4\n";
  fs::create_directories(dir_ / "assets" / "audio");
  std::ofstream(dir_ / "assets" / "audio" / "engine.module", std::ios::binary) << module;
  std::ofstream(dir_ / "assets" / "audio" / "tone.sndbank", std::ios::binary)
      << "patch hum\ntimbre pcm16\n  tone 110 0.3 0.05\n";
  // This module is well formed but its bank file is missing. The expected message names the module
  // file and no line in it.
  std::ofstream(dir_ / "assets" / "audio" / "lonely.module", std::ios::binary)
      << "table quillmoor\nclass engine\nsfxbank absent.sndbank\n";
  std::ofstream(dir_ / "assets" / "audio" / "broken.module", std::ios::binary) << "table quillmoor\nbogus 1\n";

  W::StreamDescription d;
  std::string error;
  // The audioconfig asset takes no file. Its expected image below is that of a default contents
  // object.
  ASSERT_TRUE(Parse("section stored\n  asset \"AUC\" \"config\" audioconfig\n"
                    "  asset \"AMX\" \"engine\" module \"audio/engine.module\"\nend\n",
                    &d, &error))
      << error;
  EXPECT_EQ(2u, d.assets);
  W::OvrsModuleContents expected;
  std::string built;
  ASSERT_TRUE(W::BuildModuleBank(module, (dir_ / "assets" / "audio").string(), &expected.bankFile,
                                 &expected.scriptFile, &built))
      << built;
  // Makes sure the comparison says something about the interface table: if the build had left it
  // empty, two images without a table would still be equal.
  ASSERT_FALSE(expected.scriptFile.empty());
  // The mix channel is no result of BuildModuleBank. It belongs to the asset's header, as the hash
  // of the name on the mix line, and is therefore filled in by hand.
  expected.mixCategory = TULM::Common::HashString_SDBM("SFX");
  const Bytes amx = W::WriteOvrsModule(expected);
  const Bytes auc = W::WriteAudioConfig(W::AudioConfigContents{});
  const Bytes& data = d.file.sections[0].data;
  const std::vector<Chunk> chunks = Chunks(data);
  ASSERT_EQ(2u, chunks.size());
  // Each payload ends with its image.
  for (const auto& [chunk, image] : {std::pair{chunks[0], &auc}, std::pair{chunks[1], &amx}}) {
    ASSERT_GE(chunk.size, image->size());
    // The image sits at the end of its payload, behind the asset header. With at 12, size 100 and
    // an image of 80 bytes, the comparison starts at 12 + 100 - 80 = 32.
    EXPECT_TRUE(std::equal(image->begin(), image->end(), data.begin() + chunk.at + chunk.size - image->size()));
  }

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"SBK\" \"engine\" module \"audio/engine.module\"\nend\n",
       "line 2: \"audio/engine.module\" describes an \"AMX\" resource, not \"SBK\""},
      {"section stored\n  asset \"AMX\" \"engine\" module \"../outside.txt\"\nend\n", "must be a relative path"},
      {"section stored\n  asset \"AMX\" \"engine\" module \"audio/absent.module\"\nend\n", "does not exist"},
      {"section stored\n  asset \"AMX\" \"engine\" module \"audio/lonely.module\"\nend\n",
       "line 2: audio/lonely.module: "},
      {"section stored\n  asset \"AMX\" \"engine\" module \"audio/broken.module\"\nend\n",
       "line 2: audio/broken.module"},
      {"section stored\n  asset \"AMX\" \"config\" audioconfig\nend\n",
       "line 2: audioconfig makes an \"AUC\" resource"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

// A music project asset carries the map and names file its music map
// builds (the map read beside the project file), the map's name as its
// music file and the mix channel's hash; the game's reader finds them all.
TEST_F(StreamDescriptionTest, MusicProjectsCarryTheirMapNamesAndMusicFile) {
  const std::string map = "map project 0 build 1 sections 1\ntrack\nsample 0 1000\nnode 0 section 0 part 0 to 0 127 1\n"
                          "event 1 name Calm\ndo 0x01000001 branch 0\n";
  fs::create_directories(dir_ / "assets" / "ui");
  fs::create_directories(dir_ / "music");
  // The map lies outside the assets folder, and the project reaches it with ../../music from
  // assets/ui. The rule against leaving the base folder applies to the path on the asset line, not
  // to the map line inside the project.
  std::ofstream(dir_ / "music" / "score.musicmap", std::ios::binary) << map;
  std::ofstream(dir_ / "assets" / "ui" / "title.musicproject", std::ios::binary)
      << "# the title's music\nmap ../../music/score.musicmap\nmix MUSIC\n";
  std::ofstream(dir_ / "assets" / "ui" / "mapless.musicproject", std::ios::binary) << "mix MUSIC\n";
  std::ofstream(dir_ / "assets" / "ui" / "absent.musicproject", std::ios::binary) << "map absent.musicmap\n";
  std::ofstream(dir_ / "assets" / "ui" / "bogus.musicproject", std::ios::binary) << "tempo 120\n";
  // The music file name is the map's name with .mus in place of .musicmap. Twenty-nine letters and
  // .mus make 33 characters, one more than the 32 allowed; the map itself exists and is valid, so
  // the length is what gets refused.
  std::ofstream(dir_ / "music" / std::string(29, 'n').append(".musicmap"), std::ios::binary) << map;
  std::ofstream(dir_ / "assets" / "ui" / "long.musicproject", std::ios::binary)
      << "map ../../music/" << std::string(29, 'n') << ".musicmap\n";

  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\n  asset \"MSX\" \"title\" musicproject \"ui/title.musicproject\"\nend\n", &d,
                    &error))
      << error;
  W::MusicMapDescription desc;
  ASSERT_TRUE(W::ParseMusicMapDescription(map, &desc, &error)) << error;
  const Bytes& data = d.file.sections[0].data;
  const std::vector<Chunk> chunks = Chunks(data);
  ASSERT_EQ(1u, chunks.size());
  const Bytes mapFile = W::WriteMusicMap(desc.map);
  const std::string names = W::WriteMusicNames(desc.names);
  W::MusicProjectContents expected;
  expected.mapFile = mapFile;
  expected.nameFile.assign(names.begin(), names.end());
  expected.mixCategory = TULM::Common::HashString_SDBM("MUSIC");
  // Derived from the map's file name, score.musicmap, without its folders. No line of the project
  // gives it.
  expected.musicStreamName = "score.mus";
  const Bytes image = W::WriteMusicProject(expected);
  ASSERT_GE(chunks[0].size, image.size());
  // A writable copy of the last image.size() bytes of the payload, which leaves out the asset
  // header. It is compared with the image before Build receives it, and it stays alive until the
  // project has been deleted.
  Bytes payload(data.begin() + chunks[0].at + chunks[0].size - image.size(), data.begin() + chunks[0].at + chunks[0].size);
  EXPECT_EQ(image, payload);
  TULM::Framework::MusicProject* project =
      TULM::Framework::MusicProject::Build(payload.data(), static_cast<std::uint32_t>(payload.size()));
  ASSERT_NE(nullptr, project);
  EXPECT_STREQ("score.mus", project->GetMusicStreamName());
  EXPECT_EQ(TULM::Common::HashString_SDBM("MUSIC"), project->GetMixCategory());
  ASSERT_EQ(mapFile.size(), project->m_mapfileBytes);
  EXPECT_TRUE(std::equal(mapFile.begin(), mapFile.end(), project->m_pMapfile));
  ASSERT_EQ(names.size(), project->m_namefileBytes);
  EXPECT_EQ(0, std::memcmp(names.data(), project->m_pNamefile, names.size()));
  // Build hands over an object that the test has to delete.
  delete project;

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"SBK\" \"t\" musicproject \"ui/title.musicproject\"\nend\n",
       "line 2: \"ui/title.musicproject\" describes an \"MSX\" resource, not \"SBK\""},
      {"section stored\n  asset \"MSX\" \"t\" musicproject \"ui/mapless.musicproject\"\nend\n",
       "a music project needs its map"},
      {"section stored\n  asset \"MSX\" \"t\" musicproject \"ui/absent.musicproject\"\nend\n", "cannot read"},
      {"section stored\n  asset \"MSX\" \"t\" musicproject \"ui/bogus.musicproject\"\nend\n",
       "unknown statement 'tempo'"},
      {"section stored\n  asset \"MSX\" \"t\" musicproject \"ui/long.musicproject\"\nend\n",
       "longer than 32 characters"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

}  // namespace

namespace {

// A class's commands may be given by the names of its command names: the
// packet is the one the numbers write.
TEST_F(StreamDescriptionTest, NamedCommandsWriteTheirNumbers) {
  const auto object = [](const char* commands) {
    return std::string("section stored\n  group 1 dispatched\n    object \"CombatNPC\"\n      attributes \"Sentient\"\n") +
           commands + "    end\n  end\nend\n";
  };
  W::StreamDescription named, numbered;
  std::string error;
  ASSERT_TRUE(Parse(object("      float initialHealth 60\n      word family 4\n      text deathTarget \"iMsgX\"\n"
                           "      guid chatter1 {C4A7C000-0000-0000-0000-000000000001}\n"),
                    &named, &error))
      << error;
  // The same four commands by number: initialHealth is 31, family 3, deathTarget 51 and chatter1
  // 6.
  ASSERT_TRUE(Parse(object("      float 31 60\n      word 3 4\n      text 51 \"iMsgX\"\n"
                           "      guid 6 {C4A7C000-0000-0000-0000-000000000001}\n"),
                    &numbered, &error))
      << error;
  ASSERT_EQ(1u, named.file.sections.size());
  EXPECT_EQ(numbered.file.sections[0].data, named.file.sections[0].data);
  // Every name of the section is its own and maps back to its id.
  const std::vector<W::CommandName> names = W::CommandNames("Sentient");
  // The ids run without gaps from 0 to 75, so a name's place in the list is its id, and 76 is the
  // first number without a name.
  EXPECT_EQ(76u, names.size());
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(i, names[i].id);
    const W::CommandName* found = W::FindCommandName("Sentient", names[i].name);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(i, found->id);
    // The way back from number to name works with the hash of the class name here and with the
    // plain name below.
    EXPECT_STREQ(names[i].name, W::CommandNameOf(TULM::Common::HashString_SDBM("Sentient"), i));
  }
  EXPECT_EQ(nullptr, W::CommandNameOf("Sentient", 76));
  // A class without a list of names gives an empty list and no failure.
  EXPECT_TRUE(W::CommandNames("Door").empty());
}

// The item's 8-bit commands hold their value in the word's first byte: a
// sign written for safehouse slot 1 by its number is slot 1's, as written
// in the stored form, not slot 0's.
TEST_F(StreamDescriptionTest, AnItemsEightBitCommandsTakeTheirNumbers) {
  const auto item = [](const char* commands) {
    return std::string("section stored\n  group 1 dispatched\n    object \"Item\"\n      attributes \"Item\"\n") +
           commands + "    end\n  end\nend\n";
  };
  W::StreamDescription byNumber, stored;
  std::string error;
  // Small numbers as a person would write them. For the 8-bit commands they are moved to the
  // word's first byte: 1 becomes 0x01000000, and 22, which is 0x16, becomes 0x16000000.
  ASSERT_TRUE(Parse(item("      word safeHouseIndex 1\n      word itemType 22\n      word itemHandUse 0\n"
                         "      word canPickup 1\n"),
                    &byNumber, &error))
      << error;
  // The stored form of the same values. It is accepted under the command's name as well as under
  // its number, and command 13, canPickup, stays 1 because it is not an 8-bit command.
  ASSERT_TRUE(Parse(item("      word safeHouseIndex 0x01000000\n      word 3 0x16000000\n      word 7 0\n"
                         "      word 13 1\n"),
                    &stored, &error))
      << error;
  ASSERT_EQ(1u, byNumber.file.sections.size());
  EXPECT_EQ(stored.file.sections[0].data, byNumber.file.sections[0].data)
      << "the number and the stored form are one value; a plain word stays as written";
  // The item's reader takes slot 1 and type 22 from the words' first bytes.
  const std::vector<Chunk> groups = Chunks(byNumber.file.sections[0].data);
  ASSERT_EQ(groups.size(), 1u);
  const Bytes payload(byNumber.file.sections[0].data.begin() + groups[0].at,
                      byNumber.file.sections[0].data.begin() + groups[0].at + groups[0].size);
  TULM::Framework::SimGroupView g(payload.data(), static_cast<std::uint32_t>(payload.size()));
  ASSERT_TRUE(g.Valid());
  ASSERT_EQ(g.NumEnts(), 1u);
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(g.Packet(0), g.PacketExtent(0)));
  // An 8-bit value cannot be -1, so a command missing from the packet fails the checks below.
  int slot = -1, type = -1;
  for (PXD::CAttributeCommandIterator it(packet, TULM::Common::HashString_SDBM("Item")); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 27) slot = it->GetAs_u8();
    if (it->GetCommandId() == 3) type = it->GetAs_u8();
  }
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(type, 22);
  W::StreamDescription refused;
  EXPECT_FALSE(Parse(item("      word safeHouseIndex 256\n"), &refused, &error));
  EXPECT_NE(error.find("line 5: command safeHouseIndex of Item takes 0 to 255"), std::string::npos) << error;
}

// A checkpoint mission, its checkpoint and the trigger box that reaches it,
// as a city stream places them, by command names.
TEST_F(StreamDescriptionTest, CheckpointsAndTriggerBoxesTakeTheirCommandNames) {
  const auto stream = [](const std::string& objects) {
    return "section stored\n  group 1 dispatched\n" + objects + "  end\nend\n";
  };
  W::StreamDescription named, numbered;
  std::string error;
  // A command name is looked up in the class of the attributes line above it. The name target is
  // command 5 under Checkpoint but command 4 under TriggerBase, and this text uses both.
  ASSERT_TRUE(Parse(stream("    object \"CheckpointMission\" id {C4EC0001-0000-0000-0000-000000000001}\n"
                           "      attributes \"Mission\"\n      word designerFlags 2\n"
                           "      attributes \"CheckpointMission\"\n      text checkpointReturnName \"iMsgBack\"\n    end\n"
                           "    object \"Checkpoint\"\n      attributes \"Checkpoint\"\n"
                           "      text targetName \"iMsgIn\"\n      guid mission {C4EC0001-0000-0000-0000-000000000001}\n"
                           "      float order 1\n      word checkpointFlags 1\n      text target \"iMsgSaved\"\n"
                           "      text returnTarget \"iMsgLoaded\"\n    end\n"
                           "    object \"TriggerBox\"\n      attributes \"TriggerBase\"\n      text target \"iMsgIn\"\n"
                           "      word options 1\n      word fireOnExit 1\n      attributes \"TriggerFilter\"\n"
                           "      word filterFlags 2\n    end\n"),
                    &named, &error))
      << error;
  ASSERT_TRUE(Parse(stream("    object \"CheckpointMission\" id {C4EC0001-0000-0000-0000-000000000001}\n"
                           "      attributes \"Mission\"\n      word 1 2\n"
                           "      attributes \"CheckpointMission\"\n      text 0 \"iMsgBack\"\n    end\n"
                           "    object \"Checkpoint\"\n      attributes \"Checkpoint\"\n"
                           "      text 0 \"iMsgIn\"\n      guid 1 {C4EC0001-0000-0000-0000-000000000001}\n"
                           "      float 3 1\n      word 4 1\n      text 5 \"iMsgSaved\"\n"
                           "      text 6 \"iMsgLoaded\"\n    end\n"
                           "    object \"TriggerBox\"\n      attributes \"TriggerBase\"\n      text 4 \"iMsgIn\"\n"
                           "      word 8 1\n      word 9 1\n      attributes \"TriggerFilter\"\n"
                           "      word 0 2\n    end\n"),
                    &numbered, &error))
      << error;
  ASSERT_EQ(1u, named.file.sections.size());
  // Equal bytes for the whole section cover the three objects at once, including the mission id
  // that the checkpoint refers to.
  EXPECT_EQ(numbered.file.sections[0].data, named.file.sections[0].data);
  EXPECT_STREQ("returnTarget", W::CommandNameOf("Checkpoint", 6));
  EXPECT_STREQ("triggerFlags", W::CommandNameOf(TULM::Common::HashString_SDBM("TriggerFilter"), 2));
}

}  // namespace

namespace {

// An effect sequence is built from its text description beside the stream's.
TEST_F(StreamDescriptionTest, EffectSequencesAreBuiltFromTheirDescriptions) {
  const std::string text = "sequence spark\nlifetime 2\nevent 0.5\n  type .tst 1\n  word 7\n";
  std::ofstream(dir_ / "assets" / "spark.vfx", std::ios::binary) << text;
  // The fault is a lifetime that is not a number, so the message must lead to the effect file and
  // not just to the asset line.
  std::ofstream(dir_ / "assets" / "broken.vfx", std::ios::binary) << "sequence spark\nlifetime many\n";
  W::VFXSequenceDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParseVFXSequenceDescription(text, &desc, &error)) << error;
  const Bytes expected = W::WriteVFXSequence(desc);

  W::StreamDescription d;
  ASSERT_TRUE(Parse("section stored\n  asset \"VFX\" \"spark\" vfx \"spark.vfx\"\nend\n", &d, &error)) << error;
  EXPECT_EQ(1u, d.assets);
  const Bytes& data = d.file.sections[0].data;
  // The writer's image must appear whole and unbroken in the section; the bytes around it belong
  // to the chunk and asset headers.
  EXPECT_NE(data.end(), std::search(data.begin(), data.end(), expected.begin(), expected.end()));

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"TEXT\" \"spark\" vfx \"spark.vfx\"\nend\n",
       "line 2: \"spark.vfx\" describes a \"VFX\" resource, not \"TEXT\""},
      {"section stored\n  asset \"VFX\" \"spark\" vfx \"broken.vfx\"\nend\n", "line 2: broken.vfx:"},
      {"section stored\n  asset \"VFX\" \"spark\" vfx \"absent.vfx\"\nend\n", "absent.vfx"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

TEST_F(StreamDescriptionTest, StreetMapsAreBuiltFromTheirDescriptions) {
  const std::string text = "street lane\nstreet avenue\nnode 0 0 0 4 link lane 1\nnode 20 0 0 4 link lane 0\n";
  std::ofstream(dir_ / "assets" / "town.streetmap", std::ios::binary) << text;
  // The link names the street alley, which no street line of this file declares.
  std::ofstream(dir_ / "assets" / "broken.streetmap", std::ios::binary) << "street lane\nnode 0 0 0 4 link alley 0\n";
  W::StreetMapDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParseStreetMapDescription(text, &desc, &error)) << error;
  const Bytes expected = W::BuildStreetMap(desc);

  W::StreamDescription d;
  ASSERT_TRUE(Parse("section stored\n  asset \"Streetmap\" \"town\" streetmap \"town.streetmap\"\nend\n", &d, &error))
      << error;
  EXPECT_EQ(1u, d.assets);
  const Bytes& data = d.file.sections[0].data;
  // As with effects, the image is searched for inside the section, so the test does not depend on
  // how long the asset header is.
  EXPECT_NE(data.end(), std::search(data.begin(), data.end(), expected.begin(), expected.end()));

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"section stored\n  asset \"TEXT\" \"town\" streetmap \"town.streetmap\"\nend\n",
       "line 2: \"town.streetmap\" describes a \"Streetmap\" resource, not \"TEXT\""},
      {"section stored\n  asset \"Streetmap\" \"town\" streetmap \"broken.streetmap\"\nend\n", "line 2: broken.streetmap:"},
      {"section stored\n  asset \"Streetmap\" \"town\" streetmap \"absent.streetmap\"\nend\n", "absent.streetmap"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    W::StreamDescription r;
    EXPECT_FALSE(Parse(c.text, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

// A stream bank asset holds its streams sorted by id, each with the file
// name, flags, priority, mix channel and fades its line gives; the game's
// reader finds every stream by id.
TEST_F(StreamDescriptionTest, StreamBanksListTheirStreamsForTheGamesReader) {
  fs::create_directories(dir_ / "assets" / "level");
  // The stream ending in B2 is written before the one ending in B1, so an asset that kept the
  // file's order would fail the comparison below.
  std::ofstream(dir_ / "assets" / "level" / "voice.streambank", std::ios::binary)
      << "# the level's spoken lines\n"
         "stream {5A0D0000-0000-0000-0000-0000000000B2} vo_warning priority 3 mix VOICE fadeout 0.5\n"
         "stream {5A0D0000-0000-0000-0000-0000000000B1} vo_welcome flags 0x10 priority 7 mix VOICE fadein 0.25\n";
  // The first word is both the file's name and the key used in the refusal table below. The values
  // lie just past their limits: 41 letters where 40 are allowed, and 0x10000, the first number
  // that needs more than 16 bits. The entry odd gives a property without its value.
  const std::pair<std::string, std::string> bad[] = {
      {"empty", "# nothing\n"},
      {"twice", "stream {5A0D0000-0000-0000-0000-0000000000B1} a\nstream {5A0D0000-0000-0000-0000-0000000000B1} b\n"},
      {"noid", "stream vo_welcome\n"},
      {"long", "stream {5A0D0000-0000-0000-0000-0000000000B1} " + std::string(41, 'n') + "\n"},
      {"flags", "stream {5A0D0000-0000-0000-0000-0000000000B1} a flags 0x10000\n"},
      {"fade", "stream {5A0D0000-0000-0000-0000-0000000000B1} a fadein -1\n"},
      {"odd", "stream {5A0D0000-0000-0000-0000-0000000000B1} a priority\n"},
      {"key", "stream {5A0D0000-0000-0000-0000-0000000000B1} a loudness 3\n"},
      {"statement", "bank x\n"},
  };
  for (const auto& [name, text] : bad)
    std::ofstream(dir_ / "assets" / "level" / (name + ".streambank"), std::ios::binary) << text;

  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("section stored\n  asset \"SMB\" \"voice\" streambank \"level/voice.streambank\"\nend\n", &d,
                    &error))
      << error;
  W::AudioStreamBankContents expected;
  W::AudioStreamDesc welcome, warning;
  ASSERT_TRUE(W::ParseDescriptionGuid("{5A0D0000-0000-0000-0000-0000000000B1}", &welcome.id));
  welcome.name = "vo_welcome";
  welcome.flags = 0x10;
  welcome.priority = 7;
  welcome.mixCategory = TULM::Common::HashString_SDBM("VOICE");
  welcome.fadeInSeconds = 0.25f;
  ASSERT_TRUE(W::ParseDescriptionGuid("{5A0D0000-0000-0000-0000-0000000000B2}", &warning.id));
  if (warning.id < welcome.id) std::swap(welcome.id, warning.id);
  warning.name = "vo_warning";
  warning.priority = 3;
  warning.mixCategory = TULM::Common::HashString_SDBM("VOICE");
  warning.fadeOutSeconds = 0.5f;
  // The streams are listed in the order of their ids, welcome before warning, which is the reverse
  // of the file.
  expected.streams = {welcome, warning};
  const Bytes image = W::WriteAudioStreamBank(expected);
  const Bytes& data = d.file.sections[0].data;
  const std::vector<Chunk> chunks = Chunks(data);
  ASSERT_EQ(1u, chunks.size());
  ASSERT_GE(chunks[0].size, image.size());
  // Cuts the image off the end of the payload, as for music projects. Build gets this writable
  // copy, which outlives the bank.
  Bytes payload(data.begin() + chunks[0].at + chunks[0].size - image.size(), data.begin() + chunks[0].at + chunks[0].size);
  EXPECT_EQ(image, payload) << "sorted by id";
  TULM::Framework::AudioStreamBank* bank =
      TULM::Framework::AudioStreamBank::Build(payload.data(), static_cast<std::uint32_t>(payload.size()));
  ASSERT_NE(nullptr, bank);
  // Properties that a line leaves out are checked too: vo_welcome has no fadeout and vo_warning no
  // flags, so the reader must return the defaults of the description struct for them.
  for (const W::AudioStreamDesc& s : expected.streams) {
    const TULM::Framework::AudioStreamAssetHeader* h = bank->FindById(s.id);
    ASSERT_NE(nullptr, h) << s.name;
    EXPECT_STREQ(s.name.c_str(), h->streamName);
    EXPECT_EQ(s.flags, h->flags);
    EXPECT_EQ(s.priority, h->priority);
    EXPECT_EQ(s.mixCategory, h->mixCategory);
    EXPECT_FLOAT_EQ(s.fadeInSeconds, h->fadeInSeconds);
    EXPECT_FLOAT_EQ(s.fadeOutSeconds, h->fadeOutSeconds);
  }
  delete bank;

  const struct {
    const char* file;
    const char* error;
  } refused[] = {
      {"voice", "describes an \"SMB\" resource, not \"MSX\""},
      {"empty", "at least one stream"},
      {"twice", "given twice"},
      {"noid", "usage: stream ID NAME"},
      {"long", "1 to 40 characters"},
      {"flags", "16 bits"},
      {"fade", "fadein must be seconds"},
      {"odd", "usage: stream ID NAME"},
      {"key", "unknown stream property 'loudness'"},
      {"statement", "unknown statement 'bank'"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    // The file voice is the valid one, so it is asked for under the wrong type. The broken files
    // get the right type, which leaves their content as the reason for refusal.
    const std::string type = std::string(c.file) == "voice" ? "MSX" : "SMB";
    W::StreamDescription r;
    EXPECT_FALSE(Parse("section stored\n  asset \"" + type + "\" \"t\" streambank \"level/" + c.file +
                           ".streambank\"\nend\n",
                       &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

}  // namespace
