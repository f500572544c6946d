#pragma once
// Fixtures for the scene manager's tests: zone trees made with the project's
// writer, scene-object owners that record what the manager asks of them, and
// a camera record whose frustum planes bound a box of view.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "framework/core/kd_tree.h"
#include "framework/core/scene_manager.h"
#include "writers/zone_tree_writer.h"

namespace scenetest {

using quillmoor::writers::ZoneBox;
using quillmoor::writers::ZoneTreeDesc;
using Bytes = std::vector<std::uint8_t>;

inline ZoneBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return ZoneBox{{x0, y0, z0}, {x1, y1, z1}};
}

// A zone over `box` split once along its longest edge: root, back leaf, front leaf.
inline ZoneTreeDesc TwoLeafZone(const ZoneBox& box) {
  ZoneTreeDesc desc;
  quillmoor::writers::AddSplitNodes(desc, box, 1);
  return desc;
}

// Owns a scene object and answers the manager's questions about it.
class Owner : public TULM::ISceneLinkableObj {
 public:
  explicit Owner(TULM::SceneManager& manager, ZwSphere sphere = {{0, 0, 0}, 1.0f},
                 TULM::RenderObjType type = TULM::RENDER_OBJ_TYPE_ENTITY)
      : m_manager(manager), m_sphere(sphere) {
    obj = manager.CreateSceneObject();
    obj->m_typeID = type;
    obj->m_pObjInterface = this;
    obj->m_worldBoundingSphere = sphere;
  }
  ~Owner() override {
    if (obj != nullptr) m_manager.ReleaseSceneObject(*obj);
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  void OnRender() override { ++renders; }
  void OnPerformForAllAtomics(TULM::ZpAtomicCallBack, void*) override {}
  bool OnZoneOrphan() override {
    ++orphanings;
    return orphanAnswer;
  }
  void OnGetBoundingVolume(ZwSphere& sphere) override {
    ++volumeQueries;
    sphere = m_sphere;
  }

  void MoveTo(float x, float y, float z) { m_sphere.center = ZwV3d{x, y, z}; }
  void SetRadius(float r) { m_sphere.radius = r; }

  // Leaves the object is linked into.
  int NumLinks() const {
    int n = 0;
    for (auto* l = obj->m_pSceneNodeLinks; l != nullptr; l = l->next) ++n;
    return n;
  }
  bool LinkedInto(const TULM::KdNode* node) const {
    for (auto* l = obj->m_pSceneNodeLinks; l != nullptr; l = l->next) {
      if (l->node == node) return true;
    }
    return false;
  }

  TULM::SceneObj* obj = nullptr;
  int renders = 0;
  int orphanings = 0;
  int volumeQueries = 0;
  bool orphanAnswer = true;

 private:
  TULM::SceneManager& m_manager;
  ZwSphere m_sphere;
};

// A camera record (no frame, so no occluder lookup) whose six planes bound
// the box: a point p is outside a plane when normal.p - distance > 0.
inline ZwCamera ViewOfBox(const ZoneBox& b) {
  ZwCamera camera{};
  const ZwPlane planes[6] = {
      {{0, 0, 1}, b.max[2]}, {{0, 0, -1}, -b.min[2]}, {{-1, 0, 0}, -b.min[0]},
      {{0, 1, 0}, b.max[1]}, {{1, 0, 0}, b.max[0]},   {{0, -1, 0}, -b.min[1]},
  };
  for (int i = 0; i < 6; ++i) camera.frustumPlanes[i].plane = planes[i];
  return camera;
}

}  // namespace scenetest
