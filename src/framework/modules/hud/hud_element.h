#pragma once
// HUD elements: the nodes of a HUD tree (group nodes, rectangles, texts and
// sounds here; meters and text boxes in hud_meter_element.h). Each element is
// a host object built from the stored image of its kind and the trailing data
// that follows it in a HUD resource; strings stay in the resource bytes.
// Coordinates are fractions of the screen, y growing downwards.
#include <cstddef>
#include <cstdint>

#include "engine/core/vector.h"
#include "framework/modules/hud/hud_resource_format.h"

struct ZwTexture;

namespace TULM::Modules::HUD {

// Bits of HUDElement::m_flags.
enum ElementFlag : std::uint32_t {
  ELEMENT_FLAG_VISIBLE = 0x1,
  ELEMENT_FLAG_RELATIVE = 0x2,
  ELEMENT_FLAG_HAS_TRANSITION = 0x4,
  ELEMENT_FLAG_TRANSITION_IN = 0x8,
  ELEMENT_FLAG_TRANSITION_OUT = 0x10,
  ELEMENT_FLAG_TRANSITION_FADE = 0x20,
  ELEMENT_FLAG_TRANSITION_ANIMATE = 0x40,
  ELEMENT_FLAG_SKIP_RENDER = 0x80,
  ELEMENT_FLAG_TRANSITION_ON_VISIBILITY = 0x100,
  ELEMENT_FLAG_3D_MODEL = 0x200,
  ELEMENT_FLAG_VIEWPORT_ONLY = 0x400,
  ELEMENT_FLAG_VFX_CREATE = 0x800,
  ELEMENT_FLAG_VFX_CURRENT = 0x1000,
  ELEMENT_FLAG_VFX_NO_RESTART = 0x2000,
};

// Reads a HUD resource: a cursor and the bytes left. Every read checks the
// count; the first short read marks the reader failed and yields zeros.
class HudReader {
 public:
  HudReader(const std::uint8_t* data, std::size_t size) : m_cur(data), m_remaining(size) {}

  std::uint16_t GetUInt16FromMemory();
  std::uint32_t GetUInt32FromMemory();
  // Null for the null string (L = 0) and for a string not terminated inside its L + P bytes.
  const char* GetStringFromMemory();
  // The cursor, advanced by n; null (and failed) when fewer than n bytes are left.
  const std::uint8_t* GetBlockFromMemory(std::size_t n);
  const std::uint8_t* AllocateMemory(std::size_t n) { return GetBlockFromMemory(n); }

  bool Ok() const { return m_ok; }
  void Fail() { m_ok = false; }
  const std::uint8_t* Cursor() const { return m_cur; }
  std::size_t Remaining() const { return m_remaining; }

 private:
  const std::uint8_t* m_cur;
  std::size_t m_remaining;
  bool m_ok = true;
};

// Big-endian fields of a stored image.
std::uint32_t HudImageU32(const std::uint8_t* image, std::size_t offset);
float HudImageF32(const std::uint8_t* image, std::size_t offset);
ZwV2d HudImageV2(const std::uint8_t* image, std::size_t offset);
void HudImageRGBA(const std::uint8_t* image, std::size_t offset, std::uint8_t rgba[4]);
void HudImageF32x4(const std::uint8_t* image, std::size_t offset, float out[4]);

// A show/hide transition: fades, slides and zooms with an exponential ease.
struct HUDTransition {
  float m_transitionFadePoint = 0.0f;
  float m_transitionAnimateScalePoint = 0.0f;
  float m_speedPercent = 0.0f;
  float m_speedLinear = 0.0f;
  ZwV2d m_offsetStart{0.0f, 0.0f};
  ZwV2d m_offsetEnd{0.0f, 0.0f};
  float m_scaleStart = 1.0f;
  float m_scaleEnd = 1.0f;
  ZwV2d m_scaleCenter{0.0f, 0.0f};
  float m_startFadeDelay = 0.0f;
  float m_endFadeDelay = 0.0f;
  float m_startAnimateScaleDelay = 0.0f;
  float m_endAnimateScaleDelay = 0.0f;
  float m_timeSinceTransition = 0.0f;
  std::uint32_t m_transitionStartTime = 0;
  std::uint32_t m_flags = 0;  // bit 0: running

  static constexpr std::uint32_t kRunning = 0x1;
  void ReadFrom(const std::uint8_t* block);
};

class HUDElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_BASE;

  HUDElement() = default;
  virtual ~HUDElement() = default;
  HUDElement(const HUDElement&) = delete;
  HUDElement& operator=(const HUDElement&) = delete;

  // Builds the element from its stored image (of the kind's size) and reads
  // its trailing data at the reader; false when the data does not fit.
  virtual bool Read(HudReader& reader, const std::uint8_t* image);

  virtual void DoRender(const ZwV2d& pos);
  virtual void DoUpdate();
  virtual void ChangeInVisibility(bool visible, bool siblingsToo);
  virtual void SetCurrent(bool current);

  // Tree building.
  void AddChild(HUDElement* e);
  void AddSibling(HUDElement* e);
  void InheritTransitionInfo(const HUDElement* parent);
  void RegisterHudElements(bool unregister);
  std::int32_t GetNum3DModels() const;
  HUDElement* GetFirstChildOfType(std::uint32_t bits) const;

  void SetPosition(float x, float y) { m_position = {x, y}; }
  void SetFlagTransition(std::uint32_t f);
  void ClearFlagTransition(std::uint32_t f);
  void SetFlags(std::uint32_t f) { m_flags |= f; }
  void ClearFlags(std::uint32_t f) { m_flags &= ~f; }
  bool IsVisible() const { return (m_flags & ELEMENT_FLAG_VISIBLE) != 0; }

  // Transition helpers; each leaves its value alone outside a transition.
  void TransitionLength(float& len) const;
  void TransitionAlpha(float& a) const;
  void TransitionXY(float& x, float& y) const;
  void Transition2DVector(ZwV2d& v) const { TransitionXY(v.x, v.y); }
  float GetTransitionScale() const;
  // bbox: x, y, width, height.
  void TransitionBoundingBox(float bbox[4]) const;
  // An alpha byte through TransitionAlpha, truncated.
  std::uint8_t TransitionAlphaByte(std::uint8_t a) const;

  // Draws a rectangle with the element's transition applied (when it has one).
  void DrawRect(const ZwV2d& pos, const ZwV2d& size, const unsigned char* rgba, ZwTexture* tex, const float* uv) const;

  // Walks.
  static void UpdateWalk(HUDElement* element, const HUDElement* parent);
  void UpdateWalk(const HUDElement* parent) { UpdateWalk(this, parent); }
  void RenderWalk(const ZwV2d& offset, std::uint32_t viewport);
  void MakeNoElementCurrent(bool siblingsToo);

  // Typed lookup in viewport 0's map.
  static HUDElement* FindElement(const char* name);

  // Name key of the element (HashMem_SDBM of its name); false when it has no name.
  bool GetNameKey(std::uint32_t& key) const;

  std::uint32_t m_uiClassId = 0;
  const char* m_name = nullptr;
  ZwV2d m_position{0.0f, 0.0f};
  HUDTransition* m_transitionInfo = nullptr;
  HUDElement* m_child = nullptr;
  HUDElement* m_sibling = nullptr;
  std::uint32_t m_flags = 0;
  std::uint32_t m_viewport = 0;
  // The next element of the same resource, in load order (used to destroy the tree).
  HUDElement* m_nextInResource = nullptr;

 protected:
  void UpdateTransition(const HUDElement* parent);
  void UpdateTransitionInInformation();
  void UpdateTransitionOutInformation();
  bool InTransition() const {
    return m_transitionInfo != nullptr && (m_flags & (ELEMENT_FLAG_TRANSITION_IN | ELEMENT_FLAG_TRANSITION_OUT)) != 0;
  }

  // The block when the element stores its own.
  HUDTransition m_ownTransition;
};

// Looks the name up in viewport 0 and answers the element only when its kind has T's class bit.
template <typename T>
T* FindTypedElement(const char* name);

class HUDRectElement : public HUDElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_RECT;

  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;

  void SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  void GetColor(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::uint8_t& a) const;
  void SetDimensions(float w, float h) {
    m_w = w;
    m_h = h;
  }
  void SetDimensions(const ZwV2d& d) { SetDimensions(d.x, d.y); }
  void GetDimensions(ZwV2d& d) const { d = {m_w, m_h}; }
  static HUDRectElement* FindElement(const char* name);

  float m_w = 0.0f, m_h = 0.0f;
  std::uint8_t m_color[4] = {};
  const char* m_texName = nullptr;
  ZwTexture* m_tex = nullptr;
  float m_uvRect[4] = {};
  float m_scale = 1.0f;
  ZwV2d m_center{0.0f, 0.0f};
};

class HUDTextElement : public HUDElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_TEXT;

  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;

  const char* m_string = nullptr;
  std::uint32_t m_fontHashId = 0;
  std::uint32_t m_buttonFontHashId = 0;
  std::uint8_t m_fontColor[4] = {};
  std::uint8_t m_shadowFontColor[4] = {};
  ZwV2d m_shadowFontOffset{0.0f, 0.0f};
  float m_scale = 1.0f;
  std::uint32_t m_justify = 0;
  float m_buttonScale = 1.0f;
};

class HUDSoundElement : public HUDElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_SOUND;

  bool Read(HudReader& reader, const std::uint8_t* image) override;
  static HUDSoundElement* FindElement(const char* name);

  const char* m_SoundFile = nullptr;
};

}  // namespace TULM::Modules::HUD
