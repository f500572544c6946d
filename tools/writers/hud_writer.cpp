/*
 * Serialises HUD layouts into one growing big-endian byte buffer. WriteHud reserves the header,
 * then appends the standard layout and, if given, the wide one, each as a colour table followed by
 * an element tree. WriteHudElement does the main work: it fills a zeroed fixed-size image for the
 * element, appends it, adds the trailing strings and records, and recurses into the children. The
 * trailing parts carry no tags, so the order of the appends is the format. The builders at the end
 * only fill descriptions.
 */
#include "writers/hud_writer.h"

#include <bit>
#include <cstring>

#include "framework/modules/hud/hud_resource_format.h"

namespace quillmoor::writers {

namespace H = TULM::Modules::HUD;
namespace O = TULM::Modules::HUD::ImageOffset;

namespace {

// Overwrites four bytes that must already exist; the buffer is not grown. Append32 is the growing
// form.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}
// Stores the float's bit pattern, not a converted number: 1.0f becomes 3F 80 00 00.
void PutF(std::vector<std::uint8_t>& b, std::size_t at, float v) { Put32(b, at, std::bit_cast<std::uint32_t>(v)); }
template <std::size_t N>
void PutFs(std::vector<std::uint8_t>& b, std::size_t at, const std::array<float, N>& v) {
  for (std::size_t i = 0; i < N; ++i) PutF(b, at + 4 * i, v[i]);
}
// Copied byte by byte in array order, so colours need no byte swapping.
void PutRgba(std::vector<std::uint8_t>& b, std::size_t at, const HudRgba& c) { std::memcpy(&b[at], c.data(), 4); }
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  Put32(out, at, v);
}
// Turns an empty string into the null string. Passing a pointer to an empty string to
// WriteHudString instead writes a terminator and its padding.
void AppendString(std::vector<std::uint8_t>& out, const std::string& s) { WriteHudString(out, s.empty() ? nullptr : &s); }

}  // namespace

void WriteHudString(std::vector<std::uint8_t>& out, const std::string* s) {
  // The length counts the terminator and 0 is kept for null, so an empty string has length 1. It
  // must fit in 16 bits.
  const std::size_t len = s == nullptr ? 0 : s->size() + 1;
  // Pads the text to a multiple of four; the outer % 4 turns a padding of 4 into 0. "abc" has
  // length 4 and padding 0, "abcd" length 5 and padding 3, so 8 bytes follow its two length
  // fields.
  const std::size_t pad = (4 - len % 4) % 4;
  out.push_back(static_cast<std::uint8_t>(len >> 8));
  out.push_back(static_cast<std::uint8_t>(len));
  out.push_back(static_cast<std::uint8_t>(pad >> 8));
  out.push_back(static_cast<std::uint8_t>(pad));
  if (s == nullptr) return;
  out.insert(out.end(), s->begin(), s->end());
  out.insert(out.end(), 1 + pad, 0);
}

void WriteHudElement(std::vector<std::uint8_t>& out, const HudElementDesc& e) {
  Append32(out, e.kind);
  std::size_t size = H::ElementImageSize(e.kind);
  // A size of 0 marks an id that is not built in; the description then supplies the image size.
  if (size == 0) size = e.imageSize;
  std::vector<std::uint8_t> img(size, 0);
  // A custom image shorter than 40 bytes skips the common fields and stays zero, as writing them
  // does not grow the image.
  if (size >= 40) {
    Put32(img, O::kClassId, e.kind);
    PutF(img, O::kPosition, e.x);
    PutF(img, O::kPosition + 4, e.y);
    // Bit 0x4 follows the presence of a transition, so callers need not set it: the default flags
    // 0x1 become 0x5.
    Put32(img, O::kFlags, e.flags | (e.transition ? 0x4u : 0u));
    Put32(img, O::kViewport, e.viewport);
  }
  const std::uint32_t k = e.kind;
  const bool known = H::ElementImageSize(k) != 0;
  // Kinds are tested as bit masks. The check for a built-in kind keeps a custom id that happens to
  // share bits from writing fields into an image of arbitrary size.
  auto is = [&](std::uint32_t bit) { return known && (k & bit) != 0; };
  // These blocks are not exclusive: a kind with several bits set gets the fields of each. Bytes
  // that no block writes stay zero.
  if (is(H::ELEMENT_ID_RECT)) {
    PutF(img, O::kRectW, e.w);
    PutF(img, O::kRectH, e.h);
    PutRgba(img, O::kRectColor, e.color);
    PutFs(img, O::kRectUV, e.uv);
    PutF(img, O::kRectScale, e.scale);
    PutFs(img, O::kRectCenter, e.center);
  }
  if (is(H::ELEMENT_ID_TEXT)) {
    Put32(img, O::kTextFont, e.font);
    Put32(img, O::kTextButtonFont, e.buttonFont);
    PutRgba(img, O::kTextColor, e.fontColor);
    PutRgba(img, O::kTextShadowColor, e.shadowColor);
    PutFs(img, O::kTextShadowOffset, e.shadowOffset);
    PutF(img, O::kTextScale, e.textScale);
    Put32(img, O::kTextJustify, e.justify);
    PutF(img, O::kTextButtonScale, e.buttonScale);
  }
  if (is(H::ELEMENT_ID_METER)) {
    Put32(img, O::kMeterAxis, e.axis);
    // The cast keeps the bits of a negative value: -1 is stored as FF FF FF FF.
    Put32(img, O::kMeterMax, static_cast<std::uint32_t>(e.max));
    Put32(img, O::kMeterCur, static_cast<std::uint32_t>(e.cur));
  }
  if (is(H::ELEMENT_ID_MASKMETER)) PutFs(img, O::kMaskUV, e.maskUV);
  if (is(H::ELEMENT_ID_STACKMETER)) {
    PutFs(img, O::kStackFillerUV, e.fillerUV);
    PutFs(img, O::kStackFillerDims, e.fillerDims);
    PutFs(img, O::kStackFillerOffset, e.fillerOffset);
    PutRgba(img, O::kStackFillerColor, e.fillerColor);
    Put32(img, O::kStackBkgType, e.bkgType);
    PutFs(img, O::kStackEmptyEdgeDims, e.emptyEdgeDims);
    PutFs(img, O::kStackUVEmptyEdge, e.uvEmptyEdge);
    PutFs(img, O::kStackFullEdgeDims, e.fullEdgeDims);
    PutFs(img, O::kStackUVFullEdge, e.uvFullEdge);
  }
  // Text boxes take font, colours, shadow offset, scales and justify from the same description
  // fields as plain text, but store them at offsets of their own.
  if (is(H::ELEMENT_ID_TEXTBOX)) {
    Put32(img, O::kBoxFont, e.font);
    Put32(img, O::kBoxButtonFont, e.buttonFont);
    PutRgba(img, O::kBoxColor, e.fontColor);
    PutRgba(img, O::kBoxShadowColor, e.shadowColor);
    PutFs(img, O::kBoxBorder, e.border);
    PutFs(img, O::kBoxTextOffset, e.textOffset);
    PutFs(img, O::kBoxShadowOffset, e.shadowOffset);
    PutRgba(img, O::kBoxBorderColor, e.borderColor);
    PutF(img, O::kBoxScale, e.textScale);
    Put32(img, O::kBoxDisplayBorder, e.displayBorder);
    Put32(img, O::kBoxHJustify, e.justify);
    Put32(img, O::kBoxScaleBox, e.scaleBox);
    Put32(img, O::kBoxVJustify, e.verticalJustify);
    PutF(img, O::kBoxButtonScale, e.buttonScale);
  }
  if (is(H::ELEMENT_ID_SCALETEXTBOX)) {
    Put32(img, O::kScaleBoxContainer, e.pieceContainerKey);
    PutFs(img, O::kScaleBoxMargin, e.margin);
    PutFs(img, O::kScaleBoxEdgeFill, e.edgeFill);
  }
  if (is(H::ELEMENT_ID_MODEL)) {
    Put32(img, 40, e.modelHash);
    PutF(img, 64, e.modelScale);
    PutF(img, 68, e.modelAngles[0]);
    PutF(img, 72, e.modelAngles[1]);
    PutF(img, 76, e.modelAngles[2]);
  }
  if (is(H::ELEMENT_ID_VFX)) Put32(img, 52, e.vfxFrameCount);
  // Size and colour come from the fields the rectangle also uses, but land near the end of the
  // map's much larger image.
  if (is(H::ELEMENT_ID_MAP)) {
    PutF(img, 9136, e.w);
    PutF(img, 9140, e.h);
    PutRgba(img, 9144, e.color);
    PutRgba(img, 9148, e.bgColor);
    img[9172] = e.hideSet0;
    img[9173] = e.hideSet1;
  }
  out.insert(out.end(), img.begin(), img.end());

  // Trailing data: the transition, the name, then what the kind adds.
  Append32(out, e.transition ? 1u : 0u);
  // The word just written tells whether this block follows; without a transition the name comes
  // next.
  if (e.transition) {
    const HudTransitionDesc& t = *e.transition;
    std::vector<std::uint8_t> b(H::kHudTransitionSize, 0);
    PutF(b, O::kTrFade, t.fadePoint);
    PutF(b, O::kTrScalePoint, t.scalePoint);
    PutF(b, O::kTrSpeedPercent, t.speedPercent);
    PutF(b, O::kTrSpeedLinear, t.speedLinear);
    PutFs(b, O::kTrOffsetStart, t.offsetStart);
    PutFs(b, O::kTrOffsetEnd, t.offsetEnd);
    PutF(b, O::kTrScaleStart, t.scaleStart);
    PutF(b, O::kTrScaleEnd, t.scaleEnd);
    PutFs(b, O::kTrScaleCenter, t.scaleCenter);
    PutF(b, O::kTrStartFadeDelay, t.startFadeDelay);
    PutF(b, O::kTrEndFadeDelay, t.endFadeDelay);
    PutF(b, O::kTrStartScaleDelay, t.startScaleDelay);
    PutF(b, O::kTrEndScaleDelay, t.endScaleDelay);
    out.insert(out.end(), b.begin(), b.end());
  }
  // A name that is set but empty is written as an empty string, which differs from the null string
  // of an unset name.
  WriteHudString(out, e.name ? &*e.name : nullptr);
  if (known) {
    // Sound, effect and map are matched by the whole id before the bit tests below, so they never
    // fall through to the text or rectangle strings.
    if (k == H::KIND_SOUND) {
      AppendString(out, e.soundFile);
    } else if (k == H::KIND_VFX) {
      AppendString(out, e.vfxName);
    } else if (k == H::KIND_MAP) {
      // The count sits in the upper 16 bits, so three marker types give 0x00030000 and the count
      // must fit in 16 bits.
      Append32(out, static_cast<std::uint32_t>(e.markerTypes.size()) << 16);
      for (const HudElementDesc::MarkerType& t : e.markerTypes) {
        // Each 56-byte record is followed at once by its own two strings, so the records do not
        // form a plain array. The first 12 bytes stay zero.
        std::vector<std::uint8_t> b(56, 0);
        PutFs(b, 12, t.uv);
        PutF(b, 28, t.clampRadius);
        PutF(b, 32, t.size);
        PutF(b, 36, t.visibleDistance);
        Put32(b, 40, t.flags);
        PutRgba(b, 44, t.color);
        Put32(b, 48, t.up);
        Put32(b, 52, t.down);
        out.insert(out.end(), b.begin(), b.end());
        AppendString(out, t.name);
        AppendString(out, t.texName);
      }
      std::vector<std::uint8_t> border(36, 0);
      PutFs(border, 8, e.borderUV);
      PutF(border, 24, e.borderRadius);
      PutF(border, 28, e.borderClampRadius);
      PutRgba(border, 32, e.borderColor2);
      out.insert(out.end(), border.begin(), border.end());
      AppendString(out, e.borderTexName);
      std::vector<std::uint8_t> mask(24, 0);
      PutFs(mask, 8, e.mapMaskUV);
      out.insert(out.end(), mask.begin(), mask.end());
      AppendString(out, e.maskTexName2);
      std::vector<std::uint8_t> raster(12, 0);
      for (int i = 0; i < 3; ++i) Put32(raster, 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(e.mapRaster[i]));
      out.insert(out.end(), raster.begin(), raster.end());
    } else if ((k & H::ELEMENT_ID_TEXTBOX) != 0 || (k & H::ELEMENT_ID_TEXT) != 0) {
      // For a kind that combines text with a rectangle, the texture name must come before the
      // text.
      if ((k & H::ELEMENT_ID_RECT) != 0) AppendString(out, e.texName);
      AppendString(out, e.text);
    } else if ((k & H::ELEMENT_ID_RECT) != 0) {
      AppendString(out, e.texName);
      if ((k & H::ELEMENT_ID_MASKMETER) != 0) AppendString(out, e.maskTexName);
      if ((k & H::ELEMENT_ID_STACKMETER) != 0) AppendString(out, e.fillerTexName);
    }
  }
  // Also applied to built-in kinds. These bytes come before the child count, so they shift
  // everything after them.
  out.insert(out.end(), e.extraTrailing.begin(), e.extraTrailing.end());
  // Written for leaves too, as 0. The children follow depth first, each with its whole subtree
  // before the next sibling.
  Append32(out, static_cast<std::uint32_t>(e.children.size()));
  for (const HudElementDesc& c : e.children) WriteHudElement(out, c);
}

namespace {

void WriteLayout(std::vector<std::uint8_t>& out, const HudLayoutDesc& layout) {
  Append32(out, static_cast<std::uint32_t>(layout.colors.size()));
  for (const auto& [name, rgba] : layout.colors) {
    // The pointer is never null, so an empty colour name is written as an empty string, not as the
    // null string. Order and duplicates are kept.
    WriteHudString(out, &name);
    out.insert(out.end(), rgba.begin(), rgba.end());
  }
  WriteHudElement(out, layout.root);
}

}  // namespace

std::vector<std::uint8_t> WriteHud(const HudLayoutDesc& standard, const HudLayoutDesc* wide) {
  std::vector<std::uint8_t> out(H::kHudResourceHeaderSize, 0);
  out[0] = H::kHudResourceWord0 >> 8;
  out[1] = H::kHudResourceWord0 & 0xFF;
  out[2] = H::kHudResourceWord1 >> 8;
  out[3] = H::kHudResourceWord1 & 0xFF;
  WriteLayout(out, standard);
  if (wide != nullptr) {
    // The wide layout starts where the standard one ends, so its offset is known only now and must
    // be taken before WriteLayout grows the buffer. Without a wide layout the word stays 0.
    Put32(out, 4, static_cast<std::uint32_t>(out.size()));
    WriteLayout(out, *wide);
  }
  return out;
}

HudElementDesc HudGroup(const std::string& name, std::vector<HudElementDesc> children) {
  HudElementDesc e;
  e.kind = H::KIND_ELEMENT;
  e.name = name;
  e.children = std::move(children);
  return e;
}

HudElementDesc HudRect(const std::string& name, float x, float y, float w, float h, HudRgba color) {
  HudElementDesc e;
  e.kind = H::KIND_RECT;
  e.name = name;
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  e.color = color;
  return e;
}

HudElementDesc HudText(const std::string& name, float x, float y, const std::string& text, std::uint32_t font) {
  HudElementDesc e;
  e.kind = H::KIND_TEXT;
  e.name = name;
  e.x = x;
  e.y = y;
  e.text = text;
  e.font = font;
  return e;
}

HudElementDesc HudMeter(const std::string& name, float x, float y, float w, float h, std::uint32_t axis,
                        std::int32_t max, std::int32_t cur, HudRgba color) {
  // Reuses the rectangle's fields, then replaces the kind; the meter values are added to the same
  // description.
  HudElementDesc e = HudRect(name, x, y, w, h, color);
  e.kind = H::KIND_METER;
  e.axis = axis;
  e.max = max;
  e.cur = cur;
  return e;
}

}  // namespace quillmoor::writers
