#include "physkit/simplex_solver.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr hkReal kContact = 1e-5f;     // a plane this close is in contact
constexpr hkReal kFeasible = 1e-5f;    // slack on each velocity constraint
constexpr int kStackPlanes = 64;

struct Plane {
  hkVector4 normal;
  hkVector4 velocity;
  hkReal distance;
  hkReal bound;  // normal . velocity: the least normal speed allowed
  const hkSurfaceConstraintInfo* info;
  int index;
  bool dropped;  // gave way to planes of higher priority in this solve
};

hkReal Det3(const hkReal m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Solves G x = b for up to three unknowns by Cramer's rule; false when the
// rows are (nearly) dependent.
bool SolveGram(int n, const hkReal g[3][3], const hkReal b[3], hkReal x[3]) {
  if (n == 1) {
    x[0] = b[0] / g[0][0];
    return true;
  }
  if (n == 2) {
    const hkReal det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
    if (std::fabs(det) < 1e-6f) return false;
    x[0] = (b[0] * g[1][1] - g[0][1] * b[1]) / det;
    x[1] = (g[0][0] * b[1] - b[0] * g[1][0]) / det;
    return true;
  }
  const hkReal det = Det3(g);
  if (std::fabs(det) < 1e-6f) return false;
  for (int c = 0; c < 3; ++c) {
    hkReal m[3][3];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) m[r][k] = k == c ? b[r] : g[r][k];
    x[c] = Det3(m) / det;
  }
  return true;
}

// Whether v keeps off the planes, within the rounding of a solve of the
// given scale.
bool Feasible(const hkVector4& v, Plane* const* planes, int count, hkReal scale) {
  const hkReal slack = kFeasible * (1.0f + scale);
  for (int i = 0; i < count; ++i)
    if (!planes[i]->dropped && planes[i]->normal.dot3(v) < planes[i]->bound - slack) return false;
  return true;
}

// The velocity nearest `wish` that keeps off every plane in `planes`
// (n . v >= n . plane velocity), with the friction of the planes that bind
// it. Marks the binding planes touched. Planes of the lowest priority give
// way while no velocity satisfies all of them.
hkVector4 SolveVelocity(const hkVector4& wish, Plane* const* planes, int count, const hkVector4& up,
                        hkSurfaceConstraintInteraction* interactions) {
  for (int i = 0; i < count; ++i) planes[i]->dropped = false;
  if (Feasible(wish, planes, count, 0.0f)) return wish;
  for (;;) {
    hkReal bestDist = 3.4e38f;
    hkVector4 best = wish;
    int bestSet[3] = {-1, -1, -1};
    hkReal bestLambda[3] = {0, 0, 0};
    int bestSize = 0;
    // Every set of up to three planes held as equalities: the nearest
    // feasible velocity whose multipliers all push away from the planes.
    for (int a = 0; a < count; ++a) {
      if (planes[a]->dropped) continue;
      for (int b = a; b < count; ++b) {
        if (b != a && planes[b]->dropped) continue;
        for (int c = b; c < count; ++c) {
          if (c != b && planes[c]->dropped) continue;
          if (b == a && c != a) continue;  // (a, a, a), (a, b, b) and (a, b, c)
          const int set[3] = {a, b, c};
          const int size = c == a ? 1 : (c == b ? 2 : 3);
          hkReal g[3][3] = {}, rhs[3] = {}, lambda[3] = {};
          for (int r = 0; r < size; ++r) {
            const Plane& pr = *planes[set[r]];
            rhs[r] = pr.bound - pr.normal.dot3(wish);
            for (int k = 0; k < size; ++k) g[r][k] = pr.normal.dot3(planes[set[k]]->normal);
          }
          if (!SolveGram(size, g, rhs, lambda)) continue;
          bool pushesAway = true;
          hkVector4 v = wish;
          hkReal scale = wish.length3();
          for (int r = 0; r < size; ++r) {
            if (lambda[r] < 0.0f) pushesAway = false;
            scale += lambda[r];
            hkVector4 d;
            d.setMul4(lambda[r], planes[set[r]]->normal);
            v.setAdd4(v, d);
          }
          if (!pushesAway) continue;
          if (size == 3) {
            // Three planes fix the velocity alone: solved from them directly
            // it carries no rounding of the multipliers.
            hkReal n[3][3], bounds[3], exact[3];
            for (int r = 0; r < 3; ++r) {
              for (int k = 0; k < 3; ++k) n[r][k] = planes[set[r]]->normal(k);
              bounds[r] = planes[set[r]]->bound;
            }
            if (SolveGram(3, n, bounds, exact)) v.set(exact[0], exact[1], exact[2], wish.m_w);
          }
          if (!Feasible(v, planes, count, scale)) continue;
          hkVector4 diff;
          diff.setSub4(v, wish);
          const hkReal dist = diff.dot3(diff);
          if (dist < bestDist) {
            bestDist = dist;
            best = v;
            bestSize = size;
            for (int r = 0; r < 3; ++r) {
              bestSet[r] = set[r];
              bestLambda[r] = lambda[r];
            }
          }
        }
      }
    }
    if (bestSize > 0) {
      best.m_w = wish.m_w;
      for (int r = 0; r < bestSize; ++r) {
        const Plane& p = *planes[bestSet[r]];
        interactions[p.index].m_touched = true;
        // Friction on the motion along the plane, relative to it: static
        // friction holds the point against the normal speed taken away,
        // dynamic friction keeps a fraction of the slide.
        hkVector4 rel, normalPart, tangent;
        rel.setSub4(best, p.velocity);
        normalPart.setMul4(rel.dot3(p.normal), p.normal);
        tangent.setSub4(rel, normalPart);
        const hkReal along = tangent.dot3(up);
        hkReal staticFriction = p.info->m_staticFriction;
        if (along > 0.0f) staticFriction += p.info->m_extraUpStaticFriction;
        if (along < 0.0f) staticFriction += p.info->m_extraDownStaticFriction;
        const hkReal slide = tangent.length3();
        const hkReal keep = slide < staticFriction * bestLambda[r] ? 0.0f : p.info->m_dynamicFriction;
        if (keep != 1.0f) {
          tangent.setMul4(keep, tangent);
          best.setAdd4(p.velocity, normalPart);
          best.setAdd4(best, tangent);
          best.m_w = wish.m_w;
        }
      }
      return best;
    }
    // Nothing holds all the planes: the lowest priority (the last of them)
    // gives way.
    int weakest = -1;
    for (int i = 0; i < count; ++i)
      if (!planes[i]->dropped && (weakest < 0 || planes[i]->info->m_priority <= planes[weakest]->info->m_priority)) weakest = i;
    if (weakest < 0) return wish;
    planes[weakest]->dropped = true;
    if (Feasible(wish, planes, count, 0.0f)) return wish;
  }
}

}  // namespace

void hkSimplexSolverSolve(const hkSimplexSolverInput& input, hkSimplexSolverOutput& output) {
  const int count = input.m_numConstraints > 0 ? input.m_numConstraints : 0;
  Plane stackPlanes[kStackPlanes];
  Plane* stackActive[kStackPlanes];
  Plane* planes = stackPlanes;
  Plane** active = stackActive;
  if (count > kStackPlanes) {
    planes = static_cast<Plane*>(hkSystemMalloc(sizeof(Plane) * count, alignof(Plane)));
    active = static_cast<Plane**>(hkSystemMalloc(sizeof(Plane*) * count, alignof(Plane*)));
  }
  const hkVector4& cap = input.m_maxSurfaceVelocity;
  for (int i = 0; i < count; ++i) {
    const hkSurfaceConstraintInfo& c = input.m_constraints[i];
    Plane& p = planes[i];
    p.normal.set(c.m_plane.m_x, c.m_plane.m_y, c.m_plane.m_z, 0.0f);
    p.distance = c.m_plane.m_w;
    for (int k = 0; k < 3; ++k) p.velocity(k) = std::clamp(c.m_velocity(k), -std::fabs(cap(k)), std::fabs(cap(k)));
    p.velocity.m_w = 0.0f;
    p.bound = p.normal.dot3(p.velocity);
    p.info = &c;
    p.index = i;
    p.dropped = false;
    output.m_planeInteractions[i] = hkSurfaceConstraintInteraction();
  }

  hkVector4 position = input.m_position;
  hkVector4 velocity = input.m_velocity;
  const hkReal total = input.m_deltaTime > 0.0f ? input.m_deltaTime : 0.0f;
  hkReal used = 0.0f;
  // Each pass either runs out the time or reaches one more plane; a plane
  // reached is in contact from then on, so the passes are bounded.
  for (int pass = 0; pass <= count + 1 && used < total; ++pass) {
    int numActive = 0;
    for (int i = 0; i < count; ++i)
      if (planes[i].distance <= kContact) active[numActive++] = &planes[i];
    velocity = SolveVelocity(input.m_velocity, active, numActive, input.m_upVector, output.m_planeInteractions);

    // The first plane not yet in contact that the point reaches.
    hkReal hitTime = total - used;
    int hit = -1;
    for (int i = 0; i < count; ++i) {
      if (planes[i].distance <= kContact) continue;
      hkVector4 rel;
      rel.setSub4(velocity, planes[i].velocity);
      const hkReal approach = rel.dot3(planes[i].normal);
      if (approach >= 0.0f) continue;
      const hkReal t = planes[i].distance / -approach;
      if (t < hitTime) {
        hitTime = t;
        hit = i;
      }
    }
    hkVector4 step;
    step.setMul4(hitTime, velocity);
    position.setAdd4(position, step);
    for (int i = 0; i < count; ++i) {
      hkVector4 rel;
      rel.setSub4(velocity, planes[i].velocity);
      planes[i].distance += rel.dot3(planes[i].normal) * hitTime;
    }
    used += hitTime;
    if (hit < 0) {
      used = total;
      break;
    }
    planes[hit].distance = 0.0f;
    output.m_planeInteractions[hit].m_touched = true;
    if (used >= input.m_minDeltaTime) {
      // Stop at the new plane, leaving with the velocity it allows.
      numActive = 0;
      for (int i = 0; i < count; ++i)
        if (planes[i].distance <= kContact) active[numActive++] = &planes[i];
      velocity = SolveVelocity(input.m_velocity, active, numActive, input.m_upVector, output.m_planeInteractions);
      break;
    }
  }
  for (int i = 0; i < count; ++i) {
    hkVector4 rel;
    rel.setSub4(velocity, planes[i].velocity);
    output.m_planeInteractions[i].m_stopped = output.m_planeInteractions[i].m_touched && rel.dot3(rel) < 1e-8f;
  }
  position.setSub4(position, input.m_position);
  output.m_position = position;
  output.m_velocity = velocity;
  output.m_deltaTime = used;
  if (planes != stackPlanes) {
    hkSystemFree(planes);
    hkSystemFree(active);
  }
}
