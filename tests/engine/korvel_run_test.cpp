// The headless flight runner end to end: recording and playing back the
// fixture flight, tracing, a frame, the refusals of wrong arguments, bare
// scenes (a launched glider, a box dropped on cement, a propeller test
// stand the player drives through its pilot station) and the default
// mission's trainer found through the aircraft list.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/recordheader.h"
#include "flight_fixture.h"

namespace {

using vtest::ReadText;
using vtest::WriteText;

class KorvelRun : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-korvelrun.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    media = top + "/media/";
    rw = top + "/rw/";
    std::filesystem::create_directories(media);
    std::filesystem::create_directories(rw);
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(vtest::kFieldDescription, media + "field.sm", &error)) << error;
    const std::string data = std::string(VELTARO_TEST_DATA) + "/engine/";
    std::filesystem::copy_file(data + "flight.mis", media + "flight.mis");
    std::filesystem::copy_file(data + "flight.mis", media + "other.mis");
    std::filesystem::copy_file(data + "input.txt", top + "/input.txt");
    // 100 ticks a second keeps 400 fixed-step ticks short.
    WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=100\n");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
  // Runs korvel-run with the arguments; answers its exit code, with its
  // standard output and error in out and err.
  int Run(const std::string& args) {
    const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run " + args + " >" + top + "/out.txt 2>" +
                                top + "/err.txt";
    int status = std::system(command.c_str());
    out = ReadText(top + "/out.txt");
    err = ReadText(top + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Flight(const std::string& extra) {
    return "--mission flight.mis --media " + media + " --rw " + rw + " " + extra;
  }

  std::string top, media, rw, out, err;
};

TEST_F(KorvelRun, RecordsAndPlaysBackTheSameFlight) {
  ASSERT_EQ(Run(Flight("--fixed --ticks 400 --seed 1 --record out.rec --input " + top + "/input.txt")), 0) << err;
  const std::string recorded = ReadText(rw + "korvel-run.log");
  ASSERT_EQ(Run(Flight("--ticks 400 --play out.rec")), 0) << err;
  const std::string played = ReadText(rw + "korvel-run.log");
  EXPECT_EQ(played, recorded);
  EXPECT_NE(recorded.find("3 (inpThrottleAnalog 0.5 inpStickXAnalog -0.25)\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("120 (inpSetGear)\n"), std::string::npos) << recorded;
  // The configuration copied back: the header's mission, rate, seed and
  // fixed step.
  EXPECT_NE(played.find("config flight.mis 0.125000 31680.000000 0.350000 640 480 8 100 1 0 1\n"), std::string::npos)
      << played;
}

TEST_F(KorvelRun, TracesNamedObjectsOncePerTick) {
  ASSERT_EQ(Run(Flight("--fixed --ticks 5 --trace Box,Ground")), 0) << err;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u) << out;
  EXPECT_EQ(lines[0], "tick,name,x,y,z,vx,vy,vz,roll,pitch,yaw,p,q,r,offset");
  EXPECT_EQ(lines[1].rfind("1,Box,0.0000,40.0000,2.0000,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[10].rfind("5,Ground,", 0), 0u) << lines[10];
}

TEST_F(KorvelRun, DumpsTheObjectsAfterTheFirstTick) {
  ASSERT_EQ(Run(Flight("--fixed --ticks 2 --dump-objects")), 0) << err;
  EXPECT_NE(out.find("Box CGameObject"), std::string::npos) << out;
  EXPECT_NE(out.find("active:"), std::string::npos);
}

// The object fixture: global data holders and the software kill switch
// leave the scene, the part created before its root is initialised with
// it, the dynamic template waits in the closet, and after the first tick
// only the objects with rigid bodies of their own stay active.
TEST_F(KorvelRun, DumpsTheObjectFixtureAfterTheFirstTick) {
  const std::string data = std::string(VELTARO_TEST_DATA) + "/engine/";
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(ReadText(data + "objects.txt"), media + "objects.sm", &error)) << error;
  std::filesystem::copy_file(data + "objects.mis", media + "objects.mis");
  ASSERT_EQ(Run("--mission objects.mis --media " + media + " --rw " + rw + " --fixed --ticks 2 --seed 1 --dump-objects"),
            0)
      << err;
  EXPECT_EQ(out, ReadText(data + "objects_dump.txt"));
}

// The preload list's property files define global lists and make no
// objects; the software renderer builds its palette once, keeps it beside
// the scene file, and the next flight on the field reads it back.
TEST_F(KorvelRun, PreloadsGlobalDataAndKeepsThePaletteBesideTheScene) {
  const std::string data = std::string(VELTARO_TEST_DATA) + "/engine/";
  std::filesystem::create_directories(media + "fields");
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(ReadText(data + "objects.txt"), media + "fields/objects.sm", &error)) << error;
  WriteText(media + "objects.mis",
            "(msnCopyright \"Veltaro test data\")\n(msnSMFileName \"fields/objects.sm\")\n"
            "(msnEnvironment (msnWinds \"Calm\"))\n");
  WriteText(media + "Preload.mpf",
            "Morvane Property File\n(cfgStartupLoad \"globals.mpf\")\n(cfgStartupLoad \"\" \"missing.mpf\")\n");
  WriteText(media + "globals.mpf", "Morvane Property File\n(obData \"Towers\" (Names \"A\" \"B\"))\n");
  const std::string args = "--mission objects.mis --media " + media + " --rw " + rw + " --fixed --ticks 2 --dump-objects";
  ASSERT_EQ(Run(args), 0) << err;
  EXPECT_NE(out.find("  Towers (Names \"A\" \"B\")\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(" A "), std::string::npos) << out;
  EXPECT_EQ(std::filesystem::file_size(rw + "fields/clut.cac"), 1024u);
  const std::string first = ReadText(rw + "Error.log");
  EXPECT_NE(first.find("preloading: globals.mpf"), std::string::npos);
  EXPECT_NE(first.find("preloading: missing.mpf"), std::string::npos);
  EXPECT_NE(first.find("g3clubbuild()"), std::string::npos);
  ASSERT_EQ(Run(args), 0) << err;
  const std::string second = ReadText(rw + "Error.log").substr(first.size());
  EXPECT_NE(second.find("CGameEngine::LoadDB(): PreLoadDatabases()"), std::string::npos) << second;
  EXPECT_EQ(second.find("g3clubbuild()"), std::string::npos) << second;
  // A cache of another length is built again and overwritten.
  WriteText(rw + "fields/clut.cac", "short");
  ASSERT_EQ(Run(args), 0) << err;
  EXPECT_EQ(std::filesystem::file_size(rw + "fields/clut.cac"), 1024u);
}

TEST_F(KorvelRun, WritesTheFrameOfATick) {
  ASSERT_EQ(Run(Flight("--fixed --ticks 4 --frame " + top + "/frame.png --at 3")), 0) << err;
  EXPECT_EQ(ReadText(top + "/frame.png").substr(1, 3), "PNG");
}

// A record that cannot be written whole (a full disk) or made at all ends
// the run with a message and a non-zero code.
TEST_F(KorvelRun, ARecordThatCannotBeWrittenFailsTheRun) {
  std::filesystem::create_symlink("/dev/full", rw + "full.rec");
  std::filesystem::create_directories(rw + "folder.rec");
  for (const char* name : {"full.rec", "folder.rec"}) {
    std::filesystem::remove(rw + "Error.log");
    EXPECT_EQ(Run(Flight("--fixed --ticks 50 --seed 1 --record " + std::string(name) + " --input " + top +
                         "/input.txt")),
              1)
        << name;
    EXPECT_NE(err.find("could not be written whole"), std::string::npos) << name << ": " << err;
    EXPECT_NE(ReadText(rw + "Error.log").find("the flight record [" + std::string(name) + "] could not be"),
              std::string::npos)
        << name;
  }
}

// A record cut in the middle of its last line (the disk filled up while it
// was written) plays every complete line.
TEST_F(KorvelRun, ACutRecordPlaysItsCompleteLines) {
  ASSERT_EQ(Run(Flight("--fixed --ticks 400 --seed 1 --record out.rec --input " + top + "/input.txt")), 0) << err;
  std::string record = ReadText(rw + "out.rec");
  ASSERT_EQ(record.back(), '\n');
  const size_t lastLine = record.rfind('\n', record.size() - 2) + 1;
  const std::string last = record.substr(lastLine);
  ASSERT_NE(last.find('('), std::string::npos) << last;
  const std::string cutLine = last.substr(0, last.find('(') + 3);
  WriteText(rw + "cut.rec", record.substr(0, lastLine) + cutLine);
  ASSERT_EQ(Run(Flight("--ticks 400 --play cut.rec")), 0) << err;
  const std::string played = ReadText(rw + "korvel-run.log");
  // Every complete line's commands came at their tick; the cut one's did not.
  int complete = 0;
  for (size_t at = 0, end; (end = record.find('\n', at)) != std::string::npos && at < lastLine; at = end + 1, ++complete) {
    if (complete < 23) continue;
    std::string line = record.substr(at, end - at);
    const std::string tick = line.substr(0, line.find(','));
    EXPECT_NE(played.find(tick + " " + line.substr(line.find('('))), std::string::npos) << line;
  }
  EXPECT_GE(complete, 23 + 2);
  EXPECT_EQ(played.find(last.substr(0, last.find(',')) + " " + last.substr(last.find('('), last.size() - last.find('(') - 1)),
            std::string::npos);
  EXPECT_NE(ReadText(rw + "Error.log").find("is damaged; its commands are left out"), std::string::npos);
}

TEST_F(KorvelRun, RefusesARecordOfAnotherMission) {
  ASSERT_EQ(Run(Flight("--fixed --ticks 3 --record out.rec")), 0) << err;
  const std::string settings = ReadText(rw + "korvel-run.ini");
  EXPECT_EQ(Run("--mission other.mis --media " + media + " --rw " + rw + " --play out.rec"), 1);
  EXPECT_NE(err.find("another mission"), std::string::npos) << err;
  EXPECT_NE(ReadText(rw + "Error.log").find("is of mission [flight.mis], not [other.mis]"), std::string::npos);
  EXPECT_EQ(ReadText(rw + "korvel-run.ini"), settings);
}

// One line of a trace.
struct TraceLine {
  uint32_t tick = 0;
  std::string name;
  double x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0, roll = 0, pitch = 0, yaw = 0, offset = 0;
};

std::vector<TraceLine> ReadTrace(const std::string& out) {
  std::vector<TraceLine> lines;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string w; std::getline(fields, w, ',');) f.push_back(w);
    if (f.size() != 15) continue;
    TraceLine t;
    t.tick = uint32_t(std::stoul(f[0]));
    t.name = f[1];
    t.x = std::stod(f[2]);
    t.y = std::stod(f[3]);
    t.z = std::stod(f[4]);
    t.vx = std::stod(f[5]);
    t.vy = std::stod(f[6]);
    t.vz = std::stod(f[7]);
    t.roll = std::stod(f[8]);
    t.pitch = std::stod(f[9]);
    t.yaw = std::stod(f[10]);
    t.offset = std::stod(f[14]);
    lines.push_back(t);
  }
  return lines;
}

// Bare scenes of tests/data/korvel-run, written into the media folder.
class KorvelRunScene : public KorvelRun {
 protected:
  void WriteScene(const std::string& name) {
    const std::string text = ReadText(std::string(VELTARO_TEST_DATA) + "/korvel-run/" + name + ".txt");
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(text, media + name + ".sm", &error)) << error;
  }
  std::string Scene(const std::string& name, const std::string& extra) {
    return "--scene " + name + ".sm --media " + media + " --rw " + rw + " --fixed --time-scale 100 " + extra;
  }
};

// Launched at 30 knots 200 ft up by its own data (phyKnots), the glider
// settles into the glide worked by hand in tests/flight/glide_test.cpp
// (21.0 at 50.3 ft/s), then lands on its wheel, rolls out and comes to rest
// on the wheel and a skid.
TEST_F(KorvelRunScene, TheLaunchedGliderGlidesAtTheHandRatioAndLandsOnItsWheel) {
  std::filesystem::create_directories(media + "airfoils");
  for (const char* name : {"NACA3409.mpf", "NACA0009.mpf"})
    std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/airfoils/" + name,
                               media + "airfoils/" + name);
  WriteScene("glider");
  ASSERT_EQ(Run(Scene("glider", "--ticks 15000 --seed 7 --trace Glider,Wheel")), 0) << err;
  std::vector<TraceLine> t, wheel;
  for (const TraceLine& line : ReadTrace(out)) (line.name == "Glider" ? t : wheel).push_back(line);
  ASSERT_EQ(t.size(), 15000u);
  ASSERT_EQ(wheel.size(), 15000u);
  const double knots30 = 30 * 1.6878098599999998;
  EXPECT_NEAR(t[0].vy, knots30, 0.01 * knots30);
  EXPECT_NEAR(t[0].z, 200, 0.01);
  // The glide: from 5 s after the launch down to 10 ft.
  const size_t from = 500;
  size_t to = from;
  while (to + 1 < t.size() && t[to + 1].z > 10) ++to;
  ASSERT_GT(to, from + 2000);
  const double ratio = (t[to].y - t[from].y) / (t[from].z - t[to].z);
  double speed = 0;
  for (size_t i = from; i <= to; ++i) speed += std::hypot(t[i].vy, t[i].vz);
  speed /= double(to - from + 1);
  RecordProperty("glide_ratio", std::to_string(ratio));
  EXPECT_NEAR(ratio, 21.0, 0.1 * 21.0);
  EXPECT_NEAR(speed, 50.3, 0.1 * 50.3);
  // At rest over the last 5 s of 150 (it may still settle onto a wing tip
  // by a few hundredths of a foot), the wheel's hub about a tyre radius above the
  // field. The seed fixes the scene manager's random draws (the tyre's
  // bumps among them), so the flight is the same in every run.
  const size_t quiet = t.size() - 500;
  for (size_t i = quiet; i < t.size(); ++i) {
    ASSERT_LT(std::hypot(t[i].vx, t[i].vy, t[i].vz), 0.05) << t[i].tick;
    ASSERT_NEAR(wheel[i].z, 0.1, 0.05) << wheel[i].tick;
  }
  EXPECT_LT(std::hypot(t.back().x - t[quiet].x, t.back().y - t[quiet].y, t.back().z - t[quiet].z), 0.05);
}

// An aircraft makes a ground probe, a scene object whose user data is the
// probe's segment: the dump lists it without a game object.
TEST_F(KorvelRunScene, DumpsAnAircraftAndItsGroundProbe) {
  WriteScene("glider");
  ASSERT_EQ(Run(Scene("glider", "--ticks 2 --dump-objects")), 0) << err;
  EXPECT_NE(out.find(" Glider CAircraft "), std::string::npos) << out;
  EXPECT_NE(out.find(" LWing CAirfoil "), std::string::npos) << out;
  EXPECT_NE(out.find(" - - \n"), std::string::npos) << out;
}

// The 1-slug box dropped from 10 ft onto cement comes to rest with its
// contact offset at -(the deepest contact + 0.05) within -1 .. 0, so its
// corners stand 0.05 ft clear of the floor, and it stays there.
TEST_F(KorvelRunScene, TheDroppedBoxSettlesAndRestsWithoutDrift) {
  WriteScene("box");
  ASSERT_EQ(Run(Scene("box", "--ticks 1000 --trace Box")), 0) << err;
  const std::vector<TraceLine> t = ReadTrace(out);
  ASSERT_EQ(t.size(), 1000u);
  EXPECT_NEAR(t[0].z, 10 - 32.2 / (100.0 * 100.0), 1e-3);
  const TraceLine& rest = t.back();
  EXPECT_NEAR(rest.z, 0.55, 0.001);
  EXPECT_LT(rest.offset, -0.1);
  EXPECT_GT(rest.offset, -0.3);
  // Dropped flat, it lands flat where it fell, not turned nor slid: the
  // four bottom corners meet the floor together.
  EXPECT_NEAR(rest.roll, 0.0, 0.5);
  EXPECT_NEAR(rest.pitch, 0.0, 0.5);
  EXPECT_NEAR(rest.yaw, 0.0, 0.5);
  EXPECT_NEAR(std::hypot(rest.x, rest.y), 0.0, 0.05);
  for (size_t i = t.size() - 200; i < t.size(); ++i) {
    EXPECT_NEAR(t[i].x, rest.x, 1e-3);
    EXPECT_NEAR(t[i].y, rest.y, 1e-3);
    EXPECT_NEAR(t[i].z, rest.z, 1e-3);
    EXPECT_NEAR(t[i].offset, rest.offset, 1e-3);
  }
}

// A 1 ft cube dropped from 3 ft onto another that rests on the floor, at
// 20, 60 and 100 ticks a second: the two push each other apart with equal
// and opposite forces, so the impact makes no energy. Neither is thrown
// higher than the upper one fell from, nor far across the floor, and both
// settle, on the floor or leaning on each other, not under it (a leaning
// pair may still creep across the floor by an inch or so a second).
TEST_F(KorvelRunScene, ACubeDroppedOnAnotherThrowsNeitherAboutAndBothComeToRest) {
  std::ostringstream d;
  d << "material cement\nobject Ground\n  lod 100000000\n  face 0 0 1 mat 0\n"
    << "    v -500 -500 0 0 0\n    v 500 -500 0 1 0\n    v 500 500 0 1 1\n    v -500 500 0 0 1\nendobject\n";
  for (const auto& [name, height] : {std::pair<const char*, double>{"Low", 0.55}, {"High", 3.0}}) {
    d << "translate 0 0 " << height << "\nprops (obProto \"CGameObject\" phyPounds 32.2 phyBoxInertia 1 1 1 "
      << "obBodyPts (verts";
    for (int sx : {-1, 1})
      for (int sy : {-1, 1})
        for (int sz : {-1, 1}) d << " " << sx * 0.5 << " " << sy * 0.5 << " " << sz * 0.5;
    d << "))\nobject " << name << "\n  lod 100000\n  box -0.5 -0.5 -0.5 0.5 0.5 0.5\nendobject\n";
  }
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(d.str(), media + "stack.sm", &error)) << error;
  for (int rate : {20, 60, 100}) {
    SCOPED_TRACE(rate);
    WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=" + std::to_string(rate) + "\n");
    const int ticks = 14 * rate;
    ASSERT_EQ(Run(Scene("stack", "--ticks " + std::to_string(ticks) + " --trace Low,High")), 0) << err;
    std::vector<TraceLine> low, high;
    for (const TraceLine& line : ReadTrace(out)) (line.name == "Low" ? low : high).push_back(line);
    ASSERT_EQ(low.size(), size_t(ticks));
    ASSERT_EQ(high.size(), size_t(ticks));
    double thrownLow = 0, thrownHigh = 0, farthest = 0;
    for (size_t i = 0; i < low.size(); ++i) {
      thrownLow = std::max(thrownLow, low[i].z);
      thrownHigh = std::max(thrownHigh, high[i].z);
      farthest = std::max({farthest, std::hypot(low[i].x, low[i].y), std::hypot(high[i].x, high[i].y)});
    }
    EXPECT_LT(thrownHigh, 3.01) << "the upper cube bounced higher than it fell from";
    EXPECT_LT(thrownLow, 1.0) << "the lower cube was thrown up";
    EXPECT_LT(farthest, 3.0) << "a cube was thrown across the floor";
    for (const std::vector<TraceLine>* cube : {&low, &high}) {
      const TraceLine& rest = cube->back();
      const TraceLine& before = (*cube)[cube->size() - 2 * size_t(rate)];
      EXPECT_GT(rest.z, 0.5 - 0.01) << rest.name << " at rest under the floor";
      EXPECT_NEAR(rest.z, before.z, 0.01) << rest.name << " still moves";
    }
  }
}

// Drops of a box onto the field through the public scene path: a 1 ft cube
// (1 slug) or a 3 x 1 x 0.25 ft plank (half a slug) with a surface point at
// each corner, level or turned about its y axis, from a height (480 ft meets
// the floor at about 167 ft/s), onto a material, at a simulation rate.
struct DropCase {
  const char* name;
  bool plank;
  double turn;  // degrees about y
  double height;
  const char* material;
  int rate;
};

class KorvelRunDrop : public KorvelRunScene, public testing::WithParamInterface<DropCase> {
 protected:
  // The scene's description for smwrite.
  static std::string Describe(const DropCase& c) {
    const double hx = c.plank ? 1.5 : 0.5, hy = 0.5, hz = c.plank ? 0.125 : 0.5;
    std::ostringstream d;
    d << "material " << c.material << "\nobject Ground\n  lod 100000000\n  face 0 0 1 mat 0\n"
      << "    v -500 -500 0 0 0\n    v 500 -500 0 1 0\n    v 500 500 0 1 1\n    v -500 500 0 0 1\nendobject\n"
      << "translate 0 0 " << c.height << "\n";
    if (c.turn != 0) d << "rotate 0 " << c.turn << " 0\n";
    d << "props (obProto \"CGameObject\" phyPounds " << (c.plank ? 16.1 : 32.2) << " phyBoxInertia "
      << (c.plank ? "3 1 0.25" : "1 1 1") << " obBodyPts (verts";
    for (int sx : {-1, 1})
      for (int sy : {-1, 1})
        for (int sz : {-1, 1}) d << " " << sx * hx << " " << sy * hy << " " << sz * hz;
    d << "))\nobject Box\n  lod 100000\n  box " << -hx << " " << -hy << " " << -hz << " " << hx << " " << hy << " "
      << hz << "\nendobject\n";
    return d.str();
  }
};

// It comes to rest on a face (level within 2 degrees; on its broad face for
// the plank), its corners not under the floor (the soft contact dips a
// little during the impact, never through), and then lies still: no slide,
// no turn, no sinking over the last two seconds.
TEST_P(KorvelRunDrop, ComesToRestOnAFaceAboveTheFloorAndLiesStill) {
  const DropCase& c = GetParam();
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(Describe(c), media + "drop.sm", &error)) << error;
  WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=" + std::to_string(c.rate) + "\n");
  // The fast drops take 6 s to fall.
  const int ticks = (c.height > 100 ? 22 : 16) * c.rate;
  ASSERT_EQ(Run(Scene("drop", "--ticks " + std::to_string(ticks) + " --trace Box")), 0) << err;
  const std::vector<TraceLine> t = ReadTrace(out);
  ASSERT_EQ(t.size(), size_t(ticks));
  const double half = c.plank ? 0.125 : 0.5;  // the resting face's depth below the centre
  auto square = [](double angle) { return std::remainder(angle, 90.0); };
  double lowest = 1e9, fastest = 0;
  for (const TraceLine& l : t) {
    lowest = std::min(lowest, l.z);
    fastest = std::max(fastest, -l.vz);
  }
  RecordProperty("impact_fps", std::to_string(fastest));
  RecordProperty("deepest_dip_ft", std::to_string(half - lowest));
  EXPECT_GT(lowest, half - 0.2) << "the box went into the floor";
  const TraceLine& rest = t.back();
  const TraceLine& before = t[t.size() - 2 * c.rate];
  EXPECT_NEAR(square(rest.roll), 0.0, 2.0);
  EXPECT_NEAR(square(rest.pitch), 0.0, 2.0);
  if (c.plank) {
    EXPECT_NEAR(rest.roll, 0.0, 2.0);
    EXPECT_NEAR(rest.pitch, 0.0, 2.0);
  }
  if (c.turn == 0) {
    EXPECT_NEAR(std::hypot(rest.x, rest.y), 0.0, 0.05) << "a level drop slid";
  }
  EXPECT_GT(rest.z, half) << "at rest under the floor";
  EXPECT_LT(rest.z, half + 0.1);
  EXPECT_LT(std::hypot(rest.x - before.x, rest.y - before.y), 0.002) << "drifts";
  EXPECT_NEAR(rest.yaw, before.yaw, 0.05) << "turns";
  // The contact offset still settles (it lifts the box towards 0.05 ft
  // clear at 1 % of the way a tick): never down, and slowly.
  EXPECT_GT(rest.z - before.z, -0.001) << "sinks";
  EXPECT_LT(rest.z - before.z, 0.04) << "creeps";
}

INSTANTIATE_TEST_SUITE_P(
    Drops, KorvelRunDrop,
    testing::Values(DropCase{"CubeFlat1ftCement20", false, 0, 1, "cement", 20},
                    DropCase{"CubeFlat1ftCement60", false, 0, 1, "cement", 60},
                    DropCase{"CubeFlat10ftCement20", false, 0, 10, "cement", 20},
                    DropCase{"CubeFlat10ftCement60", false, 0, 10, "cement", 60},
                    DropCase{"CubeFlatFastCement20", false, 0, 480, "cement", 20},
                    DropCase{"CubeFlatFastCement60", false, 0, 480, "cement", 60},
                    DropCase{"CubeOnAnEdge10ftCement20", false, 44, 10, "cement", 20},
                    DropCase{"CubeOnAnEdge10ftCement60", false, 44, 10, "cement", 60},
                    DropCase{"CubeAt30Degrees10ftCement20", false, 30, 10, "cement", 20},
                    DropCase{"CubeAt30Degrees10ftCement60", false, 30, 10, "cement", 60},
                    DropCase{"CubeAt30DegreesFastCement60", false, 30, 480, "cement", 60},
                    DropCase{"PlankFlat10ftCement20", true, 0, 10, "cement", 20},
                    DropCase{"PlankFlat10ftCement60", true, 0, 10, "cement", 60},
                    DropCase{"PlankFlatFastCement20", true, 0, 480, "cement", 20},
                    DropCase{"PlankFlatFastCement60", true, 0, 480, "cement", 60},
                    DropCase{"PlankAt30Degrees10ftCement60", true, 30, 10, "cement", 60},
                    DropCase{"CubeFlat10ftGrass20", false, 0, 10, "grass", 20},
                    DropCase{"CubeFlat10ftGrass60", false, 0, 10, "grass", 60},
                    DropCase{"CubeFlatFastGrass60", false, 0, 480, "grass", 60},
                    DropCase{"CubeFlat10ftRubber20", false, 0, 10, "rubber", 20},
                    DropCase{"CubeFlat10ftRubber60", false, 0, 10, "rubber", 60},
                    DropCase{"CubeFlatFastRubber20", false, 0, 480, "rubber", 20}),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// A bare scene records and plays back like a mission; its record names the
// scene's own mission, so another scene refuses it.
TEST_F(KorvelRunScene, RecordsAndPlaysBackAScene) {
  WriteScene("box");
  std::filesystem::copy_file(media + "box.sm", media + "crate.sm");
  ASSERT_EQ(Run(Scene("box", "--ticks 60 --seed 1 --record box.rec --trace Box")), 0) << err;
  const std::string recorded = out;
  EXPECT_EQ(ReadText(rw + "box.rec").rfind("korvel-run-box.sm.mis", 0), 0u);
  ASSERT_EQ(Run(Scene("box", "--ticks 60 --play box.rec --trace Box")), 0) << err;
  EXPECT_EQ(out, recorded);
  EXPECT_EQ(Run(Scene("crate", "--ticks 60 --play box.rec")), 1);
  EXPECT_NE(err.find("another mission"), std::string::npos) << err;
}

// A power line of --power: tick, name, RPM, thrust (lbf), slipstream (ft/s).
struct PowerLine {
  uint32_t tick = 0;
  std::string name;
  double rpm = 0, thrust = 0, slipstream = 0;
};

std::vector<PowerLine> ReadPower(const std::string& out) {
  std::vector<PowerLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("power,", 0) != 0) continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream words(line.substr(6));
    PowerLine p;
    if (words >> p.tick >> p.name >> p.rpm >> p.thrust >> p.slipstream) lines.push_back(p);
  }
  return lines;
}

struct StandCase {
  const char* name;
  // The engine's property list, as the default aircraft's scene has it; null:
  // the engine and the propeller of the default trainer's scene description.
  const char* engine;
};

// The property text "props (...)" of the first line of `text` that holds `what`.
std::string PropsLine(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return "";
  const size_t from = text.rfind("props (", at);
  const size_t end = text.find('\n', at);
  return from == std::string::npos ? "" : text.substr(from, end == std::string::npos ? end : end - from);
}

// The numbers that follow `name` in `text`.
std::vector<double> NumbersAfter(const std::string& text, const std::string& name) {
  std::vector<double> out;
  const size_t at = text.find(name + " ");
  if (at == std::string::npos) return out;
  std::istringstream in(text.substr(at + name.size()));
  for (double x; in >> x;) out.push_back(x);
  return out;
}

class KorvelRunStand : public KorvelRunScene, public testing::WithParamInterface<StandCase> {};

// The stand of tests/data/korvel-run/stand.txt: the player takes it (its
// pilot station) and the input starts the engine and sets the throttle to
// 0, 0.5 and 1 for ten seconds each. The RPM rises with the throttle, and
// the static thrust at full throttle lies within 25 % of the published
// static thrust of the APC Sport 10 x 6 (CT 0.11: 1.26 lbf at 6000 rev/min,
// by the square law at the measured RPM). The trainer's case runs the
// default trainer's own engine and propeller, as its scene description
// (tools/mediagen/scenes/trainer.txt) has them, on the stand; they are the
// blades that fly, since its propeller entry, which the model catalogue
// writes into the propeller at flight time, has the same ones.
TEST_P(KorvelRunStand, TheThrottleStepsRaiseTheRpmAndTheThrustMatchesThePublishedData) {
  std::filesystem::create_directories(media + "airfoils");
  std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/airfoils/ClarkY.mpf",
                             media + "airfoils/ClarkY.mpf");
  std::string text = ReadText(std::string(VELTARO_TEST_DATA) + "/korvel-run/stand.txt");
  const size_t at = text.find("\n    ENGINE\n");
  ASSERT_NE(at, std::string::npos);
  if (GetParam().engine) {
    text.replace(at + 5, 6, std::string("props (") + GetParam().engine + ")");
  } else {
    const std::string trainer = ReadText(std::string(VELTARO_SOURCE_DIR) + "/tools/mediagen/scenes/trainer.txt");
    const std::string engine = PropsLine(trainer, "obProto 'CRCEngineIC");
    const std::string prop = PropsLine(trainer, "obProto 'CPropeller");
    ASSERT_FALSE(engine.empty());
    ASSERT_FALSE(prop.empty());
    text.replace(at + 5, 6, engine);
    const std::string standProp = PropsLine(text, "obProto 'CPropeller");
    ASSERT_FALSE(standProp.empty());
    text.replace(text.find(standProp), standProp.size(), prop);
    // The blades, efficiency and aspect of the trainer's propeller entry.
    const std::string entry = ReadText(std::string(VELTARO_SOURCE_DIR) + "/media/propellers/p10x6.mpf");
    const std::vector<double> flies = NumbersAfter(entry, "propElements");
    ASSERT_EQ(flies.size(), 18u) << entry;
    EXPECT_EQ(NumbersAfter(prop, "propElements"), flies);
    EXPECT_EQ(NumbersAfter(prop, "airK").at(0), NumbersAfter(entry, "Efficiency").at(0));
    EXPECT_EQ(NumbersAfter(prop, "airAR").at(0), NumbersAfter(entry, "Aspect").at(0));
    EXPECT_EQ(NumbersAfter(prop, "propRadius").at(0), NumbersAfter(entry, "Radius").at(0));
  }
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(text, media + "stand.sm", &error)) << error;
  WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=20\n");
  // The throttle axis runs -1..1 for a throttle of 0..1.
  WriteText(top + "/stand.txt",
            "5 inpToggleEngineState 0\n10 inpThrottleAnalog -1\n200 inpThrottleAnalog 0\n"
            "400 inpThrottleAnalog 1\n");
  ASSERT_EQ(Run(Scene("stand", "--ticks 600 --input " + top + "/stand.txt --power engine,prop")), 0) << err;
  const std::vector<PowerLine> lines = ReadPower(out);
  ASSERT_EQ(lines.size(), 60u) << out;  // once a second, engine and propeller
  const PowerLine* step[3] = {nullptr, nullptr, nullptr};
  for (size_t k = 0; k + 1 < lines.size(); k += 2) {
    // The engine's line, then its propeller's of the same tick and thrust.
    const PowerLine& p = lines[k];
    ASSERT_EQ(p.name, "engine");
    EXPECT_EQ(lines[k + 1].name, "prop");
    EXPECT_EQ(lines[k + 1].tick, p.tick);
    EXPECT_NEAR(lines[k + 1].thrust, p.thrust, 1e-9);
    for (int i = 0; i < 3; ++i)
      if (p.tick == uint32_t(200 * (i + 1))) step[i] = &p;
  }
  ASSERT_TRUE(step[0] && step[1] && step[2]) << out;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    RecordProperty("rpm_" + n, std::to_string(step[i]->rpm));
    RecordProperty("thrust_lbf_" + n, std::to_string(step[i]->thrust));
    RecordProperty("slipstream_fps_" + n, std::to_string(step[i]->slipstream));
  }
  EXPECT_GT(step[1]->rpm, step[0]->rpm + 1000);
  EXPECT_GT(step[2]->rpm, step[1]->rpm + 1000);
  EXPECT_GT(step[2]->thrust, step[1]->thrust);
  EXPECT_GT(step[2]->slipstream, step[1]->slipstream);
  const double published = 1.26 * std::pow(step[2]->rpm / 6000.0, 2.0);
  RecordProperty("published_lbf", std::to_string(published));
  EXPECT_NEAR(step[2]->thrust, published, 0.25 * published);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, KorvelRunStand,
    testing::Values(StandCase{"Glow", "obProto 'CRCEngineIC engFriction 0.1 engMaxHP 0.5 15000 engTarget 'prop "
                                      "engSFC 0.45 engGearRatio 1 phyLBS 0.6 phyCylYInertia 0.2 0.35 0.2 "
                                      "obDamage ( obHits 20 obDetach 10 )"},
                    StandCase{"Electric", "obProto 'CRCEngineElec engFriction 0.1 engMaxHP 0.14 7500 engTarget "
                                          "'prop engmAh 12000 engVolts 11.1 engCellType 'LiPo3S engThrotIdle 0 "
                                          "engGearRatio 1 phyLBS 0.22 phyCylYInertia 0.12 0.1 0.12 "
                                          "obDamage ( obHits 15 obDetach 10 )"},
                    StandCase{"Trainer", nullptr}),
    [](const testing::TestParamInfo<StandCase>& info) { return std::string(info.param.name); });

// The default mission flies the trainer of the default aircraft list, on
// the field where the mission puts it.
TEST_F(KorvelRun, TheDefaultMissionFliesTheTrainerOfTheAircraftList) {
  ASSERT_EQ(Run("--mission demo.mis --media " + std::string(VELTARO_SOURCE_DIR) + "/media --rw " + rw +
                " --fixed --ticks 3 --trace trainer"),
            0)
      << err;
  const std::vector<TraceLine> t = ReadTrace(out);
  ASSERT_EQ(t.size(), 3u) << out;
  EXPECT_EQ(t[0].name, "trainer");
  EXPECT_NEAR(t[0].x, -40, 0.01);
  EXPECT_NEAR(t[0].y, 0, 0.01);
  EXPECT_EQ(ReadText(rw + "Error.log").find("which the aircraft list does not hold"), std::string::npos);
}

// A mission's gravity pulls the bodies: the default trainer set down above
// the field falls the first tick by the mission's gravity step.
TEST_F(KorvelRun, TheMissionsGravityPullsTheTrainer) {
  WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=20\n");
  std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", media,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string demo = ReadText(media + "demo.mis");
  for (double g : {16.1, 32.2, 8.05}) {
    SCOPED_TRACE(g);
    std::string text = demo;
    const std::string key = "msnViewDist";
    ASSERT_NE(text.find(key), std::string::npos);
    text.insert(text.find(key), "msnGravity " + std::to_string(g) + " ");
    WriteText(media + "gravity.mis", text);
    ASSERT_EQ(Run("--mission gravity.mis --media " + media + " --rw " + rw + " --fixed --ticks 2 --trace trainer"), 0)
        << err;
    const std::vector<TraceLine> t = ReadTrace(out);
    ASSERT_EQ(t.size(), 2u) << out;
    // The first tick: the gravity step (g / 20 ft/s at 20 ticks a second),
    // less the damping and the first touch of the air.
    EXPECT_NEAR(t[0].vz, -g / 20, 0.03);
  }
}

// The default trainer on demo.mis in still air, flown by the same script
// (its times in seconds) at 20, 40 and 60 ticks a second: the take-off
// run, the roll-out after the engine is cut and a glide with the engine off
// agree within 10 % of the 20-tick flight.
class KorvelRunRates : public KorvelRun {
 protected:
  // Flies demo.mis calm at the rate with the script's lines (SECONDS
  // COMMAND VALUE) for the seconds; mission edits are (text, replacement);
  // the trace is of the object named `traced`.
  std::vector<TraceLine> Fly(int rate, double seconds, const std::vector<std::pair<double, std::string>>& script,
                             const std::vector<std::pair<std::string, std::string>>& edits, int seed = 1,
                             const std::string& power = "", const std::string& traced = "trainer") {
    std::string mission = ReadText(std::string(VELTARO_SOURCE_DIR) + "/media/demo.mis");
    for (const auto& e : edits) {
      const size_t at = mission.find(e.first);
      EXPECT_NE(at, std::string::npos) << e.first;
      if (at != std::string::npos) mission.replace(at, e.first.size(), e.second);
    }
    if (!std::filesystem::exists(media + "demo.mis"))
      std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", media,
                            std::filesystem::copy_options::recursive);
    WriteText(media + "rates.mis", mission);
    std::string input;
    for (const auto& line : script) input += std::to_string(long(std::lround(line.first * rate))) + " " + line.second + "\n";
    WriteText(top + "/rates.txt", input);
    WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=" + std::to_string(rate) + "\n");
    const long ticks = std::lround(seconds * rate);
    EXPECT_EQ(Run("--mission rates.mis --media " + media + " --rw " + rw + " --seed " + std::to_string(seed) +
                  " --fixed --time-scale 100 --ticks " + std::to_string(ticks) + " --input " + top +
                  "/rates.txt --trace " + traced + (power.empty() ? "" : " --power " + power)),
              0)
        << err;
    return ReadTrace(out);
  }
  // The figure of each rate, checked against the 20-tick one.
  void ExpectAgreement(const char* what, const double figures[3]) {
    const int rates[3] = {20, 40, 60};
    for (int i = 0; i < 3; ++i) {
      RecordProperty(std::string(what) + "_" + std::to_string(rates[i]), std::to_string(figures[i]));
      EXPECT_NEAR(figures[i], figures[0], 0.1 * figures[0]) << what << " at " << rates[i] << " ticks a second";
    }
  }
  const std::vector<std::pair<std::string, std::string>> calm{{"msnWindVelocity 4", "msnWindVelocity 0"},
                                                              {"msnGustVelocity 3", "msnGustVelocity 0"}};
  // Set off at 30 mph 600 ft above the field, hands off at the half throttle
  // an aircraft starting in the air gets.
  const std::vector<std::pair<std::string, std::string>> aloft{{"msnVelocity 0", "msnVelocity 30"},
                                                               {"msnAltitude 0.00", "msnAltitude 600.00"}};
  static std::vector<std::pair<std::string, std::string>> Join(std::vector<std::pair<std::string, std::string>> a,
                                                               const std::vector<std::pair<std::string, std::string>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // The largest bank, degrees, from `from` seconds on.
  static double LargestBank(const std::vector<TraceLine>& t, int rate, double from) {
    double bank = 0;
    for (const TraceLine& l : t)
      if (l.tick >= uint32_t(from * rate)) bank = std::max(bank, std::fabs(l.roll));
    return bank;
  }
};

TEST_F(KorvelRunRates, TheTakeOffRunRollOutAndGlideAgreeAtTwentyFortyAndSixtyTicks) {
  const int rates[3] = {20, 40, 60};
  double run[3], rollOut[3], glide[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rates[i]);
    // Take-off: full throttle, up elevator after 3 s; the run until the
    // trainer is 3 ft up.
    std::vector<TraceLine> t = Fly(rates[i], 12,
                                   {{0.25, "inpToggleEngineState 0"}, {0.5, "inpThrottleAnalog 1"},
                                    {3, "inpStickYAnalog 0.4"}},
                                   calm);
    ASSERT_FALSE(t.empty());
    run[i] = 0;
    for (const TraceLine& l : t)
      if (l.z > t[0].z + 3) {
        run[i] = std::hypot(l.x - t[0].x, l.y - t[0].y);
        break;
      }
    EXPECT_GT(run[i], 50.0) << "never left the ground";
    // Roll-out: half throttle for 5 s, the engine cut; from 30 ft/s down to
    // 3 ft/s (the last of it, on the bearings alone, takes long).
    t = Fly(rates[i], 40,
            {{0.25, "inpToggleEngineState 0"}, {0.5, "inpThrottleAnalog 0.5"}, {5, "inpThrottleAnalog 0"},
             {5.05, "inpToggleEngineState 0"}},
            calm);
    ASSERT_FALSE(t.empty());
    size_t from = 0;
    while (from < t.size() && (t[from].tick < uint32_t(5 * rates[i]) || std::hypot(t[from].vx, t[from].vy) > 30)) ++from;
    ASSERT_LT(from, t.size()) << "never slowed to 30 ft/s";
    size_t slow = from;
    while (slow < t.size() && std::hypot(t[slow].vx, t[slow].vy) > 3) ++slow;
    ASSERT_LT(slow, t.size()) << "never slowed to 3 ft/s";
    rollOut[i] = std::hypot(t[slow].x - t[from].x, t[slow].y - t[from].y);
    EXPECT_LT(t.back().z, 1.5) << "left the ground";
    // Glide: set off at 30 mph and 200 ft, the engine stopped; the distance
    // flown down to 20 ft.
    std::vector<std::pair<std::string, std::string>> launch = calm;
    launch.push_back({"msnVelocity 0", "msnVelocity 30"});
    // (A start in the air with the mission's engine switch off has its
    // engine stopped already.)
    t = Fly(rates[i], 60, {{0.05, "inpThrottleAnalog 0"}}, launch);
    ASSERT_FALSE(t.empty());
    glide[i] = 0;
    for (const TraceLine& l : t)
      if (l.z < 20) {
        glide[i] = std::hypot(l.x - t[0].x, l.y - t[0].y);
        break;
      }
    EXPECT_GT(glide[i], 500.0) << "no glide";
  }
  ExpectAgreement("take_off_run_ft", run);
  ExpectAgreement("roll_out_ft", rollOut);
  ExpectAgreement("glide_ft", glide);
}

// Banked by a pulse of aileron and let go in still air, the trainer rolls
// its wings level again by itself, to either side: its dihedral makes it
// spirally stable.
TEST_F(KorvelRunRates, TheTrainerLetGoInABankLevelsItsWings) {
  for (const char* aileron : {"0.5", "-0.5"}) {
    SCOPED_TRACE(aileron);
    const std::vector<TraceLine> t =
        Fly(20, 60, {{5, std::string("inpStickXAnalog ") + aileron}, {6.5, "inpStickXAnalog 0"}}, Join(calm, aloft));
    ASSERT_GT(t.size(), 1100u);
    const double peak = LargestBank(t, 20, 6.5);
    const double later = LargestBank(t, 20, 35), end = LargestBank(t, 20, 55);
    std::printf("trainer let go in a bank (aileron %s): %.1f degrees, %.1f after 30 s, %.1f after 50 s\n", aileron,
                peak, later, end);
    EXPECT_GT(peak, 15.0) << "the pulse did not bank it";
    EXPECT_LT(later, peak / 3) << "the bank does not come back";
    EXPECT_LT(end, 3.0);
  }
}

// Full throttle hands off with 3 degrees of up elevator trim, set off at
// 30 mph 600 ft up, for a minute at 20 and 60 ticks a second: the thrust
// line's downthrust keeps the nose from coming over, so the trainer climbs
// away (its nose below 65 degrees, never inverted, never slower than 20
// ft/s) instead of looping, as it did with the thrust line along the axis.
TEST_F(KorvelRunRates, AtFullThrottleWithUpTrimTheTrainerClimbsWithoutLooping) {
  for (int rate : {20, 60}) {
    SCOPED_TRACE(std::to_string(rate) + " ticks a second");
    // 3 degrees of the elevator's 21 of up travel.
    const std::vector<TraceLine> t = Fly(rate, 60,
                                         {{0.1, "inpToggleEngineState 0"},
                                          {0.2, "inpThrottleAnalog 1"},
                                          {0.3, "inpElevatorTrimDownDigital -0.142857"}},
                                         Join(calm, aloft));
    ASSERT_GT(t.size(), size_t(59 * rate));
    double steepest = 0, slowest = 1e9;
    for (const TraceLine& l : t)
      if (l.tick >= uint32_t(rate)) {
        ASSERT_LT(std::fabs(l.roll), 90.0) << "over on its back at tick " << l.tick;
        steepest = std::max(steepest, l.pitch);
        slowest = std::min(slowest, std::sqrt(l.vx * l.vx + l.vy * l.vy + l.vz * l.vz));
      }
    std::printf("trainer at full throttle with 3 degrees of up trim at %d ticks a second: nose up to %.0f degrees, "
                "never slower than %.0f ft/s, %.0f ft higher after a minute\n",
                rate, steepest, slowest, t.back().z - t.front().z);
    RecordProperty("full_throttle_up_trim_pitch_deg_" + std::to_string(rate), std::to_string(steepest));
    EXPECT_LT(steepest, 65.0) << "pitches up towards a loop";
    EXPECT_GT(slowest, 20.0) << "stalls at the top of a zoom";
    EXPECT_GT(t.back().z - t.front().z, 500.0) << "does not climb away";
  }
}

// Half a second of full rudder at 35 mph, either way, at half throttle and
// 20 and 60 ticks a second: the sideslip rolls the trainer through its
// dihedral into a moderate bank (20 to 45 degrees), and it levels its wings
// again by itself within 20 s. (With 25 degrees of rudder throw the 14
// degrees of dihedral a side rolled it to 92 degrees.)
TEST_F(KorvelRunRates, TheTrainerAnswersARudderPulseWithAModerateBank) {
  const std::vector<std::pair<std::string, std::string>> at35{{"msnVelocity 0", "msnVelocity 35"},
                                                              {"msnAltitude 0.00", "msnAltitude 600.00"}};
  for (int rate : {20, 60}) {
    for (const char* rudder : {"1", "-1"}) {
      SCOPED_TRACE(std::to_string(rate) + " ticks a second, rudder " + rudder);
      const std::vector<TraceLine> t = Fly(rate, 30,
                                           {{0.1, "inpToggleEngineState 0"},
                                            {0.2, "inpThrottleAnalog 0"},
                                            {5, std::string("inpRudderAnalog ") + rudder},
                                            {5.5, "inpRudderAnalog 0"}},
                                           Join(calm, at35));
      ASSERT_GT(t.size(), size_t(29 * rate));
      double peak = 0;
      for (const TraceLine& l : t)
        if (l.tick >= uint32_t(5 * rate) && l.tick < uint32_t(15 * rate)) peak = std::max(peak, std::fabs(l.roll));
      const double later = LargestBank(t, rate, 25);
      std::printf("trainer after half a second of rudder %s at %d ticks a second: bank %.0f degrees, %.1f after 20 s\n",
                  rudder, rate, peak, later);
      RecordProperty(std::string("rudder_pulse_bank_deg_") + std::to_string(rate), std::to_string(peak));
      EXPECT_GT(peak, 20.0) << "the rudder hardly rolls it";
      EXPECT_LT(peak, 45.0) << "the rudder rolls it steeply";
      EXPECT_LT(later, 10.0) << "it does not level its wings";
    }
  }
}

// The power-on stall at half throttle in the default gusts, the stick
// brought back over 10 s to full up and held, over three seeds at 20, 40
// and 60 ticks a second, from level flight (5 s after the start) and from
// the start's own phugoid, 1 s after the engine is switched on. The trainer
// slows towards its stall (below 30 ft/s) and mushes with its wings within
// the row's band of level; from level flight it never zooms past 60
// degrees. From the phugoid the stick reaches full up in the recovery from
// the first stall: the station's stall limiter must keep holding the held
// stick short of the stall as the margin falls again (it used to take the
// limit once, when the stick last moved: full up at 60 ticks a second,
// where the wings' margin was then past 5 degrees, and the trainer rolled
// past 90 degrees).
TEST_F(KorvelRunRates, ThePowerOnStallMushesWithTheWingsLevelAtTwentyFortyAndSixtyTicks) {
  struct Case {
    const char* name;
    double stickFrom;  // seconds
    double seconds, bank, pitch;
  };
  const Case cases[] = {{"from level flight", 5, 35, 20, 60}, {"from the start's phugoid", 1.1, 35, 40, 60}};
  for (const Case& c : cases) {
    std::vector<std::pair<double, std::string>> script{{0.1, "inpToggleEngineState 0"}, {0.2, "inpThrottleAnalog 0"}};
    for (int k = 0; k <= 40; ++k)
      script.push_back({c.stickFrom + k * 0.25, "inpStickYAnalog " + std::to_string(k / 40.0)});
    for (int rate : {20, 40, 60}) {
      double worst = 0;
      for (int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(rate) + " ticks a second, seed " +
                     std::to_string(seed));
        const std::vector<TraceLine> t = Fly(rate, c.seconds, script, aloft, seed);
        ASSERT_GT(t.size(), size_t((c.seconds - 1) * rate));
        double slowest = 1e9, steepest = 0;
        for (const TraceLine& l : t)
          if (l.tick >= uint32_t(5 * rate)) {
            slowest = std::min(slowest, std::sqrt(l.vx * l.vx + l.vy * l.vy + l.vz * l.vz));
            steepest = std::max(steepest, l.pitch);
          }
        const double bank = LargestBank(t, rate, 5);
        worst = std::max(worst, bank);
        EXPECT_LT(slowest, 30.0) << "it never slowed towards the stall";
        EXPECT_LT(bank, c.bank) << "a wing dropped";
        EXPECT_LT(steepest, c.pitch) << "it zoomed";
      }
      std::printf("trainer in the power-on stall %s at %d ticks a second: bank up to %.1f degrees over three seeds\n",
                  c.name, rate, worst);
      RecordProperty(std::string("power_on_stall_bank_deg_") + (c.stickFrom < 5 ? "phugoid_" : "") +
                         std::to_string(rate),
                     std::to_string(worst));
    }
  }
}

// Hands off for two minutes in a steady 10 mph wind without gusts (the
// wind's direction still wanders by up to 15 degrees), over six seeds of
// the wander: the wings stay within 5 degrees of level.
TEST_F(KorvelRunRates, InASteadyWindTheHandsOffTrainerKeepsItsWingsLevel) {
  const std::vector<std::pair<std::string, std::string>> wind =
      Join({{"msnWindVelocity 4", "msnWindVelocity 10"}, {"msnGustVelocity 3", "msnGustVelocity 0"}}, aloft);
  double worst = 0;
  for (int seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const std::vector<TraceLine> t = Fly(20, 125, {}, wind, seed);
    ASSERT_GT(t.size(), 2400u);
    const double bank = LargestBank(t, 20, 5);
    worst = std::max(worst, bank);
    EXPECT_LT(bank, 5.0);
  }
  std::printf("trainer hands off in a steady 10 mph wind: bank up to %.1f degrees over six seeds\n", worst);
  RecordProperty("steady_wind_bank_deg", std::to_string(worst));
}

// The default gusts (4 mph with gusts of 3): the trainer's rms bank and its
// heading's wander (the heading turned through a minute, either way), hands
// off for two minutes over four seeds, agree within 20 % at 20, 40 and 60
// ticks a second.
TEST_F(KorvelRunRates, TheBankInGustsAgreesAtTwentyFortyAndSixtyTicks) {
  const int rates[3] = {20, 40, 60};
  double rms[3], wander[3];
  for (int i = 0; i < 3; ++i) {
    double sum = 0, turned = 0;
    size_t n = 0;
    for (int seed = 1; seed <= 4; ++seed) {
      const std::vector<TraceLine> t = Fly(rates[i], 125, {}, aloft, seed);
      ASSERT_GT(t.size(), size_t(120 * rates[i]));
      for (size_t k = 1; k < t.size(); ++k)
        if (t[k].tick >= uint32_t(5 * rates[i])) {
          sum += t[k].roll * t[k].roll;
          turned += std::fabs(std::remainder(t[k].yaw - t[k - 1].yaw, 360.0));
          ++n;
        }
    }
    rms[i] = std::sqrt(sum / double(n));
    wander[i] = turned / (double(n) / rates[i] / 60.0);
    std::printf("trainer hands off in the default gusts at %d ticks a second: rms bank %.2f degrees, heading "
                "wander %.0f degrees a minute\n",
                rates[i], rms[i], wander[i]);
    RecordProperty("gust_rms_bank_deg_" + std::to_string(rates[i]), std::to_string(rms[i]));
    RecordProperty("gust_heading_wander_deg_min_" + std::to_string(rates[i]), std::to_string(wander[i]));
  }
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(rms[i], rms[0], 0.2 * rms[0]) << rates[i] << " ticks a second";
    EXPECT_NEAR(wander[i], wander[0], 0.2 * wander[0]) << rates[i] << " ticks a second";
  }
}

// The shipped glider launched at its trim 900 ft up in still air, the motor
// off, left alone for two and a half minutes with a pulse of up elevator
// at 60 s, at 20, 40 and 60 ticks a second: it never turns over, the swing
// of speed between climb and dive that the pulse starts dies away, and in
// the last 30 s it glides steadily (speed within 10 % of its mean) at the
// same speed, sink and glide ratio at the three rates (within 10 % of the
// 20-tick flight).
TEST_F(KorvelRunRates, TheGliderSettlesIntoItsGlideAtTwentyFortyAndSixtyTicks) {
  const std::vector<std::pair<std::string, std::string>> glider{
      {"aircraft/trainer/trainer.mpf", "aircraft/glider/glider.mpf"},
      {"msnWindVelocity 4", "msnWindVelocity 0"},
      {"msnGustVelocity 3", "msnGustVelocity 0"},
      {"msnVelocity 0", "msnVelocity 19"},
      {"msnAltitude 0.00", "msnAltitude 900.00"}};
  const int rates[3] = {20, 40, 60};
  double speed[3], sink[3], ratio[3];
  for (int i = 0; i < 3; ++i) {
    const int R = rates[i];
    SCOPED_TRACE(R);
    const std::vector<TraceLine> t =
        Fly(R, 150,
            {{0.25, "inpThrottleAnalog -1"}, {0.5, "inpToggleEngineState 0"}, {60, "inpStickYAnalog 0.6"},
             {60.5, "inpStickYAnalog 0"}},
            glider, 1, "", "glider");
    ASSERT_GT(t.size(), size_t(149 * R));
    auto airspeed = [](const TraceLine& l) { return std::sqrt(l.vx * l.vx + l.vy * l.vy + l.vz * l.vz); };
    // The swing of speed (highest less lowest) over [from, to) seconds.
    auto swing = [&](double from, double to) {
      double lo = 1e9, hi = 0;
      for (const TraceLine& l : t)
        if (l.tick >= uint32_t(from * R) && l.tick < uint32_t(to * R)) {
          lo = std::min(lo, airspeed(l));
          hi = std::max(hi, airspeed(l));
        }
      return hi - lo;
    };
    double worstRoll = 0, worstPitch = 0, sum = 0, climb = 0, lo = 1e9, hi = 0;
    size_t n = 0;
    for (const TraceLine& l : t) {
      worstRoll = std::max(worstRoll, std::fabs(l.roll));
      worstPitch = std::max(worstPitch, std::fabs(l.pitch));
      if (l.tick >= uint32_t(120 * R)) {
        sum += airspeed(l);
        climb += l.vz;
        lo = std::min(lo, airspeed(l));
        hi = std::max(hi, airspeed(l));
        ++n;
      }
    }
    ASSERT_GT(n, 0u);
    speed[i] = sum / double(n);
    sink[i] = -climb / double(n);
    ratio[i] = sink[i] > 0 ? speed[i] / sink[i] : 0.0;
    const double early = swing(62, 72), late = swing(82, 92);
    std::printf("glider left alone at %d ticks a second: bank up to %.0f, pitch up to %.0f degrees; after the "
                "pulse the speed swings %.2f ft/s, 20 s later %.2f; last 30 s %.1f ft/s (%.1f to %.1f), sink %.2f "
                "ft/s, glide %.1f\n",
                R, worstRoll, worstPitch, early, late, speed[i], lo, hi, sink[i], ratio[i]);
    EXPECT_LT(worstRoll, 30.0) << "it dropped a wing or turned over";
    EXPECT_LT(worstPitch, 30.0) << "it zoomed or dived";
    EXPECT_GT(early, 1.0) << "the pulse did not start a swing";
    EXPECT_LT(late, 0.95 * early) << "the swing does not die away";
    EXPECT_GT(lo, 0.9 * speed[i]) << "not a steady glide";
    EXPECT_LT(hi, 1.1 * speed[i]) << "not a steady glide";
    EXPECT_GT(sink[i], 0.5) << "it does not sink";
  }
  ExpectAgreement("glider_speed_ft_s", speed);
  ExpectAgreement("glider_sink_ft_s", sink);
  ExpectAgreement("glider_glide_ratio", ratio);
}

// The autopilot engaged at 2 s on the trainer set off at 30 mph 600 ft up
// in still air holds its speed steadily at 20, 40 and 60 ticks a second:
// over the second minute the speed swings by less than 2 ft/s, and the
// speed held agrees within 10 % of the 20-tick flight.
TEST_F(KorvelRunRates, TheAutopilotHoldsItsSpeedSteadilyAtTwentyFortyAndSixtyTicks) {
  const int rates[3] = {20, 40, 60};
  double held[3];
  for (int i = 0; i < 3; ++i) {
    const int R = rates[i];
    SCOPED_TRACE(R);
    const std::vector<TraceLine> t = Fly(R, 120, {{2, "inpToggleAutopilot"}}, Join(calm, aloft));
    ASSERT_GT(t.size(), size_t(119 * R));
    double lo = 1e9, hi = 0, sum = 0;
    size_t n = 0;
    for (const TraceLine& l : t)
      if (l.tick >= uint32_t(60 * R)) {
        const double v = std::sqrt(l.vx * l.vx + l.vy * l.vy + l.vz * l.vz);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++n;
      }
    ASSERT_GT(n, 0u);
    held[i] = sum / double(n);
    std::printf("autopilot at %d ticks a second: %.1f ft/s held, %.1f to %.1f over the second minute\n", R,
                held[i], lo, hi);
    EXPECT_LT(hi - lo, 2.0) << "the speed hold hunts";
  }
  ExpectAgreement("autopilot_speed_ft_s", held);
}

// Started on the field and left at a closed throttle, the glow engine
// idles between 1,100 and 2,100 rev/min at every rate once it has settled
// (the speed it starts at differs with the rate and takes some ten seconds
// to settle at 20 ticks a second).
TEST_F(KorvelRunRates, TheEngineIdlesAtEveryRate) {
  for (int rate : {20, 40, 60}) {
    SCOPED_TRACE(rate);
    Fly(rate, 30, {{0.25, "inpToggleEngineState 0"}}, calm, 1, "engine");
    const std::vector<PowerLine> p = ReadPower(out);
    double lo = 1e9, hi = 0;
    for (const PowerLine& l : p)
      if (l.tick >= uint32_t(15 * rate)) {
        lo = std::min(lo, l.rpm);
        hi = std::max(hi, l.rpm);
      }
    std::printf("glow engine idling at %d ticks a second: %.0f to %.0f rev/min\n", rate, lo, hi);
    ASSERT_LE(lo, hi) << "no power lines";
    EXPECT_GT(lo, 1100.0);
    EXPECT_LT(hi, 2100.0);
  }
}

// The glow engine switched on with the trainer standing on the field, at
// 20, 40 and 60 ticks a second: opened fully at once, its speed one and two
// seconds later and the trainer's speed after three agree with the 20-tick
// start (the starter hands over at the same shaft speed and the spin-up is
// limited per second, not per tick); left at a closed throttle, its idle
// ten seconds on agrees within 5 %.
TEST_F(KorvelRunRates, TheEngineStartsAndIdlesAlikeAtTwentyFortyAndSixtyTicks) {
  const int rates[3] = {20, 40, 60};
  double first[3], second[3], rolling[3], idle[3];
  for (int i = 0; i < 3; ++i) {
    const int R = rates[i];
    SCOPED_TRACE(R);
    std::vector<TraceLine> t = Fly(R, 4, {{1, "inpToggleEngineState 0"}, {1, "inpThrottleAnalog 1"}}, calm, 1, "engine");
    std::vector<PowerLine> p = ReadPower(out);
    first[i] = second[i] = rolling[i] = idle[i] = 0;
    for (const PowerLine& l : p) {
      if (l.tick == uint32_t(2 * R)) first[i] = l.rpm;
      if (l.tick == uint32_t(3 * R)) second[i] = l.rpm;
    }
    for (const TraceLine& l : t)
      if (l.tick == uint32_t(4 * R)) rolling[i] = std::hypot(l.vx, l.vy);
    Fly(R, 11, {{1, "inpToggleEngineState 0"}}, calm, 1, "engine");
    p = ReadPower(out);
    for (const PowerLine& l : p)
      if (l.tick == uint32_t(11 * R)) idle[i] = l.rpm;
    std::printf("glow engine started at %d ticks a second: %.0f rev/min 1 s after, %.0f after 2 s, the trainer at "
                "%.1f ft/s after 3 s; idling at %.0f rev/min 10 s after\n",
                R, first[i], second[i], rolling[i], idle[i]);
    EXPECT_GT(first[i], 1000.0) << "it does not start";
  }
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(first[i], first[0], 0.2 * first[0]) << rates[i] << " ticks a second";
    EXPECT_NEAR(idle[i], idle[0], 0.05 * idle[0]) << rates[i] << " ticks a second";
  }
  ExpectAgreement("engine_rpm_2s", second);
  ExpectAgreement("trainer_fps_3s", rolling);
}

// The default trainer flown by the player's input alone, at the default 20
// ticks a second: engine start, full throttle, up elevator for the
// rotation and the stick let go at 5 s. The whole flight after the
// lift-off is judged: never broken, the wings within 30 degrees of level,
// the nose neither zooming nor diving, flying speed kept and a steady
// climb to the end, not only a height once reached.
TEST_F(KorvelRun, ThePlayersInputTakesTheDefaultTrainerOff) {
  WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=20\n");
  WriteText(top + "/takeoff.txt",
            "5 inpToggleEngineState 0\n10 inpThrottleAnalog 1\n60 inpStickYAnalog 0.3\n100 inpStickYAnalog 0\n");
  ASSERT_EQ(Run("--mission demo.mis --media " + std::string(VELTARO_SOURCE_DIR) + "/media --rw " + rw +
                " --seed 7 --fixed --ticks 200 --input " + top + "/takeoff.txt --trace trainer"),
            0)
      << err;
  EXPECT_EQ(out.find("player,"), std::string::npos) << "judged broken or given another trainer";
  const std::vector<TraceLine> t = ReadTrace(out);
  ASSERT_EQ(t.size(), 200u) << out;
  // At rest on its wheels until the engine runs.
  EXPECT_LT(t[2].z, 1.2);
  size_t airborne = 0;
  while (airborne < t.size() && t[airborne].z < 3) ++airborne;
  ASSERT_LT(airborne + 40, t.size()) << "not airborne 2 s before the end";
  RecordProperty("airborne_tick", std::to_string(t[airborne].tick));
  RecordProperty("top_height_ft", std::to_string(t.back().z));
  EXPECT_GT(t[airborne].tick, 10u);
  for (size_t i = airborne; i < t.size(); ++i) {
    const double speed = std::hypot(t[i].vx, t[i].vy, t[i].vz);
    ASSERT_LT(std::fabs(t[i].roll), 30.0) << "a wing drops at tick " << t[i].tick;
    ASSERT_LT(t[i].pitch, 45.0) << "zooms at tick " << t[i].tick;
    ASSERT_GT(t[i].pitch, -5.0) << "dives at tick " << t[i].tick;
    ASSERT_GT(speed, 35.0) << "loses flying speed at tick " << t[i].tick;
    ASSERT_GT(t[i].z, 2.0) << "back on the ground at tick " << t[i].tick;
    // Climbing from one second after the lift-off to the end.
    if (i >= airborne + 20) {
      ASSERT_GT(t[i].vz, 1.0) << "stops climbing at tick " << t[i].tick;
    }
  }
  EXPECT_GT(t.back().z, 50.0);
}

// The default trainer flown by a pilot's script at 20 ticks a second
// (tests/data/korvel-run/circuit.txt: throttle, stick and rudder by tick):
// full throttle from rest, a climb past 100 ft, the throttle closed, a
// glide at about 45 ft/s, a flare that brings the sink rate down before the
// wheels touch, the roll-out with the engine cut as the wheels touch, and rest on
// its three wheels, upright, never judged broken nor replaced.
TEST_F(KorvelRun, TheDefaultTrainerTakesOffClimbsAndLandsOnItsWheels) {
  WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=20\n");
  const uint32_t ticks = 1600;
  ASSERT_EQ(Run("--mission demo.mis --media " + std::string(VELTARO_SOURCE_DIR) + "/media --rw " + rw +
                " --seed 7 --fixed --time-scale 100 --ticks " + std::to_string(ticks) + " --input " +
                VELTARO_TEST_DATA + "/korvel-run/circuit.txt --trace trainer,wheelN,wheelL,wheelR"),
            0)
      << err;
  EXPECT_EQ(out.find("player,"), std::string::npos) << "judged broken or given another trainer";
  std::vector<TraceLine> t;
  std::map<std::string, std::vector<TraceLine>> wheel;
  for (const TraceLine& l : ReadTrace(out)) (l.name == "trainer" ? t : wheel[l.name]).push_back(l);
  ASSERT_EQ(t.size(), ticks);
  const char* names[3] = {"wheelN", "wheelL", "wheelR"};
  for (const char* n : names) ASSERT_EQ(wheel[n].size(), ticks) << n;
  // A wheel's lift: its height over its height at rest before the start
  // (tick 10, when the throttle opens).
  auto lift = [&](const char* n, size_t i) { return wheel[n][i].z - wheel[n][9].z; };
  auto lowest = [&](size_t i) { return std::min({lift(names[0], i), lift(names[1], i), lift(names[2], i)}); };
  auto speed = [&](size_t i) { return std::hypot(t[i].vx, t[i].vy, t[i].vz); };
  for (const char* n : names) EXPECT_LT(wheel[n][9].z, 0.3) << n;  // standing on the field

  // Lift-off: all three wheels a foot clear of the field.
  size_t off = 9;
  while (off < t.size() && lowest(off) < 1.0) ++off;
  ASSERT_LT(off, t.size()) << "the trainer never left the ground";
  size_t top = off;
  for (size_t i = off; i < t.size(); ++i)
    if (t[i].z > t[top].z) top = i;
  // Touchdown: a wheel back within 0.05 ft of its resting height.
  size_t down = top;
  while (down < t.size() && lowest(down) > 0.05) ++down;
  ASSERT_LT(down, t.size()) << "the trainer never came back down";
  double sink = 0;  // the greatest sink in the last second before touchdown
  for (size_t i = down - 20; i <= down; ++i) sink = std::max(sink, -t[i].vz);
  double hop = 0;   // the highest bounce after it
  for (size_t i = down; i < t.size(); ++i) hop = std::max(hop, lowest(i));
  const double run = std::hypot(t[off].x - t[9].x, t[off].y - t[9].y);
  const double rollOut = std::hypot(t.back().x - t[down].x, t.back().y - t[down].y);
  RecordProperty("lift_off_ft", std::to_string(run));
  RecordProperty("lift_off_fps", std::to_string(speed(off)));
  RecordProperty("top_height_ft", std::to_string(t[top].z));
  RecordProperty("touchdown_fps", std::to_string(speed(down)));
  RecordProperty("touchdown_sink_fps", std::to_string(sink));
  RecordProperty("roll_out_ft", std::to_string(rollOut));
  EXPECT_GT(run, 50.0);
  EXPECT_LT(run, 400.0);
  EXPECT_GT(t[top].z, 50.0);
  // The whole flight between lift-off and touchdown: the wings within 30
  // degrees of level, no zoom nor dive, flying speed kept, and a climb that
  // goes on to the top rather than a hop.
  for (size_t i = off; i < down; ++i) {
    ASSERT_LT(std::fabs(t[i].roll), 30.0) << "a wing drops at tick " << t[i].tick;
    ASSERT_LT(std::fabs(t[i].pitch), 30.0) << "zooms or dives at tick " << t[i].tick;
    ASSERT_GT(speed(i), 30.0) << "loses flying speed at tick " << t[i].tick;
  }
  EXPECT_GT(top, off + 100) << "the climb ends within 5 s of the lift-off";
  // A flared landing: slow, level and with little sink, not a crash that
  // ends upright.
  EXPECT_LT(speed(down), 40.0);
  EXPECT_LT(sink, 3.0);
  EXPECT_GT(t[down].pitch, -4.0);
  EXPECT_LT(std::fabs(t[down].roll), 10.0);
  EXPECT_LT(hop, 1.0);
  // At rest over the last 5 s: upright on its three wheels, which stand as
  // they stood before the start.
  for (size_t i = t.size() - 100; i < t.size(); ++i) {
    ASSERT_LT(speed(i), 0.2) << t[i].tick;
    ASSERT_LT(std::fabs(t[i].roll), 5.0) << t[i].tick;
    ASSERT_LT(std::fabs(t[i].pitch), 5.0) << t[i].tick;
    for (const char* n : names) ASSERT_NEAR(lift(n, i), 0.0, 0.05) << n << " " << t[i].tick;
  }
}

struct WrongCall {
  std::string args;
  int code;
  const char* says;
};

class KorvelRunRefuses : public KorvelRun, public testing::WithParamInterface<WrongCall> {};

TEST_P(KorvelRunRefuses, WithOneLineAndNonZeroCode) {
  std::string args = GetParam().args;
  for (size_t at; (at = args.find("MEDIA")) != std::string::npos;) args.replace(at, 5, media);
  for (size_t at; (at = args.find("TOP")) != std::string::npos;) args.replace(at, 3, top);
  EXPECT_EQ(Run(args + " --rw " + rw), GetParam().code);
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Args, KorvelRunRefuses,
    testing::Values(WrongCall{"--ticks 3", 2, "--mission FILE or --scene FILE.sm is required"},
                    WrongCall{"--mission MEDIAflight.mis --ticks many", 2, "--ticks takes a whole number"},
                    WrongCall{"--mission MEDIAflight.mis --record a --play b", 2, "exclude each other"},
                    WrongCall{"--mission MEDIAflight.mis --frame TOP/f.png", 2, "--frame needs --at"},
                    WrongCall{"--mission MEDIAflight.mis --speed 3", 2, "unknown option --speed"},
                    WrongCall{"--mission MEDIAflight.mis --seed", 2, "--seed"},
                    WrongCall{"--mission MEDIAnosuch.mis", 1, "mission nosuch.mis not found"},
                    WrongCall{"--mission flight.mis --media TOP/nowhere", 1, "does not exist"},
                    WrongCall{"--mission MEDIAflight.mis --input TOP/nosuch.txt", 2, "cannot read the input file"},
                    WrongCall{"--mission MEDIAflight.mis --scene MEDIAfield.sm", 2, "exclude each other"},
                    WrongCall{"--scene MEDIAnosuch.sm", 1, "scene nosuch.sm not found"},
                    WrongCall{"--scene 'MEDIAa\"b.sm'", 2, "without quotes"},
                    WrongCall{"--scene 'MEDIAa\\b.sm'", 2, "without quotes"},
                    WrongCall{"--scene MEDIAfield.sm --time-scale 0", 2, "--time-scale takes a number"},
                    WrongCall{"--scene MEDIAfield.sm --time-scale fast", 2, "--time-scale takes a number"},
                    WrongCall{"--scene MEDIAfield.sm --power engine,,prop", 2, "--power takes names"}));

TEST_F(KorvelRun, RefusesAnInputLineWithAnUnknownCommand) {
  WriteText(top + "/bad.txt", "3 inpThrottleAnalog 0.5\n4 inpNoSuchThing 1\n");
  EXPECT_EQ(Run(Flight("--fixed --ticks 5 --input " + top + "/bad.txt")), 2);
  EXPECT_NE(err.find("bad.txt:2: inpNoSuchThing is not a command name"), std::string::npos) << err;
  WriteText(top + "/bad.txt", "3 inpThrottleAnalog fast\n");
  EXPECT_EQ(Run(Flight("--fixed --ticks 5 --input " + top + "/bad.txt")), 2);
  EXPECT_NE(err.find("fast is not a number"), std::string::npos) << err;
}

// A line the pilot's station could not use (a toggle given a value, an
// axis given none) is named on standard error and left out; the flight
// goes on with the other lines.
TEST_F(KorvelRun, NamesAnInputLineThePilotCannotUse) {
  WriteText(top + "/script.txt",
            "3 inpThrottleAnalog 0.5\n3 inpToggleAutopilot 1\n4 inpStickXAnalog\n4 inpToggleAutopilot\n");
  ASSERT_EQ(Run(Flight("--fixed --ticks 6 --input " + top + "/script.txt")), 0) << err;
  EXPECT_NE(err.find("script.txt:2: inpToggleAutopilot takes no value; the line is not used"), std::string::npos)
      << err;
  EXPECT_NE(err.find("script.txt:3: inpStickXAnalog needs a value; the line is not used"), std::string::npos) << err;
  EXPECT_EQ(err.find("script.txt:1:"), std::string::npos) << err;
  EXPECT_EQ(err.find("script.txt:4:"), std::string::npos) << err;
  const std::string log = ReadText(rw + "korvel-run.log");
  EXPECT_NE(log.find("3 (inpThrottleAnalog 0.5)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("4 (inpToggleAutopilot)\n"), std::string::npos) << log;
}

}  // namespace
#include "tests/support/scene_file.h"

namespace {

// The mission's name stays the record's one first line whatever it holds,
// and reads back as it was.
TEST(RecordHeader, AMissionNameReadsBackFromTheFirstLine) {
  for (const std::string name : {"flight.mis", "two\nlines.mis", "cr\r.mis", "100%.mis", "%0A.mis",
                                 "Missions\\odd.mis", "trail%"}) {
    SCOPED_TRACE(name);
    const std::string line = RecordHeaderName(name);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(RecordMissionName(line), name);
  }
  EXPECT_EQ(RecordHeaderName("flight.mis"), "flight.mis");  // a plain name is written as it is
}

TEST_F(KorvelRun, ARecordOfAMissionWhoseNameNeedsEscapingPlaysBack) {
  std::filesystem::copy_file(media + "flight.mis", media + "100%flight.mis");
  ASSERT_EQ(Run("--mission 100%flight.mis --media " + media + " --rw " + rw + " --fixed --ticks 3 --record p.rec"), 0)
      << err;
  EXPECT_EQ(ReadText(rw + "p.rec").substr(0, 18), "100%25flight.mis\n0");
  EXPECT_EQ(Run("--mission 100%flight.mis --media " + media + " --rw " + rw + " --ticks 3 --play p.rec"), 0) << err;
}

}  // namespace

namespace {

// A hand-edited model file with a figure no model can fly: the flight's
// look-up refuses it with a log line naming the file, the key and the
// value, and korvel-run ends with 1.
TEST_F(KorvelRun, AModelFileWithFiguresNoModelCanFlyFailsTheRun) {
  std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", media,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string trainer = ReadText(media + "aircraft/trainer/trainer.mpf");
  const std::string engine = ReadText(media + "engines/glow40.mpf");
  struct Case {
    const char* file;
    std::string text;
    const char* logged;
  } cases[] = {
      {"aircraft/trainer/trainer.mpf", std::regex_replace(trainer, std::regex("Weight [0-9.]+"), "Weight -5"),
       "Weight = -5"},
      {"engines/glow40.mpf", std::regex_replace(engine, std::regex("MaxRPM [0-9.]+"), "MaxRPM 1e30"),
       "MaxRPM = 1e+30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteText(media + "aircraft/trainer/trainer.mpf", trainer);
    WriteText(media + "engines/glow40.mpf", engine);
    WriteText(media + c.file, c.text);
    std::filesystem::remove(rw + "Error.log");
    EXPECT_EQ(Run("--mission demo.mis --media " + media + " --rw " + rw + " --fixed --ticks 3"), 1) << err;
    EXPECT_NE(err.find("figures no model can fly"), std::string::npos) << err;
    const std::string log = ReadText(rw + "Error.log");
    EXPECT_NE(log.find(std::string("Model file \"") + c.file + "\""), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

}  // namespace
