/*
 * Keeps a group of shape instances near the light and draws a textured shaft for each segment of
 * their outlines. The constructor applies the offset, fills the group through AddInstances and
 * bails if it finds no shape; Simulate then drops instances that have left the range, looks for
 * new ones, scrolls the texture and sends bursts to the dust sequence. Render reads that group and
 * scroll position, gets each node's length and alpha from ComputeShaft, fades shafts seen edge-on
 * and emits one triangle strip per segment.
 */
#include "effects/types/light_beam.h"

#include <cmath>

#include "console/gx.h"
#include "effects/core/sequencer.h"
#include "effects/glue/sfx_random.h"
#include "effects/glue/sfx_textures.h"
#include "effects/shapes/shape_format.h"
#include "effects/shapes/shape_manager.h"
#include "effects/types/child_sequence.h"
#include "effects/types/world_draw.h"
#include "effects/types/world_math.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;
namespace WM = WorldMath;

TEffectLightBeam::TType TEffectLightBeam::s_type("LightBeam", 0);

namespace {

constexpr float kUVs[7][2] = {{0, 1}, {0, 0}, {0.25f, 1}, {0.5f, 0}, {0.75f, 1}, {1, 0}, {1, 1}};
constexpr float kScrollUVs[7][2] = {{0, 1}, {0, 0.5f}, {0.25f, 1}, {0.5f, 0.5f}, {0.75f, 1}, {1, 0.5f}, {1, 1}};

// The one range used both to find shapes and to drop them in Simulate. It is 0 without a sequence
// or its init.
float SeqRadius(const TFXSequencer* seq) {
  return seq != nullptr && seq->pInit != nullptr ? seq->pInit->MaxRadius() : 0.0f;
}

}  // namespace

TEffectLightBeam::TEffectLightBeam(TEffectCtx& ctx, Params* params)
    : TEffect(ctx), lifetime(params->Lifetime), pParams(params) {
  const Params& P = *pParams;
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectLightBeam::OnTextureUnload, this, nullptr};
  const float offset[3] = {P.OffsetX, P.OffsetY, P.OffsetZ};
  // The offset goes in before ComputeCombinedMatrix, because LightPosition reads only the combined
  // result. Without kLightBeamOffsetAdded the offset replaces the translation instead of shifting
  // it.
  for (int c = 0; c < 3; ++c)
    effectToWorld[3][c] = (P.Flags & WF::kLightBeamOffsetAdded) != 0 ? effectToWorld[3][c] + offset[c] : offset[c];
  ComputeCombinedMatrix(nullptr);
  SFXHub_Variable_Register(&MaxLength, &P.MaxLength);
  SFXHub_Variable_Register(&MaxAlpha, &P.MaxAlpha);
  if (P.textureName.c[0] != '\0') {
    pTexture = SFX_GetTexture(P.textureName.c, pSeq != nullptr ? pSeq->pInit : nullptr);
    if (pTexture != nullptr) TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
  }
  // A value of exactly 1 switches the angular falloff off in ComputeShaft, which also keeps it
  // from dividing by 1 - falloffCos = 0.
  falloffCos = P.FalloffAngle == 0.0f ? 1.0f : std::cos(P.FalloffAngle * WM::kDegToRad);
  const auto& uvs = P.TextureSpeedV != 0.0f ? kScrollUVs : kUVs;
  for (int i = 0; i < 7; ++i) {
    renderState.pos[i][3] = 1.0f;
    renderState.UV[i][0] = uvs[i][0];
    renderState.UV[i][1] = uvs[i][1];
    renderState.alpha[i] = 0.5f;
  }
  // Must be set before AddInstances, which looks shapes up by this ID.
  SFXHub_AddToID(&targetShapeID, &P.ShapeTargetNameID, SequenceInstanceWord(pSeq));
  ShapeManager* shapes = ShapeManager::GetSingletonPtr();
  pInstanceGroup = shapes != nullptr ? ShapeInstanceGroup::Create(kGroupSize) : nullptr;
  if (pInstanceGroup == nullptr) {
    ctx.bailed = 1;
    return;
  }
  AddInstances();
  // A beam needs a shape to start, though Simulate may later run the group down to empty and fill
  // it again. The pointer is cleared because the destructor also passes it to Destroy.
  if (pInstanceGroup->m_iNumShapeInstance == 0) {
    ShapeInstanceGroup::Destroy(pInstanceGroup);
    pInstanceGroup = nullptr;
    ctx.bailed = 1;
    return;
  }
  // Spawned last, so a beam that bails above starts no dust.
  if (!P.SFX.IsNull()) {
    const int hints = pSeq != nullptr && (pSeq->bFlags & kSeqWhilePaused) != 0 ? 4 : 0;
    pFXHandle.Assign(SpawnByName(P.SFX, combinedMatrix, pSeq != nullptr ? pSeq->location : 0u, hints, kSFXOwnerID_None,
                                 pSeq != nullptr ? pSeq->pInit : nullptr));
  }
}

TEffectLightBeam::~TEffectLightBeam() {
  SFXHub_Variable_UnRegister(&MaxLength);
  SFXHub_Variable_UnRegister(&MaxAlpha);
  ShapeInstanceGroup::Destroy(pInstanceGroup);
  pFXHandle.Kill();
  // The functor holds this object's address, so it must come off before the object goes. After
  // OnTextureUnload pTexture is null and there is nothing to remove.
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
}

void TEffectLightBeam::OnTextureUnload(ZwTexture*, void* user) { static_cast<TEffectLightBeam*>(user)->pTexture = nullptr; }

void TEffectLightBeam::LightPosition(float (&out)[3]) const {
  for (int c = 0; c < 3; ++c) out[c] = combinedMatrix[3][c];
}

// Runs at creation and again on each live Simulate. Only instances appended after `before` are
// sampled, so those already in the group keep their nodes.
void TEffectLightBeam::AddInstances() {
  ShapeManager* shapes = ShapeManager::GetSingletonPtr();
  if (shapes == nullptr || pInstanceGroup == nullptr) return;
  const int before = pInstanceGroup->m_iNumShapeInstance;
  float light[3];
  LightPosition(light);
  shapes->CreateShapeInstanceFromID(targetShapeID, pInstanceGroup, light, SeqRadius(pSeq));
  for (int i = before; i < pInstanceGroup->m_iNumShapeInstance; ++i) {
    ShapeInstance* inst = pInstanceGroup->m_pShapeInstance[i];
    if (inst->m_pContainer == nullptr || inst->m_pContainer->m_pResource == nullptr ||
        inst->m_pContainer->m_pResource->m_Type == ShapeFormat::kSkeleton)
      continue;  // a skeleton's nodes follow its bones
    // A shape with nodes of its own is copied with its container's scale;
    // one without is sampled at NumNodes.
    const int own = inst->m_pContainer->GetNumShapeNodes();
    const int count = own > 0 ? own : pParams->NumNodes;
    // The node count is capped at kMaxNodes: a shape with 45 nodes of its own gets 30, and one
    // with none gets NumNodes, say 12.
    if (count > 0) inst->ComputeInterpolatedNodes(count > kMaxNodes ? kMaxNodes : count);
  }
}

void TEffectLightBeam::Stop() {
  effectFlags |= kDone;
  lifetime = 0.0f;
  if (TFXSequencer* dust = Dust()) dust->Stop();
}

// Restores what Stop and the countdown changed. The scroll position and the shape group carry
// over.
void TEffectLightBeam::Reset() {
  lifetime = pParams->Lifetime;
  Time = 0.0f;
  effectFlags &= ~kDone;
  if (TFXSequencer* dust = Dust()) dust->Reset();
}

void TEffectLightBeam::Simulate(float dt) {
  if ((effectFlags & kDone) != 0) return;
  const Params& P = *pParams;
  // A Lifetime of zero or less skips the countdown, so such a beam runs until it is stopped or its
  // dust sequence is gone.
  if (lifetime > 0.0f) {
    lifetime -= dt;
    if (lifetime <= 0.0f) {
      effectFlags |= kDone;
      return;
    }
  }
  float light[3];
  LightPosition(light);
  ShapeInstanceGroup& g = *pInstanceGroup;
  // Compacts the group in place. With A, B, C and B out of range, B's reference is released, C
  // moves to slot 1, slot 2 is nulled and the count becomes 2. This runs before AddInstances so
  // that freed slots can be reused.
  int kept = 0;
  for (int i = 0; i < g.m_iNumShapeInstance; ++i) {
    ShapeInstance* inst = g.m_pShapeInstance[i];
    const ShapeContainer* c = inst->m_pContainer;
    if (c == nullptr || (c->m_Flags & ShapeContainer::kInvalid) != 0 || !c->InRange(light, SeqRadius(pSeq))) {
      inst->DeRef();
      continue;
    }
    g.m_pShapeInstance[kept++] = inst;
  }
  for (int i = kept; i < g.m_iNumShapeInstance; ++i) g.m_pShapeInstance[i] = nullptr;
  g.m_iNumShapeInstance = kept;
  AddInstances();
  Time += dt;
  if (P.TextureSpeedV != 0.0f) {
    currV += P.TextureSpeedV * dt;
    // The scroll stays within 0..1 by restarting: a step to 1.02 goes to 0 and a step to -0.02
    // goes to 1.
    if (currV > 1.0f) currV = 0.0f;
    if (currV < 0.0f) currV = 1.0f;
  }
  if (P.TextureSpeedU != 0.0f) {
    currU += P.TextureSpeedU * dt;
    if (currU > 1.0f) currU = 0.0f;
    if (currU < 0.0f) currU = 1.0f;
  }
  if (P.SFX.IsNull()) return;
  TFXSequencer* dust = Dust();
  // A beam with an SFX name lives only as long as that sequence: once the handle yields null, the
  // beam is done too.
  if (dust == nullptr) {
    pFXHandle.Release();
    effectFlags |= kDone;
    return;
  }
  // Each instance gives one particle per call, whatever dt is, from a random point along its
  // outline. Nodes are in the shape's space, so the point is taken to world space before the
  // light's position is subtracted.
  for (int i = 0; i < g.m_iNumShapeInstance; ++i) {
    ShapeInstance* inst = g.m_pShapeInstance[i];
    ShapeNode node{};
    inst->GetInterpolatedNode(&node, inst->m_fSampleRange * SFX_Misc_Rand2f());
    TSFXBurstMessageParams burst{};
    WM::TransformPoint(inst->m_pContainer->m_Transform, node.m_position, burst.pos);
    burst.pos[3] = 1.0f;
    for (int c = 0; c < 3; ++c) burst.vel[c] = burst.pos[c] - light[c];
    Vec3::Normalise(burst.vel);
    // The sampled place and the direction away from the light are the
    // particle's start.
    burst.flags = TSFXBurstMessageParams::kAddVelocity | TSFXBurstMessageParams::kPositionValid |
                  TSFXBurstMessageParams::kVelocityValid;
    burst.velocityScale = 1.0f;
    burst.dt = 0.033f;
    burst.nparts = 1;
    dust->Burst(burst);
  }
}

// `node`, `normal` and `o` share the shape's space, so NearDist, FarDist and the returned length
// are measured there as well. `t` runs from 0 to 1 over the nodes and feeds the variables only
// when the per-node flags are set.
TEffectLightBeam::Shaft TEffectLightBeam::ComputeShaft(const float* node, const float* normal, const float* o,
                                                      float t) const {
  const Params& P = *pParams;
  Shaft s{};
  float phase = t;
  const float m = SFXHub_Variable_GetValue(pSeq, (P.Flags & WF::kLightBeamLengthPerNode) != 0 ? &phase : nullptr,
                                           &MaxLength);
  const float a = SFXHub_Variable_GetValue(pSeq, (P.Flags & WF::kLightBeamAlphaPerNode) != 0 ? &phase : nullptr,
                                           &MaxAlpha);
  float d[3] = {node[0] - o[0], node[1] - o[1], node[2] - o[2]};
  const float L = Vec3::Length(d);
  if (L > 0.0f)
    for (float& v : d) v /= L;
  // Taken before the normal is blended in, so the falloff depends on the true ray from the light.
  // It is 1 when the normal points straight back at the light.
  const float c = -Vec3::Dot(d, normal);
  const float w = P.NormalWeighting;
  if (w == 1.0f) {
    for (int k = 0; k < 3; ++k) d[k] = normal[k];
  } else if (w != 0.0f) {
    for (int k = 0; k < 3; ++k) d[k] = d[k] * (1.0f - w) + normal[k] * w;
    Vec3::Normalise(d);
  }
  float f = 1.0f;
  // Rises linearly from 0 at the falloff angle to 1 head-on: at 60 degrees falloffCos is 0.5, so c
  // = 0.75 gives f = 0.5.
  if (falloffCos != 1.0f) f = c > falloffCos ? (c - falloffCos) / (1.0f - falloffCos) : 0.0f;
  if (L > P.FarDist) {
    s.length = 0.25f * m;
    s.alpha = 0.0f;
  } else if (L < P.NearDist) {
    s.length = m;
    s.alpha = 0.0f;
  } else {
    const float range = P.FarDist - P.NearDist;
    // q falls from 1 at NearDist to 0 at FarDist, and the length shrinks with it from m to a
    // quarter of m. With near 2, far 10, L = 4 and m = 8, q is 0.75 and the length 6.5.
    const float q = range != 0.0f ? 1.0f - (L - P.NearDist) / range : 1.0f;
    const float peak = P.RangePeakRatio;
    s.length = 0.25f * m + 0.75f * m * q;
    // Alpha is a tent over q that reaches f * a at RangePeakRatio: with a peak of 0.5, q = 0.75
    // and q = 0.25 both give half. The tests for 0 and 1 avoid dividing by zero when the peak sits
    // at an end.
    if (q < peak) {
      s.alpha = peak != 0.0f ? f * a * (1.0f - (peak - q) / peak) : 0.0f;
    } else {
      s.alpha = peak != 1.0f ? f * a * (1.0f - (q - peak) / (1.0f - peak)) : f * a;
    }
  }
  for (int k = 0; k < 3; ++k) {
    s.dir[k] = d[k];
    s.far[k] = node[k] + d[k] * s.length;
  }
  return s;
}

void TEffectLightBeam::Render() {
  // Cleared before the early return, so a finished beam reports no segments.
  lastSegmentCount = 0;
  if ((effectFlags & kDone) != 0 || pInstanceGroup == nullptr) return;
  const Params& P = *pParams;
  float lightWorld[3], cameraWorld[4];
  LightPosition(lightWorld);
  EyePosition(cameraWorld);
  const float sinFade = P.CameraFadeAngle > 0.0f ? std::sin(P.CameraFadeAngle * WM::kDegToRad) : 0.0f;
  IM::BContext context;
  IM::PBuilderPCT builder(context, 0);
  builder.SetTexture(pTexture);
  const float colour[4] = {P.Red, P.Green, P.Blue, 1.0f};
  builder.SetColor(colour);
  builder.SetBlend((P.Flags & WF::kLightBeamAlphaBlend) != 0 ? IM::PBuilder::kAlphaBlend : IM::PBuilder::kAdditive);
  builder.SetZWrite(false);
  builder.SetZTest((P.Flags & WF::kLightBeamNoDepth) == 0);
  for (int g = 0; g < pInstanceGroup->m_iNumShapeInstance; ++g) {
    ShapeInstance* inst = pInstanceGroup->m_pShapeInstance[g];
    ShapeContainer* container = inst->m_pContainer;
    const ShapeResourceNode* nodes = inst->GetNodes();
    if (container == nullptr || nodes == nullptr) continue;
    // The stack arrays below hold kMaxNodes entries, hence the cap. Fewer than two nodes form no
    // segment and would make n - 1 zero in the phase.
    const int n = inst->GetNumNodes() < kMaxNodes ? inst->GetNumNodes() : kMaxNodes;
    if (n < 2) continue;
    float o[3], cam[3];
    // Light and camera are brought into the shape's space once, so the nodes can be used as stored
    // and the builder's world matrix places the result.
    WM::TransformPoint(container->m_InvTransform, lightWorld, o);
    WM::TransformPoint(container->m_InvTransform, cameraWorld, cam);
    Shaft shafts[kMaxNodes];
    for (int i = 0; i < n; ++i)
      shafts[i] = ComputeShaft(nodes[i].m_position, nodes[i].m_normal, o,
                               static_cast<float>(i) / static_cast<float>(n - 1));
    if (sinFade > 0.0f) {
      float k[kMaxNodes];
      float last = 1.0f;
      for (int i = 0; i < n; ++i) {
        if (i + 1 < n && nodes[i + 1].m_Cmd == 2) {
          float edge[3] = {nodes[i + 1].m_position[0] - nodes[i].m_position[0],
                           nodes[i + 1].m_position[1] - nodes[i].m_position[1],
                           nodes[i + 1].m_position[2] - nodes[i].m_position[2]};
          float side[3];
          Vec3::Cross(side, edge, shafts[i].dir);
          Vec3::Normalise(side);
          float view[3] = {cam[0] - nodes[i].m_position[0], cam[1] - nodes[i].m_position[1],
                           cam[2] - nodes[i].m_position[2]};
          Vec3::Normalise(view);
          // `side` is the normal of the shaft's sheet, so this is near 0 when the sheet is seen
          // edge-on and 1 when faced squarely. m_Cmd 2 joins a node to the one before it; a
          // strip's last node starts no segment and reuses `last`.
          last = std::fabs(Vec3::Dot(side, view));
        }
        k[i] = last;
      }
      // A second pass, because the averages need the neighbours' unaveraged values. Only joined
      // neighbours count, so separate strips don't affect each other here.
      for (int i = 0; i < n; ++i) {
        float sum = k[i];
        int count = 1;
        if (nodes[i].m_Cmd == 2 && i > 0) {
          sum += k[i - 1];
          ++count;
        }
        if (i + 1 < n && nodes[i + 1].m_Cmd == 2) {
          sum += k[i + 1];
          ++count;
        }
        const float average = sum / static_cast<float>(count);
        // With CameraFadeAngle 30, sinFade is 0.5, so an average of 0.2 scales alpha by 0.4.
        if (average < sinFade) shafts[i].alpha *= average / sinFade;
      }
    }
    SetBuilderWorldMatrix(builder, container->m_Transform);
    float u = currU;
    float du = 1.0f;
    const float V = currV, S = P.TextureSizeV;
    for (int i = 1; i < n; ++i) {
      if (nodes[i - 1].m_Cmd == 1 || i == 1) {
        const int stripLen = nodes[i - 1].m_StripLen;
        // Spreads UTextureCount repeats over the strip's segments: 3 repeats over 5 nodes give du
        // = 0.75. Otherwise each segment shows one whole repeat.
        du = P.UTextureCount <= 0 || stripLen < 2 ? 1.0f
                                                  : static_cast<float>(P.UTextureCount) / static_cast<float>(stripLen - 1);
        if (nodes[i - 1].m_Cmd == 1) u = currU;
      }
      if (nodes[i].m_Cmd != 2) continue;
      const bool fan = (P.Flags & WF::kLightBeamFan) != 0;
      // A fan collapses the near edge to the light itself, so the shaft starts there and not at
      // the outline.
      const float* A = fan ? o : nodes[i - 1].m_position;
      const float* B = fan ? o : nodes[i].m_position;
      const float* C = shafts[i - 1].far;
      const float* D = shafts[i].far;
      const float a0 = shafts[i - 1].alpha, a2 = shafts[i].alpha, a1 = 0.5f * (a0 + a2);
      auto lerp = [](const float* p, const float* q, float t, float (&out)[3]) {
        for (int c = 0; c < 3; ++c) out[c] = p[c] + t * (q[c] - p[c]);
      };
      float AB1[3], CD2[3], AB3[3];
      lerp(A, B, 0.25f, AB1);
      lerp(C, D, 0.5f, CD2);
      lerp(A, B, 0.75f, AB3);
      // Seven vertices make five triangles, with extra points inside both edges so that alpha can
      // differ between the middle and the sides. sideAlpha scales the four corners, endAlpha the
      // far edge, and a1 is the mean of the two nodes' alphas.
      builder.Begin(GX_TRIANGLESTRIP);
      builder.Vert(A[0], A[1], A[2], P.sideAlpha * a0, u, V);
      builder.Vert(C[0], C[1], C[2], P.sideAlpha * P.endAlpha * a0, u, V + S);
      builder.Vert(AB1[0], AB1[1], AB1[2], a1, u + 0.25f * du, V);
      builder.Vert(CD2[0], CD2[1], CD2[2], P.endAlpha * a1, u + 0.5f * du, V + S);
      builder.Vert(AB3[0], AB3[1], AB3[2], a1, u + 0.75f * du, V);
      builder.Vert(D[0], D[1], D[2], P.sideAlpha * P.endAlpha * a2, u + du, V + S);
      builder.Vert(B[0], B[1], B[2], P.sideAlpha * a2, u + du, V);
      builder.End();
      ++lastSegmentCount;
      u += du;
    }
  }
}

}  // namespace TULM::Fulgor
