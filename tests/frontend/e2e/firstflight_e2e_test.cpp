// The first flight, end to end, with each renderer: the program starts on
// the default data, the main menu's Free Flight, the trainer on the field
// Clover in clear weather, Fly; in the flight the engine is started, the
// throttle held open for seconds and the stick pulled back; the trainer
// leaves the ground (the flight trace says so), the picture shows the model
// over the field, Escape brings the free-flight screen back, and the
// program ends with code 0 when asked to quit.
#include <algorithm>

#include "renderers_e2e.h"

namespace e2e {
namespace {

class FirstFlight : public EveryRendererTest {};

TEST_P(FirstFlight, TrainerTakesOffFromCloverAndTheProgramEndsCleanly) {
  const Renderer renderer = GetParam();
  const std::string tag = renderer.tag;
  const pid_t program = Start({"-w", "-rend", renderer.name}, {"VELTARO_FLIGHT_TRACE=1"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty()) << "no main window";
  SettledShot(window, tag + "_menu");

  // Free Flight: the trainer (the second aircraft of the list), the field
  // Clover (the only one) and clear weather (the first preset); the event
  // stays free flight.
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, tag + "_freefly");
  Click(window, kPlaneTabX, kTabY);
  WheelDown(window, kComboX, kComboY);
  Click(window, kFieldTabX, kTabY);
  Click(window, kWeatherTabX, kTabY);
  const std::string chosen = SettledShot(window, tag + "_chosen");
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  const std::string mission = vtest::ReadFileText(dir_ + "/Media/_temp.mis");
  for (const char* line : {"msnSMFileName \"fields/Clover/clover.sm\"", "msnWeather \"Weather/Clear.mpf\"",
                           "msnAircraft \"aircraft/trainer/trainer.mpf\"", "msnEvent \"CEventFreeFlyAI\""})
    EXPECT_NE(mission.find(line), std::string::npos) << line << "\n" << mission;
  // A Direct3D flight takes the whole display and shows its 640 x 480 mode
  // in the middle; its pictures are that part of the window.
  ASSERT_TRUE(WaitForSize(window, renderer.direct3D ? "1024x768" : "640x480"));
  auto flightShot = [&](const std::string& name) {
    const std::string shot = Shot(window, name);
    if (renderer.direct3D) Shell("convert " + shot + " -crop 640x480+192+144 +repage " + shot);
    return shot;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const std::string parked = flightShot(tag + "_parked");

  // Engine on; the throttle opened in twenty taps of A (each a step of one
  // twentieth, held for a few ticks as a finger does), a few seconds of
  // take-off run, then the stick pulled back (Down arrow) with the throttle
  // still open.
  Hold("e");
  std::string taps;
  for (int i = 0; i < 20; ++i) taps += " keydown a sleep 0.12 keyup a sleep 0.12";
  Shell("xdotool" + taps + " sleep 5 keydown Down sleep 1 keyup Down sleep 2");
  const std::string flying = flightShot(tag + "_flying");  // looked at: sky, tree line, the model

  // The program drew a flight, not the menu's picture.
  Shell("convert " + chosen + " -crop 640x480+0+0 +repage " + dir_ + "/" + tag + "_chosen_part.png");
  EXPECT_GT(Differing(flying, dir_ + "/" + tag + "_chosen_part.png"), 640 * 480 / 2);
  // The field's ground fills the lower part of the picture seen from the
  // pilot's station: green grass, not the black of an empty frame.
  const std::vector<double> ground = MeanColour(parked, "640x120+0+360");
  EXPECT_GT(ground[1], 0.15) << "the ground is not drawn (mean colour " << ground[0] << " " << ground[1] << " "
                             << ground[2] << ")";
  EXPECT_GT(ground[1], ground[2]) << "the lower part of the picture is not grass";

  // The model on the field: the trainer's red and yellow, five or six
  // pixels at the far end of the runway in the band above the info text and
  // between the trees' trunks, where the grass (green above red), the
  // runway (grey) and the sky (blue) have none: red above green
  // and well above blue, however each renderer shades the model.
  EXPECT_GE(CountPixels(parked, "440x45+100+215", "r>g+0.03&&r>b+0.15"), 3)
      << "no model in the picture";

  // The field's welcome message in its own red, with either renderer.
  EXPECT_GE(CountPixels(parked, "200x40+220+288", "r>0.6&&g<0.3&&b<0.3"), 400)
      << "the welcome message is not drawn in its colour";

  // The trace: the trainer was there from the first ticks and climbed
  // clear of the ground it started on.
  const std::vector<TracePoint> trace = ReadTrace(dir_ + "/Media/flighttrace.csv");
  ASSERT_FALSE(trace.empty()) << "no player aircraft was traced";
  const double startZ = trace.front().z;
  double highest = startZ;
  for (const TracePoint& p : trace) highest = std::max(highest, p.z);
  EXPECT_GT(highest - startZ, 5.0) << "the trainer did not leave the ground (" << trace.size() << " ticks traced, "
                                   << "start height " << startZ << " ft; it needs the engine, throttle and stick "
                                   << "commands applied to the aircraft and the wheels' contact response)";

  // Escape, yes: the free-flight screen comes back as it was left.
  ASSERT_TRUE(EndFlight());
  ASSERT_TRUE(WaitForLog("CGUIApp::LaunchSIM(): showing last screen"));
  ASSERT_TRUE(WaitForSize(window, "800x600"));
  EXPECT_LT(Differing(SettledShot(window, tag + "_back"), chosen), 400) << "the free-flight screen did not come back";
  EXPECT_EQ(Log().find("The flight could not start"), std::string::npos);

  // Quit on the free-flight screen, then on the main menu if it shows.
  Click(window, kQuitX, kQuitY);
  int code = box_.WaitFor(program, 3);
  // The window goes out of sight as soon as the program ends: only a shown
  // one is the main menu.
  const bool shown = !Shell("xdotool search --onlyvisible --classname '^Veltaro$' 2>/dev/null | grep -x " + window).empty();
  if (code == -1 && !shown) code = box_.WaitFor(program, 15);
  if (code == -1) {
    SettledShot(window, tag + "_menu_again");
    ClickButton(window, "GUIMainScreen", "btnQuit");
    code = box_.WaitFor(program, 15);
  }
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, FirstFlight, kEveryRenderer, RendererTestName);

}  // namespace
}  // namespace e2e
