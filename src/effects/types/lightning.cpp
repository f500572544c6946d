/*
 * Draws lightning as jagged strips between effects that find one another through a shared linked
 * list. Simulate counts down to the next bolt, picks a target with GetTarget and hands it to
 * Strike, which fills a free slot of pBolts with end points, a reference frame and random points.
 * SimulateBolt then fades and flickers the bolt and moves its frame when an end moves, and Render
 * turns the points into quads facing the camera. A bolt points at its target without owning it, so
 * the destructor clears such pointers throughout the list before the target goes.
 */
#include "effects/types/lightning.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "console/gx.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/sfx_random.h"
#include "effects/glue/sfx_textures.h"
#include "effects/types/child_sequence.h"
#include "effects/types/world_draw.h"
#include "effects/types/world_math.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;
namespace WM = WorldMath;

TEffectLightning::TType TEffectLightning::s_type("Lightning", 0);
// Head of the list, newest effect first, linked through pNextLightning. Targets without bolts of
// their own are in it too.
TEffectLightning* TEffectLightning::gspFirstLightning = nullptr;

void TEffectLightning::TType::InitModule() { gspFirstLightning = nullptr; }

// Corrects what it can in place and returns null; a returned text means the block is refused.
const char* TEffectLightning::CheckParams(Params& p) {
  if (p.maxBolts > kMaxBolts) return "it asks for more bolts than the effects memory is given for";
  // At least one segment means at least two points, which keeps the divisor maxPoints - 1 in
  // GenerateBolt above zero.
  if (p.maxSegmentsPerBolt < 1) p.maxSegmentsPerBolt = 1;
  if (p.maxSegmentsPerBolt > kMaxSegments) p.maxSegmentsPerBolt = kMaxSegments;
  // The frame count is a divisor in the constructor and a modulus in GenerateBolt, so zero must
  // not get through.
  if (p.nbFramesU == 0) p.nbFramesU = 1;
  return nullptr;
}

TEffectLightning::TEffectLightning(TEffectCtx& ctx, Params* params) : TEffect(ctx), pParams(params) {
  const Params& P = *pParams;
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectLightning::OnTextureUnload, this, nullptr};
  if ((P.flags & WF::kLightningClearOrientation) != 0) effectFlags &= ~kFollowOrientation;
  timeLeft = P.lifetime;
  effectToWorld[3][0] = P.offsetX;
  effectToWorld[3][1] = P.offsetY;
  effectToWorld[3][2] = P.offsetZ;
  ComputeCombinedMatrix(nullptr);
  // With no destination or no bolts the effect allocates nothing and draws nothing, but it is
  // still linked below so that others can strike it.
  if (P.destinationName.IsNull() || P.maxBolts <= 0) {
    flags |= kPassive;
    effectFlags |= kNotDrawn;
  } else {
    if (P.textureName.c[0] != '\0') {
      pTexture = SFX_GetTexture(P.textureName.c, pSeq != nullptr ? pSeq->pInit : nullptr);
      // The functor lets the texture's owner clear pTexture through OnTextureUnload, so Render
      // does not use an unloaded texture.
      if (pTexture != nullptr) TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
    }
    inv_subFadeRate = P.subFadeRate > 0.0f ? 1.0f / P.subFadeRate : FLT_MAX;
    // mainAlpha starts at brightness, so fadeRate acts as a duration: brightness 2 and fadeRate
    // 0.5 give a loss of 4 per time unit, and the bolt is gone after 0.5. Without a positive
    // fadeRate it goes in the first step that has a positive dt.
    b_over_fadeRate = P.fadeRate > 0.0f ? P.brightness / P.fadeRate : FLT_MAX;
    fFrameUMult = 1.0f / static_cast<float>(P.nbFramesU);
    const int points = P.maxSegmentsPerBolt + 1;
    void* bolts = VFXManager_MemAlloc(sizeof(TLightningBolt) * static_cast<std::size_t>(P.maxBolts), 16);
    if (bolts == nullptr) {
      ctx.bailed = 1;
      return;
    }
    pBolts = static_cast<TLightningBolt*>(bolts);
    for (int i = 0; i < P.maxBolts; ++i) {
      TLightningBolt* b = new (&pBolts[i]) TLightningBolt{};
      b->flags = TLightningBolt::kFree;
      b->maxPoints = points;
      b->points = static_cast<TBoltPoint*>(VFXManager_MemAlloc(sizeof(TBoltPoint) * points, 16));
      // Counted before the points are checked, so maxBolts equals the number of constructed bolts
      // and the destructor also destroys the one whose points failed.
      ++maxBolts;
      if (b->points == nullptr) {
        ctx.bailed = 1;
        return;
      }
    }
  }
  pNextLightning = gspFirstLightning;
  gspFirstLightning = this;
}

TEffectLightning::~TEffectLightning() {
  // Bolts aimed here stay where they are.
  float here[4];
  Position(here);
  // Runs while this effect is still linked, so its own bolts are covered as well. SimulateBolt
  // reads pTarget without any other check that the target still exists.
  for (TEffectLightning* e = gspFirstLightning; e != nullptr; e = e->pNextLightning) {
    for (int i = 0; i < e->maxBolts; ++i) {
      TLightningBolt& b = e->pBolts[i];
      if ((b.flags & TLightningBolt::kFree) != 0 || b.pTarget != this) continue;
      for (int c = 0; c < 4; ++c) b.destinationStrikePos[c] = here[c];
      b.pTarget = nullptr;
    }
  }
  Remove();
  for (int i = 0; i < maxBolts; ++i) {
    TLightningBolt& b = pBolts[i];
    if ((b.flags & TLightningBolt::kFree) == 0) FreeBolt(b);
    if (b.points != nullptr) VFXManager_MemFree(b.points, sizeof(TBoltPoint) * static_cast<std::size_t>(b.maxPoints));
    b.~TLightningBolt();
  }
  // The size comes from the parameters, as in the allocation, because maxBolts is smaller when the
  // constructor stopped early.
  if (pBolts != nullptr) VFXManager_MemFree(pBolts, sizeof(TLightningBolt) * static_cast<std::size_t>(pParams->maxBolts));
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
}

void TEffectLightning::OnTextureUnload(ZwTexture*, void* user) { static_cast<TEffectLightning*>(user)->pTexture = nullptr; }

// Walks the links themselves, so the head needs no special case. An effect that was never linked
// is simply not found.
void TEffectLightning::Remove() {
  for (TEffectLightning** p = &gspFirstLightning; *p != nullptr; p = &(*p)->pNextLightning) {
    if (*p == this) {
      *p = pNextLightning;
      return;
    }
  }
}

void TEffectLightning::Position(float (&out)[4]) const {
  for (int c = 0; c < 3; ++c) out[c] = combinedMatrix[3][c];
  out[3] = 1.0f;
}

TEffectLightning* TEffectLightning::GetTarget(const VFXName_& name) {
  TEffectLightning* found[kMaxCandidates];
  int n = 0;
  float sum = 0.0f;
  for (TEffectLightning* e = gspFirstLightning; e != nullptr && n < kMaxCandidates; e = e->pNextLightning) {
    if (!(e->pParams->sourceName == name) || !(e->pParams->Strength > 0.0f)) continue;
    found[n++] = e;
    sum += e->pParams->Strength;
  }
  if (n == 0) return nullptr;
  const float r = sum * SFX_Misc_Rand2f();
  float running = 0.0f;
  for (int i = 0; i < n; ++i) {
    running += found[i]->pParams->Strength;
    if (r < running) return found[i];
  }
  // Reached when r is not below the full sum, for instance when the random value is 1.
  return found[n - 1];
}

// Gives the world position in point and, in offset, what SimulateBolt needs later. For a following
// effect that is a displacement from its position, on a sphere of the given radius; otherwise it
// is the world position itself and the radius is not used.
void TEffectLightning::StrikePoint(const TEffectLightning& e, float (&offset)[4], float (&point)[4]) const {
  e.Position(point);
  if ((e.pParams->flags & WF::kLightningFollow) != 0) {
    offset[0] = offset[1] = offset[2] = 0.0f;
    offset[3] = 0.0f;
    if (e.pParams->radius > 0.0f) {
      const float a = WM::kTwoPi * SFX_Misc_Rand2f(), b = WM::kTwoPi * SFX_Misc_Rand2f();
      offset[0] = e.pParams->radius * std::sin(b) * std::cos(a);
      offset[1] = e.pParams->radius * std::cos(b);
      offset[2] = e.pParams->radius * std::sin(b) * std::sin(a);
      for (int c = 0; c < 3; ++c) point[c] += offset[c];
    }
  } else {
    for (int c = 0; c < 4; ++c) offset[c] = point[c];
  }
}

void TEffectLightning::Strike(TEffectLightning* target) {
  // A null target or a full set of bolts makes the call do nothing.
  if (target == nullptr || numBolts >= maxBolts) return;
  TLightningBolt* bolt = nullptr;
  for (int i = 0; i < maxBolts && bolt == nullptr; ++i)
    if ((pBolts[i].flags & TLightningBolt::kFree) != 0) bolt = &pBolts[i];
  if (bolt == nullptr) return;
  float start[4], end[4];
  StrikePoint(*this, bolt->strikePos, start);
  StrikePoint(*target, bolt->destinationStrikePos, end);
  bolt->pTarget = target;
  // The frame must exist before GenerateBolt, which scales the stray by the length of the frame's
  // z axis.
  CreateBoltReferenceFrame(*bolt, start, end, 1.0f);
  GenerateBolt(*bolt, pParams->boltWidth, pParams->maxStrayDistanceScale);
  bolt->mainAlpha = pParams->brightness;
  bolt->subAlpha = 1.0f;
  bolt->timeToNextSubFlash = 0.0f;
  // From here on SimulateBolt and Render take the slot as live.
  bolt->flags &= ~TLightningBolt::kFree;
  const unsigned location = pSeq != nullptr ? pSeq->location : 0u;
  const int hints = pSeq != nullptr && (pSeq->bFlags & kSeqWhilePaused) != 0 ? 4 : 0;
  auto spawnAt = [&](const VFXName_& name, const float (&at)[4], VFXHandle& handle) {
    if (name.IsNull()) return;
    float m[4][4];
    Mat44Identity(m);
    for (int c = 0; c < 3; ++c) m[3][c] = at[c];
    handle.Assign(SpawnByName(name, m, location, hints, kSFXOwnerID_None, pSeq != nullptr ? pSeq->pInit : nullptr));
  };
  // The hit sequence is named by the target and placed at the far end, the strike sequence by this
  // effect and placed at the start. The bolt holds both handles until FreeBolt stops and releases
  // them.
  spawnAt(target->pParams->hitSFXName, end, bolt->pHitSFX);
  spawnAt(pParams->strikeSFXName, start, bolt->pStrikeSFX);
  ++numBolts;
}

void TEffectLightning::CreateBoltReferenceFrame(TLightningBolt& bolt, const float* start, const float* end,
                                                float scale) {
  float (&f)[4][4] = bolt.referenceFrame;
  for (int c = 0; c < 3; ++c) {
    f[2][c] = end[c] - start[c];
    f[3][c] = start[c];
  }
  f[2][3] = 0.0f;
  f[3][3] = 1.0f;
  // The z axis keeps its full length, so z = 1 is the end point; only this copy is normalised.
  // When both ends coincide, up stands in as the direction and the side axes remain valid.
  float n[3] = {f[2][0], f[2][1], f[2][2]};
  if (!Vec3::Normalise(n)) {
    n[0] = n[2] = 0.0f;
    n[1] = 1.0f;
  }
  float a[3] = {0.0f, 1.0f, 0.0f};
  // The helper axis must not be nearly parallel to the bolt, or the cross product would vanish.
  // For a vertical bolt n = (0, 1, 0), the helper becomes (1, 0, 0) and the side axes lie along z
  // and x.
  if (std::fabs(n[1]) >= 0.707f) {
    a[1] = 0.0f;
    if (std::fabs(n[0]) < 0.707f) {
      a[0] = 1.0f;
    } else {
      a[2] = 1.0f;
    }
  }
  float x[3], y[3];
  Vec3::Cross(x, a, n);
  Vec3::Normalise(x);
  for (float& v : x) v *= scale;
  Vec3::Cross(y, n, x);
  for (int c = 0; c < 3; ++c) {
    f[0][c] = x[c];
    f[1][c] = y[c];
  }
  f[0][3] = f[1][3] = 0.0f;
}

void TEffectLightning::GenerateBolt(TLightningBolt& bolt, float, float stray) const {
  const int maxPoints = bolt.maxPoints;
  const float step = 1.0f / static_cast<float>(maxPoints - 1);
  // The stray grows with the bolt: a scale of 0.05 on a bolt 10 long moves a point sideways by up
  // to 0.5 per step.
  const float s = stray * Vec3::Length(bolt.referenceFrame[2]);
  float x = 0.0f, y = 0.0f, z = 0.0f, carry = 0.0f;
  const std::uint32_t frames = pParams->nbFramesU;
  int n = 0;
  for (; n < maxPoints; ++n) {
    TBoltPoint& p = bolt.points[n];
    p.vPoint[0] = x;
    p.vPoint[1] = y;
    p.vPoint[2] = z;
    p.iTextureFrame = static_cast<int>(SFX_Misc_Rand2() % frames);
    // A point at or past the end is snapped to it and closes the bolt early, so numPoints can be
    // lower than maxPoints.
    if (z >= 1.0f) {
      p.vPoint[0] = p.vPoint[1] = 0.0f;
      p.vPoint[2] = 1.0f;
      ++n;
      break;
    }
    // Steps vary around the even spacing, and a short one lengthens the next. With 5 points step
    // is 0.25; a random value of 0 gives 0.125 and carries 0.125, so the next step is at least
    // 0.25.
    float dz = 0.5f * step + 1.5f * step * SFX_Misc_Rand2f();
    if (carry > 0.0f) dz += carry;
    carry = step - dz > 0.0f ? step - dz : 0.0f;
    z += dz;
    for (float* v : {&x, &y}) {
      const float r = SFX_Misc_Rand2f();
      // Over the last quarter the sideways moves are directed back to the axis, so the bolt closes
      // in on its target. Before that, a point more than one unit off the axis is turned back, and
      // others wander freely.
      if (z > 0.75f) {
        *v += *v > 0.0f ? -s * r : s * r;
      } else if (*v > 1.0f) {
        *v -= s * r;
      } else if (*v < -1.0f) {
        *v += s * r;
      } else {
        *v += s * (1.0f - 2.0f * r);
      }
    }
  }
  bolt.numPoints = n;
  // If the points run out before z reaches 1, the last one is moved to the end, so the bolt still
  // touches its target.
  TBoltPoint& last = bolt.points[n - 1];
  last.vPoint[0] = last.vPoint[1] = 0.0f;
  last.vPoint[2] = 1.0f;
}

// Leaves the points allocated for the next Strike and does not touch numBolts, which SimulateBolt
// lowers itself.
void TEffectLightning::FreeBolt(TLightningBolt& bolt) {
  bolt.pStrikeSFX.Stop();
  bolt.pStrikeSFX.Release();
  bolt.pHitSFX.Stop();
  bolt.pHitSFX.Release();
  bolt.pTarget = nullptr;
  bolt.flags |= TLightningBolt::kFree;
}

void TEffectLightning::SimulateBolt(TLightningBolt& bolt, float dt) {
  if ((bolt.flags & TLightningBolt::kFree) != 0) return;
  bolt.mainAlpha -= b_over_fadeRate * dt;
  if (bolt.mainAlpha <= 0.0f) {
    --numBolts;
    FreeBolt(bolt);
    return;
  }
  // Between flashes the flicker sinks to 0.2 and stays there; mainAlpha alone ends the bolt.
  if (bolt.subAlpha > 0.2f) {
    bolt.subAlpha -= inv_subFadeRate * dt;
    if (bolt.subAlpha < 0.2f) bolt.subAlpha = 0.2f;
  }
  bolt.timeToNextSubFlash -= dt;
  if (bolt.timeToNextSubFlash <= 0.0f) {
    // The next flash comes after half to the whole of timeBetweenSubFlashes for random values from
    // 0 to 1. A new bolt starts with the timer at zero, so its first step already flashes.
    bolt.timeToNextSubFlash = 0.5f * pParams->timeBetweenSubFlashes * (1.0f + SFX_Misc_Rand2f());
    bolt.subAlpha = 0.5f + 0.5f * SFX_Misc_Rand2f();
  }
  float start[3], end[3];
  for (int c = 0; c < 3; ++c) {
    start[c] = bolt.referenceFrame[3][c];
    end[c] = start[c] + bolt.referenceFrame[2][c];
  }
  bool moved = false;
  if ((pParams->flags & WF::kLightningFollow) != 0) {
    for (int c = 0; c < 3; ++c) {
      const float v = combinedMatrix[3][c] + bolt.strikePos[c];
      moved = moved || v != start[c];
      start[c] = v;
    }
  }
  if (bolt.pTarget != nullptr && (bolt.pTarget->pParams->flags & WF::kLightningFollow) != 0) {
    for (int c = 0; c < 3; ++c) {
      const float v = bolt.pTarget->combinedMatrix[3][c] + bolt.destinationStrikePos[c];
      moved = moved || v != end[c];
      end[c] = v;
    }
  }
  // Only the frame is rebuilt. The points are stored relative to it, so the same jagged shape
  // stretches and turns with the moving ends.
  if (moved) CreateBoltReferenceFrame(bolt, start, end, 1.0f);
}

void TEffectLightning::Simulate(float dt) {
  if ((effectFlags & kDone) != 0) return;
  // A lifetime of zero or less sets no limit. When a positive one runs out, new bolts stop but
  // live ones still fade.
  if (timeLeft > 0.0f) {
    timeLeft -= dt;
    if (timeLeft <= 0.0f) {
      timeLeft = 0.0f;
      flags |= kStopping;
    }
  }
  if (IsPassive()) {
    if ((flags & kStopping) != 0) effectFlags |= kDone;
    return;
  }
  if ((flags & kStopping) == 0) {
    timeToNextBolt -= dt;
    if (timeToNextBolt <= 0.0f) {
      // Without a target the timer stays at or below zero, so the search is repeated in the next
      // step.
      if (TEffectLightning* target = GetTarget(pParams->destinationName)) {
        timeToNextBolt = pParams->timeBetweenBolts * (1.0f - 0.5f * SFX_Misc_Rand2f());
        Strike(target);
      }
    }
  } else if (numBolts == 0) {
    // Tested before the bolts are simulated, so the effect ends one step after its last bolt has
    // faded.
    effectFlags |= kDone;
  }
  for (int i = 0; i < maxBolts; ++i) SimulateBolt(pBolts[i], dt);
}

void TEffectLightning::Render() {
  lastSegmentCount = 0;
  if (IsPassive() || pBolts == nullptr) return;
  const ZwCamera* camera = SFX_GetMainCamera();
  if (camera == nullptr) camera = clues.pCamera;
  if (camera == nullptr) return;
  float w2v[4][4], v2w[4][4];
  SFX_RenderCtx_GetWorld2View(camera, w2v);
  SFX_RenderCtx_GetView2World(camera, v2w);
  const Params& P = *pParams;
  IM::BContext context;
  IM::PBuilderPCT builder(context, 0);
  builder.SetTexture(pTexture);
  // Vertices are built in view space and the view-to-world matrix brings them back, which makes
  // the quads face the camera.
  SetBuilderWorldMatrix(builder, v2w);
  SetBuilderBlend(builder, IM::PBuilder::kAdditive);
  for (int b = 0; b < maxBolts; ++b) {
    const TLightningBolt& bolt = pBolts[b];
    if ((bolt.flags & TLightningBolt::kFree) != 0 || bolt.numPoints < 2) continue;
    const float alpha = bolt.mainAlpha * bolt.subAlpha;
    if (!(alpha > WM::kInvisible)) continue;
    float view[kMaxSegments + 1][3];
    const int n = bolt.numPoints < kMaxSegments + 1 ? bolt.numPoints : kMaxSegments + 1;
    for (int i = 0; i < n; ++i) {
      const float* q = bolt.points[i].vPoint;
      float world[3];
      for (int c = 0; c < 3; ++c)
        world[c] = bolt.referenceFrame[3][c] + q[0] * bolt.referenceFrame[0][c] + q[1] * bolt.referenceFrame[1][c] +
                   q[2] * bolt.referenceFrame[2][c];
      WM::TransformPoint(w2v, world, view[i]);
    }
    const float colour[4] = {P.Red, P.Green, P.Blue, alpha};
    builder.SetColor(colour);
    for (int i = 0; i + 1 < n; ++i) {
      const float dx = view[i + 1][0] - view[i][0], dy = view[i + 1][1] - view[i][1];
      const float d2 = dx * dx + dy * dy;
      float sx = 0.0f, sy = 0.0f;
      // The side vector is the segment's screen-plane direction turned by a quarter turn. A
      // segment (2, 0) with boltWidth 0.5 gives (0, 0.5), so boltWidth is half the drawn width.
      // Segments seen almost end on get no width instead of a division by nearly zero.
      if (d2 > 0.01f) {
        const float k = P.boltWidth / std::sqrt(d2);
        sx = -dy * k;
        sy = dx * k;
      }
      // With 4 frames, frame 2 covers u from 0.5 to 0.75. Frames differ between segments, so each
      // segment is a strip of its own.
      const float u0 = static_cast<float>(bolt.points[i].iTextureFrame) * fFrameUMult, u1 = u0 + fFrameUMult;
      builder.Begin(GX_TRIANGLESTRIP);
      builder.Vert(view[i][0] + sx, view[i][1] + sy, view[i][2], 1.0f, u0, 0.0f);
      builder.Vert(view[i][0] - sx, view[i][1] - sy, view[i][2], 1.0f, u1, 0.0f);
      builder.Vert(view[i + 1][0] + sx, view[i + 1][1] + sy, view[i + 1][2], 1.0f, u0, 1.0f);
      builder.Vert(view[i + 1][0] - sx, view[i + 1][1] - sy, view[i + 1][2], 1.0f, u1, 1.0f);
      builder.End();
      ++lastSegmentCount;
    }
  }
}

}  // namespace TULM::Fulgor
