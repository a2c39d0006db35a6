// The plane editor's saves as a person makes them: the program started once,
// Workshop, then Edit on the glider again for every row, a text typed into
// the description box or a box ticked with the mouse, then OK or Back; after
// each row the glider's file is compared byte for byte with what it should
// hold. Then a heavier glider saved so flies: korvel-run on the same data,
// its first tick's lift following the weight saved and its skin drawn.
#include <cstdio>
#include <functional>

#include "e2e_env.h"

namespace e2e {
namespace {

// Places of the shipped layout inside the plane editor's general page (the
// tab book's page starts at 26, 85): the description box, the retracts
// check box, and the up arrow of the weight spinner (0.5 lb a click).
constexpr int kDescriptionX = 271, kDescriptionY = 145;
constexpr int kRetractsX = 60, kRetractsY = 437;
constexpr int kWeightUpX = 255, kWeightUpY = 207;

constexpr const char* kGliderPath = "/Media/aircraft/glider/glider.mpf";

std::string With(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class WorkshopSaves : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (HasFatalFailure()) return;
    glider_ = dir_ + kGliderPath;
    // The glider's description in capitals: the pool then knows the text
    // in that spelling before anything is typed.
    std::string file = vtest::ReadFileText(glider_);
    const size_t at = file.find("Description \"") + 13;
    file.replace(at, file.find('"', at) - at, "ODD GLIDER");
    std::ofstream(glider_, std::ios::binary) << file;
    std::ofstream(dir_ + "/bin/veltaro.ini") << "[Prefs]\nBeenRunBefore=1\nInputMap=keyboard.inp\n"
                                                "WorkshopLastPlane=aircraft/glider/glider.mpf\n";
  }

 public:
  // The description box emptied and `text` typed into it (nothing typed
  // for an empty text).
  void TypeDescription(const std::string& window, const std::string& text) {
    Click(window, kDescriptionX, kDescriptionY);
    Shell("xdotool windowfocus --sync " + window + " key ctrl+a BackSpace");
    if (text.empty()) return;
    std::ofstream(dir_ + "/typed.txt", std::ios::binary) << text;
    Shell("xdotool type --delay 8 --file " + dir_ + "/typed.txt");
  }

  // korvel-run on the program's data: a glide from 1,500 ft at 18 mph,
  // calm, the chase view from tick 20. Its standard output; the frame of
  // tick 100 to `frame` when given.
  std::string Fly(const std::string& tag, int ticks, const std::string& frame = "") {
    const std::string rw = dir_ + "/runs/" + tag + "/";
    fs::create_directories(rw);
    std::ofstream(dir_ + "/Media/glide.mis")
        << "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\" "
           "msnEngineOn 0\n  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" "
           "msnWindVelocity 0 msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
           "  msnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/glider/glider.mpf\" msnCoordinate ( -40 0 ) "
           "msnGasLevel 0 msnVelocity 18 msnAltitude 1500 msnHeading 90 msnThrowModifier 1.00 )\n"
           "  msnSquadron ( \"PrimaryFlight\" ) )\n";
    std::ofstream(rw + "input.txt") << "2 inpThrottleAnalog -1\n20 inpViewChase\n";
    const std::string command = std::string(VELTARO_BIN_DIR "/korvel-run") + " --mission glide.mis --media " + dir_ +
                                "/Media --rw " + rw + " --fixed --seed 7 --time-scale 50 --ticks " +
                                std::to_string(ticks) + " --input " + rw + "input.txt --trace glider" +
                                (frame.empty() ? "" : " --frame " + frame + " --at 100") + " > " + rw + "out.txt 2> " +
                                rw + "err.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << vtest::ReadFileText(rw + "err.txt");
    log_ = vtest::ReadFileText(rw + "Error.log");
    return vtest::ReadFileText(rw + "out.txt");
  }

  // The lift's acceleration in the first tick (ft/s/s) from the trace.
  static double FirstTickLift(const std::string& out) {
    const size_t at = out.find("\n1,glider,");
    double x, y, z, vx, vy, vz;
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at + 10, "%lf,%lf,%lf,%lf,%lf,%lf", &x, &y, &z, &vx, &vy, &vz) != 6)
      return 0;
    constexpr double kG = 32.174, kRate = 20;
    return kG + vz * kRate;
  }

  std::string glider_;
  std::string log_;  // the last flight's Error.log
};

struct Row {
  const char* what;
  std::function<void(WorkshopSaves*, const std::string&)> edit;  // on the general page
  bool ok;                                                        // OK, else Back
  bool refused;  // a message box answers OK, and Back then leaves the editor
  // The file after the row, from the file before it (null: unchanged).
  std::function<std::string(const std::string&)> after;
};

TEST_F(WorkshopSaves, EachRowOfTypingAndClickingLeavesTheFileItShouldHold) {
  const std::string longText =
      "A two-metre glider for calm evenings: rudder, elevator and a polyhedral wing; the folding 11x7 propeller "
      "on a 150 W outrunner takes it to 400 ft in under a minute, then it thermals for as long as the light "
      "holds. Land into wind, nose slightly up, and let it settle on its skid.";
  const std::string quoted = "Folding 11\" prop, 2 m span.";
  auto typing = [](std::string text) {
    return [text](WorkshopSaves* t, const std::string& w) { t->TypeDescription(w, text); };
  };
  auto retracts = [](int clicks) {
    return [clicks](WorkshopSaves*, const std::string& w) {
      for (int i = 0; i < clicks; ++i) vtest::ClickAt(w, kRetractsX, kRetractsY);
    };
  };
  auto description = [](std::string to) {
    return [to](const std::string& f) {
      const size_t at = f.find("Description \"") + 13;
      return std::string(f).replace(at, f.find('"', at) - at, to);
    };
  };
  const Row rows[] = {
      {"a description with a double quote is refused", typing(quoted), true, true, nullptr},
      {"the description in another letter case than the one known", typing("Odd glider"), true, false,
       description("Odd glider")},
      {"an emptied description takes its line away", typing(""), true, false,
       [](const std::string& f) {
         const size_t at = f.find("  Description \"");
         return std::string(f).erase(at, f.find('\n', at) + 1 - at);
       }},
      {"a description given again after the emptied one", typing("Folding (11x7) prop, 'two' m"), true, false,
       [](const std::string& f) {
         return std::string(f).insert(f.rfind(')'), " Description \"Folding (11x7) prop, 'two' m\" ");
       }},
      {"a long description", typing(longText), true, false, description(longText)},
      {"the box ticked: that line alone changes and the skin stays", retracts(1), true, false,
       [](const std::string& f) { return With(f, "Retracts 0", "Retracts 1"); }},
      {"the box unticked and ticked again: the field untouched", retracts(2), true, false, nullptr},
      {"Back after typing and ticking", [&](WorkshopSaves* t, const std::string& w) {
         t->TypeDescription(w, "not kept");
         retracts(1)(t, w);
       }, false, false, nullptr},
  };

  Start({"-w"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "menu");
  ClickButton(window, "GUIMainScreen", "btnWorkshop");
  const std::string workshop = SettledShot(window, "workshop");
  std::string before = vtest::ReadFileText(glider_);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string tag = "row" + std::to_string(++n);
    ClickButton(window, "GUIWorkShopScreen", "btnEdit");
    const std::string editor = SettledShot(window, tag + "_editor");
    ASSERT_GT(Differing(editor, workshop), 10000) << "the plane editor did not show";
    row.edit(this, window);
    const std::string edited = SettledShot(window, tag + "_edited");
    ClickButton(window, "GUIWorkShopPlaneScreen", row.ok ? "btnOK" : "btnBack");
    if (row.refused) {
      EXPECT_TRUE(WaitForLog("it is not stored", 10));
      // The message box, a window of its own, answered with Return.
      const std::string box = WaitForWindow("", window);
      ASSERT_FALSE(box.empty()) << "no message box";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Shot(box, tag + "_box");  // looked at: the reason above an OK button
      Press(box, "Return");
      const std::string shown = "xdotool search --onlyvisible --classname '^Veltaro$' 2>/dev/null | grep -x " + box;
      for (int i = 0; i < 100 && !Shell(shown).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(Shell(shown).empty()) << "the message box stayed";
      const std::string again = SettledShot(window, tag + "_still_editing");
      // The editor as it was, the skin's preview painted again whole
      // where the box covered it (the text cursor may blink).
      EXPECT_LT(Differing(again, edited), 400) << "the editor did not stay open, or the box left its picture";
      EXPECT_GT(Differing(again, workshop), 10000) << "the editor did not stay open";
      ClickButton(window, "GUIWorkShopPlaneScreen", "btnBack");
    }
    const std::string back = SettledShot(window, tag + "_workshop");
    EXPECT_GT(Differing(back, editor), 10000) << "the editor did not close";
    const std::string expected = row.after ? row.after(before) : before;
    const std::string now = vtest::ReadFileText(glider_);
    EXPECT_EQ(now, expected);
    before = now;
  }
}

// By hand: launched level at 18 mph (26.4 ft/s) the glider's wing gives the
// same lift in the first tick whatever it weighs, so the lift's upward
// acceleration, g plus the vertical acceleration of that tick, goes as one
// over the mass: 2.2 lb made 3.2 lb leave 2.2 / 3.2 = 0.6875 of it.
//
// The glider made heavier with the weight spinner's arrow and saved with OK
// flies as saved: its mass reaches the flight, and its skin, kept by the
// save, is drawn.
TEST_F(WorkshopSaves, TheSavedGliderFliesWithItsNewWeightAndItsSkin) {
  const double liftBefore = FirstTickLift(Fly("before", 3));
  const std::string shipped = vtest::ReadFileText(glider_);

  Start({"-w"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "menu");
  ClickButton(window, "GUIMainScreen", "btnWorkshop");
  SettledShot(window, "workshop");
  ClickButton(window, "GUIWorkShopScreen", "btnEdit");
  SettledShot(window, "editor");
  Click(window, kWeightUpX, kWeightUpY);
  Click(window, kWeightUpX, kWeightUpY);
  SettledShot(window, "heavier");
  ClickButton(window, "GUIWorkShopPlaneScreen", "btnOK");
  SettledShot(window, "saved");
  EXPECT_EQ(vtest::ReadFileText(glider_), With(shipped, "Weight 2.2", "Weight 3.2"));

  const std::string frame = dir_ + "/saved_glider.png";
  const std::string out = Fly("after", 101, frame);
  const double liftAfter = FirstTickLift(out);
  std::printf("first tick's lift: %.2f ft/s/s at 2.2 lb, %.2f at 3.2 lb: %.4f of it (by hand 0.6875)\n", liftBefore,
              liftAfter, liftAfter / liftBefore);
  RecordProperty("lift_ratio", std::to_string(liftAfter / liftBefore));
  ASSERT_GT(liftBefore, 1.0);
  EXPECT_NEAR(liftAfter / liftBefore, 2.2 / 3.2, 0.03 * 2.2 / 3.2);
  EXPECT_EQ(log_.find("couldn't load"), std::string::npos) << log_;

  // The chase view from behind: the white skin shows on the wing (drawn
  // unskinned the glider is red all over), and the glider's part of the
  // frame is the golden one (looked at).
  ASSERT_TRUE(fs::exists(frame));
  constexpr const char* kGliderBox = "440x100+100+180";
  EXPECT_GT(CountPixels(frame, kGliderBox, "r>0.85&&g>0.85&&b>0.85"), 800) << "no white skin";
  const std::string part = dir_ + "/saved_glider_part.png";
  Shell("convert '" + frame + "' -crop " + kGliderBox + " +repage '" + part + "'");
  const std::string golden = VELTARO_SOURCE_DIR "/tests/data/frontend/saved_glider_chase.png";
  ASSERT_TRUE(fs::exists(part) && fs::exists(golden));
  const std::string unlike = Shell("compare -metric AE -fuzz 10% '" + part + "' '" + golden + "' null: 2>&1");
  EXPECT_LT(std::atol(unlike.c_str()), 440 * 100 / 100) << "the glider is not drawn as the golden shows: " << unlike;
}

}  // namespace
}  // namespace e2e
