// Constraints between two bodies: the generic (configurable) kind, whose
// data the construction kit builds as a list of parts with their parameters
// kept by index, so that a part's values (an angular basis, a limit) can be
// changed while the constraint is in a world.
#pragma once

#include "physkit/base.h"
#include "physkit/math.h"

class hkEntity;
class hkWorld;
class btGeneric6DofConstraint;

// The parts and their parameters. A basis is three parameter vectors (the
// axes, as the columns of the basis); an angular limit is one (min in x,
// max in y, radians).
class hkGenericConstraintData : public hkReferencedObject {
 public:
  static constexpr int kMaxParameters = 16;
  enum PartKind { PART_ANGULAR_BASIS_A, PART_ANGULAR_BASIS_B, PART_ANGULAR_LIMIT };
  struct Part {
    PartKind m_kind;
    int m_axis;       // limits: 0 x, 1 y, 2 z of basis A
    int m_parameter;  // index of its first parameter
  };

  // The parameters from `index` on (null when the block is out of range).
  hkVector4* getParameters(int index);
  const hkVector4* getParameters(int index) const;
  // Copies `count` vectors from `index` on; false (nothing changes) when
  // they do not fit.
  bool setParameters(int index, int count, const hkVector4* values);

  int getNumParts() const { return m_numParts; }
  const Part& getPart(int i) const { return m_parts[i]; }
  int getNumParameters() const { return m_numParameters; }
  // Raised by every parameter change (the world brings its Bullet side up
  // to date before the next step).
  unsigned getVersion() const { return m_version; }

 private:
  friend class hkConstraintConstructionKit;
  Part m_parts[kMaxParameters];
  int m_numParts = 0;
  hkVector4 m_parameters[kMaxParameters];
  int m_numParameters = 0;
  unsigned m_version = 0;
};

// Builds a generic constraint's parts; each set call answers the index of
// its first parameter (-1 when the data is full).
class hkConstraintConstructionKit {
 public:
  void begin(hkGenericConstraintData* data);
  int setAngularBasisA(const hkMatrix3& basis);
  int setAngularBasisB(const hkMatrix3& basis);
  int setAngularLimit(int axis, hkReal min, hkReal max);
  void end();

 private:
  int add(hkGenericConstraintData::PartKind kind, int axis, int count, const hkVector4* values);
  hkGenericConstraintData* m_data = nullptr;
};

// One constraint between entity A and entity B (the world's fixed body may
// be either), holding its data and both entities.
class hkConstraintInstance : public hkReferencedObject {
 public:
  enum ConstraintPriority { PRIORITY_INVALID = 0, PRIORITY_PSI = 1, PRIORITY_TOI = 2 };
  hkConstraintInstance(hkEntity* a, hkEntity* b, hkGenericConstraintData* data,
                       ConstraintPriority priority = PRIORITY_PSI);
  ~hkConstraintInstance() override;

  hkEntity* getEntityA() const { return m_entityA; }
  hkEntity* getEntityB() const { return m_entityB; }
  hkGenericConstraintData* getData() const { return m_data; }
  ConstraintPriority getPriority() const { return m_priority; }
  hkWorld* getWorld() const { return m_world; }

  // The kit's side.
  hkEntity* m_entityA;
  hkEntity* m_entityB;
  hkGenericConstraintData* m_data;
  ConstraintPriority m_priority;
  hkWorld* m_world = nullptr;
  btGeneric6DofConstraint* m_bullet = nullptr;
  unsigned m_syncedVersion = 0;
};
