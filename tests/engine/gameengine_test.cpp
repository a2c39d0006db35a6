#include "engine/gameengine.h"

#include <gtest/gtest.h>

TEST(GameEngine, ConstructedEngineIsTheDefaultUntilDestroyed) {
  ASSERT_EQ(CGameEngine::m_geDefault, nullptr);
  CGameEngine* engine = CGameEngineConstruct();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(CGameEngine::m_geDefault, engine);
  EXPECT_EQ(engine->GetTickCounter(), 0u);
  engine->SimTick();
  EXPECT_EQ(engine->GetTickCounter(), 1u);
  CGameEngineDestroy(engine);
  EXPECT_EQ(CGameEngine::m_geDefault, nullptr);
  CGameEngineDestroy(nullptr);  // ignored
}
