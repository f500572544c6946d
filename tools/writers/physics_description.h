#pragma once
// Text descriptions of physics resources ("HKO", "HKT", "HKA"), read into a
// PhysicsResourceDesc for the physics resource writer. The words are those of
// the stream descriptions (description_words.h); indentation is free; blocks
// end with "end". Lengths are metres, angles degrees, y is up.
//
//   type HKO|HKT|HKA            the resource type (required, first)
//   name "NAME"                 the physics system's name
//   material "LABEL" type N flags N friction F restitution F [filter N]
//                               materials in order from index 0; bodies and
//                               triangles name them by label
//   body "NAME" MOTION [mass M] [position X Y Z] [rotation AX AY AZ DEGREES]
//        [material "LABEL"] [bone "BONE"] [culling] [binding N] [filter N]
//                               MOTION: dynamic, sphere_inertia,
//                               stabilized_sphere_inertia, box_inertia,
//                               stabilized_box_inertia, keyframed, fixed or
//                               thin_box_inertia; material, bone and culling
//                               are the properties 0x802, 0x801 (hash of the
//                               bone's name) and 0x800, and the body takes
//                               the material's friction and restitution;
//                               binding is the body's bone binding value
//                               (bodies before it without one get 0);
//                               filter is its filter word
//     property KEY VALUE        any other property
//     SHAPE                     exactly one shape, one of:
//     box HX HY HZ [radius R]   half extents; the radius of boxes, convex
//                               shapes and meshes is the kit's default
//                               (0.05) unless given
//     sphere R
//     capsule X0 Y0 Z0 X1 Y1 Z1 R
//     convex [radius R]         the hull of its vertices
//       vertex X Y Z
//     end
//     mesh [radius R] [plain]   plain: no bounding-volume tree over it
//       vertex X Y Z
//       triangle A B C [material "LABEL"]
//     end
//     list                      its child shapes, at least one
//       SHAPE...
//     end
//     transform X Y Z [rotation AX AY AZ DEGREES]
//       SHAPE                   exactly one
//     end
//   end
#include <string>
#include <string_view>

#include "writers/physics_resource_writer.h"

namespace quillmoor::writers {

// Property keys the body line sets.
inline constexpr std::uint32_t kDescCullingVolumeProperty = 0x800;
inline constexpr std::uint32_t kDescBoneHashProperty = 0x801;
inline constexpr std::uint32_t kDescMaterialIndexProperty = 0x802;

// Reads a description. False with "line N: message" in `error` for the first
// fault (unknown words, bad numbers, a body without shape or with two,
// triangles naming missing vertices, unknown material labels, blocks left
// open, ...).
bool ParsePhysicsDescription(std::string_view text, PhysicsResourceDesc* out, std::string* error);

}  // namespace quillmoor::writers
