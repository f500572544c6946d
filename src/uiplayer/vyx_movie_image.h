#pragma once
// The movie image and its constant table: two big-endian blobs made offline.
// The image is used where it lies: Resolve checks every offset, count, index
// and string of both blobs first and refuses the movie (one report, nothing
// changed) when one does not fit; it then turns the image's offsets into
// self-relative references (ImageRef) in place, and fields that receive
// outside objects (pushed values, label tables, platform handles,
// dictionaries) into slot numbers of the player's slot tables. Unresolve
// writes the stored numbers back, so the image is byte for byte as loaded.
// The constant table is only read.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/image.h"
#include "uiplayer/vyx_slots.h"

namespace TULM::Vyx {

class VyxValue;
class VyxNativeHash;
class KZStringC;

// Layout of the two blobs (byte offsets within each record).
namespace VyxLayout {
// Constant table.
inline constexpr std::uint32_t kTableHeadSize = 32;
inline constexpr std::uint32_t kTableMagicSize = 20;
inline constexpr std::uint32_t kTableMainCharacter = 20;
inline constexpr std::uint32_t kTableCount = 24;
inline constexpr std::uint32_t kTableEntries = 28;
inline constexpr std::uint32_t kConstantSize = 8;
// Image head: the version mark.
inline constexpr std::uint32_t kVersionMark = 8;
inline constexpr std::uint32_t kVersionDigit = 9;
// Character record.
inline constexpr std::uint32_t kCharacterSize = 60;
inline constexpr std::uint32_t kCharType = 0;
inline constexpr std::uint32_t kCharParentAnim = 4;
inline constexpr std::uint32_t kParentAnimStored = 0x09876543u;
inline constexpr std::uint32_t kShapeBounds = 8;
inline constexpr std::uint32_t kShapeID = 24;
inline constexpr std::uint32_t kTextBounds = 8;
inline constexpr std::uint32_t kTextFontID = 24;
inline constexpr std::uint32_t kTextAlignment = 28;
inline constexpr std::uint32_t kTextColour = 32;
inline constexpr std::uint32_t kTextFontHeight = 36;
inline constexpr std::uint32_t kTextReadOnly = 40;
inline constexpr std::uint32_t kTextMultiLine = 44;
inline constexpr std::uint32_t kTextWordWrap = 48;
inline constexpr std::uint32_t kTextInitialText = 52;
inline constexpr std::uint32_t kTextVariable = 56;
inline constexpr std::uint32_t kFontName = 8;
inline constexpr std::uint32_t kFontGlyphCount = 12;
inline constexpr std::uint32_t kFontGlyphs = 16;
inline constexpr std::uint32_t kSoundID = 8;
inline constexpr std::uint32_t kBitmapID = 8;
inline constexpr std::uint32_t kMorphStart = 8;
inline constexpr std::uint32_t kMorphEnd = 12;
inline constexpr std::uint32_t kMovieBody = 8;  // sprites and animations
inline constexpr std::uint32_t kAnimCharCount = 20;
inline constexpr std::uint32_t kAnimChars = 24;
inline constexpr std::uint32_t kAnimWidth = 28;
inline constexpr std::uint32_t kAnimHeight = 32;
inline constexpr std::uint32_t kAnimMsPerFrame = 36;
inline constexpr std::uint32_t kAnimImportCount = 40;
inline constexpr std::uint32_t kAnimImports = 44;
inline constexpr std::uint32_t kAnimExportCount = 48;
inline constexpr std::uint32_t kAnimExports = 52;
inline constexpr std::uint32_t kAnimConstantIndex = 56;
inline constexpr std::uint32_t kStaticBounds = 8;
inline constexpr std::uint32_t kStaticMatrix = 24;
inline constexpr std::uint32_t kStaticRecordCount = 48;
inline constexpr std::uint32_t kStaticRecords = 52;
inline constexpr std::uint32_t kStaticRecordSize = 56;
inline constexpr std::uint32_t kStaticRecFont = 0;
inline constexpr std::uint32_t kStaticRecCXForm = 4;  // eight floats: scale, then translate
inline constexpr std::uint32_t kStaticRecXOffset = 36;
inline constexpr std::uint32_t kStaticRecYOffset = 40;
inline constexpr std::uint32_t kStaticRecScale = 44;
inline constexpr std::uint32_t kStaticRecGlyphCount = 48;
inline constexpr std::uint32_t kStaticRecGlyphs = 52;
// Movie (inside a sprite or animation body).
inline constexpr std::uint32_t kMovieFrameCount = 0;
inline constexpr std::uint32_t kMovieFrames = 4;
inline constexpr std::uint32_t kMovieLabels = 8;
inline constexpr std::uint32_t kFrameSize = 8;
inline constexpr std::uint32_t kFrameControlCount = 0;
inline constexpr std::uint32_t kFrameControls = 4;
// Control record.
inline constexpr std::uint32_t kControlSize = 64;
inline constexpr std::uint32_t kCtlType = 0;
inline constexpr std::uint32_t kDoActionStream = 4;
inline constexpr std::uint32_t kLabelText = 4;
inline constexpr std::uint32_t kPlaceFlags = 4;
inline constexpr std::uint32_t kPlaceDepth = 8;
inline constexpr std::uint32_t kPlaceCharacter = 12;
inline constexpr std::uint32_t kPlaceMatrix = 16;
inline constexpr std::uint32_t kPlaceCXForm = 40;
inline constexpr std::uint32_t kPlaceRatio = 48;
inline constexpr std::uint32_t kPlaceName = 52;
inline constexpr std::uint32_t kPlaceClipDepth = 56;
inline constexpr std::uint32_t kPlaceActions = 60;
inline constexpr std::uint32_t kRemoveDepth = 4;
inline constexpr std::uint32_t kBackgroundColour = 4;
inline constexpr std::uint32_t kSoundControlID = 4;
inline constexpr std::uint32_t kInitSprite = 4;
inline constexpr std::uint32_t kInitStream = 8;
inline constexpr std::uint32_t kEventSetSize = 8;
inline constexpr std::uint32_t kEventBlockSize = 12;
inline constexpr std::uint32_t kEventBlockStream = 8;
inline constexpr std::uint32_t kImportSize = 16;
inline constexpr std::uint32_t kExportSize = 8;
}  // namespace VyxLayout

enum VyxCharacterType : int {
  VyxCharacterType_Shape = 1,
  VyxCharacterType_Text = 2,
  VyxCharacterType_Font = 3,
  VyxCharacterType_Button = 4,
  VyxCharacterType_Sprite = 5,
  VyxCharacterType_Sound = 6,
  VyxCharacterType_Bitmap = 7,
  VyxCharacterType_Morph = 8,
  VyxCharacterType_Animation = 9,
  VyxCharacterType_StaticText = 10,
  VyxCharacterType_None = 11,
  VyxCharacterType_Video = 12,
};

enum VyxControlType : int {
  VyxControlType_DoAction = 1,
  VyxControlType_FrameLabel = 2,
  VyxControlType_PlaceObject2 = 3,
  VyxControlType_RemoveObject2 = 4,
  VyxControlType_BackgroundColour = 5,
  VyxControlType_StartSound = 6,
  VyxControlType_StartSoundStream = 7,
  VyxControlType_DoInitAction = 8,
};

enum VyxPlaceObjectFlags : unsigned {
  VyxPlaceObjectFlag_None = 0,
  VyxPlaceObjectFlag_Move = 1,
  VyxPlaceObjectFlag_Character = 2,
  VyxPlaceObjectFlag_Matrix = 4,
  VyxPlaceObjectFlag_CXForm = 8,
  VyxPlaceObjectFlag_Ratio = 16,
  VyxPlaceObjectFlag_Name = 32,
  VyxPlaceObjectFlag_DefineClip = 64,
  VyxPlaceObjectFlag_Actions = 128,
};

enum VyxConstantType : std::uint32_t {
  VyxConstant_String = 1,
  VyxConstant_Undefined = 3,
  VyxConstant_Register = 4,
  VyxConstant_Boolean = 5,
  VyxConstant_Float = 6,
  VyxConstant_Integer = 7,
  VyxConstant_Lookup = 8,
};

// Big-endian word access to image bytes.
inline std::uint32_t VyxRead32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void VyxWrite32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline std::uint16_t VyxRead16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
// A resolved reference field: the target, or null.
template <class T = unsigned char>
inline T* VyxRef(const unsigned char* field) {
  return reinterpret_cast<const ImageRef<T>*>(field)->get();
}
inline const char* VyxRefText(const unsigned char* field) { return VyxRef<char>(field); }

// The player's tables behind the slot fields of resolved images. A pushed
// value keeps the constant index its item held, which un-resolve writes back.
struct VyxItemSlot {
  VyxValue* value = nullptr;
  std::uint32_t stored = 0;
};
extern VyxSlotTable<VyxItemSlot> gVyxValueSlots;
// The value of an item slot, or null.
inline VyxValue* VyxItemValue(std::uint32_t slot) {
  const VyxItemSlot* item = gVyxValueSlots.Find(slot);
  return item != nullptr ? item->value : nullptr;
}
extern VyxSlotTable<void*> gVyxHandleSlots;
extern VyxSlotTable<VyxNativeHash*> gVyxLabelSlots;
// A dictionary: a value list of an image.
struct VyxDictionary {
  int nItems = 0;
  const unsigned char* apItems = nullptr;  // resolved items (value slots)
};
extern VyxSlotTable<VyxDictionary> gVyxDictionarySlots;

// Checks an image and its table without changing a byte; false with the
// first fault in `report`.
bool VyxValidateMovie(const unsigned char* image, std::size_t imageSize, const unsigned char* table,
                      std::size_t tableSize, char* report, std::size_t reportSize);

// One movie image in the player: its bytes, main character and platform
// data. The image must stay where it is while the movie is resolved.
class VyxMovieImage {
 public:
  VyxMovieImage() = default;
  ~VyxMovieImage();
  VyxMovieImage(const VyxMovieImage&) = delete;
  VyxMovieImage& operator=(const VyxMovieImage&) = delete;

  // Validates, then fixes up in place. False (one report through the debug
  // slot, nothing changed) when the movie is refused.
  bool Resolve(unsigned char* image, std::size_t imageSize, const unsigned char* table, std::size_t tableSize,
               void* userData);
  // Fonts, bitmaps and morphs: indices to characters, textures bound.
  void Link();
  // Everything back to the stored form; platform handles released once.
  void Unresolve();

  bool IsResolved() const { return mpImage != nullptr; }
  unsigned char* GetImage() const { return mpImage; }
  std::size_t GetSize() const { return mnSize; }
  // The main character's record.
  unsigned char* GetMainCharacter() const { return mpImage != nullptr ? mpImage + mnMain : nullptr; }
  // Character record of a slot, or null.
  unsigned char* GetCharacter(int index) const;
  int GetCharacterCount() const;
  // Slot of a character record, -1 when not found.
  int UnmapCharacter(const unsigned char* character) const;
  // The import whose target slot is index, or -1.
  int IsImport(int index) const;
  int GetImportCount() const;
  // The file and the exported name of import m (null outside).
  const char* ImportFile(int m) const;
  const char* ImportName(int m) const;
  // The character exported under the name, or null.
  unsigned char* FindExport(const char* name) const;
  int getSwfVersion() const;
  const char* GetLastReport() const { return maReport; }

 private:
  // A character index field becomes a reference to that character.
  void LinkIndex(unsigned char* field);
  void UnlinkIndex(unsigned char* field);

  unsigned char* mpImage = nullptr;
  std::size_t mnSize = 0;
  std::uint32_t mnMain = 0;
  void* mpUserData = nullptr;
  bool mbLinked = false;
  // Glyph and morph entries whose character slot was empty at link time:
  // (field, stored index), so un-resolve writes the index back.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> mUnlinked;
  char maReport[192] = "";
};

// The movie view of a sprite or animation body (12 bytes).
struct VyxMovieView {
  unsigned char* movie = nullptr;
  int FrameCount() const { return static_cast<int>(VyxRead32(movie + VyxLayout::kMovieFrameCount)); }
  // The frame record n (resolved), or null.
  unsigned char* Frame(int n) const;
  int ControlCount(int frame) const;
  unsigned char* Control(int frame, int i) const;
  // The frame of a label, -1 when the movie has none of that name.
  int labelToFrame(const KZStringC* label) const;
};

// The version of a stored or resolved image: '7' after the ':' mark, else 6.
int VyxImageSwfVersion(const unsigned char* image, std::size_t size);

}  // namespace TULM::Vyx
