/*
 * Loads HUD elements from a big-endian memory image, links them into a tree, and updates and draws
 * that tree with timed fade, scale and slide transitions. Fixed fields are picked by offset from
 * an element's own image block, while optional blocks and strings are taken in sequence from a
 * HudReader whose first failure sticks. UpdateWalk advances transitions from parent to child;
 * RenderWalk then accumulates positions and calls DoRender, where the transition helpers adjust
 * place, size and alpha. An element may share its parent's transition record, so progress written
 * through one is seen by both.
 */
#include "framework/modules/hud/hud_element.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "framework/modules/hud/hud_manager.h"
#include "framework/toolkits/font_manager.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules::HUD {

namespace {

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Every name key of the tree must be found again at unload, so a missing name registers nothing.
constexpr float kConverged = 0.01f;

}  // namespace

// --- reading ---

std::uint16_t HudReader::GetUInt16FromMemory() {
  // A failed read also gives 0, just like a stored 0, so callers have to ask Ok() to tell them
  // apart.
  const std::uint8_t* p = GetBlockFromMemory(2);
  return p == nullptr ? 0 : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t HudReader::GetUInt32FromMemory() {
  const std::uint8_t* p = GetBlockFromMemory(4);
  return p == nullptr ? 0 : HudImageU32(p, 0);
}

// Reads two 16-bit counts, then length plus padding bytes: length 5 and padding 3 consume 12 bytes
// in all. The result points into the image, which must outlive whoever keeps it.
const char* HudReader::GetStringFromMemory() {
  const std::uint32_t len = GetUInt16FromMemory();
  const std::uint32_t pad = GetUInt16FromMemory();
  // Length 0 means no string and is not an error; no padding bytes are consumed then.
  if (!m_ok || len == 0) return nullptr;
  const std::uint8_t* text = GetBlockFromMemory(std::size_t{len} + pad);
  if (text == nullptr) return nullptr;
  // The closing zero may lie in the text or in its padding. Without this check later string
  // functions could run on into the next data.
  if (std::memchr(text, 0, std::size_t{len} + pad) == nullptr) {
    m_ok = false;  // a string must end inside its own bytes
    return nullptr;
  }
  return reinterpret_cast<const char*>(text);
}

const std::uint8_t* HudReader::GetBlockFromMemory(std::size_t n) {
  // The size is compared with what is left before the pointer moves. After one failure every later
  // read gives null and consumes nothing, so a caller can read several fields and check once.
  if (!m_ok || n > m_remaining) {
    m_ok = false;
    return nullptr;
  }
  const std::uint8_t* p = m_cur;
  m_cur += n;
  m_remaining -= n;
  return p;
}

// Does no bounds check; the caller guarantees four bytes at o. The bytes are widened to unsigned
// first, since shifting a promoted int by 24 could reach its sign bit.
std::uint32_t HudImageU32(const std::uint8_t* b, std::size_t o) {
  return std::uint32_t{b[o]} << 24 | std::uint32_t{b[o + 1]} << 16 | std::uint32_t{b[o + 2]} << 8 | b[o + 3];
}
float HudImageF32(const std::uint8_t* b, std::size_t o) { return std::bit_cast<float>(HudImageU32(b, o)); }
ZwV2d HudImageV2(const std::uint8_t* b, std::size_t o) { return {HudImageF32(b, o), HudImageF32(b, o + 4)}; }
// Colours are single bytes in r, g, b, a order, so they are copied without any byte swapping.
void HudImageRGBA(const std::uint8_t* b, std::size_t o, std::uint8_t rgba[4]) { std::memcpy(rgba, b + o, 4); }
void HudImageF32x4(const std::uint8_t* b, std::size_t o, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = HudImageF32(b, o + 4 * static_cast<std::size_t>(i));
}

// b must hold a whole transition block of kHudTransitionSize bytes, which HUDElement::Read obtains
// from the reader beforehand.
void HUDTransition::ReadFrom(const std::uint8_t* b) {
  using namespace ImageOffset;
  m_transitionFadePoint = HudImageF32(b, kTrFade);
  m_transitionAnimateScalePoint = HudImageF32(b, kTrScalePoint);
  m_speedPercent = HudImageF32(b, kTrSpeedPercent);
  m_speedLinear = HudImageF32(b, kTrSpeedLinear);
  m_offsetStart = HudImageV2(b, kTrOffsetStart);
  m_offsetEnd = HudImageV2(b, kTrOffsetEnd);
  m_scaleStart = HudImageF32(b, kTrScaleStart);
  m_scaleEnd = HudImageF32(b, kTrScaleEnd);
  m_scaleCenter = HudImageV2(b, kTrScaleCenter);
  m_startFadeDelay = HudImageF32(b, kTrStartFadeDelay);
  m_endFadeDelay = HudImageF32(b, kTrEndFadeDelay);
  m_startAnimateScaleDelay = HudImageF32(b, kTrStartScaleDelay);
  m_endAnimateScaleDelay = HudImageF32(b, kTrEndScaleDelay);
  m_timeSinceTransition = HudImageF32(b, kTrTime);
  m_transitionStartTime = HudImageU32(b, kTrStartTime);
  m_flags = HudImageU32(b, kTrFlags);
}

bool HUDElement::Read(HudReader& reader, const std::uint8_t* image) {
  using namespace ImageOffset;
  m_uiClassId = HudImageU32(image, kClassId);
  m_position = HudImageV2(image, kPosition);
  m_flags = HudImageU32(image, kFlags);
  m_viewport = HudImageU32(image, kViewport);
  // The links do not come from the image; AddChild and AddSibling set them after reading.
  m_child = m_sibling = nullptr;
  m_transitionInfo = nullptr;
  // The reader's order is fixed: a transition marker, the block if the marker is not zero, then
  // the name. Derived classes read their own strings after this, so they must call this method
  // first.
  if (reader.GetUInt32FromMemory() != 0) {
    const std::uint8_t* block = reader.GetBlockFromMemory(kHudTransitionSize);
    if (block == nullptr) return false;
    m_ownTransition.ReadFrom(block);
    // Points into this object itself, so a plain copy of the element would keep using the
    // original's record.
    m_transitionInfo = &m_ownTransition;
  }
  m_name = reader.GetStringFromMemory();
  if (m_viewport >= kNumHudViewports) {
    reader.Fail();  // names a map that does not exist
  }
  return reader.Ok();
}

void HUDElement::DoRender(const ZwV2d&) {}
void HUDElement::DoUpdate() {}

// Passes the change down the whole subtree. siblingsToo is false for the element where the change
// starts, so its neighbours are left alone, and true for everything below.
void HUDElement::ChangeInVisibility(bool visible, bool siblingsToo) {
  if (m_child != nullptr) m_child->ChangeInVisibility(visible, true);
  if (siblingsToo && m_sibling != nullptr) m_sibling->ChangeInVisibility(visible, true);
}

// Passes the state to the first child only; MakeNoElementCurrent visits the other siblings by
// itself.
void HUDElement::SetCurrent(bool current) {
  if (m_child != nullptr) m_child->SetCurrent(current);
}

// --- tree ---

void HUDElement::AddChild(HUDElement* e) {
  if (e == nullptr) return;
  if (m_child == nullptr) {
    m_child = e;
  } else {
    // Later children go in directly behind the first one, so adding A, B, C gives the list A, C,
    // B, which is also the order of updating and drawing.
    m_child->AddSibling(e);
  }
}

void HUDElement::AddSibling(HUDElement* e) {
  if (e == nullptr) return;
  // Overwrites e's own sibling link, so e must not be leading a list of its own.
  e->m_sibling = m_sibling;
  m_sibling = e;
}

void HUDElement::InheritTransitionInfo(const HUDElement* parent) {
  // An element with its own transition keeps it.
  if (parent == nullptr || parent->m_transitionInfo == nullptr || m_transitionInfo != nullptr) return;
  // The record is shared, not copied: the child follows the parent's progress directly, and the
  // record's owner must outlive the child.
  m_transitionInfo = parent->m_transitionInfo;
  // Only the fade and animate kinds are taken over. The on-visibility flag is not, so inheriting
  // alone does not let a child start or advance the shared record.
  m_flags |= ELEMENT_FLAG_HAS_TRANSITION |
             (parent->m_flags & (ELEMENT_FLAG_TRANSITION_FADE | ELEMENT_FLAG_TRANSITION_ANIMATE));
}

// Without a name it returns false and leaves key untouched.
bool HUDElement::GetNameKey(std::uint32_t& key) const {
  if (m_name == nullptr) return false;
  key = HudNameKey(m_name);
  return true;
}

// Covers this element, the siblings after it and everything below them. An element's viewport must
// be the same at both calls, since it is passed along to say where the entry belongs.
void HUDElement::RegisterHudElements(bool unregister) {
  HUDManager* manager = HUDManager::GetSingletonPtr();
  for (HUDElement* e = this; e != nullptr; e = e->m_sibling) {
    if (manager != nullptr) {
      if (unregister) {
        manager->UnregisterElement(e, e->m_viewport);
      } else {
        manager->RegisterElement(e, e->m_viewport);
      }
    }
    if (e->m_child != nullptr) e->m_child->RegisterHudElements(unregister);
  }
}

// Counts this element, its later siblings and all their descendants, so it is meant to be called
// on the first element of a level.
std::int32_t HUDElement::GetNum3DModels() const {
  std::int32_t n = 0;
  for (const HUDElement* e = this; e != nullptr; e = e->m_sibling) {
    if ((e->m_flags & ELEMENT_FLAG_3D_MODEL) != 0) ++n;
    if (e->m_child != nullptr) n += e->m_child->GetNum3DModels();
  }
  return n;
}

HUDElement* HUDElement::GetFirstChildOfType(std::uint32_t bits) const {
  for (HUDElement* e = m_child; e != nullptr; e = e->m_sibling) {
    // All requested bits must be present: 0x6 matches class 0x7 but not 0x4. Only direct children
    // are examined.
    if ((e->m_uiClassId & bits) == bits) return e;
  }
  return nullptr;
}

// --- transitions ---

void HUDElement::SetFlagTransition(std::uint32_t f) {
  HUDTransition* t = m_transitionInfo;
  // Starts a transition only on a real change from hidden to visible; setting the flag on a
  // visible element does not restart it.
  if ((m_flags & ELEMENT_FLAG_HAS_TRANSITION) != 0 && t != nullptr && !IsVisible() &&
      (f & ELEMENT_FLAG_VISIBLE) != 0 && (m_flags & ELEMENT_FLAG_TRANSITION_ON_VISIBILITY) != 0) {
    // Keeps the element from being drawn before its transition has been advanced once; UpdateWalk
    // takes the flag off again.
    m_flags |= ELEMENT_FLAG_SKIP_RENDER;
    t->m_transitionAnimateScalePoint = 0.0f;
    t->m_transitionFadePoint = 0.0f;
    t->m_timeSinceTransition = 0.0f;
    t->m_transitionStartTime = TULM::Time::g_elapsedTimeMSec;
    t->m_flags |= HUDTransition::kRunning;
    m_flags = (m_flags & ~(ELEMENT_FLAG_TRANSITION_IN | ELEMENT_FLAG_TRANSITION_OUT)) | ELEMENT_FLAG_TRANSITION_IN;
  }
  // The visible bit is set at once, since RenderWalk would otherwise skip the element throughout
  // its transition in.
  m_flags |= f;
}

// Hiding runs the progress from 1 down to 0. Other bits in f are cleared immediately; only the
// visible bit waits, because RenderWalk would not draw the element without it.
void HUDElement::ClearFlagTransition(std::uint32_t f) {
  HUDTransition* t = m_transitionInfo;
  if ((m_flags & ELEMENT_FLAG_HAS_TRANSITION) != 0 && t != nullptr && IsVisible() &&
      (f & ELEMENT_FLAG_VISIBLE) != 0 && (m_flags & ELEMENT_FLAG_TRANSITION_ON_VISIBILITY) != 0) {
    t->m_transitionAnimateScalePoint = 1.0f;
    t->m_transitionFadePoint = 1.0f;
    t->m_timeSinceTransition = 0.0f;
    t->m_transitionStartTime = TULM::Time::g_elapsedTimeMSec;
    t->m_flags |= HUDTransition::kRunning;
    m_flags = (m_flags & ~(ELEMENT_FLAG_TRANSITION_IN | ELEMENT_FLAG_TRANSITION_OUT)) | ELEMENT_FLAG_TRANSITION_OUT;
    // The visible bit goes when the transition out ends.
    m_flags &= ~(f & ~ELEMENT_FLAG_VISIBLE);
    return;
  }
  m_flags &= ~f;
}

void HUDElement::UpdateTransition(const HUDElement* parent) {
  HUDTransition* t = m_transitionInfo;
  // An element with its own running transition advances it and ignores the parent.
  if (t != nullptr && (m_flags & ELEMENT_FLAG_HAS_TRANSITION) != 0 &&
      (m_flags & ELEMENT_FLAG_TRANSITION_ON_VISIBILITY) != 0 && (t->m_flags & HUDTransition::kRunning) != 0) {
    if ((m_flags & ELEMENT_FLAG_TRANSITION_IN) != 0) {
      UpdateTransitionInInformation();
    } else if ((m_flags & ELEMENT_FLAG_TRANSITION_OUT) != 0) {
      UpdateTransitionOutInformation();
    }
    return;
  }
  // Otherwise it follows the parent's direction, and copies the progress if the two records
  // differ. UpdateWalk handles the parent first, so the values are those of the current frame.
  if (parent == nullptr || (parent->m_flags & ELEMENT_FLAG_HAS_TRANSITION) == 0) return;
  constexpr std::uint32_t kInOut = ELEMENT_FLAG_TRANSITION_IN | ELEMENT_FLAG_TRANSITION_OUT;
  m_flags = (m_flags & ~kInOut) | (parent->m_flags & kInOut);
  if (parent->m_transitionInfo != nullptr && t != nullptr && t != parent->m_transitionInfo) {
    t->m_transitionAnimateScalePoint = parent->m_transitionInfo->m_transitionAnimateScalePoint;
    t->m_transitionFadePoint = parent->m_transitionInfo->m_transitionFadePoint;
  }
}

void HUDElement::UpdateTransitionInInformation() {
  HUDTransition& t = *m_transitionInfo;
  // The unsigned subtraction comes before the conversion, so the elapsed time stays right even if
  // the millisecond counter wraps.
  const float s = static_cast<float>(TULM::Time::g_elapsedTimeMSec - t.m_transitionStartTime) / 1000.0f;
  t.m_timeSinceTransition = s;
  const float k = t.m_speedPercent, l = t.m_speedLinear;
  // Scale and fade have separate delays; until its delay has passed, each keeps the value it
  // started with.
  if (s > t.m_startAnimateScaleDelay) {
    const float c = s - t.m_startAnimateScaleDelay;
    // An exponential approach to 1 plus a linear part. With speeds 5 and 0, half a second gives
    // about 0.92, and the 0.01 limit is reached after about 0.92 seconds.
    t.m_transitionAnimateScalePoint = 1.0f - std::exp(-k * c) + l * c;
  }
  if (s > t.m_startFadeDelay) {
    const float c = s - t.m_startFadeDelay;
    t.m_transitionFadePoint = 1.0f - std::exp(-k * c) + l * c;
  }
  bool unfinished = false;
  // Snaps to exactly 1, which also catches values that the linear part pushed above it. An
  // unfinished fade keeps the transition running only if the element fades at all; the same holds
  // for the scale.
  if (1.0f - t.m_transitionFadePoint < kConverged) {
    t.m_transitionFadePoint = 1.0f;
  } else if ((m_flags & ELEMENT_FLAG_TRANSITION_FADE) != 0) {
    unfinished = true;
  }
  if (1.0f - t.m_transitionAnimateScalePoint < kConverged) {
    t.m_transitionAnimateScalePoint = 1.0f;
  } else if ((m_flags & ELEMENT_FLAG_TRANSITION_ANIMATE) != 0) {
    unfinished = true;
  }
  if (!unfinished) t.m_flags &= ~HUDTransition::kRunning;
}

void HUDElement::UpdateTransitionOutInformation() {
  HUDTransition& t = *m_transitionInfo;
  const float s = static_cast<float>(TULM::Time::g_elapsedTimeMSec - t.m_transitionStartTime) / 1000.0f;
  t.m_timeSinceTransition = s;
  const float k = t.m_speedPercent, l = t.m_speedLinear;
  if (s > t.m_endAnimateScaleDelay) {
    const float c = s - t.m_endAnimateScaleDelay;
    // Falls from 1 towards 0, and the linear part can carry it below: speeds 5 and 0.1 give about
    // 0.03 after 0.5 seconds and a negative value after 0.7, which is then snapped to 0.
    t.m_transitionAnimateScalePoint = std::exp(-k * c) - l * c;
  }
  if (s > t.m_endFadeDelay) {
    const float c = s - t.m_endFadeDelay;
    t.m_transitionFadePoint = std::exp(-k * c) - l * c;
  }
  bool unfinished = false;
  if (t.m_transitionFadePoint < kConverged) {
    t.m_transitionFadePoint = 0.0f;
  } else if ((m_flags & ELEMENT_FLAG_TRANSITION_FADE) != 0) {
    unfinished = true;
  }
  if (t.m_transitionAnimateScalePoint < kConverged) {
    t.m_transitionAnimateScalePoint = 0.0f;
  } else if ((m_flags & ELEMENT_FLAG_TRANSITION_ANIMATE) != 0) {
    unfinished = true;
  }
  if (!unfinished) {
    t.m_flags &= ~HUDTransition::kRunning;
    // Performs the hiding that ClearFlagTransition put off.
    if ((m_flags & ELEMENT_FLAG_TRANSITION_ON_VISIBILITY) != 0) m_flags &= ~ELEMENT_FLAG_VISIBLE;
  }
}

float HUDElement::GetTransitionScale() const {
  if (!InTransition() || (m_flags & ELEMENT_FLAG_TRANSITION_ANIMATE) == 0) return 1.0f;
  const HUDTransition& t = *m_transitionInfo;
  const bool in = (m_flags & ELEMENT_FLAG_TRANSITION_IN) != 0;
  // Progress 1 means natural size in both directions. Going out with an end scale of 0.5 and
  // progress 0.25, the result is 0.625.
  return Lerp(in ? t.m_scaleStart : t.m_scaleEnd, 1.0f, t.m_transitionAnimateScalePoint);
}

void HUDElement::TransitionLength(float& len) const {
  if (!InTransition() || (m_flags & ELEMENT_FLAG_TRANSITION_ANIMATE) == 0) return;
  len *= GetTransitionScale();
}

void HUDElement::TransitionXY(float& x, float& y) const {
  if (!InTransition() || (m_flags & ELEMENT_FLAG_TRANSITION_ANIMATE) == 0) return;
  const HUDTransition& t = *m_transitionInfo;
  const bool in = (m_flags & ELEMENT_FLAG_TRANSITION_IN) != 0;
  const float s = GetTransitionScale();
  const ZwV2d& offset = in ? t.m_offsetStart : t.m_offsetEnd;
  const float rest = 1.0f - t.m_transitionAnimateScalePoint;
  // Scales the position about the scale centre, then adds the part of the offset still to go. With
  // centre 0.5, x 0.9, start scale 0.5, offset 0.1 and progress 0.5, the scale is 0.75 and x
  // becomes 0.8 + 0.05 = 0.85.
  x = Lerp(t.m_scaleCenter.x, x, s) + offset.x * rest;
  y = Lerp(t.m_scaleCenter.y, y, s) + offset.y * rest;
}

void HUDElement::TransitionAlpha(float& a) const {
  if (!InTransition() || (m_flags & ELEMENT_FLAG_TRANSITION_FADE) == 0) return;
  a *= m_transitionInfo->m_transitionFadePoint;
}

std::uint8_t HUDElement::TransitionAlphaByte(std::uint8_t a) const {
  float f = a;
  TransitionAlpha(f);
  // Written as a negated comparison so that NaN also gives 0. Both limits are needed because
  // converting a float outside the byte's range is undefined.
  if (!(f > 0.0f)) return 0;
  return f >= 255.0f ? std::uint8_t{255} : static_cast<std::uint8_t>(f);
}

// The box is x, y, width, height: the first pair moves as a point, the second only scales as
// lengths.
void HUDElement::TransitionBoundingBox(float bbox[4]) const {
  TransitionXY(bbox[0], bbox[1]);
  TransitionLength(bbox[2]);
  TransitionLength(bbox[3]);
}

void HUDElement::DrawRect(const ZwV2d& pos, const ZwV2d& size, const unsigned char* rgba, ZwTexture* tex,
                          const float* uv) const {
  HUDManager* manager = HUDManager::GetSingletonPtr();
  if (manager == nullptr) return;
  if ((m_flags & ELEMENT_FLAG_HAS_TRANSITION) == 0) {
    manager->DrawRect(pos, size, rgba, tex, uv);
    return;
  }
  // Works on copies, so the caller's position, size and colour stay as they were. rgba must not be
  // null on this path.
  ZwV2d p = pos, s = size;
  TransitionXY(p.x, p.y);
  TransitionLength(s.x);
  TransitionLength(s.y);
  unsigned char c[4] = {rgba[0], rgba[1], rgba[2], TransitionAlphaByte(rgba[3])};
  manager->DrawRect(p, s, c, tex, uv);
}

// --- walks ---

void HUDElement::UpdateWalk(HUDElement* element, const HUDElement* parent) {
  for (HUDElement* e = element; e != nullptr; e = e->m_sibling) {
    // Runs before the visibility test, so hidden elements of a visited level also keep their
    // transition state current.
    e->UpdateTransition(parent);
    e->m_flags &= ~ELEMENT_FLAG_SKIP_RENDER;
    // Tested after the transition update, which may just have hidden the element; its children are
    // then not visited either.
    if (e->IsVisible()) {
      e->DoUpdate();
      if (e->m_child != nullptr) UpdateWalk(e->m_child, e);
    }
  }
}

void HUDElement::RenderWalk(const ZwV2d& offset, std::uint32_t viewport) {
  for (HUDElement* e = this; e != nullptr; e = e->m_sibling) {
    // Skipping an element here or at the tests below leaves out its whole subtree, but not its
    // siblings.
    if (!e->IsVisible()) continue;
    if ((e->m_flags & ELEMENT_FLAG_VIEWPORT_ONLY) != 0 && e->m_viewport != viewport) continue;
    ZwV2d p = e->m_position;
    // A relative element at 0.1 under a parent at 0.2 is drawn at 0.3; without the flag it stays
    // at 0.1. Children receive this position before any transition is applied to it.
    if ((e->m_flags & ELEMENT_FLAG_RELATIVE) != 0) {
      p.x += offset.x;
      p.y += offset.y;
    }
    if ((e->m_flags & ELEMENT_FLAG_SKIP_RENDER) != 0) continue;
    e->DoRender(p);
    if (e->m_child != nullptr) e->m_child->RenderWalk(p, viewport);
  }
}

void HUDElement::MakeNoElementCurrent(bool siblingsToo) {
  // With siblingsToo false only this element and its descendants are reset; below the first level
  // siblings are always included.
  for (HUDElement* e = this; e != nullptr; e = siblingsToo ? e->m_sibling : nullptr) {
    e->SetCurrent(false);
    if (e->m_child != nullptr) e->m_child->MakeNoElementCurrent(true);
  }
}

HUDElement* HUDElement::FindElement(const char* name) { return FindTypedElement<HUDElement>(name); }
HUDRectElement* HUDRectElement::FindElement(const char* name) { return FindTypedElement<HUDRectElement>(name); }
HUDSoundElement* HUDSoundElement::FindElement(const char* name) { return FindTypedElement<HUDSoundElement>(name); }

// --- rectangle ---

bool HUDRectElement::Read(HudReader& reader, const std::uint8_t* image) {
  using namespace ImageOffset;
  // The base part comes first because it consumes the marker, block and name that precede the
  // texture name in the reader.
  if (!HUDElement::Read(reader, image)) return false;
  m_w = HudImageF32(image, kRectW);
  m_h = HudImageF32(image, kRectH);
  HudImageRGBA(image, kRectColor, m_color);
  HudImageF32x4(image, kRectUV, m_uvRect);
  m_scale = HudImageF32(image, kRectScale);
  m_center = HudImageV2(image, kRectCenter);
  m_texName = reader.GetStringFromMemory();
  m_tex = nullptr;
  // The texture is looked up only after everything was read; on failure the pointer stays null.
  if (!reader.Ok()) return false;
  HUDManager::ResolveTexture(m_texName, &m_tex);
  return true;
}

void HUDRectElement::DoRender(const ZwV2d& p) {
  const ZwV2d size{m_w * m_scale, m_h * m_scale};
  // The centre is a fraction of the scaled size. With x 0.5, width 0.2, scale 2 and centre 0.5,
  // the size is 0.4 and the left edge lies at 0.3.
  const ZwV2d topLeft{p.x - size.x * m_center.x, p.y - size.y * m_center.y};
  DrawRect(topLeft, size, m_color, m_tex, m_uvRect);
}

void HUDRectElement::SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  m_color[0] = r;
  m_color[1] = g;
  m_color[2] = b;
  m_color[3] = a;
}

void HUDRectElement::GetColor(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::uint8_t& a) const {
  r = m_color[0];
  g = m_color[1];
  b = m_color[2];
  a = m_color[3];
}

// --- text ---

bool HUDTextElement::Read(HudReader& reader, const std::uint8_t* image) {
  using namespace ImageOffset;
  if (!HUDElement::Read(reader, image)) return false;
  m_fontHashId = HudImageU32(image, kTextFont);
  m_buttonFontHashId = HudImageU32(image, kTextButtonFont);
  HudImageRGBA(image, kTextColor, m_fontColor);
  HudImageRGBA(image, kTextShadowColor, m_shadowFontColor);
  m_shadowFontOffset = HudImageV2(image, kTextShadowOffset);
  m_scale = HudImageF32(image, kTextScale);
  m_justify = HudImageU32(image, kTextJustify);
  m_buttonScale = HudImageF32(image, kTextButtonScale);
  m_string = reader.GetStringFromMemory();
  return reader.Ok();
}

void HUDTextElement::DoRender(const ZwV2d& p) {
  auto* fonts = TULM::Framework::FontManager::GetSingletonPtr();
  // Nothing in the font manager is changed when there is no text to draw.
  if (m_string == nullptr || fonts == nullptr) return;
  fonts->SetFont(m_fontHashId);
  fonts->SetButtonFont(m_buttonFontHashId);
  ZwV2d q = p;
  if ((m_flags & ELEMENT_FLAG_HAS_TRANSITION) != 0) TransitionXY(q.x, q.y);
  // Flipped only after the transition, because its centre and offsets are applied in the same
  // space as element positions.
  q.y = 1.0f - q.y;
  std::uint8_t colour[4] = {m_fontColor[0], m_fontColor[1], m_fontColor[2], TransitionAlphaByte(m_fontColor[3])};
  fonts->SetColor(colour, colour, colour, colour, false);
  const std::uint8_t shadow[4] = {m_shadowFontColor[0], m_shadowFontColor[1], m_shadowFontColor[2],
                                  TransitionAlphaByte(m_shadowFontColor[3])};
  // The font manager is shared, so its button scale is put back after drawing; otherwise this
  // element's transition would also resize the buttons in later text.
  const float saved = fonts->m_buttonScale;
  fonts->m_buttonScale = m_buttonScale * GetTransitionScale();
  fonts->Render(q, m_scale, m_string, static_cast<int>(m_justify), &m_shadowFontOffset, shadow);
  fonts->m_buttonScale = saved;
}

// --- sound ---

bool HUDSoundElement::Read(HudReader& reader, const std::uint8_t* image) {
  if (!HUDElement::Read(reader, image)) return false;
  // Keeps only the pointer to the file name in the image.
  m_SoundFile = reader.GetStringFromMemory();
  return reader.Ok();
}

}  // namespace TULM::Modules::HUD
