// A game engine that runs the physics part of the loop's tick, for tests
// that drop bodies onto a ground without a mission: the object updates
// (which register contacts), the world's step, removals, the post-updates
// (where the bodies advance) and the collision pass.
#pragma once

#include "engine/gameengine.h"
#include "engine/inertia.h"
#include "scene/sm.h"

namespace vtest {

struct PhysicsTickEngine : CGameEngine {
  void Tick() {
    smBeginFrame();
    RunObjectUpdates();
    CInertia::StepWorld();
    ApplyPendingRemovals();
    RunPostUpdates();
    smEndFrame();
  }
};

}  // namespace vtest
