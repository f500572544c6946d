#pragma once
// Layout of "HUD" resources, shared by the reader and the writer: the two
// identification words, the wide-screen layout offset, element kind ids with
// the size of each kind's stored object image, and the transition block.
// Resources are big-endian.
#include <cstddef>
#include <cstdint>

namespace TULM::Modules::HUD {

inline constexpr std::uint16_t kHudResourceWord0 = 0x0120;
inline constexpr std::uint16_t kHudResourceWord1 = 0x0032;
inline constexpr std::size_t kHudResourceHeaderSize = 8;

// Kind bits: a kind id is the OR of the bits of the class and its bases.
enum ElementID : std::uint32_t {
  ELEMENT_ID_BASE = 0x1,
  ELEMENT_ID_RECT = 0x2,
  ELEMENT_ID_TEXT = 0x4,
  ELEMENT_ID_METER = 0x8,
  ELEMENT_ID_TEXTBOX = 0x10,
  ELEMENT_ID_STACKMETER = 0x20,
  ELEMENT_ID_MAP = 0x40,
  ELEMENT_ID_SOUND = 0x80,
  ELEMENT_ID_SCALETEXTBOX = 0x100,
  ELEMENT_ID_MODEL = 0x200,
  ELEMENT_ID_MASKMETER = 0x400,
  ELEMENT_ID_VFX = 0x800,
};

// Built-in kind ids.
enum ElementKind : std::uint32_t {
  KIND_ELEMENT = 1,
  KIND_RECT = 3,
  KIND_TEXT = 5,
  KIND_METER = 11,
  KIND_TEXTBOX = 19,
  KIND_STACKMETER = 43,
  KIND_MAP = 65,
  KIND_SOUND = 129,
  KIND_SCALETEXTBOX = 275,
  KIND_MODEL = 513,
  KIND_MASKMETER = 1035,
  KIND_VFX = 2049,
};

// Bytes of the stored object image of a built-in kind; 0 for any other id.
constexpr std::size_t ElementImageSize(std::uint32_t kind) {
  switch (kind) {
    case KIND_ELEMENT: return 40;
    case KIND_RECT: return 88;
    case KIND_TEXT: return 80;
    case KIND_METER: return 100;
    case KIND_TEXTBOX: return 160;
    case KIND_STACKMETER: return 196;
    case KIND_MAP: return 9176;
    case KIND_SOUND: return 44;
    case KIND_SCALETEXTBOX: return 272;
    case KIND_MODEL: return 116;
    case KIND_MASKMETER: return 124;
    case KIND_VFX: return 56;
    default: return 0;
  }
}

inline constexpr std::size_t kHudTransitionSize = 76;

// Field offsets inside the stored images.
namespace ImageOffset {
inline constexpr std::size_t kClassId = 4, kPosition = 12, kFlags = 32, kViewport = 36;
// Rectangle.
inline constexpr std::size_t kRectW = 40, kRectH = 44, kRectColor = 48, kRectUV = 60, kRectScale = 76,
                             kRectCenter = 80;
// Text.
inline constexpr std::size_t kTextFont = 44, kTextButtonFont = 48, kTextColor = 52, kTextShadowColor = 56,
                             kTextShadowOffset = 60, kTextScale = 68, kTextJustify = 72, kTextButtonScale = 76;
// Meter.
inline constexpr std::size_t kMeterAxis = 88, kMeterMax = 92, kMeterCur = 96;
// Mask meter.
inline constexpr std::size_t kMaskUV = 108;
// Stack meter.
inline constexpr std::size_t kStackFillerUV = 108, kStackFillerDims = 124, kStackFillerOffset = 132,
                             kStackFillerColor = 140, kStackBkgType = 144, kStackEmptyEdgeDims = 148,
                             kStackUVEmptyEdge = 156, kStackFullEdgeDims = 172, kStackUVFullEdge = 180;
// Text box.
inline constexpr std::size_t kBoxFont = 92, kBoxButtonFont = 96, kBoxColor = 100, kBoxShadowColor = 104,
                             kBoxBorder = 108, kBoxTextOffset = 116, kBoxShadowOffset = 124, kBoxBorderColor = 132,
                             kBoxScale = 136, kBoxDisplayBorder = 140, kBoxHJustify = 144, kBoxScaleBox = 148,
                             kBoxVJustify = 152, kBoxButtonScale = 156;
// Scale text box.
inline constexpr std::size_t kScaleBoxContainer = 160, kScaleBoxMargin = 208, kScaleBoxEdgeFill = 224;
// Transition block.
inline constexpr std::size_t kTrFade = 0, kTrScalePoint = 4, kTrSpeedPercent = 8, kTrSpeedLinear = 12,
                             kTrOffsetStart = 16, kTrOffsetEnd = 24, kTrScaleStart = 32, kTrScaleEnd = 36,
                             kTrScaleCenter = 40, kTrStartFadeDelay = 48, kTrEndFadeDelay = 52,
                             kTrStartScaleDelay = 56, kTrEndScaleDelay = 60, kTrTime = 64, kTrStartTime = 68,
                             kTrFlags = 72;
}  // namespace ImageOffset

}  // namespace TULM::Modules::HUD
