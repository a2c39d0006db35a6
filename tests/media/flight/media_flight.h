// Flights over the shipped data set: the media folder is the read-only
// root, the test's own missions sit in the alternate root, the string table
// is loaded, and the look-ups answer the data set's own aircraft, engine and
// propeller entries from lists scanned as the front end scans them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/datalookups.h"
#include "engine/gameobject.h"
#include "flight/aircraft.h"
#include "flight/vehicle.h"
#include "foundation/propfile.h"
#include "foundation/stringtable.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "platform/swrender.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "tests/support/png.h"
#include "views/player.h"

namespace vtest {

inline const std::string kMedia = std::string(VELTARO_SOURCE_DIR) + "/media/";

class MediaFlight : public Flight {
 protected:
  void SetUp() override {
    Flight::SetUp();
    ASSERT_TRUE(mfSetRORoot(kMedia.c_str()));
    ASSERT_TRUE(mfSetROAltRoot(roots.ro.c_str()));
    // The software renderer's palette cache goes beside the field's scene
    // file, in the read-write root.
    std::filesystem::create_directories(roots.rw + "fields/Clover");
    lists.Scan();
    ASSERT_GE(lists.aircraft.GetCount(), 2);
    // The radio's texts, as the program loads them at start.
    ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  }
  void TearDown() override {
    CStringTable::FreeGlobalTable();
    Flight::TearDown();
    delete render;
  }

  // A mission of one free-flying aircraft on Clover, written to the
  // alternate root: start point, height (ft), speed (mph; above 0 starts in
  // the air), heading, fuel load (lb), weather file and wind (mph).
  struct Start {
    const char* aircraft = "aircraft/trainer/trainer.mpf";
    double x = -40, y = 0;
    int altitude = 0, velocity = 0, heading = 90;
    float fuel = 40;
    const char* weather = "Weather/Clear.mpf";
    int wind = 0, gust = 0;
    int engineOn = 0;  // the event's engine switch
  };
  void WriteMission(const std::string& name, const Start& s) {
    WriteText(roots.ro + name,
              "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\" msnEngineOn " +
                  std::to_string(s.engineOn) + "\n"
              "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"" + std::string(s.weather) +
                  "\" msnWindVelocity " + std::to_string(s.wind) + " msnWindDirection 90 msnGustVelocity " +
                  std::to_string(s.gust) + " msnViewDist 20 msnFogDist 19 )\n"
                  "  msnPrimaryFlight ( msnCount 1 msnAircraft \"" + s.aircraft + "\" msnCoordinate ( " +
                  std::to_string(int(s.x)) + " " + std::to_string(int(s.y)) + " ) msnGasLevel " +
                  std::to_string(s.fuel) + " msnVelocity " + std::to_string(s.velocity) + " msnAltitude " +
                  std::to_string(s.altitude) + " msnHeading " + std::to_string(s.heading) +
                  " msnThrowModifier 1.00 )\n"
                  "  msnSquadron ( \"PrimaryFlight\" )\n"
                  "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
  }

  // A configuration for a mission with the aircraft look-up, drawn by the
  // software renderer into a context of the given size.
  CGameConfiguration MediaConfig(const char* mission, uint16_t width = 640, uint16_t height = 480) {
    CGameConfiguration config = Config(mission);
    lists.Install(&config);
    config.m_nWidth = width;
    config.m_nHeight = height;
    g3disposecontext(context);
    delete render;
    render = new CSoftwareRender();
    const CScreenMode mode{config.m_nWidth, config.m_nHeight, uint8_t(config.m_nDepth)};
    context = reinterpret_cast<G3Context*>(render->NewContext(mode));
    config.m_pRender = render;
    config.m_pG3Context = context;
    return config;
  }

  // The context's 8-bit frame through the bound palette.
  static RgbPicture Frame() {
    RgbPicture p;
    G3Context* c = g3getcontext();
    if (!c || !c->pixels || c->depth != 8) return p;
    uint8_t palette[256][4] = {};
    g3getclut(1, 256, &palette[0][0]);
    p.width = c->width;
    p.height = c->height;
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const uint8_t index = c->pixels[size_t(y) * size_t(c->pitch) + size_t(x)];
        std::memcpy(&p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3], palette[index], 3);
      }
    return p;
  }

  // Flies the configuration for `ticks` ticks at 40 times the clock and
  // calls `each` once a tick with the tick's number, the player's aircraft
  // and its scene object (from the first tick the aircraft and its body are
  // there).
  bool FlyEachTick(CGameConfiguration& config, uint32_t ticks,
                   const std::function<void(uint32_t, CAircraft*, CSmObject*)>& each) {
    return FlyTicks(config, ticks, [&](uint32_t tick) {
      auto* aircraft = dynamic_cast<CAircraft*>(PlayerVehicle(CGameEngine::m_geDefault));
      CSmObject* o = aircraft ? smResolve(aircraft->GetHandle()) : nullptr;
      if (!o || !aircraft->GetOwnInertia()) return;
      each(tick, aircraft, o);
    });
  }

  static CVehicle* PlayerVehicle(CGameEngine* engine) {
    CFlightPlayer* player = engine->GetPlayer();
    SmHandle h = player ? player->GetObjectID(true) : 0;
    return dynamic_cast<CVehicle*>(CGameObject::FromHandle(h));
  }

  CSoftwareRender* render = nullptr;
  CDataLookupLists lists;
};

}  // namespace vtest
