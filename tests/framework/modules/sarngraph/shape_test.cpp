// Shape images: element sizes by texel type and mip chain, placement and
// alignment of the elements in one block, lookups by element type, shared
// data pointing anywhere, and destruction through the allocator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "framework/modules/sarngraph/shape/shape.h"
#include "platform/allocator/allocator.h"

namespace {

using namespace SarnShape;

// Checks the sizes that shape elements ask for and then the real layout of blocks built from the
// same requests. CreateStruct describes a shape; GetCreateSize works out its bytes without
// allocating, while Shape::Create takes one block and places the elements in it. The allocator
// notes the alignment and name it was asked for and counts live blocks. ShapeBlock installs it for
// the tests that allocate, and each of them must destroy its shape before TearDown.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    // The tags form a linked list that ends at a null pointer or at a zero tag. The values are
    // only noted for the test to read.
    for (const KZ::TagValuePair* t = &tags; t != nullptr && t->mTag != 0; t = t->mNext) {
      if (t->mTag == 2) alignment = t->mValue.u;
      if (t->mTag == 1) name = static_cast<const char*>(t->mValue.p);
    }
    ++live;
    // Always aligns to 32, whatever the tag asked for, and rounds the size up to match.
    return std::aligned_alloc(32, (size + 31) & ~std::size_t{31});
  }
  void Free(void* p, std::size_t) override {
    --live;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int refs = 1;
  int live = 0;
  std::uintptr_t alignment = 0;
  const char* name = nullptr;
};

// Asks for a texture alone; tests add further elements by or-ing bits into mShapeElements.
CreateStruct Texture(int type, int w, int h, int mips = 0) {
  CreateStruct c;
  c.mShapeElements = kShapeTexture;
  c.mTextureType = type;
  c.mWidth = w;
  c.mHeight = h;
  c.mNumMipmaps = mips;
  return c;
}

TEST(ShapeSizes, TextureSizesFollowTypeRoundingAndMipChain) {
  struct Case {
    const char* name;
    CreateStruct request;
    int size;
  };
  CreateStruct shared = Texture(GSH_ARGB_8888, 640, 480);
  shared.mTextureSharedData = FLAG_ENABLED;
  // The 32 added at the end of a sum is the element's header. For 2x1 at 16 bits, level 0 has 4
  // bytes, level 1 starts at 32 and takes 2, and the chain stops at 1x1 although three levels were
  // asked for.
  const Case cases[] = {
      {"1x1 with 4 levels stops after the first", Texture(GSH_ARGB_8888, 1, 1, 4), 4 + 32},
      {"8x8 8-bit", Texture(GSH_P_8, 8, 8), 64 + 32},
      {"8x8 4-bit, two levels", Texture(GSH_P_4, 8, 8, 1), 32 + 8 + 32},
      // Level 1 (2x2, 8 bytes) starts at the next 32 after level 0's 32 bytes.
      {"4x4 DXT rounds to 8x8", Texture(GSH_DXT1, 4, 4), 32 + 32},
      {"2x1 16-bit, levels to 1x1", Texture(GSH_RGB_565, 2, 1, 3), 32 + 2 + 32},
      {"GST 121 rounds to 32x16 and adds its base", Texture(GSH_GST_121, 4, 4), 16 * 4 + 32 * 16 / 2 + 32},
      {"zero width", Texture(GSH_P_8, 0, 8), 0},
      {"shared data is the header only", shared, 32},
      {"YV12 picture", Texture(GSH_YV12, 64, 48), 64 * 48 * 12 / 8 + 32},
  };
  for (const Case& c : cases) EXPECT_EQ(TextureElement::GetCreateSize(c.request), c.size) << c.name;
}

TEST(ShapeSizes, ColourTableHotSpotAndShapeSums) {
  CreateStruct c = Texture(GSH_P_8, 8, 8);
  c.mShapeElements |= kShapeClut;
  c.mClutType = GSH_CLUT_RGB_565;
  c.mNumClutColours = 3;  // ignored for an 8-bit texture: 256 colours
  // 256 colours of 2 bytes make 512; the three colours asked for would have made 6.
  EXPECT_EQ(ClutElement::GetCreateSize(c), 32 + 512);
  c.mTextureType = GSH_P_4;
  EXPECT_EQ(ClutElement::GetCreateSize(c), 32 + 6);  // given count kept
  c.mNumClutColours = 0;
  // A count of zero means the full table for the depth: 16 colours of 2 bytes.
  EXPECT_EQ(ClutElement::GetCreateSize(c), 32 + 32);  // 16 colours
  c.mClutSharedData = FLAG_ENABLED;
  EXPECT_EQ(ClutElement::GetCreateSize(c), 32);

  // Each further element starts at a multiple of 16, so 32 + 9 = 41 moves the next one to 48. The
  // end of the last element is not rounded up.
  CreateStruct all = Texture(GSH_L_8, 3, 3);  // 9 bytes of texels
  all.mShapeElements |= kShapeClip | kShapeHotSpots | kShapeVobr | kShapeComment;
  all.mNumHotSpots = 2;
  all.mDimension = 2;
  all.mVobrBinSize = 12;
  all.mCommentLength = 5;
  // 41 -> 48 + 32 = 80 -> 80 + 48 = 128 -> 128 + 28 = 156 -> 160 + 22 = 182.
  EXPECT_EQ(Shape::GetCreateSize(all), 182);
}

class ShapeBlock : public ::testing::Test {
 protected:
  void SetUp() override { GraphObject::SetAllocator(&m_alloc); }
  void TearDown() override {
    // The allocator is a member of the fixture, so the global pointer to it is cleared before the
    // fixture goes.
    GraphObject::SetAllocator(nullptr);
    EXPECT_EQ(m_alloc.live, 0);
  }
  CountingAllocator m_alloc;
};

TEST_F(ShapeBlock, ElementsArePlacedAlignedAndFoundByType) {
  CreateStruct c = Texture(GSH_P_4, 5, 3);  // 9 bytes: the table must move on
  c.mShapeElements |= kShapeClut | kShapeVobr | kShapeClip;
  c.mClutType = GSH_CLUT_ARGB_8888;
  c.mVobrBinSize = 16;
  c.mClipX = 1;
  c.mClipWidth = 7;
  Shape* s = Shape::Create(c, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(m_alloc.alignment, 32u);
  EXPECT_STREQ(m_alloc.name, "cr_shp");
  TextureElement* t = s->GetTexture();
  // The shape begins with its texture element, so both pointers hold the same address.
  ASSERT_EQ(static_cast<ShapeElement*>(t), static_cast<ShapeElement*>(s));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t->GetData()) % 32, 0u);
  // Rows are rounded up to whole bytes: 5 texels of 4 bits take 3 bytes, and 3 rows make 9.
  EXPECT_EQ(t->GetDataSize(), 9);
  EXPECT_EQ(t->GetWidth(), 5);
  EXPECT_NE(s->GetFlags() & kElementOwned, 0u);
  auto* clut = static_cast<TextureElement*>(s->GetElement(4));
  ASSERT_NE(clut, nullptr);
  EXPECT_EQ(clut->GetKind(), GSH_CLUT_ARGB_8888);
  // No colour count was set, so the 4-bit texture decides: 16 entries.
  EXPECT_EQ(clut->GetWidth(), 16);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(clut->GetData()) % 32, 0u);
  EXPECT_GE(static_cast<char*>(clut->GetData()), static_cast<char*>(t->GetData()) + 9);
  // The clip follows the colour table and the vobr element closes the chain; the order in which
  // the bits were or-ed in does not matter.
  ShapeElement* clip = clut->GetNext();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->GetKind(), SHP_CLIP);
  EXPECT_EQ(static_cast<ClipElement*>(clip)->mWidth.get(), 7);
  ShapeElement* vobr = s->GetElement(128);
  ASSERT_NE(vobr, nullptr);
  EXPECT_EQ(vobr->GetNext(), nullptr);
  // The text carries the bin size of 16 from the request.
  EXPECT_STREQ(static_cast<const char*>(vobr->GetData()), "VOBR16");
  // Everything lies inside the block GetCreateSize sized.
  const char* end = reinterpret_cast<char*>(s) + Shape::GetCreateSize(c);
  EXPECT_LE(static_cast<char*>(vobr->GetData()) + 16, end);
  // An element that was not asked for is looked up as null.
  EXPECT_EQ(s->GetElement(16), nullptr);
  // Headers are big-endian: the type byte comes first.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(clut)[0], GSH_CLUT_ARGB_8888);
  ShapeElement::Destroy(s);
}

TEST_F(ShapeBlock, SharedDataPointsAnywhereAndIsNotFreedWithTheShape) {
  CreateStruct c = Texture(GSH_YV12, 64, 48);
  c.mTextureSharedData = FLAG_ENABLED;
  Shape* s = Shape::Create(c, 0);
  ASSERT_NE(s, nullptr);
  TextureElement* t = s->GetTexture();
  // A shape with shared data starts without any; the caller has to set it before use.
  EXPECT_EQ(t->GetData(), nullptr);
  static std::uint8_t farAway[64];  // static storage, far from the heap block
  auto heapNear = std::make_unique<std::uint8_t[]>(16);
  // The two targets lie in different memory regions, and the same address must come back for both.
  for (std::uint8_t* p : {farAway, heapNear.get()}) {
    t->SetData(p, 64);
    EXPECT_EQ(t->GetData(), p);
    EXPECT_EQ(t->GetDataSize(), 64);
  }
  // Clearing the pointer clears the size as well, so the 10 is dropped.
  t->SetData(nullptr, 10);
  EXPECT_EQ(t->GetData(), nullptr);
  EXPECT_EQ(t->GetDataSize(), 0);
  // Leaves the shape pointing at static storage, which the destruction must not try to free.
  t->SetData(farAway, 64);
  ShapeElement::Destroy(s);
  EXPECT_EQ(m_alloc.live, 0);
}

TEST(TexelTypes, HelpersFollowTheBitDepthTable) {
  EXPECT_EQ(gTexelTypeToBpp[GSH_YV12], 12);
  EXPECT_EQ(gTexelTypeToBpp[108], 12);
  EXPECT_EQ(gTexelTypeToBpp[SHP_COMMENT], 0);
  EXPECT_TRUE(TexelTypeHelper::IsTextureType(GSH_RGB_565));
  // Colour table formats have a bit depth too but do not count as textures.
  EXPECT_FALSE(TexelTypeHelper::IsTextureType(GSH_CLUT_RGB_565));
  EXPECT_FALSE(TexelTypeHelper::IsTextureType(SHP_CLIP));
  EXPECT_TRUE(TexelTypeHelper::IsSwizzleable(GSH_P_4));
  EXPECT_FALSE(TexelTypeHelper::IsSwizzleable(GSH_YV12));
  GstTypeInfo i{};
  GstTypeHelper::GetGstTypeInfo(GSH_GST_822, &i);
  EXPECT_EQ(i.blockWidth, 8);
  EXPECT_EQ(i.blockHeight, 2);
  EXPECT_EQ(i.detailBits, 2);
  // The same struct is reused, so a plain type must overwrite the 8 x 2 block left by the call
  // before.
  GstTypeHelper::GetGstTypeInfo(GSH_P_8, &i);
  EXPECT_EQ(i.blockWidth, 1);
  EXPECT_EQ(i.detailBits, 0);
  EXPECT_EQ(GetNumberOfColours(4), 16);
  EXPECT_EQ(GetNumberOfColours(8), 256);
  // A depth of 16 bits has no colour table, hence zero and not 65536.
  EXPECT_EQ(GetNumberOfColours(16), 0);
}

}  // namespace
