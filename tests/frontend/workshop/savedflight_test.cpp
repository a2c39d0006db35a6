// What the workshop saves is what the next flight flies: the trainer made
// heavier on the plane editor's general page and its engine given twice the
// power in the engine editor, both saved with OK, then flown by korvel-run
// on the saved files: the stall speed rises as the square root of the
// weight, and the static thrust with the engine's new speed.
//
// By hand: the trainer's wing of 4.59 sq ft at CLmax 1.2 stalls at
// V = sqrt(2 W / (rho S CLmax)) = 27.6 ft/s for 5 lb at sea level
// (0.002377 slug/cu ft); 7.2 lb gives 27.6 * sqrt(1.44) = 33.1 ft/s. A
// fixed propeller's static thrust goes as the square of its speed and the
// power it takes as the cube, so twice the power turns it 2^(1/3) = 1.26
// times as fast for 1.59 times the thrust; the 10 x 6 propeller's
// published static thrust is 1.26 lbf at 6000 rev/min.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/screens/engineeditor.h"
#include "frontend/screens/planeeditor.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTrainer = "aircraft/trainer/trainer.mpf";
constexpr const char* kEngine = "engines/glow40.mpf";
constexpr int kRate = 20;  // korvel-run's ticks a second

class SavedFlight : public WorkshopTest {
 protected:
  void SetUp() override {
    WorkshopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Everything a flight reads; the flights write beside, not into, it.
    fs::copy(kMedia, scratch.ro, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    runs = scratch.rw + "runs/";
    fs::create_directories(runs);
    // A mission in the air over Clover, calm, no referee; the elevator
    // held at 0.2 to 1.0 in steps of 15 s with the engine stopped.
    Put("stall.mis", Mission(kTrainer, 30, 1500));
    std::ofstream(runs + "stall.txt") << "2 inpThrottleAnalog -1\n2 inpToggleEngineState 0\n2 inpStickYAnalog 0.2\n"
                                         "301 inpStickYAnalog 0.4\n601 inpStickYAnalog 0.6\n"
                                         "901 inpStickYAnalog 0.8\n1201 inpStickYAnalog 1.0\n";
    // The stand: the trainer's engine and propeller in a copy of it heavy
    // enough to stay where it stands, at full throttle.
    Put("static.mis", Mission("aircraft/trainer/stand.mpf", 0, 0));
    std::ofstream(runs + "static.txt") << "2 inpToggleEngineState 0\n4 inpThrottleAnalog 1\n";
    // The throttle opened without the engine's start key: an electric
    // motor turns on the throttle alone, a glow engine needs starting.
    std::ofstream(runs + "throttle.txt") << "4 inpThrottleAnalog 1\n";
  }

  static std::string Mission(const char* aircraft, int mph, int feet) {
    return std::string("Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\"") +
           " msnEngineOn 0\n  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0"
           " msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
           "  msnPrimaryFlight ( msnCount 1 msnAircraft \"" +
           aircraft + "\" msnCoordinate ( -40 0 ) msnGasLevel 40 msnVelocity " + std::to_string(mph) +
           " msnAltitude " + std::to_string(feet) +
           " msnHeading 90 msnThrowModifier 1.00 )\n  msnSquadron ( \"PrimaryFlight\" ) )\n";
  }

  // korvel-run's lines for a mission and its input.
  std::vector<std::string> Run(const std::string& mission, const std::string& input, int ticks) {
    const std::string out = runs + mission + ".out";
    const std::string command = std::string(VELTARO_BIN_DIR "/korvel-run") + " --mission " + mission + " --media " +
                                scratch.ro + " --rw " + runs + " --fixed --seed 1 --time-scale 20 --ticks " +
                                std::to_string(ticks) + " --input " + runs + input +
                                " --trace trainer --power engine > " + out + " 2> " + out + ".err";
    EXPECT_EQ(std::system(command.c_str()), 0) << screens_test::ReadAll(out + ".err");
    std::vector<std::string> lines;
    std::istringstream in(screens_test::ReadAll(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::vector<double> Fields(const std::string& line) {
    std::vector<double> v;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) v.push_back(std::atof(cell.c_str()));
    return v;
  }

  // The least of the airspeeds held (each step's last 7.5 s averaged).
  double StallSpeed() {
    std::vector<double> speed;
    for (const std::string& line : Run("stall.mis", "stall.txt", 1500)) {
      if (line.find(",trainer,") == std::string::npos || line.rfind("power,", 0) == 0) continue;
      const std::vector<double> f = Fields(line);
      if (f.size() >= 8) speed.push_back(std::sqrt(f[5] * f[5] + f[6] * f[6] + f[7] * f[7]));
    }
    EXPECT_EQ(speed.size(), 1500u);
    double least = 1e9;
    for (size_t step = 0; step + 1 < 6 && speed.size() == 1500; ++step) {
      double sum = 0;
      for (size_t i = step * 300 + 150; i < step * 300 + 300; ++i) sum += speed[i];
      least = std::min(least, sum / 150);
    }
    return least;
  }

  struct Stand {
    double rpm = 0, thrust = 0, moved = 1e9;
  };
  // The engine's line after ten seconds at full throttle, and how far the
  // stand moved.
  Stand StaticThrust(const char* input = "static.txt") {
    // The stand follows the trainer as saved, engine and all.
    std::string stand = File(kTrainer);
    const size_t name = stand.find("Name \"Trainer 40\"");
    const size_t weight = stand.find("Weight ");
    EXPECT_NE(name, std::string::npos);
    EXPECT_NE(weight, std::string::npos);
    if (name == std::string::npos || weight == std::string::npos) return {};
    stand.replace(weight, stand.find_first_of(" \n)", weight + 7) - weight, "Weight 200");
    stand.replace(stand.find("Name \"Trainer 40\""), 17, "Name \"Stand\"");
    Put("aircraft/trainer/stand.mpf", stand);
    Stand s;
    double x0 = 0;
    for (const std::string& line : Run("static.mis", input, 10 * kRate + 1)) {
      const std::vector<double> f = Fields(line.substr(line.rfind("power,", 0) == 0 ? 6 : 0));
      if (line.rfind("power,", 0) == 0 && f.size() >= 4 && int(f[0]) == 10 * kRate) s = {f[2], f[3], s.moved};
      if (line.rfind("1,trainer,", 0) == 0 && f.size() > 2) x0 = f[2];
      if (line.rfind(std::to_string(10 * kRate) + ",trainer,", 0) == 0 && f.size() > 2) s.moved = std::fabs(f[2] - x0);
    }
    fs::remove(scratch.ro + "aircraft/trainer/stand.mpf");
    return s;
  }

  std::string runs;
};

TEST_F(SavedFlight, AHeavierTrainerStallsFasterAndAStrongerEngineThrustsHarder) {
  const double stall5 = StallSpeed();
  const Stand before = StaticThrust();

  // The plane editor's general page: 5 lb become 7.2 lb; OK saves.
  ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUIWorkShopPlaneScreen"), new CScreenParam(kTrainer), true));
  auto* editor = dynamic_cast<CWorkShopPlaneScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(editor, nullptr);
  CWorkShopPlaneGenScreen* general = editor->GetGeneralPage();
  general->GetWeight()->setValue(7.2);
  general->handle(general->GetWeight(), FXSEL(FX::SEL_CHANGED, CWorkShopPlaneGenScreen::ID_WEIGHT), nullptr);
  EXPECT_EQ(AnswerMessage([&] { editor->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_OK), nullptr); }),
            "");
  // The engine editor: twice the power; OK saves.
  ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUIWorkShopEnginesScreen"), new CScreenParam(kEngine), true));
  auto* engines = dynamic_cast<CWorkShopEnginesScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(engines, nullptr);
  ASSERT_NEAR(engines->GetMaxHP()->getValue(), 0.37, 1e-6);
  engines->GetMaxHP()->setValue(0.74);
  engines->handle(engines->GetMaxHP(), FXSEL(FX::SEL_CHANGED, CWorkShopEnginesScreen::ID_MAXHP), nullptr);
  EXPECT_EQ(AnswerMessage([&] { engines->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_OK), nullptr); }),
            "");
  EXPECT_FLOAT_EQ(Read(kTrainer, nullptr, "Weight"), 7.2f);
  EXPECT_FLOAT_EQ(Read(kEngine, nullptr, "MaxHP"), 0.74f);

  const double stall72 = StallSpeed();
  const Stand after = StaticThrust();
  std::printf("stall %.1f -> %.1f ft/s (by hand 27.6 -> 33.1); static thrust %.2f lbf at %.0f rev/min -> %.2f lbf at "
              "%.0f rev/min (by hand x1.59)\n",
              stall5, stall72, before.thrust, before.rpm, after.thrust, after.rpm);
  RecordProperty("stall_ft_s_before", std::to_string(stall5));
  RecordProperty("stall_ft_s_after", std::to_string(stall72));
  RecordProperty("thrust_lbf_before", std::to_string(before.thrust));
  RecordProperty("thrust_lbf_after", std::to_string(after.thrust));
  EXPECT_NEAR(stall5, 27.6, 0.25 * 27.6);
  EXPECT_NEAR(stall72 / stall5, std::sqrt(7.2 / 5.0), 0.1 * std::sqrt(7.2 / 5.0));
  EXPECT_LT(before.moved, 2.0) << "the stand rolled away";
  EXPECT_LT(after.moved, 2.0) << "the stand rolled away";
  for (const Stand& s : {before, after})
    EXPECT_NEAR(s.thrust, 1.26 * std::pow(s.rpm / 6000.0, 2.0), 0.25 * 1.26 * std::pow(s.rpm / 6000.0, 2.0));
  EXPECT_NEAR(after.thrust / before.thrust, std::cbrt(4.0), 0.15 * std::cbrt(4.0));
}

TEST_F(SavedFlight, AGlowEngineSavedAsAnElectricMotorFliesAsOne) {
  // As shipped, the glow engine stays still on the throttle alone.
  EXPECT_EQ(StaticThrust("throttle.txt").rpm, 0.0);

  ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUIWorkShopEnginesScreen"), new CScreenParam(kEngine), true));
  auto* engines = dynamic_cast<CWorkShopEnginesScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(engines, nullptr);
  CGUIComboBox* kind = engines->GetType();
  int electric = -1;
  for (int i = 0; i < kind->GetEntryCount(); ++i)
    if (kind->GetItemText(i) == "Electric motor") electric = i;
  ASSERT_GE(electric, 0);
  kind->setCurrentItem(electric);
  engines->handle(kind, FXSEL(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_TYPE), nullptr);
  EXPECT_EQ(AnswerMessage([&] { engines->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_OK), nullptr); }),
            "");
  CPropertyReader saved;
  ASSERT_TRUE(saved.Open(kEngine));
  EXPECT_EQ(saved.GetID("Type"), SM_StrToID("Electric"));
  EXPECT_EQ(saved.GetID("Proto"), SM_StrToID("CRCEngineElec"));

  // Flown on the saved file, it turns on the throttle alone and pulls.
  const Stand motor = StaticThrust("throttle.txt");
  std::printf("the re-kinded engine on the throttle alone: %.0f rev/min, %.2f lbf\n", motor.rpm, motor.thrust);
  EXPECT_GT(motor.rpm, 5000.0);
  EXPECT_GT(motor.thrust, 1.0);
  EXPECT_LT(motor.moved, 2.0) << "the stand rolled away";
}

}  // namespace
}  // namespace workshop_test
