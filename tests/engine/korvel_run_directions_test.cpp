// Every control acts the way the pilot moves it: korvel-run flies the same
// flight twice, once without and once with one command, and the difference
// of the two traces a little later shows the control's effect on the
// model's roll, pitch, heading, lift and drag. Only the sign and a clear
// margin are judged, so that a recalibrated model still passes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "flight_fixture.h"
#include "tests/support/png.h"
#include "tests/support/scene_file.h"

namespace {

using vtest::ReadText;
using vtest::WriteText;

// One traced object at one tick.
struct State {
  double z = 0, vx = 0, vy = 0, vz = 0, roll = 0, pitch = 0, yaw = 0;
};

// The trace of one object, by tick.
std::map<uint32_t, State> ReadStates(const std::string& out, const std::string& name) {
  std::map<uint32_t, State> states;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string w; std::getline(fields, w, ',');) f.push_back(w);
    if (f.size() != 15 || f[1] != name || f[0] == "tick") continue;
    State s;
    s.z = std::stod(f[4]);
    s.vx = std::stod(f[5]);
    s.vy = std::stod(f[6]);
    s.vz = std::stod(f[7]);
    s.roll = std::stod(f[8]);
    s.pitch = std::stod(f[9]);
    s.yaw = std::stod(f[10]);
    states[uint32_t(std::stoul(f[0]))] = s;
  }
  return states;
}

// The heading change from a to b in degrees, within -180..180 (counter-
// clockwise, to the left, positive).
double Turn(double a, double b) { return std::remainder(b - a, 360.0); }

// What a case judges, with the trace quantity's sign conventions: roll
// positive with the right wing down, pitch positive nose up, heading
// counter-clockwise (a turn to the left) positive.
enum class Quantity { kRoll, kPitch, kHeading, kClimb, kEnergy };

double Measure(Quantity q, const State& base, const State& moved) {
  switch (q) {
    case Quantity::kRoll:
      return moved.roll - base.roll;
    case Quantity::kPitch:
      return moved.pitch - base.pitch;
    case Quantity::kHeading:
      return Turn(base.yaw, moved.yaw);
    case Quantity::kClimb:  // ft/s upward: the lift
      return moved.vz - base.vz;
    case Quantity::kEnergy: {  // ft²/s² per unit mass: the work of the drag
      auto energy = [](const State& s) { return 0.5 * (s.vx * s.vx + s.vy * s.vy + s.vz * s.vz) + 32.174 * s.z; };
      return energy(moved) - energy(base);
    }
  }
  return 0;
}

const char* NameOf(Quantity q) {
  switch (q) {
    case Quantity::kRoll: return "roll";
    case Quantity::kPitch: return "pitch";
    case Quantity::kHeading: return "heading";
    case Quantity::kClimb: return "climb";
    case Quantity::kEnergy: return "energy";
  }
  return "?";
}

struct DirectionCase {
  const char* name;
  const char* command;  // given at the case's first tick ...
  int taps;             // ... and again at each of the next taps - 1 ticks
  Quantity quantity;
  double margin;        // signed: the least change the command must make
};

class KorvelRunDirections : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-directions.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    rw = top + "/rw/";
    std::filesystem::create_directories(rw);
    WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=20\n");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
  // Flies the script (the base lines, then the case's command from tick
  // `at`) and answers the trace of `traced`.
  std::map<uint32_t, State> Fly(const std::string& where, const std::string& base, const DirectionCase* c,
                                uint32_t at, uint32_t ticks, const std::string& traced) {
    std::string script = base;
    for (int i = 0; c && i < c->taps; ++i) script += std::to_string(at + uint32_t(i)) + " " + c->command + "\n";
    const std::string input = top + "/input.txt";
    WriteText(input, script);
    const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run " + where + " --rw " + rw +
                                " --seed 7 --fixed --time-scale 100 --ticks " + std::to_string(ticks) +
                                " --input " + input + " --trace " + traced + " >" + top + "/out.txt 2>" + top +
                                "/err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(top + "/err.txt");
    const std::string out = ReadText(top + "/out.txt");
    EXPECT_EQ(out.find("player,"), std::string::npos) << "judged broken or replaced";
    return ReadStates(out, traced);
  }
  // The change each case makes at tick `judged` against the flight without it.
  void Judge(const std::string& where, const std::string& base, const std::vector<DirectionCase>& cases, uint32_t at,
             uint32_t judged, const std::string& traced) {
    const std::map<uint32_t, State> plain = Fly(where, base, nullptr, at, judged + 1, traced);
    ASSERT_TRUE(plain.count(judged));
    for (const DirectionCase& c : cases) {
      const std::map<uint32_t, State> moved = Fly(where, base, &c, at, judged + 1, traced);
      ASSERT_TRUE(moved.count(judged)) << c.name;
      const double change = Measure(c.quantity, plain.at(judged), moved.at(judged));
      RecordProperty(c.name, std::to_string(change));
      if (c.margin > 0)
        EXPECT_GT(change, c.margin) << c.name << ": " << c.command << " changes the " << NameOf(c.quantity) << " by "
                                    << change;
      else
        EXPECT_LT(change, c.margin) << c.name << ": " << c.command << " changes the " << NameOf(c.quantity) << " by "
                                    << change;
    }
  }

  // The frame of tick 30 of the default mission flown by the script, with
  // the settings file given afresh (the views keep theirs in it).
  void Draw(const std::string& settings, const std::string& script, vtest::RgbPicture* picture) {
    WriteText(rw + "korvel-run.ini", settings);
    WriteText(top + "/frame.txt", script);
    const std::string frame = top + "/frame.png";
    std::filesystem::remove(frame);
    const std::string run = std::string(VELTARO_BIN_DIR) + "/korvel-run --mission demo.mis --media " +
                            VELTARO_SOURCE_DIR + "/media --rw " + rw + " --seed 7 --fixed --ticks 31 --input " +
                            top + "/frame.txt --frame " + frame + " --at 30 >" + top + "/out.txt 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0) << ReadText(top + "/out.txt");
    ASSERT_TRUE(vtest::ReadPng(frame, picture));
  }

  std::string top, rw;
};

// The default trainer of demo.mis: full throttle from rest, some up
// elevator for the take-off, then the stick let go; at tick 170 (8.5 s) it
// climbs at about 30 ft and 70 ft/s. Each command is judged 0.4 s after it
// starts. The trim keys step by the keyboard's 0.02 (ten taps): the up trim
// of the elevator, like the stick pushed up (forward), lowers the nose;
// the aileron trim's up key and the rudder trim's right key act like the
// stick and the rudder moved to the right.
TEST_F(KorvelRunDirections, EveryControlAndTrimOfTheTrainerActsTheWayItIsMoved) {
  const std::string where = "--mission demo.mis --media " + std::string(VELTARO_SOURCE_DIR) + "/media";
  const std::string base = "5 inpToggleEngineState 0\n10 inpThrottleAnalog 1\n60 inpStickYAnalog 0.3\n"
                           "100 inpStickYAnalog 0\n";
  const std::vector<DirectionCase> cases = {
      {"stick_right_rolls_right", "inpStickXAnalog 0.5", 1, Quantity::kRoll, 5},
      {"stick_left_rolls_left", "inpStickXAnalog -0.5", 1, Quantity::kRoll, -5},
      {"stick_back_raises_the_nose", "inpStickYAnalog 0.5", 1, Quantity::kPitch, 3},
      {"stick_forward_lowers_the_nose", "inpStickYAnalog -0.5", 1, Quantity::kPitch, -3},
      {"right_rudder_turns_right", "inpRudderAnalog 0.5", 1, Quantity::kHeading, -1},
      {"left_rudder_turns_left", "inpRudderAnalog -0.5", 1, Quantity::kHeading, 1},
      {"elevator_trim_up_lowers_the_nose", "inpElevatorTrimUpDigital 0.02", 10, Quantity::kPitch, -1},
      {"elevator_trim_down_raises_the_nose", "inpElevatorTrimDownDigital -0.02", 10, Quantity::kPitch, 1},
      {"aileron_trim_up_rolls_right", "inpAileronTrimUpDigital 0.02", 10, Quantity::kRoll, 5},
      {"aileron_trim_down_rolls_left", "inpAileronTrimDownDigital -0.02", 10, Quantity::kRoll, -5},
      {"rudder_trim_right_turns_right", "inpRudderTrimRightDigital 0.02", 10, Quantity::kHeading, -0.7},
      {"rudder_trim_left_turns_left", "inpRudderTrimLeftDigital -0.02", 10, Quantity::kHeading, 0.7},
  };
  Judge(where, base, cases, 170, 178, "trainer");
}

// On the ground the stick and the rudder steer the trainer (its nose
// wheel, and the rudder in the propeller's wash): taxiing at a low
// throttle (enough to roll it against the runway's rolling resistance),
// 2 s after the stick or the rudder is moved to one side, it heads that
// way, its wheels still on the field.
TEST_F(KorvelRunDirections, TheStickAndTheRudderSteerTheTrainerOnTheGround) {
  const std::string where = "--mission demo.mis --media " + std::string(VELTARO_SOURCE_DIR) + "/media";
  const std::string base = "5 inpToggleEngineState 0\n10 inpThrottleAnalog -0.3\n";
  const std::vector<DirectionCase> cases = {
      {"stick_right_steers_right", "inpStickXAnalog 0.5", 1, Quantity::kHeading, -5},
      {"stick_left_steers_left", "inpStickXAnalog -0.5", 1, Quantity::kHeading, 5},
      // The rudder steers through the fin, which feels only part of the
      // slipstream at taxiing power: a smaller turn, but the same way.
      {"right_rudder_steers_right", "inpRudderAnalog 0.5", 1, Quantity::kHeading, -1},
      {"left_rudder_steers_left", "inpRudderAnalog -0.5", 1, Quantity::kHeading, 1},
  };
  Judge(where, base, cases, 60, 100, "trainer");
  // Taxiing, not flying: the steered trainer stays on its wheels.
  const DirectionCase& hard = cases[0];
  for (const auto& [tick, s] : Fly(where, base, &hard, 60, 101, "trainer")) ASSERT_LT(s.z, 1.5) << tick;
}

// Taxiing at walking pace (the throttle a little open, 5 to 7 ft/s) with
// the stick held fully over, which turns the nose wheel all the way: the
// trainer turns circles on its wheels, both ways, and never leans onto a
// wing tip. With its wheels 0.84 ft apart and 30 degrees of steering it
// rolled over onto a tip within a few seconds of such a turn.
TEST_F(KorvelRunDirections, AFullStickTurnAtWalkingPaceStaysOnTheWheels) {
  const std::string where = "--mission demo.mis --media " + std::string(VELTARO_SOURCE_DIR) + "/media";
  const std::string base = "5 inpToggleEngineState 0\n10 inpThrottleAnalog -0.65\n";
  struct Turning {
    DirectionCase held;
    bool right;
  };
  for (const Turning& t : {Turning{{"right", "inpStickXAnalog 1", 1, Quantity::kHeading, 0}, true},
                           Turning{{"left", "inpStickXAnalog -1", 1, Quantity::kHeading, 0}, false}}) {
    const DirectionCase& c = t.held;
    const std::map<uint32_t, State> trace = Fly(where, base, &c, 100, 600, "trainer");
    ASSERT_TRUE(trace.count(599)) << c.name;
    double turned = 0, steepest = 0, fastest = 0;
    for (auto it = trace.lower_bound(100); std::next(it) != trace.end(); ++it) {
      turned += Turn(it->second.yaw, std::next(it)->second.yaw);
      steepest = std::max(steepest, std::fabs(it->second.roll));
      fastest = std::max(fastest, std::hypot(it->second.vx, it->second.vy));
      ASSERT_LT(it->second.z, 1.5) << c.name << " at tick " << it->first;
    }
    RecordProperty(std::string(c.name) + "_turned", std::to_string(turned));
    RecordProperty(std::string(c.name) + "_roll", std::to_string(steepest));
    EXPECT_GT(std::fabs(turned), 720.0) << c.name << ": it turned " << turned << " degrees";
    EXPECT_EQ(turned < 0, t.right) << c.name << ": it turned " << turned << " degrees";
    EXPECT_LT(fastest, 8.0) << c.name;
    EXPECT_LT(steepest, 8.0) << c.name << ": it leant " << steepest << " degrees";
  }
}

// The default trainer has no flaps; the glider fixture has (an inner
// element of each wing), and here a pilot station so that the input flies
// it. Five seconds into its glide the flaps go fully down: 0.2 s later it
// sinks less (more lift) and has lost energy (more drag) against the glide
// without them.
TEST_F(KorvelRunDirections, TheFlapsAddLiftAndDrag) {
  const std::string media = top + "/media/";
  std::filesystem::create_directories(media + "airfoils");
  for (const char* name : {"NACA3409.mpf", "NACA0009.mpf"})
    std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/airfoils/" + name,
                               media + "airfoils/" + name);
  std::string text = ReadText(std::string(VELTARO_TEST_DATA) + "/korvel-run/glider.txt");
  const std::string parts = "  container Parts\n";
  const size_t at = text.find(parts);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + parts.size(),
              "    props (obProto 'CCrewPos obCrewType 'pilot obViewPt 0 0 0.3 crewRadius 0.4)\n"
              "    object pilot\n    endobject\n");
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(text, media + "glider.sm", &error)) << error;
  const std::string where = "--scene glider.sm --media " + media;
  // The flap axis runs -1 (up) .. 1 (fully down).
  const std::string base = "2 inpFlapsAnalog -1\n";
  const std::vector<DirectionCase> cases = {
      {"flaps_down_lift", "inpFlapsAnalog 1", 1, Quantity::kClimb, 1.0},
      {"flaps_down_drag", "inpFlapsAnalog 1", 1, Quantity::kEnergy, -5.0},
  };
  Judge(where, base, cases, 100, 104, "Glider");
}

// The default trainer at rest, drawn from behind and a little above by the
// external view at 6 ft (the frame of tick 30 as korvel-run writes it): the
// stick and the rudder moved fully at tick 3 show their surfaces deflected
// the way they act, against the picture with the controls at rest. Seen
// from above the plane of a surface, one whose trailing edge goes down
// shows more of its (yellow) top, one that goes up less.
struct Yellow {
  double count = 0, sumX = 0;
};

Yellow YellowIn(const vtest::RgbPicture& p, int x0, int y0, int x1, int y1) {
  Yellow y;
  for (int row = std::max(0, y0); row < std::min(p.height, y1); ++row)
    for (int col = std::max(0, x0); col < std::min(p.width, x1); ++col) {
      const uint8_t* c = &p.rgb[(size_t(row) * size_t(p.width) + size_t(col)) * 3];
      if (c[0] > 190 && c[1] > 150 && c[2] < 90) {
        y.count += 1;
        y.sumX += col;
      }
    }
  return y;
}

// The picture's figures of the surfaces: the left aileron's yellow less the
// right's (the model's left wing is on the picture's left), the elevator's
// yellow beside the fuselage, and the mean column of the fin's yellow.
struct Surfaces {
  double ailerons = 0, elevator = 0, fin = 0;
};

Surfaces SurfacesOf(const vtest::RgbPicture& p) {
  Surfaces s;
  s.ailerons = YellowIn(p, 40, 150, 210, 200).count - YellowIn(p, 430, 150, 600, 200).count;
  s.elevator = YellowIn(p, 150, 300, 280, 350).count + YellowIn(p, 360, 300, 490, 350).count;
  const Yellow fin = YellowIn(p, 280, 160, 360, 205);
  s.fin = fin.count > 0 ? fin.sumX / fin.count : 0;
  return s;
}

TEST_F(KorvelRunDirections, TheSurfacesAreDrawnDeflectedTheWayTheyAct) {
  // The external view 6 ft behind the model.
  auto draw = [&](const std::string& command, vtest::RgbPicture* picture) {
    Draw("[Prefs]\nDesiredSimRate=20\nVMainCurExtZoom=6\n",
         "2 inpViewExternal\n" + (command.empty() ? "" : "3 " + command + "\n"), picture);
  };
  vtest::RgbPicture rest;
  ASSERT_NO_FATAL_FAILURE(draw("", &rest));
  const Surfaces still = SurfacesOf(rest);
  // The picture shows the model: its ailerons, elevator and fin are there.
  ASSERT_GT(YellowIn(rest, 40, 150, 210, 200).count, 100);
  ASSERT_GT(still.elevator, 500);
  ASSERT_GT(YellowIn(rest, 280, 160, 360, 205).count, 50);

  struct Case {
    const char* command;
    double Surfaces::*figure;
    double margin;  // signed: the least change against the picture at rest
  };
  const Case cases[] = {
      {"inpStickXAnalog 1", &Surfaces::ailerons, 150},    // left aileron down, right up
      {"inpStickXAnalog -1", &Surfaces::ailerons, -150},  // left up, right down
      {"inpStickYAnalog 1", &Surfaces::elevator, -300},  // stick back: trailing edge up
      {"inpStickYAnalog -1", &Surfaces::elevator, 300},  // stick forward: down
      {"inpRudderAnalog 1", &Surfaces::fin, 3},          // trailing edge to the right
      {"inpRudderAnalog -1", &Surfaces::fin, -3},        // to the left
  };
  for (const Case& c : cases) {
    vtest::RgbPicture moved;
    ASSERT_NO_FATAL_FAILURE(draw(c.command, &moved));
    const double change = SurfacesOf(moved).*c.figure - still.*c.figure;
    RecordProperty(c.command, std::to_string(change));
    if (c.margin > 0)
      EXPECT_GT(change, c.margin) << c.command;
    else
      EXPECT_LT(change, c.margin) << c.command;
  }
}

// The model's own colours (its red wing and yellow trim) in rows y0..y1
// of the middle half of the picture's width.
int ModelPixels(const vtest::RgbPicture& p, int y0, int y1) {
  int n = 0;
  for (int row = y0; row < y1; ++row)
    for (int col = p.width / 4; col < p.width * 3 / 4; ++col) {
      const uint8_t* c = &p.rgb[(size_t(row) * size_t(p.width) + size_t(col)) * 3];
      const bool red = c[0] > 170 && c[1] < 80 && c[2] < 80;
      const bool yellow = c[0] > 190 && c[1] > 150 && c[2] < 90;
      if (red || yellow) ++n;
    }
  return n;
}

// The cockpit view (F3) looks out of the model from the pilot's seat: the
// field and the sky ahead, the model's nose at the bottom of the picture,
// not the inside of the fuselage. A view pressed after it looks at the
// model again from where it looks when pressed first, and keeps no eye of
// the cockpit's.
TEST_F(KorvelRunDirections, TheCockpitViewLooksOutAndTheViewsPressedAfterItShowTheModel) {
  auto draw = [&](const std::string& script, vtest::RgbPicture* picture) {
    Draw("[Prefs]\nDesiredSimRate=20\n", script, picture);
  };
  vtest::RgbPicture cockpit;
  ASSERT_NO_FATAL_FAILURE(draw("2 inpViewCockpit\n", &cockpit));
  const int h = cockpit.height;
  EXPECT_LT(ModelPixels(cockpit, 0, h * 3 / 4), cockpit.width * h / 100) << "the model hides the view ahead";
  EXPECT_GT(ModelPixels(cockpit, h * 3 / 4, h), cockpit.width * h / 100) << "no nose below the view ahead";
  for (const char* view : {"inpViewChase", "inpViewExternal"}) {
    vtest::RgbPicture first, after;
    ASSERT_NO_FATAL_FAILURE(draw(std::string("2 ") + view + "\n", &first));
    ASSERT_NO_FATAL_FAILURE(draw(std::string("2 inpViewCockpit\n10 ") + view + "\n", &after));
    const int seen = ModelPixels(first, first.height / 4, first.height * 3 / 4);
    EXPECT_GT(seen, 300) << view << " pressed first shows the model";
    EXPECT_NEAR(ModelPixels(after, after.height / 4, after.height * 3 / 4), seen, 0.2 * seen) << view << " pressed after the cockpit view";
  }
}

}  // namespace
