// Chatter assets written by the project's writer and read back by the
// chatter resource handler: the checks that refuse a damaged asset, the
// category search and alias lookups, and the phrase pickers with their
// weights, play limits, sequences, say-once categories and quiet times.
#include "modules/dialog/chatter_resource_handler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "framework/core/resource_test_support.h"
#include "writers/chatter_asset_writer.h"
#include "../../engine/core/engine_fixture.h"
#include "chatter_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;
using guid128_t = TULM::Common::guid128_t;

// Default id for Load. A test that needs two assets at once passes another id for the second, so
// that a lookup by id can tell them apart.
constexpr guid128_t kAsset{0xC4, 0, 0, 1};

// Builds a category with only name, phrases and flags set, so tests adjust fields such as
// weightScale or minimumWait on the result. Each phrase is written as alias, play limit, weight;
// alias 0xFFFF means none. The flag bits used here are 0x1 for a sequential category and 0x4 for
// one that speaks once.
W::ChatterCategoryContents Category(const char* name, std::vector<W::ChatterPhraseContents> phrases,
                                    std::uint8_t flags = 0) {
  W::ChatterCategoryContents c;
  c.name = name;
  c.phrases = std::move(phrases);
  c.flags = flags;
  return c;
}

// Runs each test on a started engine with the random plugin attached between engine init and open.
// Tests build contents, turn them into bytes with the writer and load those through the handler,
// so writer and reader are checked against each other.
class Chatter : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_EQ(1, ZpRandomPluginAttach());
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    handler_ = std::make_unique<ChatterResourceHandler>(&alloc_);
    assets_ = std::make_unique<chattertest::ChatterAssetLoader>(*handler_);
  }
  void TearDown() override {
    // The loader was built on the handler, so it goes first. The scratch buffer belongs to neither
    // object and is freed by its own call, which keeps one test's buffer from reaching the next.
    assets_.reset();
    handler_.reset();
    FreeChatScratchBuf();
    EngineInitTest::TearDown();
  }

  // The asset loaded through the handler as a stream section would be.
  ChatterDef* Load(Bytes image, const guid128_t& id = kAsset) { return assets_->Load(std::move(image), id); }
  ChatterDef* Load(const W::ChatterAssetContents& contents, const guid128_t& id = kAsset) {
    return Load(W::WriteChatterAsset(contents), id);
  }
  // Looks a category up by the SDBM hash of its name. The result is a reference, so the name must
  // be one the asset contains; for a name that may be missing, call FindCategory and check for
  // null.
  static ChatterCatDef& Find(ChatterDef& def, const char* name) {
    ChatterCatDef* c = def.FindCategory(TULM::Common::HashString_SDBM(name));
    EXPECT_NE(nullptr, c) << name;
    return *c;
  }
  // Position of a phrase in its category, or -1 when nothing was picked. The pointer subtraction
  // only has meaning for a phrase from this category's own array.
  static int Index(ChatterCatDef& cat, const ChatterStreamDef* phrase) {
    return phrase != nullptr ? static_cast<int>(phrase - &cat.m_phraseArr[0]) : -1;
  }
  // What saying a phrase records.
  static void Said(ChatterDef& def, ChatterCatDef& cat, ChatterStreamDef& phrase, float now) {
    // A wait of 4 s said at 10 s gives 14 s.
    phrase.m_nextPlayable = now + cat.m_pAssetCat->m_minimumWait.get();
    ++phrase.m_uPlayCount;
    // The stored weight shrinks for good with every saying: 1.0 at scale 0.5 becomes 0.5, then
    // 0.25.
    phrase.m_fWeight *= cat.m_pAssetCat->m_weightScale.get();
    cat.m_bAlreadyPlayed = 1;
    cat.SetNextPlayable(now);
    def.SetNextPlayTime(now);
  }

  int display_ = 0;
  // Declared before handler_, which keeps its address, so it is also destroyed after it.
  restest::CountingAllocator alloc_;
  std::unique_ptr<ChatterResourceHandler> handler_;
  std::unique_ptr<chattertest::ChatterAssetLoader> assets_;
};

// The writer's asset reads back as written: sorted categories with their
// names and phrases, aliases, and fresh run-time state.
TEST_F(Chatter, AWrittenAssetLoadsWithItsRunTimeState) {
  W::ChatterAssetContents c;
  c.waitMinimum = 2.0f;
  c.waitRandom = 1.0f;
  c.aliases = {{guid128_t{0xA1, 0, 0, 1}, 501}, {guid128_t{0xA1, 0, 0, 2}, 0}};
  c.categories = {Category("greet", {{0, 3, 1.0f}, {1, 0xFFFF, 2.0f}}), Category("taunt", {{1, 1, 0.5f}}),
                  Category("empty", {})};
  ChatterDef* def = Load(c);
  ASSERT_NE(nullptr, def);
  EXPECT_EQ(kAsset, def->m_guid);
  EXPECT_FLOAT_EQ(0.0f, def->m_nextPlayable);
  const std::uint16_t n = def->m_pAssetHeader->m_nCategories.get();
  ASSERT_EQ(3, n);
  // The categories were written as greet, taunt, empty, so rising hashes show that the writer
  // sorted them. Strictly rising is right here because no two share a hash.
  for (std::uint16_t i = 1; i < n; ++i)
    EXPECT_LT(def->m_view.categories[i - 1].m_nameHash.get(), def->m_view.categories[i].m_nameHash.get());
  ChatterCatDef& greet = Find(*def, "greet");
  EXPECT_STREQ("greet", def->m_view.Name(*greet.m_pAssetCat));
  EXPECT_EQ(2u, greet.NumPhrases());
  // Sum of the two phrase weights, 1 + 2.
  EXPECT_FLOAT_EQ(3.0f, greet.m_fTotalWeight);
  EXPECT_FLOAT_EQ(2.0f, greet.m_phraseArr[1].m_fWeight);
  // All bits set means no phrase has been said yet, so none is barred from the first pick.
  EXPECT_EQ(0xFFFFFFFFu, greet.m_nPreviousStreamDef);
  EXPECT_EQ(0u, greet.m_phraseArr[0].m_uPlayCount);
  EXPECT_EQ(nullptr, Find(*def, "empty").m_phraseArr.get());

  const auto* alias = def->GetAssetAlias(0);
  ASSERT_NE(nullptr, alias);
  EXPECT_EQ((guid128_t{0xA1, 0, 0, 1}), alias->StreamGuid());
  EXPECT_EQ(501u, alias->m_stringID.get());
  // With two aliases the valid indexes are 0 and 1, so 2 is the first one past the end. 0xFFFF is
  // the value a phrase without an alias carries.
  for (std::uint16_t bad : {std::uint16_t{2}, std::uint16_t{0xFFFF}}) EXPECT_EQ(nullptr, def->GetAssetAlias(bad));
  EXPECT_EQ(nullptr, def->FindCategory(TULM::Common::HashString_SDBM("missing")));
  EXPECT_EQ(nullptr, handler_->FindChatByGUID(guid128_t{9, 9, 9, 9}));

  // An asset without categories or aliases finds nothing.
  ChatterDef* none = Load(W::ChatterAssetContents{}, guid128_t{0xC4, 0, 0, 2});
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(nullptr, none->FindCategory(TULM::Common::HashString_SDBM("greet")));
  EXPECT_EQ(nullptr, none->GetAssetAlias(0));

  // Unloading forgets the asset.
  assets_->UnloadFirst();
  EXPECT_EQ(nullptr, handler_->FindChatByGUID(kAsset));
  EXPECT_EQ(none, handler_->FindChatByGUID(guid128_t{0xC4, 0, 0, 2}));
}

// Damaged assets are refused before anything follows their offsets.
TEST_F(Chatter, AssetsOfAnotherVersionOrWithOffsetsOutsideTheImageAreRefused) {
  W::ChatterAssetContents good;
  good.aliases = {{guid128_t{0xA1, 0, 0, 1}, 7}};
  good.categories = {Category("greet", {{0, 1, 1.0f}, {0, 1, 1.0f}})};
  const Bytes bytes = W::WriteChatterAsset(good);
  // Offsets in the image: categories at 24, the one alias at 60, phrases at
  // 80, the name at 96.
  const auto put32 = [](Bytes b, std::size_t at, std::uint32_t v) {
    // Stores the highest byte first, as the asset does. The image is taken by value, so each case
    // damages its own copy and the original bytes stay good.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return b;
  };
  const auto put16 = [](Bytes b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
    return b;
  };
  Bytes unterminated = bytes;
  // Cuts the image to 101 bytes, so the name's last letter is also the last byte and a search for
  // its end would leave the image.
  unterminated.resize(96 + 5);  // "greet" without its NUL
  struct Case {
    const char* what;
    Bytes image;
  };
  // The version is at 0, the category count at 12, and the category and alias offsets at 16 and
  // 20. Inside the 36-byte category record, the phrase count is at 26, the name offset at 28 and
  // the phrase offset at 32. An offset of size - 8 starts inside the image but leaves too little
  // room: an alias takes 20 bytes and the two phrases take 16.
  const Case cases[] = {
      {"version 2", put16(bytes, 0, 2)},
      {"shorter than its header", Bytes(bytes.begin(), bytes.begin() + 20)},
      {"categories past the end", put32(bytes, 16, static_cast<std::uint32_t>(bytes.size()))},
      {"categories at a negative offset", put32(bytes, 16, 0xFFFFFFF0u)},
      {"more categories than the image holds", put16(bytes, 12, 40)},
      {"categories but no offset", put32(bytes, 16, 0)},
      {"categories off their alignment", put32(bytes, 16, 26)},
      {"aliases past the end", put32(bytes, 20, static_cast<std::uint32_t>(bytes.size() - 8))},
      {"phrases past the end", put32(bytes, 24 + 32, static_cast<std::uint32_t>(bytes.size() - 8))},
      {"more phrases than the image holds", put16(bytes, 24 + 26, 0xFF00)},
      {"a name past the end", put32(bytes, 24 + 28, static_cast<std::uint32_t>(bytes.size() + 4))},
      {"a name without its end", unterminated},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nullptr, Load(c.image)) << c.what;
    // A refused asset must leave no half-built entry in the handler's list.
    EXPECT_EQ(0u, handler_->m_chatterDefs.Size()) << c.what;
  }
  // Comes last because it fills the list. It also shows that the cases above failed through their
  // damage and not through the base image.
  EXPECT_NE(nullptr, Load(bytes)) << "the undamaged asset";
}

// Relies on two things: the writer keeps the written order among equal hashes, and the search goes
// on to the start of such a run instead of stopping at whichever match it meets first.
TEST_F(Chatter, CategorySearchFindsTheFirstOfEqualHashes) {
  W::ChatterAssetContents c;
  for (const char* name : {"a", "b", "c", "d", "e"}) c.categories.push_back(Category(name, {{}}));
  // Three categories under one hash, written in this order.
  for (float weight : {1.0f, 2.0f, 3.0f}) {
    W::ChatterCategoryContents dup = Category("dup", {{0xFFFF, 1, weight}});
    // Gives the category the hash of "c" while its name stays "dup", so the name shows which of
    // the four was found.
    dup.nameHash = TULM::Common::HashString_SDBM("c");
    c.categories.push_back(dup);
  }
  ChatterDef* def = Load(c);
  ASSERT_NE(nullptr, def);
  for (const char* name : {"a", "b", "d", "e"}) EXPECT_STREQ(name, def->m_view.Name(*Find(*def, name).m_pAssetCat));
  ChatterCatDef& first = Find(*def, "c");
  EXPECT_STREQ("c", def->m_view.Name(*first.m_pAssetCat)) << "the first written of four with its hash";
}

// The random pick: by weight, never the phrase said last, not past a play
// limit; weights shrink by the scale per time a phrase was said.
TEST_F(Chatter, RandomPicksFollowWeightsLimitsAndThePreviousPhrase) {
  W::ChatterCategoryContents scaled = Category("scaled", {{0xFFFF, 0xFFFF, 1.0f}, {0xFFFF, 0xFFFF, 1.0f}});
  scaled.weightScale = 0.5f;
  W::ChatterAssetContents c;
  c.categories = {scaled, Category("one", {{0xFFFF, 1, 1.0f}}),
                  Category("weighted", {{0xFFFF, 0xFFFF, 1.0f}, {0xFFFF, 0xFFFF, 3.0f}, {0xFFFF, 0, 100.0f}})};
  ChatterDef* def = Load(c);
  ASSERT_NE(nullptr, def);

  ChatterCatDef& s = Find(*def, "scaled");
  ChatterInstance instance;
  instance.Init();
  ChatterStreamDef* first = s.SelectPhrase(instance, 0.0f);
  ASSERT_NE(nullptr, first);
  Said(*def, s, *first, 0.0f);
  EXPECT_FLOAT_EQ(0.5f, first->m_fWeight);
  // The stored weight is already 0.5 after one saying, and one more factor of 0.5 for a play count
  // of 1 gives 0.25.
  EXPECT_FLOAT_EQ(0.25f, first->EffectiveWeight(0.5f)) << "the scale again for each time said";
  ChatterStreamDef* second = s.QuickPickRandomPhrase(1.0f);
  EXPECT_NE(first, second) << "the phrase said last weighs nothing";

  // A single phrase is picked even at its limit; the selection then rejects
  // it while its or the category's time has not come.
  ChatterCatDef& one = Find(*def, "one");
  ChatterStreamDef& only = one.m_phraseArr[0];
  // Brings the play count to 1, which is this phrase's limit.
  Said(*def, one, only, 0.0f);
  EXPECT_EQ(&only, one.QuickPickRandomPhrase(0.0f));
  EXPECT_EQ(&only, one.SelectPhrase(instance, 0.0f)) << "a limit does not stop the single phrase";
  only.m_nextPlayable = 5.0f;
  EXPECT_EQ(nullptr, one.SelectPhrase(instance, 4.0f));
  only.m_nextPlayable = 0.0f;
  one.m_nextPlayable = 5.0f;
  EXPECT_EQ(nullptr, one.SelectPhrase(instance, 4.0f));
  // The bound is inclusive: at exactly 5 s the category may speak again.
  EXPECT_NE(nullptr, one.SelectPhrase(instance, 5.0f));

  // Over many picks the weights 1 : 3 show; the phrase with limit 0 never.
  ChatterCatDef& w = Find(*def, "weighted");
  std::map<int, int> count;
  for (int i = 0; i < 4000; ++i) {
    // Makes every draw independent. With the previous phrase barred, only one of the two usable
    // phrases would remain each time, and the picks would alternate at 1 : 1.
    w.m_nPreviousStreamDef = 0xFFFFFFFFu;
    ++count[Index(w, w.QuickPickRandomPhrase(0.0f))];
  }
  // If the limit of 0 were ignored, a weight of 100 out of 104 would win nearly every draw.
  EXPECT_EQ(0, count[2]);
  // About 1000 and 3000 picks are expected. The ratio then scatters by roughly 0.11, so 0.4 leaves
  // more than three standard deviations for chance.
  EXPECT_NEAR(3.0, static_cast<double>(count[1]) / count[0], 0.4);
}

TEST_F(Chatter, SequentialSayOnceAndQuietCategories) {
  W::ChatterCategoryContents quiet = Category("quiet", {{0xFFFF, 0xFFFF, 1.0f}, {0xFFFF, 0xFFFF, 1.0f}});
  quiet.minimumWait = 4.0f;
  W::ChatterAssetContents c;
  c.waitMinimum = 3.0f;
  c.categories = {Category("seq", {{}, {}, {}}, 0x1), Category("once", {{}, {}}, 0x4), quiet,
                  Category("seqempty", {}, 0x1)};
  ChatterDef* def = Load(c);
  ASSERT_NE(nullptr, def);

  ChatterCatDef& seq = Find(*def, "seq");
  ChatterInstance a, b;
  a.Init();
  b.Init();
  std::vector<int> order;
  // Each selection moves the instance's place on by one and wraps after the third phrase, with no
  // need for Said.
  for (int i = 0; i < 5; ++i) order.push_back(Index(seq, seq.SelectPhrase(a, 0.0f)));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1}), order);
  EXPECT_EQ(0, Index(seq, seq.SelectPhrase(b, 0.0f))) << "each instance keeps its own place";
  a.m_iNextPhraseInCategory = 9;
  EXPECT_EQ(0, Index(seq, seq.SelectPhrase(a, 0.0f))) << "a place past the end starts again";
  // The restart above handed out phrase 0, so the instance now stands at phrase 1, the one being
  // held back. Phrase 2 is free but must not be taken in its place.
  seq.m_phraseArr[1].m_nextPlayable = 10.0f;
  EXPECT_EQ(nullptr, seq.SelectPhrase(a, 0.0f)) << "a sequential category never falls back";
  EXPECT_EQ(nullptr, Find(*def, "seqempty").SelectPhrase(a, 0.0f));

  ChatterCatDef& once = Find(*def, "once");
  ChatterStreamDef* said = once.SelectPhrase(a, 0.0f);
  ASSERT_NE(nullptr, said);
  Said(*def, once, *said, 0.0f);
  // The late times rule out a quiet time as the reason: once said, the category stays silent
  // although its second phrase was never used.
  for (float now : {0.0f, 100.0f, 10000.0f}) EXPECT_EQ(nullptr, once.SelectPhrase(a, now)) << now;

  // Quiet times: the phrase and the category for their minimum wait, the
  // asset for its wait; the other phrase stays out while the category waits.
  ChatterCatDef& q = Find(*def, "quiet");
  ChatterStreamDef* p = q.SelectPhrase(a, 10.0f);
  ASSERT_NE(nullptr, p);
  Said(*def, q, *p, 10.0f);
  EXPECT_FLOAT_EQ(14.0f, p->m_nextPlayable);
  EXPECT_FLOAT_EQ(14.0f, q.m_nextPlayable);
  // The asset waits at least 10 + 3 = 13 s. Only the lower bound is checked, as an asset can also
  // carry a random wait.
  EXPECT_GE(def->m_nextPlayable, 13.0f);
  EXPECT_FALSE(q.IsPlayable(13.9f));
  EXPECT_EQ(nullptr, q.SelectPhrase(a, 13.9f));
  EXPECT_NE(nullptr, q.SelectPhrase(a, 14.0f));

  // The deep search: no candidate gives the last phrase, which the
  // selection then rejects.
  for (std::uint32_t i = 0; i < 2; ++i) q.m_phraseArr[i].m_nextPlayable = 50.0f;
  // The category's own wait ended at 14 s, so at 20 s only the phrases' times of 50 s stand in the
  // way.
  EXPECT_EQ(&q.m_phraseArr[1], q.DeepSearchForRandomStream(20.0f));
  EXPECT_EQ(nullptr, q.SelectPhrase(a, 20.0f));
  q.m_phraseArr[0].m_nextPlayable = 0.0f;
  // Phrase 0 may have been the last one picked; clearing the record leaves time as the only thing
  // that decides. The rounds that follow must still return it although it was also the previous
  // answer.
  q.m_nPreviousStreamDef = 0xFFFFFFFFu;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(&q.m_phraseArr[0], q.SelectPhrase(a, 20.0f)) << "the one that may speak";
}

TEST_F(Chatter, TheScratchBufferGrowsOnlyWhenTooSmall) {
  float* small = GetChatScratchBuf(64);
  ASSERT_NE(nullptr, small);
  // A buffer is reused only while it is strictly larger than the request, so 63 words still fit in
  // the 64 held and 64 do not. The test compares addresses only and never reads through an older
  // pointer.
  EXPECT_EQ(small, GetChatScratchBuf(10));
  EXPECT_EQ(small, GetChatScratchBuf(63));
  float* large = GetChatScratchBuf(64);
  ASSERT_NE(nullptr, large);
  EXPECT_NE(small, large) << "64 words are not more than 64";
  EXPECT_NE(large, GetChatScratchBuf(64)) << "nor is it the next time";
  FreeChatScratchBuf();
}

// The description the tool builds from reads as the writer's contents.
TEST(ChatterDescription, StatementsAndFaults) {
  const char* text = R"(
version 3
localized
wait 2.5 1
alias {0A000001-0000-0000-0000-000000000001} string 501
alias {0A000001-0000-0000-0000-000000000002}
category "greet"
  hash 0x1234
  silence 10 2
  postsilence 6
  weightscale 0.5
  minimumwait 4
  priority 20
  sequential
  once
  phrase 1 limit 3 weight 2
  phrase none
end
)";
  W::ChatterAssetContents c;
  std::string error;
  ASSERT_TRUE(W::ParseChatterAssetDescription(text, &c, &error)) << error;
  EXPECT_EQ(1, c.localized);
  EXPECT_FLOAT_EQ(2.5f, c.waitMinimum);
  ASSERT_EQ(2u, c.aliases.size());
  EXPECT_EQ(501u, c.aliases[0].stringId);
  ASSERT_EQ(1u, c.categories.size());
  const W::ChatterCategoryContents& g = c.categories[0];
  // The hash statement takes the place of the hash of the name "greet".
  EXPECT_EQ(0x1234u, W::ChatterCategoryHash(g));
  EXPECT_FLOAT_EQ(10.0f, g.percentSilence);
  EXPECT_FLOAT_EQ(6.0f, g.postPlaybackSilentSeconds);
  EXPECT_EQ(20, g.priority);
  // Sequential (0x1) and once (0x4) together.
  EXPECT_EQ(0x5, g.flags);
  ASSERT_EQ(2u, g.phrases.size());
  EXPECT_EQ(1, g.phrases[0].alias);
  EXPECT_EQ(3, g.phrases[0].playLimit);
  EXPECT_FLOAT_EQ(2.0f, g.phrases[0].weight);
  EXPECT_EQ(0xFFFF, g.phrases[1].alias);

  // Each entry pairs a faulty text with a part of the message it must give. Priority is limited to
  // one byte, a phrase is only known inside a category, and alias 0xFFFF cannot be written as a
  // number because it is what "phrase none" stores.
  const std::pair<const char*, const char*> faults[] = {
      {"category \"a\"\n", "no end"},
      {"phrase 1\n", "unknown statement"},
      {"category \"a\"\n  priority 256\nend\n", "up to 255"},
      {"alias {nonsense}\n", "no id"},
      {"category \"a\"\n  phrase 1 limit\nend\n", "needs a value"},
      {"category \"a\"\n  phrase 0xFFFF\nend\n", "up to 65534"},
  };
  for (const auto& [bad, message] : faults) {
    // The contents of the good parse are reused as the target. Only the result and the message are
    // checked, so nothing here depends on what a failed parse leaves behind.
    EXPECT_FALSE(W::ParseChatterAssetDescription(bad, &c, &error)) << bad;
    EXPECT_NE(std::string::npos, error.find(message)) << bad << ": " << error;
  }
}

}  // namespace
