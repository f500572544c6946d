#pragma once
// Shape images: one contiguous block holding a chain of elements (texture
// with its mip levels, colour table, clip rectangle, hot spots, binary block,
// comment), each a 16- or 32-byte big-endian header followed by its data and
// linked by offsets, so the block can be moved or written out unchanged.
//
// Offsets are relative to the element header. Data that lies further away
// than a 32-bit offset reaches (shared data in another allocation on the
// 64-bit host) is kept in a small table of far references; the stored offset
// then holds a reserved value no in-block offset can take.
#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace KZ::Allocator {
class IAllocator;
}

namespace SarnShape {

enum TexelType : std::uint8_t {
  TEX_INVALID = 0,
  GSH_GST_121 = 8,
  GSH_GST_221 = 9,
  GSH_GST_421 = 10,
  GSH_GST_821 = 11,
  GSH_GST_122 = 12,
  GSH_GST_222 = 13,
  GSH_GST_422 = 14,
  GSH_GST_822 = 15,
  GSH_L_4 = 16,
  GSH_L_8 = 17,
  GSH_AL_44 = 18,
  GSH_AL_88 = 19,
  GSH_RGB_565 = 20,
  GSH_5A3 = 21,
  GSH_ARGB_8888 = 22,
  GSH_P_4 = 24,
  GSH_P_8 = 25,
  GSH_YV12 = 28,
  GSH_DXT1 = 30,
  GSH_CLUT_AL_88 = 48,
  GSH_CLUT_RGB_565 = 49,
  GSH_CLUT_5A3 = 50,
  GSH_CLUT_ARGB_8888 = 51,
  TEX_ARGB = 64,
  SHP_VOBR = 105,
  SHP_USER = 107,
  SHP_COMMENT = 111,
  SHP_NAME = 112,
  SHP_CLIP = 122,
  SHP_HOT_SPOTS = 124,
  SHP_HEAD = 129,
};

// Bits per texel by texel type; 0 for kinds that are not texels.
extern const std::array<std::uint8_t, 256> gTexelTypeToBpp;

struct ARGB {
  std::uint8_t mR, mG, mB, mA;
};
extern ARGB sCurrentARGBClut[256];
extern ARGB sShadeArgb;

class MemObject {
 public:
  static KZ::Allocator::IAllocator* sAllocator;
  static void* sAlloc(const char* name, std::uint32_t size, std::int32_t alignment, std::int32_t arg,
                      const char* function, const char* file, std::int32_t line);
  static void sFree(void* p);
};

class GraphObject : public MemObject {
 public:
  // The allocator is referenced while set.
  static void SetAllocator(KZ::Allocator::IAllocator* allocator);
};

enum Flag : std::int32_t { FLAG_DISABLED = 0, FLAG_ENABLED = 1 };

// Which elements a shape holds (CreateStruct::mShapeElements).
inline constexpr std::uint32_t kShapeTexture = 0x2;
inline constexpr std::uint32_t kShapeClut = 0x4;
inline constexpr std::uint32_t kShapeHotSpots = 0x10;
inline constexpr std::uint32_t kShapeComment = 0x20;
inline constexpr std::uint32_t kShapeVobr = 0x80;
inline constexpr std::uint32_t kShapeClip = 0x100;

// Header flags.
inline constexpr std::uint32_t kElementCreated = 0x1;
inline constexpr std::uint32_t kElementCompressed = 0x2;
inline constexpr std::uint32_t kElementOwned = 0x4;
inline constexpr std::uint32_t kElementOwnedData = 0x8;
inline constexpr std::uint32_t kTextureCubeMap = 0x100;
inline constexpr std::uint32_t kTextureDot3 = 0x200;
inline constexpr std::uint32_t kTextureEmbm = 0x400;
inline constexpr std::uint32_t kTextureHalfAlpha = 0x800;
inline constexpr std::uint32_t kTextureTransparent = 0x1000;
inline constexpr std::uint32_t kTextureOpaque = 0x2000;
inline constexpr std::uint32_t kTextureSwizzled = 0x4000;
inline constexpr std::uint32_t kTextureTransposed = 0x8000;
inline constexpr std::uint32_t kTextureMipmont = 0x10000;

struct CreateStruct {
  std::int32_t mSignature;
  std::uint32_t mShapeElements;
  Flag mOwned, mOwnedData, mCompressed;
  std::int32_t mTextureType;
  std::int32_t mWidth, mHeight, mShapeX, mShapeY, mNumMipmaps;
  Flag mSwizzledTexture, mMipmont, mCubeMap, mDot3, mEmbm, mHalfAlpha, mTransparent, mOpaque, mTransposed;
  Flag mTextureSharedData;
  std::int32_t mClutType;
  Flag mSwizzledClut;
  std::int32_t mNumClutColours;
  Flag mClutSharedData;
  std::int32_t mClipX, mClipY, mClipWidth, mClipHeight;
  std::int32_t mCenterX, mCenterY, mDimension, mNumHotSpots;
  std::int32_t mVobrBinSize, mUserBinSize;
  Flag mUnicode;
  std::int32_t mCommentLength;
  std::int32_t mReserved[4];

  CreateStruct() { Init(); }
  void Init();
};

class ShapeElement {
 public:
  ShapeElement* GetNext() const;
  void SetNext(const ShapeElement* next);
  void* GetData() const;
  // Null data clears the offset and the size.
  void SetData(void* data, std::int32_t size);
  std::int32_t GetDataSize() const { return mDataSize.get(); }
  std::int32_t GetElementType() const;
  std::uint8_t GetKind() const { return static_cast<std::uint8_t>(mElementInfo.get() >> 24); }
  std::uint32_t GetFlags() const { return mElementInfo.get() & 0xFFFFFF; }

  static std::int32_t GetCreateSize(const CreateStruct&) { return 16; }
  static ShapeElement* CreateAt(void* at, std::uint8_t kind, const CreateStruct& request);
  // Destroys the next element first, then frees this one's data when it owns
  // it and the element itself when it is owned.
  static void Destroy(ShapeElement* element);

  BE<std::uint32_t> mElementInfo;
  BE<std::int32_t> mNextOffset;
  BE<std::int32_t> mDataOffset;
  BE<std::int32_t> mDataSize;
};
static_assert(sizeof(ShapeElement) == 16);

class TextureElement : public ShapeElement {
 public:
  static std::int32_t GetCreateSize(const CreateStruct& request);
  static TextureElement* CreateAt(void* at, const CreateStruct& request);
  std::int32_t GetWidth() const { return mWidth.get(); }
  std::int32_t GetHeight() const { return mHeight.get(); }
  std::int32_t GetNumMipmaps() const { return static_cast<std::int32_t>(GetFlags() >> 20 & 0xF); }

  BE<std::int32_t> mShapeX, mShapeY, mWidth, mHeight;
};
static_assert(sizeof(TextureElement) == 32);

class ClutElement : public TextureElement {
 public:
  static std::int32_t GetCreateSize(const CreateStruct& request);
  static ClutElement* CreateAt(void* at, const CreateStruct& request);
};

class ClipElement : public ShapeElement {
 public:
  static std::int32_t GetCreateSize(const CreateStruct&) { return 32; }
  static ClipElement* CreateAt(void* at, const CreateStruct& request);
  void Set(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

  BE<std::int32_t> mX, mY, mWidth, mHeight;
};
static_assert(sizeof(ClipElement) == 32);

class HotSpotsElement : public ShapeElement {
 public:
  static std::int32_t GetCreateSize(const CreateStruct& request);
  static HotSpotsElement* CreateAt(void* at, const CreateStruct& request);

  BE<std::int32_t> mCenterX, mCenterY, mDimension, mNumHotSpots;
};
static_assert(sizeof(HotSpotsElement) == 32);

class VobrElement : public ShapeElement {
 public:
  static std::int32_t GetCreateSize(const CreateStruct& request);
  static VobrElement* CreateAt(void* at, const CreateStruct& request);
};

class CommentElement : public ShapeElement {
 public:
  static std::int32_t GetCreateSize(const CreateStruct& request);
  static CommentElement* CreateAt(void* at, const CreateStruct& request);
};

// A shape is its first element.
class Shape : public ShapeElement {
 public:
  static Shape* Create(const CreateStruct& request, std::int32_t arg);
  static Shape* CreateAt(Shape* at, const CreateStruct& request);
  static std::int32_t GetCreateSize(const CreateStruct& request);

  ShapeElement* GetElement(std::int32_t kind);
  TextureElement* GetTexture() { return static_cast<TextureElement*>(GetElement(2)); }
};

struct GstTypeInfo {
  std::int32_t blockWidth;
  std::int32_t blockHeight;
  std::int32_t detailBits;
};

class TexelTypeHelper {
 public:
  static bool IsTextureType(std::int32_t t);
  static bool IsClutType(std::int32_t t) { return t >= 48 && t <= 51; }
  static bool IsGst(std::int32_t t) { return t >= 8 && t <= 15; }
  static bool IsDxt(std::int32_t t) { return t == 30; }
  static bool IsSwizzleable(std::int32_t t);
};

class GstTypeHelper {
 public:
  static void GetGstTypeInfo(std::int32_t t, GstTypeInfo* info);
  static std::int32_t GetGstBaseSize(std::int32_t t, std::int32_t w, std::int32_t h);
};

std::int32_t GetNumberOfColours(std::int32_t bpp);

}  // namespace SarnShape
