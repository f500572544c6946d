// The face's source-texture cache over "PNTX" resources made by the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/stream.h"
#include "facegen/counting_allocator.h"
#include "facegen/texture_cache.h"
#include "writers/pntx_writer.h"

using TULM::Pelvan::TextureCache;
namespace fx = KZ::TextureFX;

namespace {

// Each pixel selects palette entry 0 and the 256 entries share one colour, so a read at any
// position must give that colour. With 0xFC00, bit 15 gives alpha 255 and the top five-bit field,
// 31, gives red 31 x 8 = 248.
std::vector<std::uint8_t> P8(std::uint16_t colour) {
  writers::PntxDesc d;
  d.format = fx::FORMAT_P8;
  d.width = 2;
  d.height = 2;
  d.pixels = {0, 0, 0, 0};
  d.palette.assign(256, colour);
  return writers::WritePntx(d);
}

// The stream borrows the vector's buffer through memBlock, so the vector must outlive it and must
// not be resized while it is in use.
ZwStream MemoryStream(std::vector<std::uint8_t>& bytes) {
  ZwStream s{};
  s.type = zwSTREAMMEMORY;
  s.accessType = zwSTREAMREAD;
  s.Type.memory.nSize = static_cast<std::uint32_t>(bytes.size());
  s.Type.memory.memBlock = bytes.data();
  return s;
}

}  // namespace

TEST(TextureCache, CaseInsensitiveGetMovesToTheFront) {
  // Lives outside the inner block so that the cache is destroyed before alloc.live is checked.
  facetest::CountingAllocator alloc;
  {
    TextureCache cache("wb_pelvan_final", &alloc);
    EXPECT_STREQ(cache.FolderName(), "wb_pelvan_final/");
    std::vector<std::uint8_t> a = P8(0xFC00), b = P8(0x83E0);
    ASSERT_NE(cache.AddEntry("h_Hair_A", a.data(), static_cast<std::uint32_t>(a.size())), nullptr);
    ASSERT_NE(cache.AddEntry("h_brow_a", b.data(), static_cast<std::uint32_t>(b.size())), nullptr);
    EXPECT_STREQ(cache.Front()->name, "h_brow_a");
    TULM::Pelvan::SourceTexture* t = cache.Get("H_HAIR_a");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(cache.Front()->name, "h_Hair_A");
    fx::RawTexture_PixelValue p;
    t->Raw()->GetPixelValue(1, 1, &p, 0);
    EXPECT_EQ(p.r, 248);
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(cache.Get("missing"), nullptr);
    // Searching by the address passed to AddEntry works because the entry keeps that pointer, so
    // the vectors must stay alive while the cache uses them.
    EXPECT_EQ(cache.Find(static_cast<const void*>(b.data()))->pResource, b.data());
    // Two entries under one name: the newer is found first.
    std::vector<std::uint8_t> c = P8(0x801F);
    ASSERT_NE(cache.AddEntry("h_brow_a", c.data(), static_cast<std::uint32_t>(c.size())), nullptr);
    EXPECT_EQ(cache.Find("H_BROW_A")->pResource, c.data());
    EXPECT_EQ(cache.NumEntries(), 3);
  }
  EXPECT_TRUE(alloc.live.empty());
}

TEST(TextureCache, LoadAndUnloadThroughTheResourcePath) {
  facetest::CountingAllocator alloc;
  {
    TextureCache cache("", &alloc);
    std::vector<std::uint8_t> good = P8(0xFC00);
    std::vector<std::uint8_t> bad = good;
    bad.resize(bad.size() - 100);  // the palette is cut
    for (auto* bytes : {&good, &bad}) {
      ZwStream s = MemoryStream(*bytes);
      PXD::CResourceHandler::CResourceLoadInfo info;
      info.m_pName = "h_faceskin";
      info.m_pStream = &s;
      // Taken after the resize, so the size agrees with the shortened stream and it is the file's
      // contents that fail.
      info.m_dataSize = static_cast<std::uint32_t>(bytes->size());
      void* loaded = cache.LoadResource(info);
      EXPECT_EQ(loaded != nullptr, bytes == &good);
      // The load info must hold no data after success and after failure alike.
      EXPECT_FALSE(info.HoldsData());
      if (loaded != nullptr) {
        PXD::CResourceHandler::CResourceUnloadInfo unload;
        unload.m_pData = loaded;
        EXPECT_EQ(cache.NumEntries(), 1);
        cache.UnloadResource(unload);
        EXPECT_EQ(cache.NumEntries(), 0);
      }
    }
  }
  EXPECT_TRUE(alloc.live.empty());
}
