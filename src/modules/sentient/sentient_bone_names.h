#pragma once
// The bones and locators a character's skeleton should have, by what the
// sentient does with them; the sentient looks them up and qmtool's
// character check lists those a character's data lacks.
namespace TULM::Modules::BoneNames {

// The animation bounding box of the compensation: all five or none.
inline constexpr const char* kBox[] = {"JO_wrist_R", "JO_wrist_L", "JO_ankle_R", "JO_ankle_L", "JO_eye_R"};
// The spine and neck: without all three no bone modifier registers.
inline constexpr const char* kLumbar = "JO_lumbar";
inline constexpr const char* kThoracic = "JO_thoracic";
inline constexpr const char* kNeck = "JO_neck";
inline constexpr const char* kSpine[] = {kLumbar, kThoracic, kNeck};
// The face modifiers (eyes, eyelids, brows, mouth corners, jaw).
inline constexpr const char* kFace[] = {"JO_eye_L",        "JO_eye_R",        "JO_levatPalp_L", "JO_levatPalp_R",
                                        "JO_corrugator_L", "JO_corrugator_R", "JO_frontalis_L", "JO_frontalis_R",
                                        "JO_orbOris_CL",   "JO_orbOris_CR",   "JO_orbOculi_L",  "JO_orbOculi_R",
                                        "JO_mandible"};
inline constexpr const char* kWeapon[] = {"JO_weapon_L", "JO_weapon_R"};
inline constexpr const char* kGrab[] = {"JO_grabber", "BP_grabPoint_F", "BP_grabPoint_K"};

}  // namespace TULM::Modules::BoneNames
