// Effects in flights over the shipped data set: an explosion on the grass
// in front of the pilot leaves the crater model of the start-up load list,
// drawn in the picture; the overcast preset's main file puts its cloud
// layer in the sky.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "environment/cloud.h"
#include "environment/explosion.h"
#include "environment/scenery.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"

namespace {

class MediaEffects : public vtest::MediaFlight {};

template <class T>
T* First() {
  smStartObjIteration();
  for (SmHandle h = smNextObj(); h; h = smNextObj())
    if (CGameObject* g = CGameObject::FromHandle(h))
      if (g->IsKindOf(&T::s_persistInfo)) return static_cast<T*>(g);
  return nullptr;
}

// The frame at tick 300 of the default flight, with or without a 4 lb
// explosion at tick 10 on the grass between the pilot station and the
// trainer, which the pilot looks at.
TEST_F(MediaEffects, AnExplosionOnTheGrassLeavesACraterThatIsDrawn) {
  struct Run {
    vtest::RgbPicture frame;
    size_t craters = 0;
    const CSmModel* model = nullptr;
  };
  auto fly = [&](bool explode) {
    Run run;
    WriteMission("crater.mis", Start());
    CGameConfiguration config = MediaConfig("crater.mis");
    uint32_t seen = 0;
    EXPECT_TRUE(Fly(config, 301, [&](CGameEngine* engine) {
      const uint32_t tick = engine->GetTickCounter();
      if (explode && tick == 10 && !CCrater::Count()) CExplosion::Create(nullptr, -15, -38, 3, 4, 0, 0, 1);
      if (tick >= 300 && run.frame.width == 0 && engine->GetDrawnFrames() != seen) {
        run.frame = Frame();
        run.craters = CCrater::Count();
        if (CCrater* c = First<CCrater>()) run.model = c->GetSceneObject()->model;
      }
      seen = engine->GetDrawnFrames();
    }));
    return run;
  };
  const Run plain = fly(false);
  const Run boom = fly(true);
  ASSERT_GT(plain.frame.width, 0);
  ASSERT_EQ(boom.frame.width, plain.frame.width);
  EXPECT_EQ(plain.craters, 0u);
  ASSERT_EQ(boom.craters, 1u);
  if (const char* keep = std::getenv("VELTARO_KEEP_SHOTS")) vtest::WritePng(std::string(keep) + "/crater.png", boom.frame);
  ASSERT_NE(boom.model, nullptr) << "the crater has no model: effects/crater.sm was not loaded";
  // The scorched disc lies on the grass in the lower half of the picture;
  // the sky and the far field are as they were.
  int lower = 0, upper = 0;
  const int w = plain.frame.width, h = plain.frame.height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
      const int d = std::abs(int(plain.frame.rgb[i]) - int(boom.frame.rgb[i])) +
                    std::abs(int(plain.frame.rgb[i + 1]) - int(boom.frame.rgb[i + 1])) +
                    std::abs(int(plain.frame.rgb[i + 2]) - int(boom.frame.rgb[i + 2]));
      if (d > 40) ++(y > h / 2 ? lower : upper);
    }
  EXPECT_GT(lower, 500) << "the crater is not drawn";
  EXPECT_LT(upper, 50);
}

// The overcast preset as the front end gives it: its main file
// Weather/Overcast.sm holds one grey layer over the whole field.
TEST_F(MediaEffects, TheOvercastPresetsMainFileSpreadsItsCloudLayer) {
  Start start;
  start.weather = "Weather/Overcast.sm";
  WriteMission("overcast.mis", start);
  CGameConfiguration config = MediaConfig("overcast.mis", 160, 120);
  int layers = 0;
  double z = 0, halfWidth = 0;
  const uint8_t* colour = nullptr;
  uint8_t grey[3] = {};
  ASSERT_TRUE(Fly(config, 3, [&](CGameEngine* engine) {
    if (engine->GetTickCounter() != 2) return;
    for (SmHandle handle : CCloud::CloudSet())
      if (auto* layer = dynamic_cast<CCloudLayer*>(CGameObject::FromHandle(handle))) {
        ++layers;
        z = layer->GetSceneObject()->matrix.t[2];
        halfWidth = layer->GetHalfWidth();
        colour = layer->GetColor();
        for (int c = 0; c < 3; ++c) grey[c] = colour[c];
      }
  }));
  EXPECT_EQ(layers, 1);
  EXPECT_EQ(z, 9000);
  EXPECT_EQ(halfWidth, 120000);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(grey[0], 172);
  EXPECT_EQ(grey[1], 174);
  EXPECT_EQ(grey[2], 169);
}

}  // namespace
