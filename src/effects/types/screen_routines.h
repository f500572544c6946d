#pragma once
// The full-screen routines of the screen effects: fades, letterbox bars and
// overlay textures drawn at once over the camera's viewport, and the helpers
// that hand bloom, blur, depth of field, fog, luma, look-up and saturation
// requests to the post passes, which draw them once per frame.
struct ZwCamera;
struct ZwTexture;

namespace TULM::Fulgor {

// The viewport a camera's screen quads cover: its frame buffer, or the
// glue's frame.
void Screen_GetViewport(ZwCamera* camera, float& width, float& height);

// One untextured quad over the viewport in `colour` (alpha blended), from an
// alpha of 0.01.
void ScreenFade_Render(ZwCamera* camera, const float (&colour)[4]);
// Two opaque bars of the colour from the top and the bottom, each alpha
// (kept to 0..0.5) of the height; nothing below an alpha of 0.01.
void ScreenLetterBox_Render(ZwCamera* camera, const float (&colour)[4]);
// The texture tiled over the viewport at one texel a pixel, shifted by
// (du, dv); or stretched over it (vignette).
void Render_TileTexture(ZwCamera* camera, const float (&colour)[4], int blend, ZwTexture* texture, float du,
                        float dv);
void Render_Vignette(ZwCamera* camera, const float (&colour)[4], int blend, ZwTexture* texture);

// With a mode other than 0 the bloom is drawn at once (bit 0: attenuated by
// the corona occlusion sample); otherwise it is requested with weight 1.
void ScreenBloom_Render(ZwCamera* camera, const float (&colour)[4], const float (&second)[4], float width,
                        int mode);
void ScreenBlur_Render(ZwCamera* camera, const float (&colour)[4]);
void ScreenDof_Render(ZwCamera* camera, const float (&colour)[4], float focalDist, float dist2, float width);
// Linear fog from `start` to `end` with a constant amount.
void ScreenFog_Render(ZwCamera* camera, const float (&colour)[4], float start, float end, float amount);
void ScreenLuma_Render(ZwCamera* camera, const float (&colour)[4], float bias, float gain, int blendtype);
void ScreenSaturate_Render(ZwCamera* camera, const float (&colour)[4]);
// The look-up request of slot `lutIndex` (taken on the first call): the
// colour's alpha is its strength, its red its weight.
void ScreenLUTColor_Render(ZwCamera* camera, int& lutIndex, const float (&colour)[4], ZwTexture* texture);

}  // namespace TULM::Fulgor
