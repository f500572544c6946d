/*
 * Answers queries about two placed bodies: whether they penetrate, where they are closest, and
 * what one meets when swept along a path. A query first looks for a registered agent, then splits
 * collections into children that come back through the dispatcher, and leaves the remaining pairs
 * to Bullet. Bullet works on temporary objects while a CurrentPairScope holds the pair and its
 * filter, and its results are turned into kit points and keys for the caller's collector. Two
 * quicker tests, TrianglesNear and KnownTouch, settle some mesh pairs without Bullet's narrow
 * phase.
 */
#include "physkit/dispatcher.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "world_impl.h"

namespace physkit {

// A Bullet triangle mesh has another shape type, so it does not count here and its pairs go to
// Bullet whole.
bool IsKitCollection(const hkShape* shape) {
  return shape != nullptr && shape->getBulletShape() != nullptr &&
         shape->getBulletShape()->getShapeType() == CUSTOM_CONCAVE_SHAPE_TYPE;
}

namespace {

// The nearest point Bullet finds between two placed shapes.
struct PairPoint : btCollisionWorld::ContactResultCallback {
  // Bullet may report the pair in either order; this tells which side is A.
  const btCollisionObject* m_a = nullptr;
  btScalar m_limit = 0;
  bool m_found = false;
  hkContactPoint m_point;
  // Stays at -1, which keyOf turns into the invalid key, until a point is taken.
  int m_keyB = -1;

  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper*, int, int index1) override {
    const btScalar d = point.getDistance();
    // The limit itself is excluded: with a limit of 0 only overlapping shapes count, and a
    // distance of exactly 0 does not. Of equal points the first is kept.
    if (d >= m_limit || (m_found && d >= m_point.m_distance)) return 0;
    const bool aFirst = w0->getCollisionObject() == m_a;
    // The position is the one on body b and the normal points from b towards a, whichever way
    // round Bullet reports the pair. In the swapped case b is Bullet's A, so the other position is
    // taken and the normal is negated.
    m_point.m_position = FromBt(aFirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA());
    m_point.m_separatingNormal = FromBt(aFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB);
    m_point.m_distance = d;
    m_keyB = aFirst ? index1 : index0;
    m_found = true;
    return 0;
  }
};

// The key a Bullet index names in `body`'s shape: triangles and list
// children are keyed, whole shapes are not.
hkShapeKey keyOf(const hkCdBody& body, int index) {
  const hkShape* shape = body.getShape();
  // A negative index means a whole shape, and a shape without a container has no keys to name.
  if (index < 0 || shape == nullptr || shape->getContainer() == nullptr) return HK_INVALID_SHAPE_KEY;
  return static_cast<hkShapeKey>(index);
}

// The sweep of a convex shape against one placed shape: every hit the
// filter lets through, as cast points (distance = hit fraction).
struct SweepBridge : btCollisionWorld::ConvexResultCallback {
  const hkCdBody* m_a;
  const hkCdBody* m_b;
  const hkLinearCastCollisionInput* m_input;
  hkCdPointCollector* m_collector;

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    // For casts the early-out distance is a fraction of the path, so it is capped at 1, the path's
    // end.
    const btScalar limit = m_collector->getEarlyOutDistance() < 1 ? m_collector->getEarlyOutDistance() : 1;
    // With an early-out of 0.4, a hit at 0.5 is dropped and one at 0.3 goes on. Returning the old
    // fraction leaves the sweep's reach as it was.
    if (r.m_hitFraction >= limit) return m_closestHitFraction;
    const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    const hkShapeKey key = keyOf(*m_b, index);
    const hkShapeContainer* container = m_b->getShape()->getContainer();
    // Only keyed children are put to the filter here. A refused hit must not shorten the sweep, or
    // it would hide an accepted child further along the path.
    if (key != HK_INVALID_SHAPE_KEY && m_input->m_filter != nullptr &&
        !m_input->m_filter->isCollisionEnabled(*m_input, *m_a, *m_b, *container, key))
      return m_closestHitFraction;
    // Bullet gives some normals in the hit object's space; those are rotated into the world.
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // A zero normal is passed on as it is, since normalizing it would divide by zero.
    if (n.length2() > 0) n.normalize();
    hkContactPoint contact;
    contact.m_position = FromBt(r.m_hitPointLocal);
    contact.m_separatingNormal = FromBt(n);
    contact.m_distance = r.m_hitFraction;
    // This body lives only for the call, so a collector has to copy what it wants to keep.
    hkCdBody child(m_b, nullptr, key);
    m_collector->addCdPoint(hkCdPoint(contact, *m_a, key != HK_INVALID_SHAPE_KEY ? child : *m_b));
    // The collector may have lowered its early-out on taking the point. hkClosestCdPointCollector
    // does, so Bullet can then skip everything behind that hit; a collector that leaves it at 1 or
    // more goes on receiving hits from the whole path.
    m_closestHitFraction = m_collector->getEarlyOutDistance() < 1 ? m_collector->getEarlyOutDistance() : 1;
    return m_closestHitFraction;
  }
};

// Whether Bullet's nearest-point test of the convex shape placed at `tc`
// against the triangle tree placed at `tm` meets any triangle: the test
// visits only the triangles in the convex shape's box, in the tree's space,
// grown by the tree's margin and the distance limit. Looked up here with
// the box a little larger still, so that "none" is certain; true when the
// shapes are not a convex one and a triangle tree.
bool TrianglesNear(const btCollisionShape* convex, const btTransform& tc, const btCollisionShape* tree,
                   const btTransform& tm, btScalar limit) {
  // True means only that nothing could be ruled out, so the caller still has to ask Bullet.
  if (convex == nullptr || tree == nullptr || !convex->isConvex() ||
      tree->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE)
    return true;
  const auto* mesh = static_cast<const btBvhTriangleMeshShape*>(tree);
  btVector3 lo, hi;
  // The box is taken with the convex shape already moved into the tree's space, because the tree
  // is searched by boxes along its own axes.
  convex->getAabb(tm.inverse() * tc, lo, hi);
  // A negative limit counts as 0. With a margin of 0.04 and a limit of 0.1 the box grows by 0.141
  // on each side.
  const btScalar grow = mesh->getMargin() + (limit > 0 ? limit : 0) + btScalar(0.001);
  const btVector3 extra(grow, grow, grow);
  struct Any : btTriangleCallback {
    bool m_any = false;
    void processTriangle(btVector3*, int, int) override { m_any = true; }
  } any;
  // The tree's own walk, without the pair's filter: it can only find more.
  ProcessTreeTriangles(*mesh, &any, lo - extra, hi + extra);
  return any.m_any;
}

// Exact distances of a segment and a triangle, in doubles.
struct Vec3d {
  double x, y, z;
};
Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d Add(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d Scale(const Vec3d& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3d ToDouble(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// The squared distance of p from the triangle abc (by the region of the
// triangle's plane p projects into).
double PointTriangle2(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c) {
  const Vec3d ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  Vec3d q;
  // The point lies behind a along both edges, so the corner a is nearest. The branches below test
  // the other corners and the edges in turn, and the face is what remains.
  if (d1 <= 0 && d2 <= 0) {
    q = a;
  } else {
    const Vec3d bp = Sub(p, b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    const Vec3d cp = Sub(p, c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    // These are the unscaled weights of c, b and a for the projected point; a weight of zero or
    // less puts the point on or beyond the opposite edge. For a=(0,0,0), b=(1,0,0), c=(0,1,0) and
    // p=(0.25,0.25,2), vc and vb are 0.25 and va is 0.5, so q is (0.25,0.25,0) and the result is
    // 4.
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d3 >= 0 && d4 <= d3) {
      q = b;
    } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
      // The divisor equals the squared length of ab, so it is positive for a triangle with any
      // area. The divisors for the edges ac and bc below are squared edge lengths in the same way.
      q = Add(a, Scale(ab, d1 / (d1 - d3)));
    } else if (d6 >= 0 && d5 <= d6) {
      q = c;
    } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
      q = Add(a, Scale(ac, d2 / (d2 - d6)));
    } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
      q = Add(b, Scale(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    } else {
      const double denom = 1.0 / (va + vb + vc);
      q = Add(a, Add(Scale(ab, vb * denom), Scale(ac, vc * denom)));
    }
  }
  const Vec3d d = Sub(p, q);
  return Dot(d, d);
}

// The squared distance of the segments p1q1 and p2q2.
double SegmentSegment2(const Vec3d& p1, const Vec3d& q1, const Vec3d& p2, const Vec3d& q2) {
  const Vec3d d1 = Sub(q1, p1), d2 = Sub(q2, p2), r = Sub(p1, p2);
  // a and e are the squared lengths, and zero marks a segment that has shrunk to a point. Each
  // such case is taken separately below to keep the divisions valid.
  const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
  double s = 0, t = 0;
  if (a <= 0 && e <= 0) {
    return Dot(r, r);
  }
  if (a <= 0) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = Dot(d1, r);
    if (e <= 0) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = Dot(d1, d2), denom = a * e - b * b;
      // For parallel segments denom is 0, and rounding can even make it negative. Then s starts
      // from 0 and t is found from it.
      s = denom > 0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      // This is the best t for the chosen s. If it falls outside the second segment, it is moved
      // to that end and s is solved again for the end. For (0,0,0)-(4,0,0) and (1,1,0)-(1,3,0), s
      // is 0.25 and t comes out as -0.5, so t becomes 0, s stays 0.25 and the squared distance is
      // 1.
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  const Vec3d d = Sub(Add(p1, Scale(d1, s)), Add(p2, Scale(d2, t)));
  return Dot(d, d);
}

// The distance of the segment pq from the triangle abc, whose normal n
// (not unit) is not zero.
double SegmentTriangle(const Vec3d& p, const Vec3d& q, const Vec3d& a, const Vec3d& b, const Vec3d& c,
                       const Vec3d& n) {
  // A segment through the triangle meets it.
  const double sp = Dot(n, Sub(p, a)), sq = Dot(n, Sub(q, a));
  // The ends lie on opposite sides of the plane, or at least one lies on it.
  if ((sp <= 0 && sq >= 0) || (sp >= 0 && sq <= 0)) {
    // sp and sq can be equal here only when both are 0, with the segment in the plane, where the
    // division would be 0/0. Otherwise sp=3 and sq=-1 give t=0.75, three quarters of the way to q.
    const double t = sp == sq ? 0.0 : sp / (sp - sq);
    const Vec3d x = Add(p, Scale(Sub(q, p), t));
    // The crossing point is inside when it is on the inner side of all three edges, or on one.
    // Testing against n makes this independent of the triangle's winding.
    if (Dot(Cross(Sub(b, a), Sub(x, a)), n) >= 0 && Dot(Cross(Sub(c, b), Sub(x, b)), n) >= 0 &&
        Dot(Cross(Sub(a, c), Sub(x, c)), n) >= 0)
      return 0;
  }
  // Without a crossing, the nearest pair involves either an end of the segment or an edge of the
  // triangle. This also covers a segment lying in the plane that enters from outside, as it meets
  // an edge at distance 0.
  double d2 = std::min(PointTriangle2(p, a, b, c), PointTriangle2(q, a, b, c));
  d2 = std::min(d2, SegmentSegment2(p, q, a, b));
  d2 = std::min(d2, SegmentSegment2(p, q, b, c));
  d2 = std::min(d2, SegmentSegment2(p, q, c, a));
  return std::sqrt(d2);
}

}  // namespace

// Returns 1 when a surely reaches into b, 0 when it is surely clear of it and -1 when the caller
// has to ask Bullet. It settles only an unscaled capsule with two equal radii as a against a
// Bullet triangle mesh as b, and only if no registered agent claims the pair.
int KnownTouch(const hkCollisionDispatcher& dispatcher, const hkCdBody& a, const hkCdBody& b,
               const hkCollisionInput& input) {
  constexpr int kUnknown = -1;
  if (a.getShape() == nullptr || b.getShape() == nullptr ||
      dispatcher.getAgent(a.getShape()->getType(), b.getShape()->getType()) != nullptr ||
      IsKitCollection(a.getShape()) || IsKitCollection(b.getShape()))
    return kUnknown;
  // TwoSphereShape is final: a type comparison is the cast's answer without
  // the walk of the class tree.
  const btCollisionShape* own = a.getShape()->getBulletShape();
  const auto* capsule =
      own != nullptr && typeid(*own) == typeid(TwoSphereShape) ? static_cast<const TwoSphereShape*>(own) : nullptr;
  const btCollisionShape* bullet = b.getShape()->getBulletShape();
  // The measuring below treats the capsule as a segment with one radius around it, which scaling
  // or unequal radii would make wrong.
  if (capsule == nullptr || bullet == nullptr || bullet->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE ||
      capsule->getLocalScaling() != btVector3(1, 1, 1) || capsule->getSphereRadius(0) != capsule->getSphereRadius(1))
    return kUnknown;
  const auto* tree = static_cast<const btBvhTriangleMeshShape*>(bullet);
  hkTransform ta, tb;
  a.getTransform(ta);
  b.getTransform(tb);
  // Shapes further apart, or deeper in each other, than a millimetre are so
  // to Bullet's narrow phase too: its float distance strays from the true one
  // by a few steps of the float spacing at the coordinates it works at, far
  // from the origin by more than a millimetre (the band grows with them).
  double reach = 0;
  for (const hkVector4* at : {&ta.getTranslation(), &tb.getTranslation()})
    reach = std::max({reach, std::fabs(double{at->m_x}), std::fabs(double{at->m_y}), std::fabs(double{at->m_z})});
  // Near the origin the band is 0.001; with coordinates around 1000 it is about 0.0086.
  const double band = 0.001 + 64 * 1.1920929e-07 * reach;
  // The capsule's segment in the tree's space.
  const btTransform toTree = ToBt(tb).inverse() * ToBt(ta);
  const btVector3 p = toTree * capsule->getSpherePosition(0), q = toTree * capsule->getSpherePosition(1);
  const double radius = capsule->getSphereRadius(0);
  // Bullet gives each triangle the tree's margin.
  const double margin = tree->getMargin();
  // Triangles outside the segment's box grown by this lie beyond the band.
  const btScalar grow = static_cast<btScalar>(radius + margin + 2 * band);
  // The box spans both ends of the segment, whichever is lower on each axis.
  btVector3 lo = p, hi = p;
  lo.setMin(q);
  hi.setMax(q);
  lo -= btVector3(grow, grow, grow);
  hi += btVector3(grow, grow, grow);
  struct Measure : btTriangleCallback {
    Vec3d m_p, m_q;
    double m_reach = 0;  // radius + margin
    double m_band = 0;
    bool m_inside = false, m_near = false, m_degenerate = false;
    void processTriangle(btVector3* t, int, int) override {
      // The walk cannot be stopped from here, so once one triangle is surely entered the rest are
      // passed over.
      if (m_inside) return;  // settled
      const Vec3d a = ToDouble(t[0]), b = ToDouble(t[1]), c = ToDouble(t[2]);
      const Vec3d n = Cross(Sub(b, a), Sub(c, a));
      // Such a triangle has next to no area and no usable normal, so the tests below cannot judge
      // it. It blocks the answer 0, but another triangle may still prove 1.
      if (Dot(n, n) <= 1e-18) {
        m_degenerate = true;
        return;
      }
      // A segment wholly on one side of the triangle's plane is no nearer the
      // triangle than the plane, and no further than its nearer end: when
      // those two settle the triangle (with half a band to spare for
      // rounding on the plane's side), the edges need no measuring.
      const double sp = Dot(n, Sub(m_p, a)), sq = Dot(n, Sub(m_q, a));
      // Both ends must be strictly on the same side; a segment that touches or crosses the plane
      // goes to the full measurement.
      if ((sp > 0) == (sq > 0) && sp != 0 && sq != 0) {
        // The plane's distance is a lower bound for the triangle's. With a reach of 0.5 and a band
        // of 0.001, a segment 0.51 from the plane has a gap of 0.01, more than two bands, and the
        // triangle is dropped.
        const double plane = std::min(std::fabs(sp), std::fabs(sq)) / std::sqrt(Dot(n, n)) - m_reach;
        if (plane > 2 * m_band) return;
        // The nearer end gives an upper bound: if even that is deeper than the band, the capsule
        // surely reaches the triangle.
        const double ends = std::sqrt(std::min(PointTriangle2(m_p, a, b, c), PointTriangle2(m_q, a, b, c))) - m_reach;
        if (ends < -m_band) {
          m_inside = m_near = true;
          return;
        }
        // The true gap lies between the two bounds, so it is within the band and too close to
        // call.
        if (plane >= -0.5 * m_band && ends <= m_band) {
          m_near = true;
          return;
        }
      }
      const double d = SegmentTriangle(m_p, m_q, a, b, c, n) - m_reach;
      // With a band of 0.001, a gap of -0.002 sets both flags, 0.0005 sets only m_near, and 0.002
      // sets neither.
      if (d < -m_band) m_inside = true;
      if (d <= m_band) m_near = true;
    }
  } measure;
  measure.m_p = ToDouble(p);
  measure.m_q = ToDouble(q);
  measure.m_reach = radius + margin;
  measure.m_band = band;
  {
    // The triangles the pair's filter lets take part, as in the narrow phase.
    CurrentPairScope scope(a.getRootCollidable(), b.getRootCollidable(), input.m_filter, &input);
    // The scope above must still be open during this walk, since it supplies the filter that
    // decides which triangles are reported.
    tree->processAllTriangles(&measure, lo, hi);
  }
  // One triangle surely entered is enough for 1, so it is asked first. The answer 0 needs every
  // reported triangle to be surely clear, so a single doubtful one gives up.
  if (measure.m_inside) return 1;
  if (measure.m_degenerate || measure.m_near) return kUnknown;
  return 0;
}

bool BoxesMeet(const hkCdBody& a, const hkCdBody& b, hkReal tolerance) {
  hkTransform ta, tb;
  a.getTransform(ta);
  b.getTransform(tb);
  return BoxesMeet(a, b, ta, tb, tolerance);
}

bool BoxesMeet(const hkCdBody& a, const hkCdBody& b, const hkTransform& ta, const hkTransform& tb, hkReal tolerance) {
  hkAabb ba, bb;
  // Only a's box takes the tolerance, since growing both would count it twice. Both bodies must
  // have a shape.
  a.getShape()->getAabb(ta, tolerance, ba);
  b.getShape()->getAabb(tb, 0, bb);
  // Boxes that merely touch count as meeting. On one axis, a box from 0 to 1 grown by 0.1 meets
  // one that starts at 1.05 but not one that starts at 1.2.
  return ba.m_min.m_x <= bb.m_max.m_x && bb.m_min.m_x <= ba.m_max.m_x && ba.m_min.m_y <= bb.m_max.m_y &&
         bb.m_min.m_y <= ba.m_max.m_y && ba.m_min.m_z <= bb.m_max.m_z && bb.m_min.m_z <= ba.m_max.m_z;
}

bool BulletPairPoint(const WorldImpl& impl, const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                     btScalar limit, hkContactPoint& out, hkShapeKey* keyB) {
  if (a.getShape() == nullptr || b.getShape() == nullptr) return false;
  hkTransform ta, tb;
  a.getTransform(ta);
  b.getTransform(tb);
  // This overload reads the placements and leaves the work to the one below, which callers with
  // transforms at hand use directly.
  return BulletPairPoint(impl, a, b, ToBt(ta), ToBt(tb), input, limit, out, keyB);
}

bool BulletPairPoint(const WorldImpl& impl, const hkCdBody& a, const hkCdBody& b, const btTransform& wa,
                     const btTransform& wb, const hkCollisionInput& input, btScalar limit, hkContactPoint& out,
                     hkShapeKey* keyB) {
  // The outputs are written only when true is returned, so a caller's initial key survives a miss.
  if (a.getShape() == nullptr || b.getShape() == nullptr) return false;
  const btCollisionShape* sa = a.getShape()->getBulletShape();
  const btCollisionShape* sb = b.getShape()->getBulletShape();
  // Most queries near a large mesh are far from all its triangles; Bullet
  // would build and drop its pair's algorithm and manifold to find nothing.
  if (!TrianglesNear(sa, wa, sb, wb, limit) || !TrianglesNear(sb, wb, sa, wa, limit)) return false;
  // The two objects exist only for this test and are not added to the world.
  btCollisionObject oa, ob;
  oa.setCollisionShape(const_cast<btCollisionShape*>(sa));
  oa.setWorldTransform(wa);
  ob.setCollisionShape(const_cast<btCollisionShape*>(sb));
  ob.setWorldTransform(wb);
  // The scope has to be open before the contact test so that the pair's filter is in force while
  // Bullet walks the shapes.
  CurrentPairScope scope(a.getRootCollidable(), b.getRootCollidable(), input.m_filter, &input);
  PairPoint result;
  result.m_a = &oa;
  result.m_limit = limit;
  // Without this threshold Bullet would not report points of shapes that are apart. It only widens
  // the search; PairPoint still applies the exact limit.
  result.m_closestDistanceThreshold = limit > 0 ? limit : 0;
  impl.m_world->contactPairTest(&oa, &ob, result);
  if (!result.m_found) return false;
  out = result.m_point;
  if (keyB) *keyB = keyOf(b, result.m_keyB);
  return true;
}

// Bullet's nearest point of a pair placed at `wa` and `wb` within the
// input's tolerance, to the collector.
void ClosestPlacedPoint(const WorldImpl& impl, const hkCdBody& a, const hkCdBody& b, const btTransform& wa,
                        const btTransform& wb, const hkCollisionInput& input, hkCdPointCollector& collector) {
  hkContactPoint point;
  hkShapeKey key = HK_INVALID_SHAPE_KEY;
  if (!BulletPairPoint(impl, a, b, wa, wb, input, input.m_tolerance, point, &key)) return;
  // A point no nearer than the collector's early-out could not improve its result, so it is held
  // back.
  if (point.m_distance >= collector.getEarlyOutDistance()) return;
  hkCdBody child(&b, nullptr, key);
  collector.addCdPoint(hkCdPoint(point, a, key != HK_INVALID_SHAPE_KEY ? child : b));
}

}  // namespace physkit

using physkit::FromBt;
using physkit::ToBt;

hkCollisionDispatcher::hkCollisionDispatcher() {
  for (hkUint32& a : m_alternates) a = 0;
  // The relation goes one way: a sphere also counts as convex, but convex does not count as a
  // sphere.
  for (hkShapeType t : {HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE, HK_SHAPE_BOX, HK_SHAPE_CAPSULE, HK_SHAPE_CONVEX_VERTICES})
    registerAlternateShapeType(t, HK_SHAPE_CONVEX);
  for (hkShapeType t : {HK_SHAPE_LIST, HK_SHAPE_TRIANGLE_COLLECTION}) registerAlternateShapeType(t, HK_SHAPE_COLLECTION);
  registerAlternateShapeType(HK_SHAPE_MOPP, HK_SHAPE_BV_TREE);
}

void hkCollisionDispatcher::registerAlternateShapeType(hkShapeType type, hkShapeType alternate) {
  if (type <= HK_SHAPE_INVALID || type >= kTypes || alternate <= HK_SHAPE_INVALID || alternate >= kTypes) return;
  // Each type has one word with a bit for every alternate, so repeated registration changes
  // nothing and a type can have several alternates.
  m_alternates[type] |= 1u << alternate;
}

bool hkCollisionDispatcher::hasAlternateType(hkShapeType type, hkShapeType alternate) const {
  // Every type matches itself, even one outside the table, so this comes before the range check.
  if (type == alternate) return true;
  if (type <= HK_SHAPE_INVALID || type >= kTypes || alternate <= HK_SHAPE_INVALID || alternate >= kTypes) return false;
  // Only the direct bit is read: alternates of an alternate are not followed.
  return (m_alternates[type] >> alternate) & 1u;
}

void hkCollisionDispatcher::registerCollisionAgent(const AgentFuncs& funcs, hkShapeType typeA, hkShapeType typeB) {
  for (int i = 0; i < m_numAgents; ++i) {
    // An exact repeat swaps the functions in place, so the entry keeps its rank in getAgent's
    // search.
    if (m_agents[i].m_typeA == typeA && m_agents[i].m_typeB == typeB) {
      m_agents[i].m_funcs = funcs;
      return;
    }
  }
  // A full table turns a new pair away and leaves the earlier entries as they were.
  if (m_numAgents == static_cast<int>(sizeof m_agents / sizeof m_agents[0])) return;
  m_agents[m_numAgents++] = Registered{funcs, typeA, typeB};
}

const hkCollisionDispatcher::AgentFuncs* hkCollisionDispatcher::getAgent(hkShapeType typeA, hkShapeType typeB) const {
  // The search runs from the newest entry back, so a later match wins. An agent for all types
  // registered first gives way to a later sphere-box one; registered last, it hides that one. The
  // order of the two types matters, as the swapped pair is not tried.
  for (int i = m_numAgents - 1; i >= 0; --i) {
    const Registered& r = m_agents[i];
    if ((r.m_typeA == HK_SHAPE_ALL || r.m_typeA == typeA) && (r.m_typeB == HK_SHAPE_ALL || r.m_typeB == typeB))
      return &r.m_funcs;
  }
  return nullptr;
}

bool hkCollisionDispatcher::makesContacts(hkShapeType typeA, hkShapeType typeB) const {
  if (m_numAgents == 0) return true;
  const AgentFuncs* agent = getAgent(typeA, typeB);
  // A matching agent without a create function switches contacts off for the pair.
  return agent == nullptr || agent->m_createFunc != nullptr;
}

void hkCollisionDispatcher::getPenetrations(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                            hkCdBodyPairCollector& collector) const {
  if (a.getShape() == nullptr || b.getShape() == nullptr || m_impl == nullptr) return;
  if (const AgentFuncs* agent = getAgent(a.getShape()->getType(), b.getShape()->getType())) {
    // An agent claims the pair even when it lacks this function: the query then reports nothing
    // and does not fall back to Bullet. The other two queries keep the same rule.
    if (agent->m_getPenetrationsFunc) agent->m_getPenetrationsFunc(a, b, input, collector);
    return;
  }
  // If both shapes are collections, a is split first; each child then returns here against b, and
  // b is split in its turn.
  if (physkit::IsKitCollection(a.getShape())) {
    hkShapeCollectionAgent::staticGetPenetrations(a, b, input, collector);
    return;
  }
  if (physkit::IsKitCollection(b.getShape())) {
    hkSymmetricShapeCollectionAgent::staticGetPenetrations(a, b, input, collector);
    return;
  }
  hkContactPoint point;
  hkShapeKey key = HK_INVALID_SHAPE_KEY;
  // The limit of 0 lets through only real overlap, whatever tolerance the input carries.
  if (!physkit::BulletPairPoint(*m_impl, a, b, input, 0, point, &key)) return;
  hkCdBody child(&b, nullptr, key);
  collector.addCdBodyPair(a, key != HK_INVALID_SHAPE_KEY ? child : b);
}

void hkCollisionDispatcher::getClosestPoints(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                             hkCdPointCollector& collector) const {
  if (a.getShape() == nullptr || b.getShape() == nullptr || m_impl == nullptr) return;
  if (const AgentFuncs* agent = getAgent(a.getShape()->getType(), b.getShape()->getType())) {
    if (agent->m_getClosestPointsFunc) agent->m_getClosestPointsFunc(a, b, input, collector);
    return;
  }
  if (physkit::IsKitCollection(a.getShape())) {
    hkShapeCollectionAgent::staticGetClosestPoints(a, b, input, collector);
    return;
  }
  if (physkit::IsKitCollection(b.getShape())) {
    hkSymmetricShapeCollectionAgent::staticGetClosestPoints(a, b, input, collector);
    return;
  }
  hkTransform ta, tb;
  a.getTransform(ta);
  b.getTransform(tb);
  // The tolerance and the collector's early-out are both applied inside this call.
  physkit::ClosestPlacedPoint(*m_impl, a, b, ToBt(ta), ToBt(tb), input, collector);
}

void hkCollisionDispatcher::linearCast(const hkCdBody& a, const hkCdBody& b, const hkLinearCastCollisionInput& input,
                                       hkCdPointCollector& castCollector, hkCdPointCollector* startCollector) const {
  if (a.getShape() == nullptr || b.getShape() == nullptr || m_impl == nullptr) return;
  if (const AgentFuncs* agent = getAgent(a.getShape()->getType(), b.getShape()->getType())) {
    if (agent->m_linearCastFunc) agent->m_linearCastFunc(a, b, input, castCollector, startCollector);
    return;
  }
  // The sweep below needs a convex shape, so here anything with a container is split, not just kit
  // collections as in the other queries.
  if (a.getShape()->getContainer() != nullptr) {
    hkShapeCollectionAgent::staticLinearCast(a, b, input, castCollector, startCollector);
    return;
  }
  if (a.getShape()->getType() == HK_SHAPE_TRANSFORM) {
    const auto* ts = static_cast<const hkTransformShape*>(a.getShape());
    hkTransform t;
    a.getTransform(t);
    // The child's placement is a's own followed by the transform held in the shape. The child body
    // is given the address of t, so t must stay alive through the recursive call.
    t.setMul(t, ts->getTransform());
    hkCdBody child(&a, ts->getChildShape(), HK_INVALID_SHAPE_KEY, &t);
    linearCast(child, b, input, castCollector, startCollector);
    return;
  }
  if (physkit::IsKitCollection(b.getShape())) {
    hkSymmetricShapeCollectionAgent::staticLinearCast(a, b, input, castCollector, startCollector);
    return;
  }
  // Both placements are read once for the start points and the sweep.
  hkTransform ta, tb;
  a.getTransform(ta);
  b.getTransform(tb);
  const btTransform wa = ToBt(ta), wb = ToBt(tb);
  // Start points further off than the tolerance are not wanted, so boxes that stay apart save the
  // nearest-point test.
  if (startCollector != nullptr && physkit::BoxesMeet(a, b, ta, tb, input.m_tolerance)) {
    // What getClosestPoints would do past the checks made above.
    if (physkit::IsKitCollection(a.getShape()))
      getClosestPoints(a, b, input, *startCollector);
    else
      physkit::ClosestPlacedPoint(*m_impl, a, b, wa, wb, input, *startCollector);
  }
  const btCollisionShape* cast = a.getShape()->getBulletShape();
  // Bullet can sweep only convex shapes. The start points have been delivered by now, so only the
  // cast itself is skipped.
  if (!cast->isConvex()) return;
  btTransform from = wa, to = from;
  // The shape keeps its rotation and moves along the path. The hit fraction refers to this move:
  // 0.25 on a path 8 long is a hit after 2.
  to.setOrigin(from.getOrigin() + ToBt(input.m_path));
  btCollisionObject ob;
  ob.setCollisionShape(b.getShape()->getBulletShape());
  ob.setWorldTransform(wb);
  physkit::SweepBridge bridge;
  bridge.m_a = &a;
  bridge.m_b = &b;
  bridge.m_input = &input;
  bridge.m_collector = &castCollector;
  // 1 stands for the whole path; the bridge lowers it as the collector's early-out comes down.
  bridge.m_closestHitFraction = 1;
  physkit::CurrentPairScope scope(a.getRootCollidable(), b.getRootCollidable(), input.m_filter, &input);
  btCollisionWorld::objectQuerySingle(static_cast<const btConvexShape*>(cast), from, to, &ob,
                                      b.getShape()->getBulletShape(), ob.getWorldTransform(), bridge,
                                      input.m_maxExtraPenetration);
}

namespace {

// The pointer is not checked here, so each caller returns early when the input has no dispatcher.
const hkCollisionDispatcher& dispatcherOf(const hkCollisionInput& input) { return *input.m_dispatcher; }

// Calls `visit(childBody)` for each child of `collection` that the filter
// lets take part against `other`.
template <typename F>
void forEachChild(const hkCdBody& collection, const hkCdBody& other, const hkCollisionInput& input, F&& visit) {
  const hkShapeContainer* container = collection.getShape()->getContainer();
  if (container == nullptr) return;
  hkTransform t;
  collection.getTransform(t);
  // The keys come from the container itself and need not be consecutive; the invalid key marks the
  // end.
  for (hkShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = container->getNextKey(key)) {
    const hkShape* child = container->getChildShape(key);
    if (child == nullptr) continue;
    // The filter gets the other body first and then the collection with its container and key,
    // whichever of them was a in the query.
    if (input.m_filter != nullptr && !input.m_filter->isCollisionEnabled(input, other, collection, *container, key))
      continue;
    // The child's body points to the local transform t, so it must not be kept after the visit.
    hkCdBody body(&collection, child, key, &t);
    if (!visit(body)) return;
  }
}

}  // namespace

void hkShapeCollectionAgent::staticGetPenetrations(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                                   hkCdBodyPairCollector& collector) {
  if (input.m_dispatcher == nullptr) return;
  forEachChild(a, b, input, [&](const hkCdBody& child) {
    // Going back through the dispatcher gives agents for the child's own type, and nested
    // collections, their turn.
    dispatcherOf(input).getPenetrations(child, b, input, collector);
    // A collector that has seen enough ends the walk over the remaining children.
    return !collector.getEarlyOut();
  });
}

void hkShapeCollectionAgent::staticGetClosestPoints(const hkCdBody& a, const hkCdBody& b,
                                                    const hkCollisionInput& input, hkCdPointCollector& collector) {
  if (input.m_dispatcher == nullptr) return;
  forEachChild(a, b, input, [&](const hkCdBody& child) {
    dispatcherOf(input).getClosestPoints(child, b, input, collector);
    // All children are visited, because a later one may be nearer; the collector's early-out
    // distance filters the points instead.
    return true;
  });
}

void hkShapeCollectionAgent::staticLinearCast(const hkCdBody& a, const hkCdBody& b,
                                              const hkLinearCastCollisionInput& input,
                                              hkCdPointCollector& castCollector, hkCdPointCollector* startCollector) {
  if (input.m_dispatcher == nullptr) return;
  forEachChild(a, b, input, [&](const hkCdBody& child) {
    // Each child is swept on its own, and its start points go to the same start collector as those
    // of its siblings.
    dispatcherOf(input).linearCast(child, b, input, castCollector, startCollector);
    return true;
  });
}

void hkSymmetricShapeCollectionAgent::staticGetPenetrations(const hkCdBody& a, const hkCdBody& b,
                                                            const hkCollisionInput& input,
                                                            hkCdBodyPairCollector& collector) {
  if (input.m_dispatcher == nullptr) return;
  // Here b is the collection, so the two bodies change places for the walk only. The query inside
  // keeps a first, so the reported pairs stay in the caller's order.
  forEachChild(b, a, input, [&](const hkCdBody& child) {
    dispatcherOf(input).getPenetrations(a, child, input, collector);
    return !collector.getEarlyOut();
  });
}

void hkSymmetricShapeCollectionAgent::staticGetClosestPoints(const hkCdBody& a, const hkCdBody& b,
                                                             const hkCollisionInput& input,
                                                             hkCdPointCollector& collector) {
  if (input.m_dispatcher == nullptr) return;
  forEachChild(b, a, input, [&](const hkCdBody& child) {
    // With the child as the second body, its point and normal keep the meaning they have for a
    // whole b.
    dispatcherOf(input).getClosestPoints(a, child, input, collector);
    return true;
  });
}

void hkSymmetricShapeCollectionAgent::staticLinearCast(const hkCdBody& a, const hkCdBody& b,
                                                       const hkLinearCastCollisionInput& input,
                                                       hkCdPointCollector& castCollector,
                                                       hkCdPointCollector* startCollector) {
  if (input.m_dispatcher == nullptr) return;
  forEachChild(b, a, input, [&](const hkCdBody& child) {
    // a remains the moving shape and the child stands still, so the path needs no reversal.
    dispatcherOf(input).linearCast(a, child, input, castCollector, startCollector);
    return true;
  });
}
