#pragma once
// The arithmetic of the sentient's per-frame corrections, apart from the
// physics queries that feed it: the mean push of an animation box out of
// what it penetrates, the length limit and ramp of that push, the slope
// correction of root motion and the alignment test of two positions.
#include "engine/core/vector.h"

class hkWorld;
struct hkRootCdPoint;

namespace TULM::Modules::Compensation {

// Largest compensation per frame, metres.
inline constexpr float kMaxCompensation = 0.2f;

// One contact of the box query: where it lies, its normal (either way
// round) and its distance (negative where the box penetrates).
struct BoxContact {
  ZwV3d position;
  ZwV3d normal;
  float distance;
  // Set by the caller: the contact passed the triangle test.
  bool validPoint;
};

// A contact's normal turned to point from the contact towards `centroid`.
ZwV3d NormalTowards(const BoxContact& contact, const ZwV3d& centroid);
// Whether a turned normal counts: walls only (|y| below 0.3), or, for an
// execution on a surface that allows it, anything steeper than y 0.3.
bool SlopeCounts(float normalY, bool executionOnSlope);
// The mean of depth x normal over the counted contacts, horizontal only
// (y is 0); zero when none counted.
ZwV3d MeanPush(const BoxContact* contacts, int count, const ZwV3d& centroid, bool executionOnSlope);
// A contact on anything but a mesh triangle is valid; on a triangle only
// when its normal is the face's (not an edge or corner); never on a
// degenerate triangle.
bool ValidContactPoint(const hkRootCdPoint& point);
// The mean push of a box (half extents grown by the kit's default convex
// radius) at `centroid` out of what its closest points in the world
// penetrate, through the filter word.
ZwV3d QueryBoxPush(hkWorld& world, const ZwV3d& centroid, const ZwV3d& halfExtents, unsigned int filterWord,
                   bool executionOnSlope);
// Whether a capsule from start to end meets a wall (a closest point whose
// normal is within 0.1 of horizontal).
bool QueryCapsuleAgainstWall(hkWorld& world, const ZwV3d& start, const ZwV3d& end, float radius,
                             unsigned int filterWord);
// (x, z) shortened to `maxLength` when longer.
void LimitLength(float& x, float& z, float maxLength);
// value clamped to [previous - ramp, previous + ramp], then stored as the
// new previous.
void Ramp(float& value, float& previous, float ramp);

// Root motion pressed onto a downhill slope of normal n: out.y becomes
// -(horizontal length x slope) when moving down the slope by more than
// 0.01; else out is left as it is.
void ExtractSlopeComponent(const ZwV3d& n, const ZwV3d& in, ZwV3d& out);

// The angle between heading2 and the direction from pos2 to pos1, wrapped
// into [-pi, pi], as a magnitude.
float Alignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2);
// maxAngle 0 or more: pos1 within maxAngle of the heading; negative: pos1
// within |maxAngle| of the opposite direction.
bool CheckAlignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2, float maxAngle);

}  // namespace TULM::Modules::Compensation
