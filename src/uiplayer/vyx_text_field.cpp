/*
 * Implements the script-visible text field and the text format object that scripts exchange with
 * it. A field takes its starting values from a character record and then tracks its state in
 * eFlags: most property writes clear Allocated and add the reason for the change. The next Draw,
 * or a script read that needs measurements, reaches ensureStringAllocated, which frees the old
 * platform handle, requests a new one and takes back the bounds, text size and scroll limit. A
 * field may be bound to a script variable, which is read again before each layout and written when
 * the script sets the text. Formats keep a marker value for attributes that were not given, so
 * merging one into another changes just what was set.
 */
#include "uiplayer/vyx_text_field.h"

#include <cstring>

#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

// Only its address matters. It stands in zID for an empty text that counts as laid out but has no
// platform handle, so ReleaseHandle and Draw must compare against it before calling the platform.
char gVyxEmptyTextHandle = 0;

namespace {

using namespace VyxLayout;

// Copies the bits through memcpy, since the record is raw bytes and reading it through a float
// pointer would break the aliasing and alignment rules.
float ReadFloat(const unsigned char* p) {
  const std::uint32_t bits = VyxRead32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The order must match kNames in TextMembersIndex, which turns a table index straight into this
// enum. kMouseWheelEnabled has to stay last because it bounds the search loop.
enum TextMember {
  kNoMember = 0, kAutoSize, kBackground, kBackgroundColor, kBorder, kBorderColor, kHscroll, kLength, kMaxChars,
  kMaxscroll, kMultiline, kScroll, kText, kTextColor, kTextHeight, kTextWidth, kType, kVariable, kWordWrap, kHeight,
  kWidth, kMouseWheelEnabled
};

TextMember TextMembersIndex(const KZStringC& name) {
  const int length = name.GetLength();
  // Quick rejection before the string compares: the shortest names, "text" and "type", have 4
  // characters and the longest, "mouseWheelEnabled", has 17. A longer name added to the table
  // needs this limit raised or it can't match.
  if (length < 4 || length > 17) return kNoMember;
  static const char* const kNames[] = {
      nullptr,    "autoSize", "background", "backgroundColor", "border",   "borderColor", "hscroll",   "length",
      "maxChars", "maxscroll", "multiline", "scroll",          "text",     "textColor",   "textHeight", "textWidth",
      "type",     "variable", "wordWrap",   "_height",         "_width",   "mouseWheelEnabled"};
  // Starts at 1 because entry 0 is the null placeholder for kNoMember and must not be compared.
  for (int i = 1; i <= kMouseWheelEnabled; ++i) {
    if (name == kNames[i]) return static_cast<TextMember>(i);
  }
  return kNoMember;
}

// Turns a failed Create into the undefined value, so the helpers below do not pass a null result
// on to the script.
VyxValue* Or(VyxValue* v) { return v != nullptr ? v : VyxGetUndefined(); }
VyxValue* Integer(int i) { return Or(VyxInteger::Create(i)); }
VyxValue* Float(float f) { return Or(VyxFloat::Create(f)); }
VyxValue* Boolean(bool b) { return Or(VyxBoolean::Create(b)); }
VyxValue* String(const char* s) { return Or(VyxString::Create(s)); }

// Drops the top byte, so a stored 0xFF336699 reads as 0x336699 in script.
int Colour24(std::uint32_t c) { return static_cast<int>(c & 0xFFFFFFu); }

bool CharacterFlag(const unsigned char* character, std::uint32_t field) {
  return character != nullptr && VyxRead32(character + field) != 0;
}

}  // namespace

// Without a character record the field keeps its member defaults and no change flags are set here.
// Word wrap and multiline are not copied; they are read from the record whenever they are needed.
VyxCharacterTextInst::VyxCharacterTextInst(const unsigned char* character) {
  bMouseWheelEnabled = gVyxInitParms.bDefaultMouseWheelFlag;
  if (character == nullptr) return;
  rBounds.fLeft = ReadFloat(character + kTextBounds);
  rBounds.fTop = ReadFloat(character + kTextBounds + 4);
  rBounds.fRight = ReadFloat(character + kTextBounds + 8);
  rBounds.fBottom = ReadFloat(character + kTextBounds + 12);
  nFontID = static_cast<std::int32_t>(VyxRead32(character + kTextFontID));
  const auto alignment = static_cast<std::int32_t>(VyxRead32(character + kTextAlignment));
  // The value is read as signed so that both negative numbers and those above 4 fall back to left
  // alignment instead of becoming an invalid enum value.
  eAlignment = alignment >= 0 && alignment <= 4 ? static_cast<VyxStringAlignment>(alignment) : VyxStringAlignment_Left;
  nColour = VyxRead32(character + kTextColour);
  fFontSize = ReadFloat(character + kTextFontHeight);
  if (const char* initial = VyxRefText(character + kTextInitialText)) mTextValue = initial;
  if (const char* variable = VyxRefText(character + kTextVariable)) mVarValue = variable;
  // Allocated is left out, so the first draw or measurement performs the initial layout.
  eFlags = VyxTextFlag::Layout | VyxTextFlag::Text;
}

// The field owns both its platform handle and its text format. PreDestroy may already have
// released the handle; ReleaseHandle then finds zID null and does nothing.
VyxCharacterTextInst::~VyxCharacterTextInst() {
  ReleaseHandle();
  VyxDropDynamicCharacter(mpDynamic);
  delete pMyTextFormat;
}

void VyxCharacterTextInst::PreDestroy() { ReleaseHandle(); }

void VyxCharacterTextInst::ReleaseHandle() {
  // zID is cleared before the callback runs, so the field no longer refers to a handle that is
  // being freed, and a repeated call has no effect.
  void* handle = zID;
  zID = nullptr;
  if (handle != nullptr && handle != &gVyxEmptyTextHandle && gVyxFuncs.pfnDeallocateString != nullptr)
    gVyxFuncs.pfnDeallocateString(handle, eFlags);
}

// Finds the clip whose scope holds the bound variable: the nearest sprite or level, starting with
// self and going up through the parents. Null when the chain ends without one, and callers then
// leave the variable alone.
VyxCIH* VyxCharacterTextInst::VariableOwner(VyxCIH* self) const {
  VyxCIH* at = self;
  while (at != nullptr && !at->IsSpriteBase() && !at->IsLevel()) at = at->GetParent();
  return at;
}

// Resolves nFontID through the parent sprite, since that is where the character lookup is made.
// Any missing link, or an id that names something other than a font, gives null. The name comes
// from the font record and is not copied here.
const char* VyxCharacterTextInst::FontName(VyxCIH* self) const {
  if (nFontID < 0) return nullptr;  // no font
  VyxCIH* parent = self != nullptr ? self->GetParent() : nullptr;
  VyxCharacterSpriteInstBase* sprite = parent != nullptr ? parent->Sprite() : nullptr;
  if (sprite == nullptr) return nullptr;
  VyxMovieImage* image = nullptr;
  const unsigned char* font = sprite->Character(nFontID, &image);
  if (font == nullptr || static_cast<std::int32_t>(VyxRead32(font + kCharType)) != VyxCharacterType_Font) return nullptr;
  return VyxRefText(font + kFontName);
}

// Pulls the bound variable into mTextValue. An undefined variable falls back to the record's
// initial text but is not written, unlike in SetText. A name starting with '$' is a localisation
// key, not a variable, so it is skipped.
void VyxCharacterTextInst::UpdateText(VyxCIH* self) {
  if (mVarValue.IsEmpty() || mVarValue.c_str()[0] == '$') return;
  VyxCIH* owner = VariableOwner(self);
  if (owner == nullptr) return;
  VyxValue* value = gVyxActionInterpreter.getVariable(owner, nullptr, mVarValue, 0, 0, 0);
  KZStringC text;
  if (value == nullptr || value->isUndefined()) {
    const char* initial = pCharacter != nullptr ? VyxRefText(pCharacter + kTextInitialText) : nullptr;
    text = initial != nullptr ? initial : "";
  } else {
    value->toString(text);
  }
  // Draw comes through here each time, so Allocated is cleared only when the text really differs;
  // otherwise an unchanged field would be laid out again on every draw.
  if (!(text == mTextValue)) {
    mTextValue = text;
    eFlags = (eFlags & ~VyxTextFlag::Allocated) | VyxTextFlag::VariableChanged;
  }
}

// Takes the text from a newly assigned variable name. It does not touch eFlags, so the caller must
// mark the change itself, as MemberSet does for "variable".
void VyxCharacterTextInst::SetText(VyxCIH* self) {
  if (mVarValue.IsEmpty()) return;
  // A key for the platform's text callbacks to localise.
  if (mVarValue.c_str()[0] == '$') {
    mTextValue = mVarValue;
    return;
  }
  VyxCIH* owner = VariableOwner(self);
  if (owner == nullptr) return;
  VyxValue* value = gVyxActionInterpreter.getVariable(owner, nullptr, mVarValue, 0, 0, 0);
  if (value != nullptr && !value->isUndefined()) {
    value->toString(mTextValue);
    return;
  }
  const char* initial = pCharacter != nullptr ? VyxRefText(pCharacter + kTextInitialText) : nullptr;
  mTextValue = initial != nullptr ? initial : "";
  // Gives the still undefined variable the initial text, so that later reads of the variable and
  // of the field agree.
  gVyxActionInterpreter.setVariable(owner, nullptr, mVarValue, String(mTextValue.c_str()), 0, 0, 0);
}

// Brings the platform handle and the measurements up to date, and returns early if nothing has
// changed. self must not be null when the box is centred or right-aligned, because the clip is
// then moved.
void VyxCharacterTextInst::ensureStringAllocated(VyxCIH* self) {
  // Must precede the flag test, because a changed variable clears Allocated.
  UpdateText(self);
  if ((eFlags & VyxTextFlag::Allocated) != 0) return;
  ReleaseHandle();
  if (mTextValue.IsEmpty()) {
    zID = &gVyxEmptyTextHandle;
    // An auto-sized box shrinks to 4 by 4 units around its top left corner: with left 10 and right
    // 110, right becomes 14. A fixed box keeps its size.
    if (eBoxAlignment != VyxStringAlignment_None) {
      rBounds.fRight = rBounds.fLeft + 4.0f;
      rBounds.fBottom = rBounds.fTop + 4.0f;
    }
    fTextWidth = fTextHeight = 0.0f;
    eFlags = VyxTextFlag::Allocated;
    return;
  }
  VyxAllocateStringParameters p;
  const TextFormat* tf = pMyTextFormat;
  // A font name from the text format wins over the one found through nFontID.
  p.szFontName = tf != nullptr && !tf->pFontName.IsEmpty() ? tf->pFontName.c_str() : FontName(self);
  p.x0 = rBounds.fLeft, p.y0 = rBounds.fTop, p.x1 = rBounds.fRight, p.y1 = rBounds.fBottom;
  p.eAlignment = eAlignment;
  p.eBoxAlignment = eBoxAlignment;
  // The layout outputs hold the field's current values, which the platform may rewrite.
  p.nMaxScroll = nMaxScroll;
  p.fStrLen = fLength;
  p.fTextWidth = fTextWidth;
  p.fTextHeight = fTextHeight;
  p.bMultiline = CharacterFlag(pCharacter, kTextMultiLine) ? 1 : 0;
  p.bWordWrap = CharacterFlag(pCharacter, kTextWordWrap) ? 1 : 0;
  // A format colour has 24 bits with -1 for none, so full alpha is added: 0x336699 is passed as
  // 0xFF336699. Without one, nColour goes through with its own top byte.
  p.nColour = tf != nullptr && tf->nColor != -1 ? static_cast<std::uint32_t>(tf->nColor) | 0xFF000000u : nColour;
  p.nBackColor = nBackColor;
  p.nBorderColor = nBorderColor;
  p.bBackground = bBackground ? 1 : 0;
  p.bBorder = bBorder ? 1 : 0;
  p.fFontHeight = fFontSize;
  p.nLineOffset = nScroll;
  // Borrowed from mTextValue, so the pointer holds only while that string is left unchanged.
  p.szString = mTextValue.c_str();
  // Passes on the reasons gathered since the last layout. They are cleared below once the call has
  // returned.
  p.eFlags = eFlags;
  p.pCurrString = nullptr;
  if (tf != nullptr) {
    p.nFontStyle = tf->nFontStyle == VyxFontStyle::kUnset ? 0 : tf->nFontStyle;
    p.nIndent = tf->nIndent;
    p.nLeftMargin = tf->nLeftMargin;
    p.nRightMargin = tf->nRightMargin;
  } else {
    p.nFontStyle = 0;
  }
  // Must be taken before rBounds receives the new box, as the shift below needs both widths.
  const float oldWidth = rBounds.fRight - rBounds.fLeft;
  zID = gVyxFuncs.pfnAllocateString != nullptr ? gVyxFuncs.pfnAllocateString(&p) : nullptr;
  const float newWidth = p.x1 - p.x0;
  // Moves the clip so that growth spreads according to the alignment. If the width goes from 100
  // to 160, a centred field moves x by -30 and a right-aligned one by -60; the other modes keep x.
  if (eBoxAlignment == VyxStringAlignment_Center) {
    self->setProceduralProperty(VyxProceduralProperty_X, self->matrix.tx - (newWidth - oldWidth) * 0.5f, true);
  } else if (eBoxAlignment == VyxStringAlignment_Right) {
    self->setProceduralProperty(VyxProceduralProperty_X, self->matrix.tx + oldWidth - newWidth, true);
  }
  rBounds.fLeft = p.x0, rBounds.fTop = p.y0, rBounds.fRight = p.x1, rBounds.fBottom = p.y1;
  // Scroll positions count from 1, so the limit is raised to at least 1 before nScroll is held to
  // it: a scroll of 8 with a new limit of 5 becomes 5.
  nMaxScroll = p.nMaxScroll < 1 ? 1 : p.nMaxScroll;
  if (nScroll > nMaxScroll) nScroll = nMaxScroll;
  fTextWidth = p.fTextWidth;
  fTextHeight = p.fTextHeight;
  fLength = p.fStrLen;
  // Plain assignment, which also drops the consumed change flags. It is reached with a null handle
  // too; Draw then skips the field until another change clears Allocated.
  eFlags = VyxTextFlag::Allocated;
}

void VyxCharacterTextInst::Draw(VyxCIH* self, VyxMaskRenderOperation op) {
  ensureStringAllocated(self);
  if (zID != nullptr && zID != &gVyxEmptyTextHandle && gVyxFuncs.pfnDrawString != nullptr)
    gVyxFuncs.pfnDrawString(zID, op);
}

// Answers the field's own properties and reports through handled whether the name was one of them;
// for other names the null result carries no value.
VyxValue* VyxCharacterTextInst::MemberLookup(VyxCIH* self, const KZStringC& name, bool* handled) {
  *handled = true;
  // Performs a pending layout before measurements are read, so a script that sets the text and
  // then asks for textWidth gets the new width, not the previous one.
  auto refresh = [&] {
    if ((eFlags & VyxTextFlag::Layout) != 0) ensureStringAllocated(self);
  };
  switch (TextMembersIndex(name)) {
    case kAutoSize: {
      // Indexed by the alignment value, so Left, Right and Center must stay 0, 1 and 2. Any larger
      // value reads as "none".
      static const char* const kModes[] = {"left", "right", "center"};
      return String(eBoxAlignment <= VyxStringAlignment_Center ? kModes[eBoxAlignment] : "none");
    }
    case kBackground: return Boolean(bBackground);
    case kBorder: return Boolean(bBorder);
    case kMouseWheelEnabled: return Boolean(bMouseWheelEnabled);
    case kBackgroundColor: return Integer(Colour24(nBackColor));
    case kBorderColor: return Integer(Colour24(nBorderColor));
    case kTextColor: return Integer(Colour24(nColour));
    // Needs the current text but no measurements, so it reads the bound variable without a layout.
    case kLength: UpdateText(self); return Integer(mTextValue.GetLength());
    case kText: UpdateText(self); return String(mTextValue.c_str());
    case kVariable: return mVarValue.IsEmpty() ? VyxGetUndefined() : String(mVarValue.c_str());
    case kType: return String("dynamic");
    case kMaxChars: return VyxGetUndefined();
    case kMaxscroll: refresh(); return Integer(nMaxScroll);
    case kScroll: refresh(); return Integer(nScroll);
    case kTextWidth: refresh(); return Float(fTextWidth);
    case kTextHeight: refresh(); return Float(fTextHeight);
    case kMultiline: return Boolean(CharacterFlag(pCharacter, kTextMultiLine));
    case kWordWrap: return Boolean(CharacterFlag(pCharacter, kTextWordWrap));
    case kWidth: {
      refresh();
      const float w = rBounds.fRight - rBounds.fLeft;
      // Bounds whose right edge lies left of the left edge read as width 0 instead of a negative
      // number.
      return Float(w > 0.0f ? w : 0.0f);
    }
    case kHeight: {
      refresh();
      const float h = rBounds.fBottom - rBounds.fTop;
      return Float(h > 0.0f ? h : 0.0f);
    }
    default: *handled = false; return nullptr;  // hscroll falls through to the clip's members
  }
}

// Applies a script write to the field. The return value and handled are separate answers: a known
// property can return 0 while handled stays true. value is used without a check, so it must not be
// null.
int VyxCharacterTextInst::MemberSet(VyxCIH* self, const KZStringC& name, VyxValue* value, bool* handled) {
  *handled = true;
  const TextMember member = TextMembersIndex(name);
  // Clears Allocated to force a new layout and adds the reason. Reasons from several writes pile
  // up until ensureStringAllocated passes them to the platform.
  auto change = [&](std::uint32_t flags) { eFlags = (eFlags & ~VyxTextFlag::Allocated) | flags; };
  switch (member) {
    case kAutoSize: {
      KZStringC text;
      value->toString(text);
      text.MakeLower();
      const bool off = text == "false" || text == "none";
      // Has to run before eBoxAlignment is changed below, because AutoSizeOn marks the step from
      // no auto-sizing to some; a switch between modes, or off, uses AutoSizeSet.
      change(eBoxAlignment == VyxStringAlignment_None && !off ? VyxTextFlag::AutoSizeOn : VyxTextFlag::AutoSizeSet);
      if (text == "left" || text == "true") eBoxAlignment = VyxStringAlignment_Left;
      else if (text == "center") eBoxAlignment = VyxStringAlignment_Center;
      else if (text == "right") eBoxAlignment = VyxStringAlignment_Right;
      else if (off) eBoxAlignment = VyxStringAlignment_None;
      change(VyxTextFlag::Layout);
      return 1;
    }
    case kBackground: bBackground = (value->toInteger() & 1) != 0; change(VyxTextFlag::Background); return 1;
    case kBorder: bBorder = (value->toInteger() & 1) != 0; change(VyxTextFlag::Border); return 1;
    case kBackgroundColor:
      // Scripts give 24-bit colours, so the alpha byte is forced to opaque: 0x336699 is stored as
      // 0xFF336699.
      nBackColor = static_cast<std::uint32_t>(value->toInteger()) | 0xFF000000u;
      change(VyxTextFlag::BackgroundColour);
      return 1;
    case kBorderColor:
      nBorderColor = static_cast<std::uint32_t>(value->toInteger()) | 0xFF000000u;
      change(VyxTextFlag::BorderColour);
      return 1;
    case kTextColor:
      nColour = static_cast<std::uint32_t>(value->toInteger()) | 0xFF000000u;
      // The format's colour takes precedence at layout, so it must follow or the new colour would
      // not show.
      if (pMyTextFormat != nullptr) pMyTextFormat->nColor = Colour24(nColour);
      change(VyxTextFlag::TextColour);
      return 1;
    case kText: {
      KZStringC text;
      value->toString(text);
      if (!(text == mTextValue)) mTextValue = text;
      // Writes the text back to the bound variable. Otherwise UpdateText would read the variable's
      // old value at the next layout and undo the assignment.
      if (!mVarValue.IsEmpty()) {
        if (VyxCIH* owner = VariableOwner(self))
          gVyxActionInterpreter.setVariable(owner, nullptr, mVarValue, String(mTextValue.c_str()), 0, 0, 0);
      }
      // Pending changes of other properties are dropped with the new text.
      eFlags = VyxTextFlag::Text | VyxTextFlag::Layout;
      return 1;
    }
    case kVariable: {
      KZStringC text;
      value->toString(text);
      if (!(text == mVarValue)) {
        mVarValue = text;
        SetText(self);
        change(VyxTextFlag::Text | VyxTextFlag::Layout);
      }
      return 1;
    }
    case kScroll: {
      // The clamp below needs the scroll limit of the current text, so a pending layout is
      // finished first. With a limit of 5, a request for 9 gives 5 and one for 0 gives 1.
      if ((eFlags & VyxTextFlag::Layout) != 0) ensureStringAllocated(self);
      int to = value->toInteger();
      if (to < 1) to = 1;
      if (to > nMaxScroll) to = nMaxScroll;
      if (to != nScroll) {
        nScroll = to;
        eFlags = VyxTextFlag::Text | VyxTextFlag::Layout;
      }
      return 0;  // reported as not handled
    }
    case kWordWrap:
      // The flag is kept in the character record, where MemberLookup and ensureStringAllocated
      // read it back.
      if (pCharacter != nullptr) VyxWrite32(pCharacter + kTextWordWrap, value->toBool() ? 1u : 0u);
      change(VyxTextFlag::WordWrap | VyxTextFlag::Layout);
      return 1;
    case kMultiline:
      if (pCharacter != nullptr) VyxWrite32(pCharacter + kTextMultiLine, value->toBool() ? 1u : 0u);
      return 0;
    case kWidth:
    case kHeight: {
      if (value->isUndefined()) return 0;
      const float v = value->toFloat();
      // A negative size counts as accepted but leaves the bounds alone. Valid sizes keep the left
      // and top edges and move the right or bottom one.
      if (v < 0.0f) return 1;
      if (member == kWidth) {
        rBounds.fRight = rBounds.fLeft + v;
        change(VyxTextFlag::Width | VyxTextFlag::Layout);
      } else {
        rBounds.fBottom = rBounds.fTop + v;
        change(VyxTextFlag::Height | VyxTextFlag::Layout);
      }
      return 1;
    }
    // Accepted without effect; handled stays true, so the write is not reported as an unknown
    // member.
    case kHscroll:
    case kMaxChars:
    case kType:
      return 1;
    default: *handled = false; return 0;
  }
}

// --- text formats ---

namespace {

// The alignment a text names; a text that names none leaves it alone.
void AlignmentFromText(const KZStringC& text, VyxStringAlignment* out) {
  if (text == "left" || text == "true") {
    *out = VyxStringAlignment_Left;
  } else if (text == "center") {
    *out = VyxStringAlignment_Center;
  } else if (text == "right") {
    *out = VyxStringAlignment_Right;
  } else if (text == "false" || text == "none") {
    *out = VyxStringAlignment_None;
  }
}

}  // namespace

// Builds a format from script arguments, where -1 for colour and styles, and a null or undefined
// value for font and alignment, mean not given.
TextFormat::TextFormat(VyxValue* font, float size, std::int32_t colour, std::int32_t bold, std::int32_t italic,
                       std::int32_t underline, VyxValue* alignment, std::int32_t leftMargin,
                       std::int32_t rightMargin, std::int32_t indent)
    : fSize(size), nIndent(indent), nLeftMargin(leftMargin), nRightMargin(rightMargin) {
  if (font != nullptr && font->getIsDefined()) font->toString(pFontName);
  if (colour != -1) nColor = colour & 0xFFFFFF;
  if (alignment != nullptr && alignment->getIsDefined()) {
    KZStringC text;
    alignment->toString(text);
    AlignmentFromText(text, &eAlignment);
  }
  const struct {
    std::int32_t argument, bit, given;
  } styles[] = {{bold, VyxFontStyle::Bold, VyxFontStyle::BoldGiven},
                {italic, VyxFontStyle::Italic, VyxFontStyle::ItalicGiven},
                {underline, VyxFontStyle::Underline, VyxFontStyle::UnderlineGiven}};
  for (const auto& style : styles) {
    // Each style uses two bits, one for its value and one saying it was given. Bold 1, italic 0
    // and underline -1 yield Bold, BoldGiven and ItalicGiven, so italic is known to be off while
    // underline stays open.
    if (style.argument == -1) continue;
    // The unset marker must become 0 before bits are added, or its own bits would mix with the
    // styles.
    if (nFontStyle == VyxFontStyle::kUnset) nFontStyle = 0;
    nFontStyle |= style.given | (style.argument != 0 ? style.bit : 0);
  }
}

// Merges source into this format and skips attributes that hold their unset marker: a source with
// just a size of 12 changes the size alone. The style word is replaced as a whole, so a caller
// that wants to combine styles must save the old one first.
void TextFormat::copyTextFormatObj(const TextFormat& source) {
  if (source.eAlignment != VyxStringAlignment_None) eAlignment = source.eAlignment;
  if (source.nColor != -1) nColor = source.nColor;
  if (!source.pFontName.IsEmpty()) pFontName = source.pFontName;
  if (source.fSize != -1.0f) fSize = source.fSize;
  if (source.nFontStyle != VyxFontStyle::kUnset) nFontStyle = source.nFontStyle;
  if (source.nIndent != -1) nIndent = source.nIndent;
  if (source.nLeftMargin != -1) nLeftMargin = source.nLeftMargin;
  if (source.nRightMargin != -1) nRightMargin = source.nRightMargin;
}

namespace {

// Same order as kNames below, with kUrl last as the bound of the search.
enum FormatMember {
  kNoFormatMember = 0, kAlign, kBlockIndent, kBold, kBullet, kColor, kFont, kIndent, kItalic, kLeading, kLeftMargin,
  kRightMargin, kTabStops, kTarget, kSize, kUnderline, kUrl
};

FormatMember TextFormatMembersIndex(const KZStringC& name) {
  static const char* const kNames[] = {nullptr,  "align",      "blockIndent", "bold",     "bullet", "color",
                                       "font",   "indent",     "italic",      "leading",  "leftMargin",
                                       "rightMargin", "tabStops", "target",   "size",     "underline", "url"};
  for (int i = 1; i <= kUrl; ++i) {
    if (name == kNames[i]) return static_cast<FormatMember>(i);
  }
  return kNoFormatMember;
}

struct StyleBits {
  std::int32_t bit, given;
};
// Anything other than bold or italic is taken as underline, so callers must pass one of those
// three members.
StyleBits StyleOf(FormatMember m) {
  if (m == kBold) return {VyxFontStyle::Bold, VyxFontStyle::BoldGiven};
  if (m == kItalic) return {VyxFontStyle::Italic, VyxFontStyle::ItalicGiven};
  return {VyxFontStyle::Underline, VyxFontStyle::UnderlineGiven};
}

// Checks the type before the downcast; null, undefined and values of other types all give null.
VyxTextFormat* AsTextFormat(VyxValue* v) {
  return v != nullptr && v->getIsDefined() && v->isTextFormat() ? static_cast<VyxTextFormat*>(v) : nullptr;
}

}  // namespace

// Attributes that were not given read as undefined. Known names without storage here return null
// without asking the base object, while unknown names go on to VyxObject.
VyxValue* VyxTextFormat::objectMemberLookup(VyxValue* context, const KZStringC* name) {
  if (name == nullptr) return nullptr;
  const TextFormat& f = format;
  switch (TextFormatMembersIndex(*name)) {
    case kAlign:
      if (f.eAlignment == VyxStringAlignment_Left) return String("left");
      if (f.eAlignment == VyxStringAlignment_Right) return String("right");
      if (f.eAlignment == VyxStringAlignment_Center) return String("center");
      return VyxGetUndefined();
    case kBold:
    case kItalic:
    case kUnderline: {
      const StyleBits b = StyleOf(TextFormatMembersIndex(*name));
      // The given bit separates a style set to false from one that was not set: the first reads as
      // false, the second as undefined.
      if (f.nFontStyle == VyxFontStyle::kUnset || (f.nFontStyle & b.given) == 0) return VyxGetUndefined();
      return Boolean((f.nFontStyle & b.bit) != 0);
    }
    case kColor: return f.nColor == -1 ? VyxGetUndefined() : Integer(f.nColor & 0xFFFFFF);
    case kFont: return f.pFontName.IsEmpty() ? VyxGetUndefined() : String(f.pFontName.c_str());
    case kIndent: return f.nIndent == -1 ? VyxGetUndefined() : Integer(f.nIndent);
    case kLeftMargin: return f.nLeftMargin == -1 ? VyxGetUndefined() : Integer(f.nLeftMargin);
    case kRightMargin: return f.nRightMargin == -1 ? VyxGetUndefined() : Integer(f.nRightMargin);
    case kSize: return f.fSize == -1.0f ? VyxGetUndefined() : Float(f.fSize);
    case kNoFormatMember: return VyxObject::objectMemberLookup(context, name);
    default: return nullptr;  // blockIndent, bullet, leading, tabStops, target, url
  }
}

// Styles are judged by the value's text, "true" or "false", not by its truth value, so other texts
// go to the special cases below.
int VyxTextFormat::objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) {
  if (name == nullptr || value == nullptr) return 0;
  const FormatMember member = TextFormatMembersIndex(*name);
  TextFormat& f = format;
  KZStringC text;
  switch (member) {
    case kAlign:
      value->toString(text);
      AlignmentFromText(text, &f.eAlignment);
      return 1;
    case kBold:
    case kItalic:
    case kUnderline: {
      value->toString(text);
      const StyleBits b = StyleOf(member);
      std::int32_t style = f.nFontStyle == VyxFontStyle::kUnset ? 0 : f.nFontStyle;
      if (text == "true") {
        style |= b.bit | b.given;
      } else if (text == "false") {
        // Keeps the given bit while clearing the value, so the style afterwards reads as false
        // instead of undefined.
        style = (style | b.given) & ~b.bit;
      } else if (member == kBold) {
        return 1;  // other text changes nothing
      } else {
        style &= ~b.bit;  // clears the bit only
      }
      f.nFontStyle = style;
      return 1;
    }
    case kColor: f.nColor = value->toInteger() & 0xFFFFFF; return 1;
    case kFont: value->toString(f.pFontName); return 1;
    case kIndent: f.nIndent = value->toInteger(); return 1;
    case kLeftMargin: f.nLeftMargin = value->toInteger(); return 1;
    case kRightMargin: f.nRightMargin = value->toInteger(); return 1;
    case kSize: f.fSize = value->toFloat(); return 1;
    case kNoFormatMember: return VyxObject::objectMemberSet(context, name, value);
    default: return 1;  // accepted and ignored
  }
}

// Creates the field's format on first use. Its style starts at 0 instead of the unset marker, so
// copyTextFormatObj does carry it over.
TextFormat* VyxCharacterTextInst::EnsureFormat() {
  if (pMyTextFormat == nullptr) {
    pMyTextFormat = new TextFormat();
    if (pMyTextFormat != nullptr) pMyTextFormat->nFontStyle = 0;  // no style given
  }
  return pMyTextFormat;
}

// Must run after the field's format has been merged into out: font, alignment and size are
// overwritten with the field's own values, whereas a colour already present is kept.
void VyxCharacterTextInst::FillFromField(VyxCIH* self, TextFormat& out) const {
  if (out.nColor == -1) out.nColor = Colour24(nColour);
  const char* font = FontName(self);
  out.pFontName = font != nullptr ? font : "";
  out.eAlignment = eAlignment;
  out.fSize = fFontSize;
}

// Takes no arguments; any argument gives undefined. Styles that were not given stay that way in
// the result and read as undefined, unlike with getTextFormat.
VyxValue* VyxCharacterTextInst::getNewTextFormat(VyxCIH* self, int argc) {
  if (argc != 0 || EnsureFormat() == nullptr) return VyxGetUndefined();
  VyxTextFormat* made = VyxNewGC<VyxTextFormat>();
  if (made == nullptr) return VyxGetUndefined();
  made->format.copyTextFormatObj(*pMyTextFormat);
  FillFromField(self, made->format);
  return made;
}

// Returns a new format object describing the field, so changing it does not affect the field until
// it is passed to setTextFormat. One or two arguments are accepted but not used.
VyxValue* VyxCharacterTextInst::getTextFormat(VyxCIH* self, int argc) {
  if (argc >= 3 || EnsureFormat() == nullptr) return VyxGetUndefined();
  VyxTextFormat* made = VyxNewGC<VyxTextFormat>();
  if (made == nullptr) return VyxGetUndefined();
  TextFormat& f = made->format;
  f.pFontName = "";
  f.fSize = 0.0f;
  f.eAlignment = VyxStringAlignment_Left;
  f.nFontStyle = VyxFontStyle::BoldGiven | VyxFontStyle::ItalicGiven | VyxFontStyle::UnderlineGiven;
  f.copyTextFormatObj(*pMyTextFormat);
  // Repeated after the merge, because the merge replaces the whole style word, for instance with
  // the 0 from EnsureFormat. With the given bits back, styles that are off read as false.
  f.nFontStyle |= VyxFontStyle::BoldGiven | VyxFontStyle::ItalicGiven | VyxFontStyle::UnderlineGiven;
  FillFromField(self, f);
  return made;
}

// Merges a script format into the field's own and copies size and alignment into the field. The
// result is undefined in all cases, so the script can't tell a rejected argument from an accepted
// one.
VyxValue* VyxCharacterTextInst::setTextFormat(VyxValue* format, int argc) {
  VyxTextFormat* given = argc < 4 ? AsTextFormat(format) : nullptr;
  if (given == nullptr) return VyxGetUndefined();
  const TextFormat& a = given->format;
  // Saved before the merge overwrites it. An old Bold with BoldGiven and a new Italic with
  // ItalicGiven then combine into all four bits.
  const std::int32_t oldStyle =
      pMyTextFormat != nullptr && pMyTextFormat->nFontStyle != VyxFontStyle::kUnset ? pMyTextFormat->nFontStyle : 0;
  if (pMyTextFormat == nullptr) {
    pMyTextFormat = new TextFormat(a);
    if (pMyTextFormat == nullptr) return VyxGetUndefined();
  } else {
    pMyTextFormat->copyTextFormatObj(a);
  }
  // Style bits are only ever added this way.
  pMyTextFormat->nFontStyle = oldStyle | (a.nFontStyle == VyxFontStyle::kUnset ? 0 : a.nFontStyle);
  if (!a.pFontName.IsEmpty()) pMyTextFormat->pFontName = a.pFontName;
  auto change = [&](std::uint32_t flags) { eFlags = (eFlags & ~VyxTextFlag::Allocated) | flags; };
  if (a.nColor != -1) change(VyxTextFlag::TextFormat | VyxTextFlag::TextColour);
  if (a.fSize != -1.0f) {
    // Layout uses fFontSize, not the format's size, so the value is copied here and held to at
    // least 1: a size of 0.5 becomes 1.
    fFontSize = a.fSize < 1.0f ? 1.0f : a.fSize;
    change(VyxTextFlag::TextFormat | VyxTextFlag::Layout);
  }
  if (a.eAlignment != VyxStringAlignment_None) {
    // The layout reads the alignment from the field, so setting it in the format alone would have
    // no effect.
    eAlignment = a.eAlignment;
    change(VyxTextFlag::FormatAlignment | VyxTextFlag::Layout);
  }
  return VyxGetUndefined();
}

}  // namespace TULM::Vyx
