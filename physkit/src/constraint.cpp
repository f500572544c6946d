// The generic constraint on Bullet: a 6-DoF constraint whose frame in A is
// basis A and in B basis B, the linear axes free, each angular axis limited
// by its limit part (free without one). Bullet measures the angles as X-Y-Z
// Euler angles of B's frame in A's, so the middle axis (y) must stay within
// a quarter turn of basis A: a user that lets y turn rebuilds basis A.
#include "physkit/constraint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofConstraint.h>

#include "physkit/shape.h"
#include "world_impl.h"

namespace {

// Bullet's constructor takes its nine numbers row by row, so the columns are transposed while
// being written: cols[1].m_x lands in row 0, column 1.
btMatrix3x3 BasisToBt(const hkVector4* cols) {
  return btMatrix3x3(cols[0].m_x, cols[1].m_x, cols[2].m_x, cols[0].m_y, cols[1].m_y, cols[2].m_y, cols[0].m_z,
                     cols[1].m_z, cols[2].m_z);
}

// The cast is unchecked, so the entity must really be a rigid body.
btRigidBody* BulletBodyOf(hkEntity* e) { return static_cast<hkRigidBody*>(e)->getBulletBody(); }

// Frames and limits from the data's parts.
void ApplyData(const hkGenericConstraintData& data, btGeneric6DofConstraint& c) {
  btTransform frameA = btTransform::getIdentity();
  btTransform frameB = btTransform::getIdentity();
  btVector3 lower(1, 1, 1), upper(-1, -1, -1);  // lower above upper: free
  for (int i = 0; i < data.getNumParts(); ++i) {
    const hkGenericConstraintData::Part& part = data.getPart(i);
    const hkVector4* p = data.getParameters(part.m_parameter);
    switch (part.m_kind) {
      case hkGenericConstraintData::PART_ANGULAR_BASIS_A: frameA.setBasis(BasisToBt(p)); break;
      case hkGenericConstraintData::PART_ANGULAR_BASIS_B: frameB.setBasis(BasisToBt(p)); break;
      case hkGenericConstraintData::PART_ANGULAR_LIMIT:
        // The limit's one vector holds the minimum in m_x and the maximum in m_y, as
        // setAngularLimit packs them. If an axis has several limit parts, the last one wins.
        lower[part.m_axis] = p->m_x;
        upper[part.m_axis] = p->m_y;
        break;
    }
  }
  // Only the bases were set, so both frames sit at their body's origin.
  c.setFrames(frameA, frameB);
  c.setLinearLowerLimit(btVector3(1, 1, 1));
  c.setLinearUpperLimit(btVector3(-1, -1, -1));
  c.setAngularLowerLimit(lower);
  c.setAngularUpperLimit(upper);
}

}  // namespace

// Only the first index is checked. Writing through the pointer leaves the version alone, so
// SyncConstraints does not notice such a change; setParameters is the way that it does.
hkVector4* hkGenericConstraintData::getParameters(int index) {
  return index >= 0 && index < m_numParameters ? &m_parameters[index] : nullptr;
}

const hkVector4* hkGenericConstraintData::getParameters(int index) const {
  return index >= 0 && index < m_numParameters ? &m_parameters[index] : nullptr;
}

bool hkGenericConstraintData::setParameters(int index, int count, const hkVector4* values) {
  // The whole range must already exist, as this overwrites and does not append: with 7 parameters,
  // index 6 takes a count of 1 but not 2. A refusal changes nothing.
  if (index < 0 || count < 0 || index + count > m_numParameters || values == nullptr) return false;
  for (int i = 0; i < count; ++i) m_parameters[index + i] = values[i];
  // The new version makes the next SyncConstraints hand the values to Bullet.
  ++m_version;
  return true;
}

// The kit takes no reference, so the data must outlive the calls up to end. Outside begin and end,
// add returns -1.
void hkConstraintConstructionKit::begin(hkGenericConstraintData* data) { m_data = data; }
void hkConstraintConstructionKit::end() { m_data = nullptr; }

int hkConstraintConstructionKit::add(hkGenericConstraintData::PartKind kind, int axis, int count,
                                     const hkVector4* values) {
  hkGenericConstraintData* d = m_data;
  // Both tables are checked before either is written, so a refused part leaves no stray parameters
  // behind.
  if (d == nullptr || d->m_numParts >= hkGenericConstraintData::kMaxParameters ||
      d->m_numParameters + count > hkGenericConstraintData::kMaxParameters)
    return -1;
  // The index returned is the one setParameters takes later: basis A, basis B and then a limit get
  // 0, 3 and 6.
  const int first = d->m_numParameters;
  d->m_parts[d->m_numParts++] = hkGenericConstraintData::Part{kind, axis, first};
  for (int i = 0; i < count; ++i) d->m_parameters[d->m_numParameters++] = values[i];
  ++d->m_version;
  return first;
}

int hkConstraintConstructionKit::setAngularBasisA(const hkMatrix3& basis) {
  const hkVector4 cols[3] = {basis.getColumn(0), basis.getColumn(1), basis.getColumn(2)};
  return add(hkGenericConstraintData::PART_ANGULAR_BASIS_A, 0, 3, cols);
}

int hkConstraintConstructionKit::setAngularBasisB(const hkMatrix3& basis) {
  const hkVector4 cols[3] = {basis.getColumn(0), basis.getColumn(1), basis.getColumn(2)};
  return add(hkGenericConstraintData::PART_ANGULAR_BASIS_B, 0, 3, cols);
}

int hkConstraintConstructionKit::setAngularLimit(int axis, hkReal min, hkReal max) {
  // ApplyData uses the axis as an index into a vector of three, so others are turned away here.
  if (axis < 0 || axis > 2) return -1;
  // A minimum above the maximum leaves the axis free, by Bullet's convention.
  const hkVector4 limit(min, max, 0.0f);
  return add(hkGenericConstraintData::PART_ANGULAR_LIMIT, axis, 1, &limit);
}

// The instance holds a reference to each part it is given until it is destroyed. Null parts are
// accepted here, but addConstraint refuses an instance that has one.
hkConstraintInstance::hkConstraintInstance(hkEntity* a, hkEntity* b, hkGenericConstraintData* data,
                                           ConstraintPriority priority)
    : m_entityA(a), m_entityB(b), m_data(data), m_priority(priority) {
  for (const hkReferencedObject* o : {static_cast<const hkReferencedObject*>(a), static_cast<const hkReferencedObject*>(b),
                                      static_cast<const hkReferencedObject*>(data)})
    if (o != nullptr) o->addReference();
}

hkConstraintInstance::~hkConstraintInstance() {
  // The Bullet constraint refers to the bodies, so it goes before the references that keep them
  // alive.
  delete m_bullet;
  for (const hkReferencedObject* o : {static_cast<const hkReferencedObject*>(m_entityA),
                                      static_cast<const hkReferencedObject*>(m_entityB),
                                      static_cast<const hkReferencedObject*>(m_data)})
    if (o != nullptr) o->removeReference();
}

hkRigidBody* hkWorld::getFixedRigidBody() {
  // The fixed body is made on first use and kept for later calls. It is not added to the world
  // here, which is why addConstraint exempts it from the world check.
  if (m_impl->m_fixedBody == nullptr) {
    m_impl->m_fixedShape = new hkSphereShape(0.01f);
    hkRigidBodyCinfo info;
    info.m_shape = m_impl->m_fixedShape;
    info.m_motionType = hkMotion::MOTION_FIXED;
    m_impl->m_fixedBody = new hkRigidBody(info);
  }
  return m_impl->m_fixedBody;
}

hkConstraintInstance* hkWorld::addConstraint(hkConstraintInstance* c) {
  if (c == nullptr || c->m_world != nullptr || m_impl->m_locked || c->m_entityA == nullptr ||
      c->m_entityB == nullptr || c->m_data == nullptr)
    return nullptr;
  for (hkEntity* e : {c->m_entityA, c->m_entityB})
    if (e != m_impl->m_fixedBody && e->getWorld() != this) return nullptr;
  // This reference is the world's own and is given back by removeConstraint.
  c->addReference();
  c->m_world = this;
  // The Bullet constraint survives a removal and is reused when the instance is added again. Its
  // identity frames are placeholders that ApplyData replaces just below.
  if (c->m_bullet == nullptr)
    c->m_bullet = new btGeneric6DofConstraint(*BulletBodyOf(c->m_entityA), *BulletBodyOf(c->m_entityB),
                                              btTransform::getIdentity(), btTransform::getIdentity(), true);
  ApplyData(*c->m_data, *c->m_bullet);
  c->m_syncedVersion = c->m_data->getVersion();
  // The flag turns off collisions between the two linked bodies.
  m_impl->m_world->addConstraint(c->m_bullet, true);
  m_impl->m_constraints.push_back(c);
  return c;
}

bool hkWorld::removeConstraint(hkConstraintInstance* c) {
  if (c == nullptr || c->m_world != this || m_impl->m_locked) return false;
  m_impl->m_world->removeConstraint(c->m_bullet);
  m_impl->m_constraints.remove(c);
  c->m_world = nullptr;
  // This may be the last reference and destroy the instance, so it comes after every other use of
  // it.
  c->removeReference();
  return true;
}

int hkWorld::getNumConstraints() const { return m_impl->m_constraints.size(); }

namespace physkit {

void SyncConstraints(WorldImpl& impl) {
  for (int i = 0; i < impl.m_constraints.size(); ++i) {
    hkConstraintInstance* c = impl.m_constraints[i];
    if (c->getData()->getVersion() == c->m_syncedVersion) continue;
    ApplyData(*c->getData(), *c->m_bullet);
    c->m_syncedVersion = c->getData()->getVersion();
    // A sleeping body would not respond to the new frames or limits, so both are woken.
    for (hkEntity* e : {c->getEntityA(), c->getEntityB()})
      if (e != impl.m_fixedBody) e->activate();
  }
}

void RemoveConstraintsOf(hkWorld& world, WorldImpl& impl, const hkEntity* entity) {
  // Going down from the end, a removal can only disturb places already looked at.
  for (int i = impl.m_constraints.size() - 1; i >= 0; --i) {
    hkConstraintInstance* c = impl.m_constraints[i];
    if (c->getEntityA() != entity && c->getEntityB() != entity) continue;
    // removeConstraint refuses to work in a locked world, so the lock is lifted for the call and
    // then put back as it was.
    const bool locked = impl.m_locked;
    impl.m_locked = false;
    world.removeConstraint(c);
    impl.m_locked = locked;
  }
}

}  // namespace physkit
