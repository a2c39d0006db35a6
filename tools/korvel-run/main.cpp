// korvel-run: flies one mission, or one bare scene, headless on the engine
// library, for tests, benchmarks and the flight-model work.
//
//   korvel-run (--mission FILE | --scene FILE.sm) [--media DIR] [--rw DIR]
//              [--ticks N] [--seed S] [--fixed] [--time-scale X]
//              [--record FILE | --play FILE] [--input FILE]
//              [--trace NAME[,NAME]...] [--power NAME[,NAME]...]
//              [--frame FILE.png --at TICK] [--dump-objects] [--guns]
//
// The mission or scene file is found in the media folder (by default the
// file's own folder); logs, records and the settings file "korvel-run.ini"
// go to the read-write folder (by default the current folder), and so do
// the per-tick command lists and the configuration copied back after the
// flight, in "korvel-run.log".
//
// A mission flies the aircraft of the media's "aircraft" list, looked up as
// the front end looks them up. A bare scene flies the objects of its
// database in the world (gravity, surfaces, calm air) without squadrons and
// without a referee: korvel-run writes a mission of the scene alone,
// "korvel-run-" + the scene's path with '/' as '_' + ".mis", into the
// read-write folder (read back as the alternate read-only root), and its
// records name that mission. An object starts moving as its data says: the
// rigid body's phyKnots, phyMPH or phyFPS give it a speed along its forward
// axis, its place in the scene its height. The player takes the first
// vehicle of the scene's object list that has a pilot station (none: the
// player only looks on), so --input drives it.
//
// --input reads lines "TICK COMMAND [VALUE...]" and feeds them as that
// tick's input (a line whose command the pilot's station takes only bare,
// or only with a value, in the other form, or of a tick before the first,
// is named on standard error and left out; a line of tick 1 is named too,
// since an aircraft's first tick sets its start's controls after it); --trace prints one CSV line per tick per named object
// (position in feet, velocity in feet per second, roll, pitch, yaw, body
// rates in degrees per second, the rigid body's contact offset in feet) and
// the lines "player,TICK,NAME,broken" when the player's vehicle is judged
// broken and "player,TICK,NAME,new" when the player gets another vehicle;
// --power prints once a second, for each named engine or propeller, a line
// "power,TICK,NAME,RPM,THRUST,SLIPSTREAM": an engine's RPM instrument (a
// propeller's spin), the thrust in pounds-force and the slipstream speed in
// feet per second of the propeller (an engine's target);
// --guns prints every tick a line "guns,TICK,TRACERS" with the number of
// tracers in flight, then "gun,TICK,VEHICLE,ROUNDS" for every gun: the
// vehicle it is mounted on, named as --trace names it, and the rounds it
// has left, and "store,TICK,NAME,X,Y,Z" for every store flying free of
// its station (position in feet);
// --frame writes the frame the software renderer drew at that tick as PNG;
// --time-scale runs the simulation clock X times as fast as the wall clock
// (with --fixed: the same ticks, sooner; --fixed moves the simulation time on
// by exactly one tick a pass, so a loaded machine flies the same flight). Exits 0 when the flight ran,
// otherwise 1 (or 2 for a wrong argument) with a one-line reason.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/datalookups.h"
#include "engine/modelcatalog.h"
#include "engine/recordheader.h"
#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/messagehook.h"
#include "flight/engine.h"
#include "flight/propeller.h"
#include "flight/vehicle.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/tracer.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/winplatform.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "platform/input.h"
#include "platform/keybind.h"
#include "platform/swrender.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string mission, scene, media, rw, record, play, input, frame;
  long ticks = 0;
  bool haveSeed = false;
  uint32_t seed = 0;
  bool fixed = false;
  float timeScale = 1.0f;
  long at = -1;
  bool dumpObjects = false;
  bool guns = false;
  std::vector<std::string> trace, power;
};

int Fail(int code, const std::string& reason) {
  std::fprintf(stderr, "korvel-run: %s\n", reason.c_str());
  return code;
}

bool ParseLong(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < 0) return false;
  *out = v;
  return true;
}

// The input of a script, one list per tick, handed out once when the engine
// polls during that tick.
class ScriptInput : public CInput {
 public:
  std::map<uint32_t, std::vector<std::pair<int32_t, std::vector<float>>>> events;

  unsigned char ReleaseDevices() override { return 1; }
  void ResetInput() override {}
  void UnacquireInput() override {}
  unsigned char ReacquireInput() override { return 1; }
  CSmPropList* Poll() override {
    CGameEngine* engine = CGameEngine::m_geDefault;
    if (!engine) return nullptr;
    uint32_t tick = engine->GetTickCounter();
    if (tick == m_lastTick) return nullptr;
    m_lastTick = tick;
    auto it = events.find(tick);
    if (it == events.end()) return nullptr;
    for (auto& e : it->second) PostEvent(e.first, e.second.data(), int(e.second.size()));
    return TakeEvents();
  }
  void HandleCommands(CSmPropList*) override {}
  unsigned char IsJoystickInstalled() override { return 0; }
  unsigned char IsJoystickConnected() override { return 0; }
  // The keys the referees' prompts name: those of the key file beside the
  // program, as in the program's own flights.
  str* GetBindingName(str* out, long command) override {
    if (out) *out = keys.BindingName(static_cast<int32_t>(command));
    return out;
  }
  CInputMap keys;

 private:
  uint32_t m_lastTick = UINT32_MAX;
};

int32_t FindCommand(const std::string& name) {
  for (int i = 0; i < kSmCommandCount; ++i)
    if (name == smCommandHolders[i]->name) return smCommandHolders[i]->GetID();
  return 0;
}

// Commands the pilot's station takes only bare (a toggle or a step), and
// commands it takes only with a value: a script line of the other form
// would reach the station and be dropped there, so the script reader says
// which line that is and leaves it out.
bool TakesNoValue(const std::string& command) {
  static const char* const kBare[] = {
      "inpAileronTrimReset",  "inpCrewEject",          "inpElevatorTrimReset",  "inpFlapsDownDigital",
      "inpFlapsUpDigital",    "inpMasterWeaponsArm",   "inpRudderCenterDigital", "inpSelectMainWeapAllGuns",
      "inpToggleAutoGunner",  "inpToggleAutopilot",    "inpToggleBombDoorsState", "inpWingRTB"};
  for (const char* name : kBare)
    if (command == name) return true;
  return false;
}

bool NeedsValue(const std::string& command) {
  static const char* const kValued[] = {
      "inpStickXAnalog",     "inpStickYAnalog",       "inpRudderAnalog",     "inpFlapsAnalog",
      "inpThrottleAnalog",   "inpToggleEngineState",  "inpSetAllEngineState", "inpSetAutopilot",
      "inpToggleBrakes",     "inpRudderLeftDigital",  "inpRudderRightDigital", "inpElevatorTrimUpDigital",
      "inpElevatorTrimDownDigital"};
  for (const char* name : kValued)
    if (command == name) return true;
  return false;
}

bool ReadScript(const std::string& path, ScriptInput* input, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the input file " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string tickText, command, value;
    words >> tickText >> command;
    long tick = 0;
    if (!ParseLong(tickText.c_str(), &tick) || tick > long(UINT32_MAX) || command.empty()) {
      *error = path + ":" + std::to_string(number) + ": expected TICK COMMAND VALUE";
      return false;
    }
    int32_t id = FindCommand(command);
    if (!id) {
      *error = path + ":" + std::to_string(number) + ": " + command + " is not a command name";
      return false;
    }
    std::vector<float> values;
    while (words >> value) {
      char* end = nullptr;
      float v = std::strtof(value.c_str(), &end);
      if (end == value.c_str() || *end || !std::isfinite(v)) {
        *error = path + ":" + std::to_string(number) + ": " + value + " is not a number";
        return false;
      }
      values.push_back(v);
    }
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!values.empty() && TakesNoValue(command)) {
      std::fprintf(stderr, "korvel-run: %s%s takes no value; the line is not used\n", where.c_str(), command.c_str());
      continue;
    }
    if (values.empty() && NeedsValue(command)) {
      std::fprintf(stderr, "korvel-run: %s%s needs a value; the line is not used\n", where.c_str(), command.c_str());
      continue;
    }
    if (tick < 1) {
      std::fprintf(stderr, "korvel-run: %sthe first tick is 1; the line is not used\n", where.c_str());
      continue;
    }
    if (tick == 1)
      std::fprintf(stderr,
                   "korvel-run: %san aircraft's first tick sets its start's engine, throttle, gear and flaps after "
                   "the input; a control given at tick 1 may not last: give it at tick 2\n",
                   where.c_str());
    input->events[uint32_t(tick)].emplace_back(id, values);
  }
  return true;
}

// The run's state that the frame callbacks reach.
struct Run {
  Options options;
  FILE* log = nullptr;
  std::vector<std::string> traceNames;
  uint32_t lastTraced = 0;
  bool dumped = false;
  bool playerPlaced = false;
  bool frameWritten = false;
  uint32_t framesSeen = 0;
  std::string frameError;
  SmHandle playerVehicle = 0;  // the player's vehicle last seen
  bool playerBroken = false;
};
Run g_run;

// The game object of a scene object; none for the scene manager's probe
// segments, whose user data is the segment.
CGameObject* GameOf(CSmObject* object) {
  return object && !(object->flags & SMOBJ_PROBE) ? static_cast<CGameObject*>(object->userData) : nullptr;
}

// The first scene object of that name that has a game object (a template
// in the closet, of the same name as its clones, has none), else the first
// of that name. "NAME#N" names the N-th (from 1) of those with a game
// object, for clones that share a name.
CSmObject* FindObject(const std::string& wanted) {
  std::string name = wanted;
  long nth = 1;
  const size_t hash = wanted.rfind('#');
  if (hash != std::string::npos && hash + 1 < wanted.size() &&
      wanted.find_first_not_of("0123456789", hash + 1) == std::string::npos) {
    name = wanted.substr(0, hash);
    nth = std::max(1L, std::strtol(wanted.c_str() + hash + 1, nullptr, 10));
  }
  CSmObject* first = nullptr;
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* object = sm.objects.slots[i];
    if (!object || object == sm.objects.placeholder || name != object->GetName()) continue;
    if (GameOf(object) && --nth == 0) return object;
    if (!first && !GameOf(object)) first = object;
  }
  return hash == std::string::npos || name == wanted ? first : nullptr;
}

void LogTickList(uint32_t tick, const CSmPropList* list, void*) {
  if (!g_run.log || !list || SM_GetPropCount(list) == 0) return;
  std::fprintf(g_run.log, "%u %s\n", tick, SM_UnParsePropList(list));
}

void Trace(CGameEngine* engine) {
  const double rate = engine->GetConfiguration().m_nSimRate;
  for (const std::string& name : g_run.traceNames) {
    CSmObject* object = FindObject(name);
    if (!object) continue;
    const SmMatrix* m = object->GetMatrix();
    double pitch = 0, roll = 0, heading = 0;
    smDecompose(m, &pitch, &roll, &heading);
    double v[3] = {0, 0, 0}, w[3] = {0, 0, 0};
    double offset = 0;
    if (CGameObject* game = GameOf(object)) {
      game->GetVelocity(v);
      game->GetAngularVelocity(w);
      if (CInertia* body = game->GetOwnInertia()) offset = body->GetContactOffset();
    }
    const double deg = 180.0 / M_PI;
    std::printf("%u,%s,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", engine->GetTickCounter(),
                name.c_str(), m->t[0], m->t[1], m->t[2], v[0] * rate, v[1] * rate, v[2] * rate, roll, pitch, heading,
                w[0] * rate * deg, w[1] * rate * deg, w[2] * rate * deg, offset);
  }
}

// With --trace: a line "player,TICK,NAME,broken" when the player's vehicle
// is first judged broken, and "player,TICK,NAME,new" when the player is
// given another vehicle (a respawn).
void TracePlayer(CGameEngine* engine) {
  CFlightPlayer* player = engine->GetPlayer();
  const SmHandle h = player ? player->GetObjectID(true) : 0;
  auto* vehicle = dynamic_cast<CVehicle*>(CGameObject::FromHandle(h));
  if (!vehicle) return;
  CSmObject* object = smResolve(h);
  const char* name = object && object->GetName() ? object->GetName() : "-";
  if (g_run.playerVehicle && h != g_run.playerVehicle) {
    std::printf("player,%u,%s,new\n", engine->GetTickCounter(), name);
    g_run.playerBroken = false;
  }
  g_run.playerVehicle = h;
  if (vehicle->IsBroken() && !g_run.playerBroken) {
    g_run.playerBroken = true;
    std::printf("player,%u,%s,broken\n", engine->GetTickCounter(), name);
  }
}

// Once a second: the power plant of each --power name.
void PrintPower(CGameEngine* engine) {
  const double rate = engine->GetConfiguration().m_nSimRate;
  const uint32_t tick = engine->GetTickCounter();
  if (rate <= 0 || tick % uint32_t(rate) != 0) return;
  static const int32_t qryRPM = SM_StrToID("qryRPM");
  for (const std::string& name : g_run.options.power) {
    CGameObject* game = GameOf(FindObject(name));
    if (!game) continue;
    double rpm = 0;
    CPropeller* prop = dynamic_cast<CPropeller*>(game);
    if (auto* plant = dynamic_cast<CEngineBase*>(game)) {
      float value = 0;
      if (plant->QueryInstrument(qryRPM, &value)) rpm = value;
      prop = dynamic_cast<CPropeller*>(CGameObject::FromHandle(plant->GetTarget()));
    } else if (prop) {
      rpm = double(prop->GetLastSpin()) * rate * 60.0 / (2.0 * M_PI);
    }
    // Thrust is an impulse per tick, the slipstream feet per tick.
    const double thrust = prop ? prop->GetThrust() * rate * rate : 0.0;
    const double slipstream = prop ? double(prop->GetSlipstream()) * rate : 0.0;
    std::printf("power,%u,%s,%.1f,%.4f,%.3f\n", tick, name.c_str(), std::fabs(rpm), thrust, slipstream);
  }
}

// A bare scene has no squadron: the player takes the first vehicle that
// has a pilot station.
void PlaceScenePlayer(CGameEngine* engine) {
  g_run.playerPlaced = true;
  CFlightPlayer* player = engine->GetPlayer();
  if (!player || player->GetObjectID(true)) return;
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* object = sm.objects.slots[i];
    if (!object || object == sm.objects.placeholder) continue;
    auto* vehicle = dynamic_cast<CVehicle*>(GameOf(object));
    if (!vehicle || !vehicle->GetCrewPos(0)) continue;
    player->SetObject(object->handle);
    player->TakeControl();
    return;
  }
}

// "handle:name" of a scene object ("handle:-" without a name).
std::string Named(SmHandle h) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x:", unsigned(h));
  CSmObject* object = CSmObject::findAux(h);
  const char* name = object ? object->GetName() : "";
  return std::string(text) + (name && *name ? name : "-");
}

// The engine's lists after the first tick: every scene object with its game
// object's class, the class map, the global lists, the closet and the
// active and draw sets.
// The name --trace knows an object by: its name, with "#N" when it is the
// N-th of the objects of that name that have game objects.
std::string TraceName(CSmObject* wanted) {
  if (!wanted || !wanted->GetName()[0]) return "-";
  const std::string name = wanted->GetName();
  long nth = 0;
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* object = sm.objects.slots[i];
    if (!object || object == sm.objects.placeholder || name != object->GetName() || !GameOf(object)) continue;
    ++nth;
    if (object == wanted) break;
  }
  return name + "#" + std::to_string(nth);
}

void PrintGuns(CGameEngine* engine) {
  const uint32_t tick = engine->GetTickCounter();
  int tracers = 0;
  std::vector<std::pair<std::string, int>> guns;
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* object = sm.objects.slots[i];
    if (!object || object == sm.objects.placeholder) continue;
    CGameObject* game = GameOf(object);
    if (dynamic_cast<CTracer*>(game)) ++tracers;
    if (auto* gun = dynamic_cast<CGun*>(game)) {
      guns.push_back({TraceName(object->GetRoot()), int(gun->m_ammo)});
    }
    auto* store = dynamic_cast<COrdnance*>(game);
    if (store && store->m_releaseTick != 0 && !object->GetParent()) {
      const SmMatrix* m = object->GetMatrix();
      std::printf("store,%u,%s,%.2f,%.2f,%.2f\n", tick, TraceName(object).c_str(), m->t[0], m->t[1], m->t[2]);
    }
  }
  std::printf("guns,%u,%d\n", tick, tracers);
  for (const auto& [vehicle, rounds] : guns) std::printf("gun,%u,%s,%d\n", tick, vehicle.c_str(), rounds);
}

void DumpObjects(CGameEngine* engine) {
  std::printf("objects:\n");
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* object = sm.objects.slots[i];
    if (!object || object == sm.objects.placeholder) continue;
    CGameObject* game = GameOf(object);
    std::printf("  %08x %s %s %s\n", unsigned(object->handle), object->GetName()[0] ? object->GetName() : "-",
                game ? game->GetPersistInfo()->className : "-", SM_UnParsePropList(object->properties));
  }
  std::printf("classes:\n");
  for (const auto& entry : engine->GetClassMap()) {
    const char* name = SM_IDToStr(entry.first);
    std::printf("  %s:", name ? name : "?");
    for (uint32_t h : entry.second) std::printf(" %s", Named(h).c_str());
    std::printf("\n");
  }
  std::printf("globals:\n");
  for (const auto& entry : engine->GetGlobalLists()) {
    const char* name = SM_IDToStr(entry.first);
    std::printf("  %s %s\n", name ? name : "?", SM_UnParsePropList(entry.second));
  }
  std::printf("closet:\n");
  for (const auto& entry : engine->GetCloset()) {
    const char* name = SM_IDToStr(entry.first);
    std::printf("  %s %s\n", name ? name : "?", Named(entry.second).c_str());
  }
  std::printf("active:");
  for (SmHandle h : engine->GetActiveSet()) std::printf(" %s", Named(h).c_str());
  std::printf("\ndraw:");
  for (SmHandle h : engine->GetDrawSet()) std::printf(" %s", Named(h).c_str());
  std::printf("\n");
}

bool WritePng(const std::string& path, G3Context* context, std::string* error) {
  if (!context || !context->pixels || context->depth != 8) {
    *error = "no 8-bit frame to write";
    return false;
  }
  uint8_t palette[256][4] = {};
  if (g3getclut(1, 256, &palette[0][0]) <= 0)
    for (int i = 0; i < 256; ++i) palette[i][0] = palette[i][1] = palette[i][2] = uint8_t(i);
  const int width = context->width, height = context->height;
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t index = context->pixels[size_t(y) * size_t(context->pitch) + size_t(x)];
      uint8_t* out = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      out[0] = palette[index][0];
      out[1] = palette[index][1];
      out[2] = palette[index][2];
    }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[size_t(y)] = &rgb[size_t(y) * size_t(width) * 3];
  volatile bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  if (!ok) *error = "cannot write " + path;
  return ok;
}

void EachPass(uint32_t) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return;
  const uint32_t tick = engine->GetTickCounter();
  if (!g_run.options.scene.empty() && !g_run.playerPlaced) PlaceScenePlayer(engine);
  if (tick != g_run.lastTraced) {
    g_run.lastTraced = tick;
    if (!g_run.traceNames.empty()) {
      Trace(engine);
      TracePlayer(engine);
    }
    if (!g_run.options.power.empty()) PrintPower(engine);
    if (g_run.options.guns) PrintGuns(engine);
    if (g_run.options.dumpObjects && !g_run.dumped && tick >= 1) {
      g_run.dumped = true;
      DumpObjects(engine);
    }
  }
  if (!g_run.options.frame.empty() && !g_run.frameWritten && long(tick) >= g_run.options.at &&
      engine->GetDrawnFrames() != g_run.framesSeen) {
    g_run.frameWritten = true;
    WritePng(g_run.options.frame, g3getcontext(), &g_run.frameError);
  }
  g_run.framesSeen = engine->GetDrawnFrames();
  if (g_run.options.ticks > 0 && tick >= uint32_t(g_run.options.ticks)) engine->RequestQuit();
}

// The mission of a bare scene: the scene database in calm air, no units,
// no event.
bool WriteSceneMission(const std::string& path, const std::string& scene) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "(msnCopyright \"korvel-run scene\")\n(msnSMFileName \"" << scene
      << "\")\n(msnEnvironment (msnWinds \"Calm\"))\n";
  return bool(out.flush());
}

// Headless: every modal message is answered with its confirming button.
int ConfirmModal(const char*, uint32_t) { return 2; }

}  // namespace

int main(int argc, char** argv) {
  Options& o = g_run.options;
  std::string trace, power;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--mission" && value(&o.mission)) {
    } else if (arg == "--scene" && value(&o.scene)) {
    } else if (arg == "--media" && value(&o.media)) {
    } else if (arg == "--rw" && value(&o.rw)) {
    } else if (arg == "--record" && value(&o.record)) {
    } else if (arg == "--play" && value(&o.play)) {
    } else if (arg == "--input" && value(&o.input)) {
    } else if (arg == "--frame" && value(&o.frame)) {
    } else if (arg == "--trace" && value(&trace)) {
    } else if (arg == "--power" && value(&power)) {
    } else if (arg == "--fixed") {
      o.fixed = true;
    } else if (arg == "--dump-objects") {
      o.dumpObjects = true;
    } else if (arg == "--guns") {
      o.guns = true;
    } else if (arg == "--ticks" && value(&v)) {
      if (!ParseLong(v.c_str(), &o.ticks)) return Fail(2, "--ticks takes a whole number, not " + v);
    } else if (arg == "--time-scale" && value(&v)) {
      char* end = nullptr;
      const float x = std::strtof(v.c_str(), &end);
      if (end == v.c_str() || *end || !(x > 0.0f) || x > 1000.0f)
        return Fail(2, "--time-scale takes a number above 0 and up to 1000, not " + v);
      o.timeScale = x;
    } else if (arg == "--at" && value(&v)) {
      if (!ParseLong(v.c_str(), &o.at)) return Fail(2, "--at takes a tick number, not " + v);
    } else if (arg == "--seed" && value(&v)) {
      long seed = 0;
      if (!ParseLong(v.c_str(), &seed) || seed > long(UINT32_MAX)) return Fail(2, "--seed takes a whole number, not " + v);
      o.seed = uint32_t(seed);
      o.haveSeed = true;
    } else {
      return Fail(2, (arg.rfind("--", 0) == 0 ? "missing value or unknown option " : "unexpected argument ") + arg);
    }
  }
  if (!o.mission.empty() && !o.scene.empty()) return Fail(2, "--mission and --scene exclude each other");
  if (o.mission.empty() && o.scene.empty()) return Fail(2, "--mission FILE or --scene FILE.sm is required");
  // The scene's name goes into the text of a mission file between quotes.
  for (char c : o.scene)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      return Fail(2, "--scene takes a file name without quotes, backslashes or control characters");
  if (!o.record.empty() && !o.play.empty()) return Fail(2, "--record and --play exclude each other");
  if (!o.frame.empty() && o.at < 0) return Fail(2, "--frame needs --at TICK");
  if (o.frame.empty() && o.at >= 0) return Fail(2, "--at needs --frame FILE.png");
  auto names = [](const std::string& list, std::vector<std::string>* out) {
    for (size_t start = 0; !list.empty() && start <= list.size();) {
      size_t comma = list.find(',', start);
      std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (name.empty()) return false;
      out->push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return true;
  };
  if (!names(trace, &g_run.traceNames)) return Fail(2, "--trace takes names separated by commas");
  if (!names(power, &o.power)) return Fail(2, "--power takes names separated by commas");

  // The roots.
  const std::string& given = o.scene.empty() ? o.mission : o.scene;
  std::string missionName = given;
  if (o.media.empty()) {
    fs::path p(given);
    o.media = p.has_parent_path() ? p.parent_path().string() : ".";
    missionName = p.filename().string();
  }
  std::string sceneName;
  if (!o.scene.empty()) {
    sceneName = missionName;
    missionName = "korvel-run-" + sceneName + ".mis";
    for (char& c : missionName)
      if (c == '/') c = '_';
  }
  std::error_code ec;
  if (!fs::is_directory(o.media, ec)) return Fail(1, "media folder " + o.media + " does not exist");
  if (o.rw.empty()) o.rw = ".";
  if (!fs::is_directory(o.rw, ec)) return Fail(1, "read-write folder " + o.rw + " does not exist");
  const std::string media = fs::absolute(o.media).string() + "/";
  const std::string rw = fs::absolute(o.rw).string() + "/";

  ScriptInput* script = new ScriptInput();
  std::error_code exeError;
  const fs::path program = fs::read_symlink("/proc/self/exe", exeError);
  if (!exeError) script->keys.Load((program.parent_path() / "keyboard.inp").string().c_str());
  if (!o.input.empty()) {
    std::string error;
    if (!ReadScript(o.input, script, &error)) {
      delete script;
      return Fail(2, error);
    }
  }

  smStringInit();
  CPreferences* preferences = new CPreferences((rw + "korvel-run.ini").c_str());
  preferences->Load();
  CWinPlatform* platform = new CWinPlatform();
  CreateIdleManager();
  mfCreateManager();
  mfSetRWRoot(rw.c_str());
  mfSetRORoot(media.c_str());
  // The mission of a bare scene is written to, and read from, the
  // read-write folder.
  if (!o.scene.empty()) mfSetROAltRoot(rw.c_str());
  if (mfFileExists("Strings.mpf")) CStringTable::LoadGlobalTable("Strings.mpf");
  EngineMessagePresenters presenters;
  presenters.modal = ConfirmModal;
  SetEngineMessagePresenters(presenters);

  int code = 0;
  std::string reason;
  if (!sceneName.empty()) {
    if (!mfFileExists(sceneName.c_str())) {
      debug_message("korvel-run: scene file [%s] can't be found", sceneName.c_str());
      code = 1;
      reason = "scene " + sceneName + " not found in " + media;
    } else if (!WriteSceneMission(rw + missionName, sceneName)) {
      code = 1;
      reason = "cannot write " + rw + missionName;
    }
  }
  if (!code && !mfFileExists(missionName.c_str())) {
    debug_message("korvel-run: mission file [%s] can't be found", missionName.c_str());
    code = 1;
    reason = "mission " + missionName + " not found in " + media;
  }
  if (!code && !o.play.empty()) {
    // A record names the mission it was flown on in its first line.
    std::ifstream in(fs::path(o.play).is_absolute() ? o.play : rw + o.play);
    std::string first;
    if (!in || !std::getline(in, first)) {
      code = 1;
      reason = "cannot read the flight record " + o.play;
    } else {
      if (!first.empty() && first.back() == '\r') first.pop_back();
      first = RecordMissionName(first);
      if (StrCompareNoCase(first.c_str(), missionName.c_str()) != 0) {
        debug_message("korvel-run: the flight record [%s] is of mission [%s], not [%s]", o.play.c_str(), first.c_str(),
                      missionName.c_str());
        code = 1;
        reason = "the flight record " + o.play + " is of another mission (" + first + ")";
      }
    }
  }

  // The aircraft, engine and propeller lists, as the front end has them.
  auto lookups = std::make_unique<CDataLookupLists>();
  if (!code) lookups->Scan();

  CInputManager* manager = CInputManager::CreateManager();
  manager->SetInput(script);
  // The software renderer draws each frame into a context of its own.
  CSoftwareRender* render = new CSoftwareRender();
  G3Context* context = nullptr;
  if (!code) {
    g_run.log = std::fopen((rw + "korvel-run.log").c_str(), "w");
    CGameConfiguration config(missionName.c_str());
    config.m_bRealTime = o.fixed ? 0 : 1;
    config.m_bSteppedTime = o.fixed ? 1 : 0;
    if (o.haveSeed) config.m_nRandomSeed = o.seed;
    config.m_strRecordFile = o.record.c_str();
    config.m_strPlaybackFile = o.play.c_str();
    config.m_pInputManager = manager;
    config.m_pRender = render;
    lookups->Install(&config);
    const CScreenMode mode{config.m_nWidth, config.m_nHeight, uint8_t(config.m_nDepth)};
    context = reinterpret_cast<G3Context*>(render->NewContext(mode));
    config.m_pG3Context = context;
    CGameEngine* engine = CGameEngineConstruct();
    if (!engine) {
      code = 1;
      reason = "no memory for the engine";
    } else {
      engine->SetTimeScale(o.timeScale);
      engine->SetTickListObserver(LogTickList, nullptr);
      engine->AddFrameCallback(new FrameCallback{EachPass, 0, nullptr});
      if (!g_run.traceNames.empty()) std::printf("tick,name,x,y,z,vx,vy,vz,roll,pitch,yaw,p,q,r,offset\n");
      if (!engine->RunGame(nullptr, config)) {
        code = 1;
        reason = "the flight did not start (see Error.log in " + rw + ")";
      } else {
        context = nullptr;  // the engine disposed of it
        if (g_run.log)
          std::fprintf(g_run.log, "config %s %f %f %f %d %d %d %d %u %d %d\n", config.m_strMissionFile.c_str(),
                       double(config.m_fNearClip), double(config.m_fFarClip), config.m_dAmbientLight,
                       int(config.m_nWidth), int(config.m_nHeight), int(config.m_nDepth), int(config.m_nSimRate),
                       unsigned(config.m_nRandomSeed), int(config.m_bRealTime), int(config.m_bBandFog));
        if (!o.frame.empty() && !g_run.frameWritten) {
          code = 1;
          reason = "no frame was drawn at tick " + std::to_string(o.at);
        } else if (!g_run.frameError.empty()) {
          code = 1;
          reason = g_run.frameError;
        } else if (CModelCatalogue::RefusedEntries() > 0) {
          code = 1;
          reason = "a model file has figures no model can fly (see Error.log in " + rw + ")";
        } else if (engine->RecordFailed()) {
          code = 1;
          reason = "the flight record " + o.record + " could not be written whole (see Error.log in " + rw + ")";
        }
      }
      CGameEngineDestroy(engine);
    }
    if (g_run.log) std::fclose(g_run.log);
  }
  if (context) g3disposecontext(context);
  delete render;
  CInputManager::DestroyManager(manager);
  delete script;
  lookups.reset();
  SetEngineMessagePresenters(EngineMessagePresenters());
  mfDestroyManager();
  DestroyIdleManager();
  delete platform;
  delete preferences;
  if (code) return Fail(code, reason);
  return 0;
}
