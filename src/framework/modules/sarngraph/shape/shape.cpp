/*
 * Builds and walks shape images: Shape::Create sizes a request, allocates one block and lays the
 * requested elements into it as a linked chain. Sizing and placing are separate passes over the
 * same request, so both must use the same element order, alignments and extents. Elements refer to
 * each other and to their data by offsets from their own header; a mutex-guarded table, shared by
 * the whole process, takes the references an offset cannot express. Destroy walks the chain, gives
 * table slots back and frees what the ownership flags name, through the allocator that
 * SetAllocator installed.
 */
#include "framework/modules/sarngraph/shape/shape.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/allocator/allocator.h"

namespace SarnShape {

namespace {

// A zero entry means "not a texel type", and IsTextureType depends on that. A type added here is
// therefore also classified as a texture, unless it lies in the colour table range.
constexpr std::array<std::uint8_t, 256> MakeBppTable() {
  std::array<std::uint8_t, 256> t{};
  // Types 8 to 15 list just their detail bits per texel; their block data is added separately by
  // GetGstBaseSize.
  for (int i = 8; i <= 11; ++i) t[static_cast<std::size_t>(i)] = 1;
  for (int i = 12; i <= 15; ++i) t[static_cast<std::size_t>(i)] = 2;
  t[GSH_L_4] = 4;
  t[GSH_P_4] = 4;
  t[GSH_DXT1] = 4;
  t[GSH_L_8] = 8;
  t[GSH_AL_44] = 8;
  t[GSH_P_8] = 8;
  t[GSH_AL_88] = 16;
  t[GSH_RGB_565] = 16;
  t[GSH_5A3] = 16;
  t[GSH_CLUT_AL_88] = 16;
  t[GSH_CLUT_RGB_565] = 16;
  t[GSH_CLUT_5A3] = 16;
  t[GSH_ARGB_8888] = 32;
  t[GSH_CLUT_ARGB_8888] = 32;
  t[GSH_YV12] = 12;
  t[108] = 12;  // the YV12 format of another target family
  return t;
}

constexpr std::array<std::uint8_t, 256> kBpp = MakeBppTable();

// The mask works only when a is a power of two: Up(33, 32) is 64, and Up(64, 32) stays 64.
std::int32_t Up(std::int32_t v, std::int32_t a) { return (v + a - 1) & ~(a - 1); }

// Far references: data further from its element than an s32 offset reaches.
// Stored offsets kFarBase + slot mark them; no in-block offset is that low.
constexpr std::int32_t kFarBase = INT32_MIN;
// The limit is shared by the elements of the whole process. A slot is free when its owner is null,
// so owner and data are changed together under the mutex.
constexpr int kFarSlots = 256;
struct FarTable {
  std::mutex mutex;
  const ShapeElement* owner[kFarSlots] = {};
  void* data[kFarSlots] = {};
};
FarTable& Far() {
  static FarTable table;
  return table;
}

bool IsFar(std::int32_t offset) { return offset >= kFarBase && offset < kFarBase + kFarSlots; }

// The owner test keeps an element from freeing a slot it does not hold, for instance when its
// header bytes were copied from another element.
void ReleaseFar(const ShapeElement* e, std::int32_t offset) {
  if (!IsFar(offset)) return;
  FarTable& f = Far();
  std::lock_guard<std::mutex> lock(f.mutex);
  const int slot = offset - kFarBase;
  if (f.owner[slot] == e) {
    f.owner[slot] = nullptr;
    f.data[slot] = nullptr;
  }
}

// The offset from `from` to `to`, or a far slot; false when neither fits.
bool MakeOffset(const ShapeElement* from, void* to, std::int32_t* out) {
  // The distance is taken in pointer width first, so that it can be range-checked before it is
  // narrowed to 32 bits.
  const std::ptrdiff_t d = static_cast<const char*>(to) - reinterpret_cast<const char*>(from);
  // The lower bound leaves out the values reserved for slots. An offset of 0 is reserved too,
  // because Resolve reads it as null.
  if (d > INT32_MIN + kFarSlots && d <= INT32_MAX) {
    *out = static_cast<std::int32_t>(d);
    return true;
  }
  FarTable& f = Far();
  std::lock_guard<std::mutex> lock(f.mutex);
  for (int i = 0; i < kFarSlots; ++i) {
    if (f.owner[i] == nullptr) {
      f.owner[i] = from;
      f.data[i] = to;
      *out = kFarBase + i;
      return true;
    }
  }
  return false;
}

// Slots are keyed by the element's address: a far reference read through a header at another
// address gives null, while plain offsets keep working when the whole block moves.
void* Resolve(const ShapeElement* from, std::int32_t offset) {
  if (offset == 0) return nullptr;
  if (IsFar(offset)) {
    FarTable& f = Far();
    std::lock_guard<std::mutex> lock(f.mutex);
    const int slot = offset - kFarBase;
    return f.owner[slot] == from ? f.data[slot] : nullptr;
  }
  return const_cast<char*>(reinterpret_cast<const char*>(from)) + offset;
}

std::uint32_t CommonFlags(const CreateStruct& r) {
  std::uint32_t f = kElementCreated;
  if (r.mCompressed == FLAG_ENABLED) f |= kElementCompressed;
  if (r.mOwned == FLAG_ENABLED) f |= kElementOwned;
  if (r.mOwnedData == FLAG_ENABLED) f |= kElementOwnedData;
  return f;
}

// Replaces the whole word, so callers pass the full flag set. The kind takes the top byte and the
// mask keeps flags out of it: kind 30 with flags 0x1 gives 0x1E000001.
void SetInfo(ShapeElement* e, std::uint8_t kind, std::uint32_t flags) {
  e->mElementInfo = static_cast<std::uint32_t>(kind) << 24 | (flags & 0xFFFFFF);
}

// The first position at or after `at` whose data, `header` bytes further,
// is aligned to `align`.
char* PlaceData(char* at, std::size_t header, std::uintptr_t align) {
  // It is the data that gets aligned, not the header. With at = 0x1010, header 32 and align 32,
  // the data would start at 0x1030; it moves to 0x1040, so the element is placed at 0x1020.
  const std::uintptr_t data = reinterpret_cast<std::uintptr_t>(at) + header;
  const std::uintptr_t aligned = (data + align - 1) & ~(align - 1);
  return at + (aligned - data);
}

// An 8-bit palette texture forces 256 colours whatever was requested. A 4-bit one gets 16 only
// when the request gives no number; otherwise the requested number stands.
std::int32_t ClutColours(const CreateStruct& r) {
  std::int32_t n = r.mNumClutColours;
  const std::int32_t texBpp = kBpp[static_cast<std::uint8_t>(r.mTextureType)];
  if ((n == 0 && r.mTextureType == GSH_P_4) || r.mTextureType == GSH_P_8) n = GetNumberOfColours(texBpp);
  return n;
}

}  // namespace

const std::array<std::uint8_t, 256> gTexelTypeToBpp = kBpp;
ARGB sCurrentARGBClut[256] = {};
ARGB sShadeArgb = {};
KZ::Allocator::IAllocator* MemObject::sAllocator = nullptr;

void* MemObject::sAlloc(const char* name, std::uint32_t size, std::int32_t alignment, std::int32_t arg,
                        const char* function, const char* file, std::int32_t line) {
  // Callers must expect null for a zero size and before an allocator is set.
  if (sAllocator == nullptr || size == 0) return nullptr;
  using KZ::TagValuePair;
  // The tags form a list on this stack frame, each pointing to the one before it. The allocator
  // receives the last as the head, and the list is valid only during the call.
  const TagValuePair tName(1, const_cast<char*>(name));
  TagValuePair tAlign(2, alignment);
  tAlign.mNext = &tName;
  TagValuePair tArg(3, arg);
  tArg.mNext = &tAlign;
  TagValuePair tFunction(4, const_cast<char*>(function));
  tFunction.mNext = &tArg;
  TagValuePair tFile(5, const_cast<char*>(file));
  tFile.mNext = &tFunction;
  TagValuePair tLine(6, line);
  tLine.mNext = &tFile;
  return sAllocator->Alloc(size, tLine);
}

// The block goes to the allocator set now, not to the one that supplied it, so blocks must be
// freed before the allocator is exchanged.
void MemObject::sFree(void* p) {
  if (p != nullptr && sAllocator != nullptr) sAllocator->Free(p, 0);
}

void GraphObject::SetAllocator(KZ::Allocator::IAllocator* allocator) {
  if (allocator == sAllocator) return;
  // The new allocator is referenced before the old one is released, so it stays alive even if the
  // old one held the last reference to it.
  if (allocator != nullptr) allocator->AddRef();
  if (sAllocator != nullptr) sAllocator->Release();
  sAllocator = allocator;
}

// All zero is a valid empty request: no elements selected and each flag FLAG_DISABLED.
void CreateStruct::Init() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// ---------------------------------------------------------------------------
// Elements.

ShapeElement* ShapeElement::GetNext() const { return static_cast<ShapeElement*>(Resolve(this, mNextOffset.get())); }

void ShapeElement::SetNext(const ShapeElement* next) {
  // The old slot is released first, so relinking does not use up the table and the freed slot can
  // serve the new link.
  ReleaseFar(this, mNextOffset.get());
  std::int32_t off = 0;
  // When neither an offset nor a slot is available, the link becomes null and the chain ends at
  // this element.
  if (next != nullptr && !MakeOffset(this, const_cast<ShapeElement*>(next), &off)) off = 0;
  mNextOffset = off;
}

void* ShapeElement::GetData() const { return Resolve(this, mDataOffset.get()); }

void ShapeElement::SetData(void* data, std::int32_t size) {
  ReleaseFar(this, mDataOffset.get());
  std::int32_t off = 0;
  // Failure to store the reference ends like null data: offset and size are both 0, so a size
  // never stands without data.
  if (data == nullptr || !MakeOffset(this, data, &off)) {
    mDataOffset = 0;
    mDataSize = 0;
    return;
  }
  mDataOffset = off;
  mDataSize = size;
}

// Maps the stored kind to the class code that GetElement compares, such as 2 for textures and 4
// for colour tables. Kinds without a class, SHP_CLIP among them, give 0.
std::int32_t ShapeElement::GetElementType() const {
  const std::int32_t kind = GetKind();
  switch (kind) {
    case SHP_VOBR:
      return 128;
    case SHP_COMMENT:
      return 32;
    case SHP_HOT_SPOTS:
      return 16;
    case SHP_HEAD:
      return 1;
    default:
      break;
  }
  if (TexelTypeHelper::IsClutType(kind)) return 4;
  if (TexelTypeHelper::IsTextureType(kind)) return 2;
  return 0;
}

ShapeElement* ShapeElement::CreateAt(void* at, std::uint8_t kind, const CreateStruct& request) {
  auto* e = static_cast<ShapeElement*>(at);
  SetInfo(e, kind, CommonFlags(request));
  // The offsets are written directly because the memory may be uninitialised, and SetNext or
  // SetData would first read the old value as a reference to release.
  e->mNextOffset = 0;
  e->mDataOffset = 0;
  e->mDataSize = 0;
  return e;
}

void ShapeElement::Destroy(ShapeElement* e) {
  if (e == nullptr) return;
  // The rest of the chain goes first, as the link to it lies in this element's memory. The
  // recursion is as deep as the chain is long.
  Destroy(e->GetNext());
  const std::uint32_t flags = e->GetFlags();
  // Data is freed before its slot is released, because GetData may need that slot to find it.
  if ((flags & kElementOwnedData) != 0) MemObject::sFree(e->GetData());
  ReleaseFar(e, e->mDataOffset.get());
  ReleaseFar(e, e->mNextOffset.get());
  // The element's own address is passed to the allocator, so this flag belongs on an element that
  // starts its allocation.
  if ((flags & kElementOwned) != 0) MemObject::sFree(e);
}

std::int32_t TextureElement::GetCreateSize(const CreateStruct& r) {
  // Shared data lives elsewhere, so the element is just its 32-byte header.
  if (r.mTextureSharedData == FLAG_ENABLED) return 32;
  if (r.mWidth <= 0 || r.mHeight <= 0) return 0;
  const std::int32_t t = r.mTextureType;
  std::int32_t bpp = kBpp[static_cast<std::uint8_t>(t)];
  if (bpp == 15) bpp = 16;
  std::int32_t size = 0;
  std::int32_t w0 = r.mWidth, h0 = r.mHeight;
  // Level 0 is the full image, so mNumMipmaps counts the levels after it. A 16x16 DXT1 texture
  // with one mipmap needs 128 + 32 bytes of texels, 192 with the header.
  for (std::int32_t level = 0; level <= r.mNumMipmaps; ++level) {
    std::int32_t w = w0, h = h0;
    // Rounding applies to this level's copy only; the next level is halved from the unrounded
    // size.
    if (TexelTypeHelper::IsDxt(t)) {
      w = Up(w, 8);
      h = Up(h, 8);
    } else if (TexelTypeHelper::IsGst(t)) {
      w = Up(w, 32);
      h = Up(h, 16);
    }
    // Each level starts on a 32-byte boundary relative to the data, which is itself placed on one.
    size = Up(size, 32);
    size += h * ((bpp * w + 7) / 8);
    if (TexelTypeHelper::IsGst(t)) size += GstTypeHelper::GetGstBaseSize(t, w, h);
    // A 1x1 level is the last, even if more mipmaps were requested.
    if (w0 == 1 && h0 == 1) break;
    w0 = w0 > 1 ? w0 / 2 : 1;
    h0 = h0 > 1 ? h0 / 2 : 1;
  }
  return size + 32;
}

TextureElement* TextureElement::CreateAt(void* at, const CreateStruct& r) {
  auto* e = static_cast<TextureElement*>(ShapeElement::CreateAt(at, static_cast<std::uint8_t>(r.mTextureType), r));
  // The common flags are gathered again because SetInfo below overwrites the word the base
  // CreateAt wrote.
  std::uint32_t f = CommonFlags(r);
  if (r.mCubeMap == FLAG_ENABLED) f |= kTextureCubeMap;
  if (r.mDot3 == FLAG_ENABLED) f |= kTextureDot3;
  if (r.mEmbm == FLAG_ENABLED) f |= kTextureEmbm;
  if (r.mHalfAlpha == FLAG_ENABLED) f |= kTextureHalfAlpha;
  if (r.mTransparent == FLAG_ENABLED) f |= kTextureTransparent;
  if (r.mOpaque == FLAG_ENABLED) f |= kTextureOpaque;
  if (r.mSwizzledTexture == FLAG_ENABLED && TexelTypeHelper::IsSwizzleable(r.mTextureType)) f |= kTextureSwizzled;
  if (r.mTransposed == FLAG_ENABLED) f |= kTextureTransposed;
  if (r.mMipmont == FLAG_ENABLED) f |= kTextureMipmont;
  // The mipmap count occupies bits 20 to 23, where GetNumMipmaps reads it, so it can hold 0 to 15.
  f |= static_cast<std::uint32_t>(r.mNumMipmaps & 0xF) << 20;
  SetInfo(e, static_cast<std::uint8_t>(r.mTextureType), f);
  e->mShapeX = r.mShapeX;
  e->mShapeY = r.mShapeY;
  e->mWidth = r.mWidth & 0xFFFF;
  e->mHeight = r.mHeight & 0xFFFF;
  return e;
}

std::int32_t ClutElement::GetCreateSize(const CreateStruct& r) {
  if (r.mClutSharedData == FLAG_ENABLED) return 32;
  // Bits per colour times colours: 256 colours of 32 bits take 1024 bytes, 1056 with the header.
  return 32 + kBpp[static_cast<std::uint8_t>(r.mClutType)] * ClutColours(r) / 8;
}

ClutElement* ClutElement::CreateAt(void* at, const CreateStruct& r) {
  auto* e = static_cast<ClutElement*>(ShapeElement::CreateAt(at, static_cast<std::uint8_t>(r.mClutType), r));
  std::uint32_t f = CommonFlags(r);
  if (r.mSwizzledClut == FLAG_ENABLED) f |= kTextureSwizzled;
  SetInfo(e, static_cast<std::uint8_t>(r.mClutType), f);
  e->mShapeX = 0;
  e->mShapeY = 0;
  // A colour table is described as a texture one row high, with one texel per colour.
  e->mWidth = ClutColours(r);
  e->mHeight = 1;
  return e;
}

ClipElement* ClipElement::CreateAt(void* at, const CreateStruct& r) {
  auto* e = static_cast<ClipElement*>(ShapeElement::CreateAt(at, SHP_CLIP, r));
  // The rectangle sits in the 32-byte header itself, so a clip element has no data and its data
  // offset stays 0.
  e->Set(r.mClipX, r.mClipY, r.mClipWidth, r.mClipHeight);
  return e;
}

void ClipElement::Set(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  mX = x;
  mY = y;
  mWidth = width;
  mHeight = height;
}

// Each coordinate takes 4 bytes: three spots of dimension 2 need 24 bytes, 56 with the header.
std::int32_t HotSpotsElement::GetCreateSize(const CreateStruct& r) { return r.mNumHotSpots * r.mDimension * 4 + 32; }

// Fills the header only; Shape::CreateAt attaches the coordinate data, as it does for textures and
// colour tables.
HotSpotsElement* HotSpotsElement::CreateAt(void* at, const CreateStruct& r) {
  auto* e = static_cast<HotSpotsElement*>(ShapeElement::CreateAt(at, SHP_HOT_SPOTS, r));
  e->mCenterX = r.mCenterX;
  e->mCenterY = r.mCenterY;
  e->mDimension = r.mDimension;
  e->mNumHotSpots = r.mNumHotSpots;
  return e;
}

std::int32_t VobrElement::GetCreateSize(const CreateStruct& r) { return 16 + r.mVobrBinSize; }

VobrElement* VobrElement::CreateAt(void* at, const CreateStruct& r) {
  auto* e = static_cast<VobrElement*>(ShapeElement::CreateAt(at, SHP_VOBR, r));
  if (r.mVobrBinSize > 0) {
    char* data = reinterpret_cast<char*>(e) + 16;
    e->SetData(data, r.mVobrBinSize);
    // Marks the block with its size, "VOBR64" for 64 bytes. The text is cut to fit a small block,
    // and the bytes after it are left unset.
    std::snprintf(data, static_cast<std::size_t>(r.mVobrBinSize), "VOBR%d", r.mVobrBinSize);
  }
  return e;
}

std::int32_t CommentElement::GetCreateSize(const CreateStruct& r) { return 16 + r.mCommentLength + 1; }

CommentElement* CommentElement::CreateAt(void* at, const CreateStruct& r) {
  auto* e = static_cast<CommentElement*>(ShapeElement::CreateAt(at, SHP_COMMENT, r));
  char* data = reinterpret_cast<char*>(e) + 16;
  e->SetData(data, r.mCommentLength + 1);
  // Clearing the extra byte as well keeps text of up to mCommentLength characters terminated.
  std::memset(data, 0, static_cast<std::size_t>(r.mCommentLength) + 1);
  return e;
}

// ---------------------------------------------------------------------------
// Shapes.

std::int32_t Shape::GetCreateSize(const CreateStruct& r) {
  // Mirrors CreateAt step by step for a block that starts on a 32-byte boundary. An 8x8 DXT1
  // texture with a 5-character comment takes 64 + 22 = 86 bytes. Change the two together.
  const std::uint32_t el = r.mShapeElements;
  std::int32_t size = 0;
  bool texture = false;
  if ((el & kShapeTexture) != 0) {
    size += TextureElement::GetCreateSize(r);
    texture = true;
  }
  if ((el & kShapeClut) != 0) {
    if (texture && r.mClutSharedData != FLAG_ENABLED && size != 0) size = Up(size, 32);
    size += ClutElement::GetCreateSize(r);
  }
  if ((el & kShapeClip) != 0) size = (size != 0 ? Up(size, 16) : 0) + 32;
  if ((el & kShapeHotSpots) != 0) size = (size != 0 ? Up(size, 16) : 0) + HotSpotsElement::GetCreateSize(r);
  if ((el & kShapeVobr) != 0) size = (size != 0 ? Up(size, 16) : 0) + VobrElement::GetCreateSize(r);
  if ((el & kShapeComment) != 0) size = (size != 0 ? Up(size, 16) : 0) + CommentElement::GetCreateSize(r);
  return size;
}

Shape* Shape::CreateAt(Shape* at, const CreateStruct& r) {
  const std::uint32_t el = r.mShapeElements;
  // If this address is not 32-byte aligned, padding can come before the first element, so the
  // returned shape may differ from it and more room is needed than GetCreateSize reports.
  char* cursor = reinterpret_cast<char*>(at);
  ShapeElement* first = nullptr;
  ShapeElement* last = nullptr;
  // Appends an element and moves the cursor from where it was really placed, so alignment padding
  // is included.
  auto link = [&](ShapeElement* e, std::int32_t extent) {
    if (last != nullptr) last->SetNext(e);
    if (first == nullptr) first = e;
    last = e;
    cursor = reinterpret_cast<char*>(e) + extent;
  };
  if ((el & kShapeTexture) != 0) {
    const bool shared = r.mTextureSharedData == FLAG_ENABLED;
    // A shared texture has no data behind its header, so there is nothing to align and it goes
    // right at the cursor.
    char* p = shared ? cursor : PlaceData(cursor, 32, 32);
    TextureElement* t = TextureElement::CreateAt(p, r);
    const std::int32_t extent = TextureElement::GetCreateSize(r);
    // The data follows the header directly, and its size is the extent without those 32 bytes.
    if (!shared && extent > 32) t->SetData(p + 32, extent - 32);
    link(t, extent);
  }
  if ((el & kShapeClut) != 0) {
    const bool shared = r.mClutSharedData == FLAG_ENABLED;
    char* p = shared ? cursor : PlaceData(cursor, 32, 32);
    ClutElement* c = ClutElement::CreateAt(p, r);
    const std::int32_t extent = ClutElement::GetCreateSize(r);
    if (!shared && extent > 32) c->SetData(p + 32, extent - 32);
    link(c, extent);
  }
  if ((el & kShapeClip) != 0) link(ClipElement::CreateAt(PlaceData(cursor, 32, 16), r), 32);
  if ((el & kShapeHotSpots) != 0) {
    char* p = PlaceData(cursor, 32, 16);
    HotSpotsElement* h = HotSpotsElement::CreateAt(p, r);
    const std::int32_t extent = HotSpotsElement::GetCreateSize(r);
    if (extent > 32) h->SetData(p + 32, extent - 32);
    link(h, extent);
  }
  if ((el & kShapeVobr) != 0) link(VobrElement::CreateAt(PlaceData(cursor, 16, 16), r), VobrElement::GetCreateSize(r));
  if ((el & kShapeComment) != 0) {
    link(CommentElement::CreateAt(PlaceData(cursor, 16, 16), r), CommentElement::GetCreateSize(r));
  }
  if (last != nullptr) last->SetNext(nullptr);
  // Null when the request selects no element.
  return static_cast<Shape*>(first);
}

Shape* Shape::Create(const CreateStruct& r, std::int32_t arg) {
  const std::int32_t size = GetCreateSize(r);
  // A request without elements has size 0 and yields no shape.
  if (size <= 0) return nullptr;
  // The 32-byte alignment puts the first element at the very start of the block and makes the
  // computed size hold.
  void* block = MemObject::sAlloc("cr_shp", static_cast<std::uint32_t>(size), 32, arg, "Shape::Create", __FILE__,
                                  __LINE__);
  if (block == nullptr) return nullptr;
  Shape* s = CreateAt(static_cast<Shape*>(block), r);
  if (s == nullptr) {
    MemObject::sFree(block);
    return nullptr;
  }
  // Marks the first element as owner of the whole block, so that Destroy on the shape frees it;
  // the other flags are kept.
  s->mElementInfo = s->mElementInfo.get() | kElementOwned;
  return s;
}

ShapeElement* Shape::GetElement(std::int32_t kind) {
  // The search starts at this element and returns the first match, so it does not see elements
  // earlier in the chain.
  for (ShapeElement* e = this; e != nullptr; e = e->GetNext())
    if (e->GetElementType() == kind) return e;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Texel types.

bool TexelTypeHelper::IsTextureType(std::int32_t t) {
  // Must come before the table lookup, which has 256 entries.
  if (t < 0 || t > 255) return false;
  return kBpp[static_cast<std::size_t>(t)] != 0 && !IsClutType(t);
}

bool TexelTypeHelper::IsSwizzleable(std::int32_t t) {
  if (t < 0 || t > 255) return false;
  const int b = kBpp[static_cast<std::size_t>(t)];
  // Rules out types 8 to 15 and the 12-bit formats; TextureElement::CreateAt then drops a swizzle
  // request silently.
  return b == 4 || b == 8 || b == 15 || b == 16 || b == 32;
}

void GstTypeHelper::GetGstTypeInfo(std::int32_t t, GstTypeInfo* info) {
  if (info == nullptr) return;
  if (t >= 8 && t <= 15) {
    // The low two bits of the type select a width of 1, 2, 4 or 8: type 10 gives blocks of 4x2
    // with 1 detail bit, type 15 blocks of 8x2 with 2.
    info->blockWidth = 1 << ((t - 8) & 3);
    info->blockHeight = 2;
    info->detailBits = t <= 11 ? 1 : 2;
  } else {
    *info = GstTypeInfo{1, 1, 0};
  }
}

std::int32_t GstTypeHelper::GetGstBaseSize(std::int32_t t, std::int32_t w, std::int32_t h) {
  GstTypeInfo i{};
  GetGstTypeInfo(t, &i);
  // One byte per block: type 10 at 64x32 gives 2048 / 8 = 256 bytes. Callers pass sizes already
  // rounded up, so the blocks divide evenly.
  return w * h / (i.blockWidth * i.blockHeight);
}

// Only 4 and 8 bits per texel have a palette size here; other depths give 0.
std::int32_t GetNumberOfColours(std::int32_t bpp) { return bpp == 4 ? 16 : bpp == 8 ? 256 : 0; }

}  // namespace SarnShape
