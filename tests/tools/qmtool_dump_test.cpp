// The dump subcommands of qmtool over files made by the project's writers
// (the fuzz seed corpora): what a user sees for good and for damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/qmtool_run.h"

namespace {

// Runs qmtool on files of the fuzz corpus and checks its exit status and a piece of what it
// prints. A table of DumpCase rows feeds one parameterized test, which takes a row's command
// words, appends the corpus file and searches the output for the expected text. The chrcntl tree
// command takes a state name after the file, so it has a loop of its own at the end, sharing the
// fixture's skip but not its parameter. The tests write no files themselves, so their order does
// not matter.
const std::filesystem::path kCorpus = std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "fuzz" / "corpus";

// The braces in the table fill the members in the order they are declared here, so moving a member
// or giving the struct a constructor changes what each row means.
struct DumpCase {
  // One entry per word, as each is an argument of its own: two for a command with a subcommand,
  // such as uidata dump, and one for engine-chunks or packet.
  std::vector<std::string> args;  // a corpus-relative file follows the command words
  std::string file;
  // Damage does not always mean 1: damaged.uid claims 4294967295 clothing records, yet its dump
  // says that 128 are read and exits with 0.
  int status;
  // Matched character by character, so leading spaces pin the nesting, and a newline at the end
  // pins the end of a value: "numRLE 2" followed by a newline does not accept 20. Text over
  // several lines also requires that those lines follow one another directly.
  std::string expected;  // a line or part of one the output must hold
};

// TestWithParam hands a TEST_P its row. A TEST_F on the same fixture still gets SetUp but has no
// row, so it must not call GetParam.
class QmtoolDump : public ::testing::TestWithParam<DumpCase> {
 protected:
  // Runs before each test of either kind. GTEST_SKIP returns from here and keeps the test body
  // from running, so a build without the tool reports skipped tests instead of failures.
  void SetUp() override {
    if (!std::filesystem::exists(qmtest::QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
  }
};

// The tool is started once per row, even where several rows name the same file, so each row passes
// or fails on its own. Both checks are EXPECT, so a wrong exit status does not hide a wrong text.
TEST_P(QmtoolDump, PrintsWhatTheFileHoldsOrWhyItIsRefused) {
  const DumpCase& c = GetParam();
  // GetParam returns a const reference to the stored row, so the words are copied before the path
  // is added to them.
  std::vector<std::string> args = c.args;
  // The path is built from the source tree's root rather than the working directory. It goes last
  // because the commands in the table take the file after their words.
  args.push_back((kCorpus / c.file).string());
  const qmtest::ToolRun run = qmtest::Qmtool(args);
  EXPECT_EQ(run.status, c.status) << run.output;
  // A refused file's reason is looked for here too, so run.output has to carry the tool's error
  // text as well as its normal output. Printing the whole output on failure matters because gtest
  // shows a row only as raw bytes when its type has no printer.
  EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
}

// Some expected numbers follow from others and change together with the corpus file. Mesh records
// lie end to end: 168 + 28 = 196, and 196 + 128 = 324. In the graph, the values of instance 0 take
// 4 + 4 + 16 = 24 bytes, which is the offset of instance 1. In phrases_past_end.cht, 0x110 + 24 is
// 296, past the image's 276 bytes. The rows that give sample.tov to packet and physics check a
// file of the wrong kind. Cases are numbered by position, so a row put in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Files, QmtoolDump,
    ::testing::Values(
        DumpCase{{"uidata", "dump"}, "ui_game_data/filled.uid", 0, "player name: \"Vito\"\npseudo-rank: 6\noption bits: 0x41"},
        DumpCase{{"sndbank", "dump"}, "sound_bank/group.bnk", 0,
                 "  timbre 0 header\n    ptimbre at 2072\n    velmin 0\n    velmax 127\n    keymin 0\n"},
        DumpCase{{"sndbank", "dump"}, "sound_bank/group.bnk", 0,
                 "    releaseenvelope 2\n    numenvelopes 3\n"},
        DumpCase{{"sndbank", "dump"}, "sound_bank/group.bnk", 0,
                 "    penvelope at 2276\n    paudioramaddr at 2174\n"
                 "    channel 0 sampleoffset 2624 loopoffset 0 azimuth 0 (0x0000) timestretchsize 0\n"
                 "    channel 0 pcodebookdata at 2131\n    channel 0 ploopstatedata at 2166\n"},
        DumpCase{{"sndbank", "dump"}, "sound_bank/pcm.bnk", 0, "    penvelope built-in\n"},
        DumpCase{{"sndbank", "dump"}, "sound_bank/head_without_samples.bnk", 1, "patch 0's samples lie outside the bank"},
        DumpCase{{"sndstream", "dump"}, "sound_stream_chunks/pcm_native.snd", 0,
                 "  form PT\n  platform 0\n  flags 0x00\n"},
        DumpCase{{"sndstream", "dump"}, "sound_stream_chunks/pcm_native.snd", 0,
                 "  priority 0\n  fxlevel0 0\n  bendrange 0\n  detune 0\n  vol 127\n  pan 64\n"
                 "  channel 0 azimuth 0 (0x0000) sampleoffset 0 tsdatasize 0\n"},
        DumpCase{{"sndstream", "dump"}, "sound_stream_chunks/pcm_stereo.snd", 0,
                 "  form GSTR\n  MajorVersion 1\n  MinorVersion 0\n  PatchVersion 0\n"},
        DumpCase{{"uidata", "dump"}, "ui_game_data/damaged.uid", 0, "clothing count: 4294967295 (only 128 records are read)"},
        DumpCase{{"text", "dump"}, "string_table/narrow.lh2", 0, "D039A079 \"Hello\""},
        DumpCase{{"cht", "dump"}, "chatter_asset/town.cht", 0,
                 "  m_streamCatFlags 0x04 once\n  phrase 0: alias 2 limit 1 weight 1\n"},
        DumpCase{{"cht", "dump"}, "chatter_asset/town.cht", 0,
                 "  phrase 2: alias none limit 65535 weight 0.5\n"},
        DumpCase{{"cht", "dump"}, "chatter_asset/town.cht", 0,
                 "alias 0: stream {0A000001-0000-0000-0000-000000000001} string 501\n"},
        DumpCase{{"score", "dump"}, "score_document/city.score", 0,
                 "table 0: m_hashedName 0x7394B51C \"respect_level_thresholds\" m_nEntry 3 m_arrEntry 0x58\n"
                 "  entry 0: m_fInput 0 m_fOutput 0\n"},
        DumpCase{{"score", "dump"}, "score_document/city.score", 0,
                 "  op 6 at 0x1FC: m_byteCount 16 m_opCode 14 (set_table) m_flags 0x02: dest 0xC96BA6EB "
                 "\"respect_level\", table 0x7394B51C \"respect_level_thresholds\", source 0x2EE9CB06 \"respect\"\n"},
        DumpCase{{"score", "dump"}, "score_document/city.score", 0,
                 "watcher 0: m_fMinValue 10 m_fMaxValue 20 m_hashedScoreEventName 0x2A549BA4 \"respect_ten\"\n"},
        DumpCase{{"score", "dump"}, "score_document/zero_byte_count.score", 1,
                 "not a usable score document: the list of score 0x2EE9CB06 has a record of 0 bytes at 0x19C"},
        DumpCase{{"cht", "dump"}, "chatter_asset/phrases_past_end.cht", 1,
                 "not a usable chatter asset: 24 bytes at offset 0x110 lie outside the image of 276 bytes"},
        DumpCase{{"text", "dump"}, "text_overlay/sample.tov", 0, "subtitle 1: id 9E293C1C, start 2500 ms"},
        DumpCase{{"engine-chunks"}, "engine_chunks/nested_complex.bin", 0, "id 0x00000003 (extension)"},
        DumpCase{{"engine-chunks"}, "engine_chunks/header_past_end.bin", 1, "claims 4096 bytes, only 16 remain"},
        DumpCase{{"engine-chunks"}, "engine_chunks/native_skin.bin", 0,
                 "    vertices 4 (from the chunk's size)\n    vertex 0 bones 0 2 weights 96 32\n"},
        DumpCase{{"engine-chunks"}, "engine_chunks/native_skin.bin", 0, "    numMeshes 2\n    numRLE 2\n"},
        DumpCase{{"engine-chunks"}, "engine_chunks/material_extension.bin", 0,
                 "    extraFlags 0x01\n    uiHashCode 0x00000000\n    shader 0x4D554C50\n    uiID 0\n"},
        DumpCase{{"engine-chunks"}, "engine_chunks/material_extension.bin", 0,
                 "    texture 0 name \"base\"\n    texture 1 hash 0x0000ABCD\n"},
        DumpCase{{"engine-chunks"}, "engine_chunks/material_extension.bin", 0, "      reserved 0\n      flags 0x0012\n"},
        DumpCase{{"engine-chunks"}, "engine_chunks/material_extension.bin", 0, "(instanced marker)  size 0"},
        DumpCase{{"engine-chunks"}, "engine_chunks/mesh_plugin.bin", 0, "version 1 flags 0x4211 priority 7 stream info 0x01"},
        DumpCase{{"engine-chunks"}, "engine_chunks/morph_target.bin", 0,
                 "(morph-target data)  size 360"},
        DumpCase{{"engine-chunks"}, "engine_chunks/morph_target.bin", 0,
                 "      part 0 m_numVertices 2 m_numMorphs 2 m_state 0\n        morph index 0: 0\n        morph index 1: 1\n"
                 "        vertex 0: geometry vertex 0, 1 morph entries\n"
                 "          entry 0: morphIndex 0 vertexIndex 0 vertex 0.25 0 0 normal 0 0.5 0\n"},
        DumpCase{{"engine-chunks"}, "engine_chunks/morph_target.bin", 0,
                 "      part 1 none\n      vertex 0 position 0 0 0 normal 0 0 1 compressed index 1\n"},
        DumpCase{{"mesh", "dump"}, "mesh_image/sample.bin", 0,
                 "record kind 6 at 168, 28 bytes: shader 'DFLT'\nrecord kind 11 at 196, 128 bytes: UV animation "
                 "\"scroll\"\nrecord kind 10 at 324, 20 bytes\n"},
        DumpCase{{"mesh", "dump"}, "mesh_image/sample.bin", 0,
                 "record kind 12 at 1216, 20 bytes: tint table of 1, 0 and 0 entries\nrecord kind 13 at 1236, 36 bytes: "
                 "swap table of 1, 0 and 0 entries\nrecord kind 9 at 1272, 200 bytes\nrecord kind 7 at 1472, 108 "
                 "bytes\n"},
        DumpCase{{"mesh", "dump"}, "mesh_image/no_clump.bin", 1, "mesh image: the image has no clump"},
        // The container reader takes it; the loader's record checks do not.
        DumpCase{{"mesh", "dump"}, "mesh_image/pointer_not_patched.bin", 1,
                 "mesh image: the pointer field at body offset 1776 is not in the patch table"},
        DumpCase{{"engine-chunks"}, "engine_chunks/mesh_plugin.bin", 0,
                 "tint group 1 key 0x00000022 rgba 5 6 7 8\n      swap group 0 key 0x00000033 texture 0xDEAD0001"},
        DumpCase{{"packet"}, "attribute_packet/chunked_entity.pkt", 0, "class       0x38523FC3  \"Entity\""},
        DumpCase{{"packet"}, "text_overlay/sample.tov", 1, "qmtool packet"},
        DumpCase{{"vornic", "info"}, "vornic/abcdabcd.vn", 0, "uncompressed size  8"},
        DumpCase{{"archive", "list"}, "archive/compact.big", 0, "compact (0xC0FB)"},
        DumpCase{{"physics", "dump"}, "physics_resource/railing.hka", 0,
                 "      transform (type 25): translation (0 1 0), rotation (0 0 0 1)\n        sphere (type 4): radius 0.25"},
        DumpCase{{"physics", "dump"}, "physics_resource/ground.hkt", 0, "triangle 1: "},
        DumpCase{{"physics", "dump"}, "physics_packfile/crate.pf", 0, "body 0 \"crate\""},
        DumpCase{{"physics", "dump"}, "text_overlay/sample.tov", 1, "qmtool physics: "},
        DumpCase{{"chrcntl", "dump"}, "character_control/hero.rcb", 0, "    bone 3 parent 0 bindTableIdx 0 bindSourceIdx 2 bindType 3"},
        DumpCase{{"chrcntl", "dump"}, "character_control/hero.rcb", 0, "  filter 1 m_ID 8 m_boneCount 131 connected 0 130"},
        DumpCase{{"chrcntl", "dump"}, "character_control/hero.rcb", 0, "    poseDelta 0 boneIdx 1 rotation (0, 0, 0, 1) translation (0, 0.5, 0, 1)"},
        DumpCase{{"chrcntl", "dump"}, "character_control/bad_delta.rcb", 1, "pose adjustment 0 delta 0: bone 130 is outside 0 to 129"},
        DumpCase{{"chrcntl", "dump"}, "character_control/hero.bnk", 0, "compression 0x80000001 (Tricky, no scale channels)"},
        DumpCase{{"chrcntl", "dump"}, "character_control/hero.bnk", 0, "      param 1 string \"left\""},
        DumpCase{{"chrcntl", "dump"}, "character_control/version_8.bnk", 1, "bank version 8 (9 expected)"},
        DumpCase{{"chrcntl", "dump"}, "character_control/short.rcb", 1, "92 bytes at offset 0x0 lie outside"},
        // Each value lies at property data + instanceOffset + dataOffset.
        DumpCase{{"graph", "dump"}, "graph/full.graph", 0,
                 "property instance 0: instanceOffset 0 iPropertySet 0\n  property 0 hashedName 0x00000011 value 5 "
                 "(0x00000005)\n  property 1 hashedName 0x00000022 value 1.5\n  property 2 hashedName 0x00000033 "
                 "value 00000001-00000002-00000003-00000004\n"},
        DumpCase{{"graph", "dump"}, "graph/full.graph", 0,
                 "property instance 1: instanceOffset 24 iPropertySet 1\n  property 3 hashedName 0x00000011 value 7 "
                 "(0x00000007)\n  property 4 hashedName 0x00000044 value -2.25\n"}));

}  // namespace

// A state's tree with each node's length; a state without one or a name the
// bank does not hold says so.
TEST_F(QmtoolDump, ChrcntlTreePrintsAStatesNodesWithTheirLengths) {
  // This command line has the bank before the state name, so the DumpCase test, which puts the
  // file last, cannot run it.
  const std::string bank = (kCorpus / "character_control/hero.bnk").string();
  // Two rows for one state check separate pieces of the same tree, which leaves the text between
  // them free to change. In idle the looping motion counts as 4 frames, one pass through it, and
  // the sequence around it has the same length. A state the bank does not hold gives status 1 and
  // a message that quotes its name.
  const struct {
    const char* state;
    int status;
    const char* expected;
  } cases[] = {
      {"idle", 0, "a playable root"},
      {"idle", 0, "      sequence frames 4\n        motion frames 4 motion 0x00001D1E of 4 frames, looping"},
      {"every", 0, "                        overlay frames"},
      {"every", 0, "    stitch frames 1\n    ragdoll frames 0"},
      {"run", 1, "no state \"run\""},
  };
  // A failed row does not end the loop, so one run reports all the rows that are wrong.
  for (const auto& c : cases) {
    const qmtest::ToolRun run = qmtest::Qmtool({"chrcntl", "tree", bank, c.state});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.state << ":\n" << run.output;
  }
}
