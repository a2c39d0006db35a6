// Effects in flights over the shipped data set: an explosion on the grass
// in front of the pilot leaves the crater model of the start-up load list,
// drawn in the picture; the overcast preset's main file puts its cloud
// layer in the sky.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "environment/cloud.h"
#include "environment/explosion.h"
#include "environment/scenery.h"
#include "environment/smoketrail.h"
#include "foundation/proplist.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"
#include "tests/environment/first_object.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"
#include "tests/support/scene_file.h"
#include "scene/smdbformat.h"
#include "views/player.h"
#include "views/viewprocessor.h"

namespace {

class MediaEffects : public vtest::MediaFlight {};

using envtest::First;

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

// The trainer of the data set with a tinted canopy part "cloudGlass" over
// its cockpit and a red smoke point at its tail, as "aircraft/glassy".
void WriteGlassyTrainer(const std::string& dir) {
  std::ifstream in(std::string(VELTARO_SOURCE_DIR) + "/tools/mediagen/scenes/trainer.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::string scene = text.str();
  const std::string close = "  end\n  object trainer children trainerParts\n";
  const size_t at = scene.find(close);
  ASSERT_NE(at, std::string::npos);
  const std::string proto = "props (obProto 'CAircraft";
  const size_t props = scene.find(proto);
  ASSERT_NE(props, std::string::npos);
  scene.insert(at,
               "    translate 0 0.3 0.4\n    props (obProto 'CGameObject)\n    object cloudGlass\n      lod 90000\n"
               "        face 0 0 1 tex 5\n  v -0.2 -0.3 0 0 0\n  v 0.2 -0.3 0 1 0\n  v 0.2 0.3 0 1 1\n"
               "  v -0.2 0.3 0 0 1\n        face 0 0 -1 tex 5\n  v -0.2 0.3 0 0 1\n  v 0.2 0.3 0 1 1\n"
               "  v 0.2 -0.3 0 1 0\n  v -0.2 -0.3 0 0 0\n    endobject\n");
  scene.insert(props + proto.size(), " obSmokePoints ( color 255 40 40 verts 0 -3.2 0.3 )");
  std::filesystem::create_directories(dir + "aircraft/glassy");
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(scene, dir + "aircraft/glassy/glassy.sm", &error)) << error;
  std::string entry = vtest::ReadText(vtest::kMedia + "aircraft/trainer/trainer.mpf");
  const std::string sm = "aircraft/trainer/trainer.sm";
  ASSERT_NE(entry.find(sm), std::string::npos);
  entry.replace(entry.find(sm), sm.size(), "aircraft/glassy/glassy.sm");
  vtest::WriteText(dir + "aircraft/glassy/glassy.mpf", entry);
}

class GlassyFlight : public MediaEffects {
 protected:
  // The look-ups scan the first read-only root only: the test's root goes
  // first, with the fixture trainer and the data set's engines and
  // propellers, and the data set behind it for everything else.
  void UseGlassyTrainer() {
    WriteGlassyTrainer(roots.ro);
    for (const char* folder : {"engines", "propellers"})
      std::filesystem::copy(vtest::kMedia + folder, roots.ro + folder, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(mfSetRORoot(roots.ro.c_str()));
    ASSERT_TRUE(mfSetROAltRoot(vtest::kMedia.c_str()));
    lists.Scan();
  }
};

// In the cockpit view inside a cloud the canopy part takes the cloud's
// colour (four bits a channel) and the wash's opacity, and the screen is
// not washed; from the pilot's station inside the cloud the screen is
// washed; when the cloud goes while the eye is in it, the part is hidden
// and the wash switched off.
TEST_F(GlassyFlight, InsideACloudTheCockpitsCloudGlassTakesItsColourAndOpacity) {
  UseGlassyTrainer();
  Start start;
  start.aircraft = "aircraft/glassy/glassy.mpf";
  WriteMission("glassy.mis", start);
  CGameConfiguration config = MediaConfig("glassy.mis", 160, 120);
  input.script[5] = {"inpViewCockpit"};
  input.script[40] = {"inpViewRCStation"};
  SmHandle cloud = 0;
  struct Seen {
    bool found = false, shown = false, translucent = true;
    uint16_t colour = 0;
    int opacityLo = 256, opacityHi = -1;
    uint32_t fade = 0;
  };
  Seen inside, station, outside;
  auto look = [](CGameEngine* engine, Seen* seen) {
    CFlightPlayer* player = engine->GetPlayer();
    CGameObject* plane = player ? CGameObject::FromHandle(player->GetObjectID()) : nullptr;
    CGameObject* glass = plane ? plane->FindSubObject(SM_StrToID("cloudGlass")) : nullptr;
    CSmObject* part = glass ? glass->GetSceneObject() : nullptr;
    if (!part || !part->model || !part->model->levels[0]) return;
    seen->found = true;
    seen->shown = !(part->flags & SMOBJ_HIDDEN);
    SmPolyList* level = part->model->levels[0];
    for (int i = 0; i < level->faceCount; ++i) {
      const SmFace& face = level->Faces()[i];
      seen->colour = face.lightLevel;
      seen->opacityLo = std::min(seen->opacityLo, int(face.ownIntensity));
      seen->opacityHi = std::max(seen->opacityHi, int(face.ownIntensity));
      seen->translucent = seen->translucent && (face.flags & 0x80);
    }
    seen->fade = CCloud::LastFadeColor();
  };
  ASSERT_TRUE(Fly(config, 80, [&](CGameEngine* engine) {
    const uint32_t tick = engine->GetTickCounter();
    CFlightPlayer* player = engine->GetPlayer();
    CSmObject* plane = player ? CSmObject::findAux(player->GetObjectID()) : nullptr;
    if (tick == 10 && !cloud && plane) {
      // A cloud of 400 ft whose centre lies 200 ft to the side of the
      // model: half its half-width away, a depth of 0.25.
      SmMatrix m;
      smTranslate(plane->matrix.t[0] + 200, plane->matrix.t[1], plane->matrix.t[2], &m);
      cloud = CDotCloud::Create(&m, 400, 1, 1);
      CSmPropList* colour = CSmPropList::Parse("(cloudColor 200 100 50 100 obInitialize 1)");
      CGameObject::FromHandle(cloud)->ProcessCommands(colour);
      SM_DeletePropList(colour);
    }
    if (tick == 30) look(engine, &inside);
    if (tick == 50) look(engine, &station);
    if (tick == 55 && CGameObject::FromHandle(cloud)) engine->DeleteObjectLater(CGameObject::FromHandle(cloud), false);
    if (tick == 70) look(engine, &outside);
  }));
  ASSERT_TRUE(inside.found) << "no cloudGlass part on the player's model";
  EXPECT_TRUE(inside.shown);
  EXPECT_EQ(inside.colour, 0x36C);
  EXPECT_TRUE(inside.translucent);
  // T = j x 0.25 x (1 - 100 x 0.00392) x 255, j from 0.95 to 1.05: 36 to 40.
  EXPECT_GE(inside.opacityLo, 255 - 41);
  EXPECT_LE(inside.opacityHi, 255 - 36);
  EXPECT_EQ(inside.fade, 0xFF000000u) << "the screen washed as well";
  // The pilot's station: the screen is washed with the cloud's colour.
  EXPECT_EQ(station.fade & 0xFFFFFFu, 0x3264C8u);
  EXPECT_GT(station.fade >> 24, 0u);
  EXPECT_LT(station.fade >> 24, 255u);
  EXPECT_FALSE(outside.shown);
  EXPECT_EQ(outside.fade, 0xFF000000u);
}

// The trainer flying at 400 ft with its smoke point switched on for four
// seconds: the trail hangs on the trainer, lays its puffs along the flight
// path from the tail, each fading in and out as it ages; switched off, the
// trail leaves the trainer and deletes itself once its puffs have faded.
TEST_F(GlassyFlight, TheTrainersSmokePointLeavesAFadingTrailAlongItsPath) {
  UseGlassyTrainer();
  Start start;
  start.aircraft = "aircraft/glassy/glassy.mpf";
  start.altitude = 400;
  start.velocity = 40;
  WriteMission("smoke.mis", start);
  CGameConfiguration config = MediaConfig("smoke.mis", 160, 120);
  SmHandle plane = 0, trail = 0;
  size_t puffs = 0;
  double spread = 0, offPath = 0, fromTail = 1e9, young = -1, old = -1, gone = -1;
  uint32_t goneTick = 0;
  ASSERT_TRUE(Fly(config, 3000, [&](CGameEngine* engine) {
    engine->SetTimeScale(40.0f);
    const uint32_t tick = engine->GetTickCounter();
    CFlightPlayer* player = engine->GetPlayer();
    if (!plane && player) plane = player->GetObjectID();
    CGameObject* game = CGameObject::FromHandle(plane);
    if (!game) return;
    auto command = [&](const char* text) {
      CSmPropList* list = CSmPropList::Parse(text);
      game->ProcessCommands(list);
      SM_DeletePropList(list);
    };
    if (tick == 10 && !trail) {
      command("(obSmokePoints)");
      const auto trails = CSmokeTrail::FindOnObject(plane);
      if (trails.size() == 1) trail = trails[0];
    }
    auto* t = dynamic_cast<CSmokeTrail*>(CGameObject::FromHandle(trail));
    if (tick == 410 && t && !t->Particles().empty()) {
      puffs = t->Particles().size();
      const auto& newest = t->Particles().front().position;
      const auto& oldest = t->Particles().back().position;
      // Along the path, behind the newest: the trainer flies east, level.
      spread = newest[0] - oldest[0];
      for (const auto& p : t->Particles()) offPath = std::max(offPath, std::fabs(p.position[1]));
      // The tail point in the world.
      const SmMatrix& m = game->GetSceneObject()->matrix;
      const double local[3] = {0, -3.2, 0.3};
      double tail[3];
      for (int c = 0; c < 3; ++c) tail[c] = m.t[c] + local[0] * m.L[0][c] + local[1] * m.L[1][c] + local[2] * m.L[2][c];
      fromTail = std::hypot(newest[0] - tail[0], newest[1] - tail[1], newest[2] - tail[2]);
      const double tailTicks = t->GetTail();
      young = t->Transparency(0, 1000);
      old = t->Transparency(tailTicks + 0.9 * (t->GetParticleLife() - tailTicks), 1000);
      gone = t->Transparency(tailTicks + t->GetParticleLife(), 1000);
      command("(obSmokePoints)");  // off again
    }
    if (trail && tick > 410 && !goneTick && !CGameObject::FromHandle(trail)) goneTick = tick;
  }));
  ASSERT_NE(trail, 0u) << "no trail on the trainer";
  // Four seconds at 100 ticks a second: many puffs, the newest at the tail,
  // the older ones behind it on the trainer's straight path east.
  EXPECT_GT(puffs, 5u);
  EXPECT_GT(spread, 30.0);
  EXPECT_LT(offPath, 3.0);
  EXPECT_LT(fromTail, 5.0);
  // Half transparent at its densest, clearer past its tail, clear at its
  // end.
  EXPECT_DOUBLE_EQ(young, 0.5);
  EXPECT_GT(old, young);
  EXPECT_DOUBLE_EQ(gone, 1.0);
  EXPECT_GT(goneTick, 410u);
  EXPECT_LT(goneTick, 3000u);
}

}  // namespace
