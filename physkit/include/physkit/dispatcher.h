// The collision dispatcher: which shape types stand for which alternate
// types, and the agent functions that the world's queries run for pairs
// of a game shape type; the shape-collection agent's static functions
// that such agents call after preparing their collection.
#pragma once

#include "physkit/collector.h"

namespace physkit {
struct WorldImpl;
}

class hkCollisionDispatcher {
 public:
  typedef void (*GetPenetrationsFunc)(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                      hkCdBodyPairCollector& collector);
  typedef void (*GetClosestPointsFunc)(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                       hkCdPointCollector& collector);
  typedef void (*LinearCastFunc)(const hkCdBody& a, const hkCdBody& b, const hkLinearCastCollisionInput& input,
                                 hkCdPointCollector& castCollector, hkCdPointCollector* startCollector);
  // Makes the agent that gives a pair simulation contacts. A pair of types
  // whose registered function is null never makes contacts.
  typedef void* (*CreateFunc)(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input);

  struct AgentFuncs {
    CreateFunc m_createFunc = nullptr;
    GetPenetrationsFunc m_getPenetrationsFunc = nullptr;
    GetClosestPointsFunc m_getClosestPointsFunc = nullptr;
    LinearCastFunc m_linearCastFunc = nullptr;
    bool m_isFlipped = false;
    bool m_isPredictive = false;
  };

  // The kit's alternate types: convex primitives are CONVEX, lists, meshes
  // and plain collections COLLECTION, the MOPP tree BV_TREE.
  hkCollisionDispatcher();

  // `type` stands for `alternate` from now on (a game collection type
  // registers COLLECTION). Types outside the kit's range are ignored.
  void registerAlternateShapeType(hkShapeType type, hkShapeType alternate);
  // Whether `type` is `alternate` or stands for it.
  bool hasAlternateType(hkShapeType type, hkShapeType alternate) const;

  // The functions for pairs (typeA, typeB); HK_SHAPE_ALL on a side matches
  // every type. A later registration of the same pair replaces the earlier.
  void registerCollisionAgent(const AgentFuncs& funcs, hkShapeType typeA, hkShapeType typeB);
  // The registered functions for the pair of types, or null (the kit's
  // own narrow phase serves).
  const AgentFuncs* getAgent(hkShapeType typeA, hkShapeType typeB) const;
  // Whether a pair of these types may make simulation contacts.
  bool makesContacts(hkShapeType typeA, hkShapeType typeB) const;

  // The pair's query, through the registered agent if there is one, else
  // child by child for collections, else Bullet's narrow phase.
  void getPenetrations(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                       hkCdBodyPairCollector& collector) const;
  void getClosestPoints(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                        hkCdPointCollector& collector) const;
  void linearCast(const hkCdBody& a, const hkCdBody& b, const hkLinearCastCollisionInput& input,
                  hkCdPointCollector& castCollector, hkCdPointCollector* startCollector) const;

 private:
  static constexpr int kTypes = HK_SHAPE_MAX_ID;
  struct Registered {
    AgentFuncs m_funcs;
    int m_typeA;
    int m_typeB;
  };
  friend class hkWorld;
  // The world whose Bullet narrow phase the queries run on.
  const physkit::WorldImpl* m_impl = nullptr;
  hkUint32 m_alternates[kTypes];
  Registered m_agents[8];
  int m_numAgents = 0;
};

// The kit's agent for a collection (body a) against any shape: each child
// the collection filter lets through, against b.
class hkShapeCollectionAgent {
 public:
  static void staticGetPenetrations(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                    hkCdBodyPairCollector& collector);
  static void staticGetClosestPoints(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                     hkCdPointCollector& collector);
  static void staticLinearCast(const hkCdBody& a, const hkCdBody& b, const hkLinearCastCollisionInput& input,
                               hkCdPointCollector& castCollector, hkCdPointCollector* startCollector);
};

// The same with the collection as body b.
class hkSymmetricShapeCollectionAgent {
 public:
  static void staticGetPenetrations(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                    hkCdBodyPairCollector& collector);
  static void staticGetClosestPoints(const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                                     hkCdPointCollector& collector);
  static void staticLinearCast(const hkCdBody& a, const hkCdBody& b, const hkLinearCastCollisionInput& input,
                               hkCdPointCollector& castCollector, hkCdPointCollector* startCollector);
};
