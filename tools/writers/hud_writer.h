#pragma once
// Writer of "HUD" resources: the identification words, the standard layout
// and optionally the wide-screen one, each a colour table and one element
// tree. Every element kind is described by one record; the fields a kind
// does not store are ignored for it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmoor::writers {

struct HudTransitionDesc {
  float fadePoint = 0.0f, scalePoint = 0.0f;
  float speedPercent = 4.0f, speedLinear = 0.0f;
  std::array<float, 2> offsetStart{0.0f, 0.0f}, offsetEnd{0.0f, 0.0f};
  float scaleStart = 1.0f, scaleEnd = 1.0f;
  std::array<float, 2> scaleCenter{0.5f, 0.5f};
  float startFadeDelay = 0.0f, endFadeDelay = 0.0f, startScaleDelay = 0.0f, endScaleDelay = 0.0f;
};

using HudRgba = std::array<std::uint8_t, 4>;

struct HudElementDesc {
  std::uint32_t kind = 1;                // a built-in kind id (or any id, written with imageSize)
  std::optional<std::string> name;       // none writes the null string
  float x = 0.0f, y = 0.0f;
  std::uint32_t flags = 0x1;
  std::uint32_t viewport = 0;
  std::optional<HudTransitionDesc> transition;

  // Rectangle (and every kind built on it).
  float w = 0.0f, h = 0.0f;
  HudRgba color{255, 255, 255, 255};
  std::string texName;  // empty: the null string
  std::array<float, 4> uv{0.0f, 0.0f, 1.0f, 1.0f};
  float scale = 1.0f;
  std::array<float, 2> center{0.0f, 0.0f};

  // Text and text boxes.
  std::string text;  // empty: the null string
  std::uint32_t font = 0, buttonFont = 0;
  HudRgba fontColor{255, 255, 255, 255}, shadowColor{0, 0, 0, 255};
  std::array<float, 2> shadowOffset{0.0f, 0.0f};
  float textScale = 1.0f;
  std::uint32_t justify = 0;  // text: justify; text box: horizontal
  float buttonScale = 1.0f;
  std::array<float, 2> border{0.0f, 0.0f}, textOffset{0.0f, 0.0f};
  HudRgba borderColor{255, 255, 255, 255};
  std::uint32_t displayBorder = 0, scaleBox = 0, verticalJustify = 0;
  // Scale text box.
  std::uint32_t pieceContainerKey = 0;
  std::array<float, 4> margin{0.0f, 0.0f, 0.0f, 0.0f};  // top, bottom, left, right
  std::array<float, 12> edgeFill{};

  // Meters.
  std::uint32_t axis = 3;
  std::int32_t max = 0, cur = 0;
  std::string maskTexName;
  std::array<float, 4> maskUV{0.0f, 0.0f, 1.0f, 1.0f};
  std::string fillerTexName;
  std::array<float, 4> fillerUV{0.0f, 0.0f, 1.0f, 1.0f};
  std::array<float, 2> fillerDims{0.0f, 0.0f}, fillerOffset{0.0f, 0.0f};
  HudRgba fillerColor{255, 255, 255, 255};
  std::uint32_t bkgType = 0;
  std::array<float, 2> emptyEdgeDims{0.0f, 0.0f}, fullEdgeDims{0.0f, 0.0f};
  std::array<float, 4> uvEmptyEdge{0.0f, 0.0f, 1.0f, 1.0f}, uvFullEdge{0.0f, 0.0f, 1.0f, 1.0f};

  // Sound.
  std::string soundFile;

  // Model: the model's name hash, uniform scale and angles in degrees (x, y, z).
  std::uint32_t modelHash = 0;
  float modelScale = 1.0f;
  std::array<float, 3> modelAngles{0.0f, 0.0f, 0.0f};
  // Effect: the effect's name and the stored frame count.
  std::string vfxName;
  std::uint32_t vfxFrameCount = 0;
  // Map (w, h and color are the rectangle's fields above).
  struct MarkerType {
    std::string name, texName;
    std::array<float, 4> uv{0.0f, 0.0f, 1.0f, 1.0f};
    float clampRadius = 0.0f, size = 8.0f, visibleDistance = 0.0f;
    std::uint32_t flags = 0x20;
    HudRgba color{255, 255, 255, 255};
    std::uint32_t up = 0, down = 0;  // type indices
  };
  std::vector<MarkerType> markerTypes;
  HudRgba bgColor{0, 0, 0, 255};
  std::uint8_t hideSet0 = 0, hideSet1 = 0;
  std::string borderTexName, maskTexName2;
  std::array<float, 4> borderUV{0.0f, 0.0f, 1.0f, 1.0f}, mapMaskUV{0.0f, 0.0f, 1.0f, 1.0f};
  float borderRadius = 0.0f, borderClampRadius = 0.45f;
  HudRgba borderColor2{255, 255, 255, 255};
  std::array<std::int32_t, 3> mapRaster{128, 128, 32};

  // Tests: the image size written for an id that is not built in, and bytes
  // appended after the kind's own trailing data.
  std::uint32_t imageSize = 0;
  std::vector<std::uint8_t> extraTrailing;

  std::vector<HudElementDesc> children;
};

struct HudLayoutDesc {
  std::vector<std::pair<std::string, HudRgba>> colors;
  HudElementDesc root;
};

// The standard layout, and the wide-screen one when given.
std::vector<std::uint8_t> WriteHud(const HudLayoutDesc& standard, const HudLayoutDesc* wide = nullptr);
// One element record with its children (tests).
void WriteHudElement(std::vector<std::uint8_t>& out, const HudElementDesc& e);
// A string in the resource's form: u16 length with terminator, u16 padding, the bytes.
void WriteHudString(std::vector<std::uint8_t>& out, const std::string* s);

// Builders of common elements.
HudElementDesc HudGroup(const std::string& name, std::vector<HudElementDesc> children = {});
HudElementDesc HudRect(const std::string& name, float x, float y, float w, float h, HudRgba color);
HudElementDesc HudText(const std::string& name, float x, float y, const std::string& text, std::uint32_t font);
HudElementDesc HudMeter(const std::string& name, float x, float y, float w, float h, std::uint32_t axis,
                        std::int32_t max, std::int32_t cur, HudRgba color);

}  // namespace quillmoor::writers
