// The workshop's Delete, for aircraft and for engines: it asks first,
// removes only the chosen file, keeps what is protected with its message,
// and leaves no stored choice or aircraft naming a file that is gone.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/preferences.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/screens/engineeditor.h"
#include "frontend/screens/freeflyscreen.h"
#include "frontend/screens/workshopscreen.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

constexpr const char* kTrainer = "aircraft/trainer/trainer.mpf";
constexpr const char* kArmed = "aircraft/trainerarmed/trainerarmed.mpf";
constexpr const char* kGlow = "engines/glow40.mpf";
// A hand-made copy of the trainer that may be deleted, sharing its model.
constexpr const char* kCopy = "aircraft/trainer/clipped.mpf";

class Delete : public WorkshopTest {
 protected:
  void AddCopy(const char* editable = "1") {
    std::string text = File(kTrainer);
    const size_t name = text.find("\"Trainer 40\"");
    ASSERT_NE(name, std::string::npos);
    text.replace(name, 12, "\"Clipped\"");
    const size_t flag = text.find("Editable 1");
    ASSERT_NE(flag, std::string::npos);
    text.replace(flag, 10, std::string("Editable ") + editable);
    Put(kCopy, text);
    app->LoadDataLists();
  }
  template <class Screen>
  Screen* Open(const char* screen, const char* file) {
    if (!CGUIScreen::SwitchScreen(SM_StrToID(screen), new CScreenParam(file), true)) return nullptr;
    Settle();
    return dynamic_cast<Screen*>(CGUIScreen::GetCurrentScreen());
  }
  CWorkShopScreen* Workshop(const char* plane) { return Open<CWorkShopScreen>("GUIWorkShopScreen", plane); }
  CWorkShopEnginesScreen* Engines(const char* engine) {
    return Open<CWorkShopEnginesScreen>("GUIWorkShopEnginesScreen", engine);
  }
  std::vector<std::string> PressDelete(CGUIScreen* s, unsigned id, bool yes = true) {
    return Answering([&] { s->handle(nullptr, FXSEL(FX::SEL_COMMAND, id), nullptr); }, {}, yes);
  }
  bool Exists(const char* path) { return std::filesystem::exists(scratch.ro + path); }
  static std::string Shown(const CGUIComboBox* combo) { return combo->getText().text(); }
  // The aircraft files of the aircraft list.
  std::vector<std::string> Aircraft() {
    std::vector<std::string> files;
    for (int i = 0; i < app->GetAircraft().GetCount(); ++i) files.push_back(app->GetAircraft().GetPath(i));
    return files;
  }
};

TEST_F(Delete, AnAircraftGoesAfterItsQuestionAndOnlyItsFileGoes) {
  AddCopy();
  const std::vector<std::string> before = Aircraft();
  CWorkShopScreen* w = Workshop(kCopy);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Shown(w->GetCombo()), "Clipped");
  for (const char* key : {"FreeFlyPlane", "TrainingPlane", "WorkshopLastPlane"}) prefWriteString(key, kCopy, "Prefs");

  // No keeps it.
  EXPECT_EQ(PressDelete(w, CWorkShopScreen::ID_DELETE, false),
            (std::vector<std::string>{Text("strVerifyPlaneDelete")}));
  EXPECT_TRUE(Exists(kCopy));
  EXPECT_EQ(Aircraft(), before);

  EXPECT_EQ(PressDelete(w, CWorkShopScreen::ID_DELETE), (std::vector<std::string>{Text("strVerifyPlaneDelete")}));
  EXPECT_FALSE(Exists(kCopy));
  std::vector<std::string> left = before;
  left.erase(std::find(left.begin(), left.end(), kCopy));
  EXPECT_EQ(Aircraft(), left);
  // The trainer's model, which the copy shared, is still there.
  for (const char* kept : {kTrainer, "aircraft/trainer/trainer.sm"}) EXPECT_TRUE(Exists(kept)) << kept;
  // The list shows the aircraft that came after it by name ("Clipped" <
  // "Electric Glider 2 m"), and every stored choice of it moved there.
  const std::string next = w->GetPlaneFile().c_str();
  EXPECT_EQ(next, "aircraft/glider/glider.mpf");
  EXPECT_EQ(Shown(w->GetCombo()), "Electric Glider 2 m");
  EXPECT_EQ(w->GetCombo()->GetEntryCount(), int(left.size()));
  for (const char* key : {"FreeFlyPlane", "TrainingPlane", "WorkshopLastPlane"})
    EXPECT_EQ(std::string(prefReadString(key, "", "Prefs").c_str()), next) << key;

  // The free-flight page opens on that aircraft and keeps it.
  ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true));
  auto* page = new CFreeFlyPlaneScreen(CGUIScreen::GetCurrentScreen());
  page->Init();
  EXPECT_EQ(std::string(page->GetPlaneFile().c_str()), next);
  delete page;
}

TEST_F(Delete, ProtectedAircraftAreKeptWithTheirMessage) {
  AddCopy("0");
  struct Case {
    const char* plane;
    const char* why;
  } cases[] = {
      {kCopy, "not editable"},
      {kTrainer, "a lesson's aircraft"},
      {"aircraft/glider/glider.mpf", "a lesson's aircraft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string text = File(c.plane);
    CWorkShopScreen* w = Workshop(c.plane);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(PressDelete(w, CWorkShopScreen::ID_DELETE), (std::vector<std::string>{Text("strPlaneNoDelete")}));
    EXPECT_EQ(File(c.plane), text);
    EXPECT_EQ(std::string(w->GetPlaneFile().c_str()), c.plane);
  }
}

TEST_F(Delete, AnAircraftFileThatCannotBeDeletedStaysWithTheMessage) {
  AddCopy();
  const std::string path = scratch.ro + kCopy;
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  CWorkShopScreen* w = Workshop(kCopy);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(PressDelete(w, CWorkShopScreen::ID_DELETE),
            (std::vector<std::string>{Text("strVerifyPlaneDelete"), Text("strPlaneDeleteError")}));
  EXPECT_TRUE(Exists(kCopy));
  EXPECT_EQ(Shown(w->GetCombo()), "Clipped");
  chmod(path.c_str(), 0644);
}

TEST_F(Delete, TheOnlyAircraftIsKept) {
  AddCopy();
  for (const char* other : {kTrainer, kArmed, "aircraft/glider/glider.mpf"})
    std::filesystem::remove(scratch.ro + other);
  app->LoadDataLists();
  ASSERT_EQ(Aircraft(), (std::vector<std::string>{kCopy}));
  CWorkShopScreen* w = Workshop(kCopy);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(PressDelete(w, CWorkShopScreen::ID_DELETE), (std::vector<std::string>{Text("strPlaneNoDelete")}));
  EXPECT_TRUE(Exists(kCopy));
}

// An engine file of its own that may be deleted.
constexpr const char* kSpare = "engines/spare.mpf";
constexpr const char* kSpareText =
    "Morvane Property File\n"
    "( Name \"Spare .46\" Description \"A spare.\" Type 'Glow Proto 'CRCEngineIC MaxHP 0.5 MaxRPM 16000\n"
    "  Weight 0.6 GearRatio 1 Direction 'Clockwise SoundFile \"Sound 1\" Sounds \"engines/sounds/glow40/\"\n"
    "  Editable 1 )\n";

TEST_F(Delete, AnEngineNoAircraftFliesGoesAfterItsQuestion) {
  Put(kSpare, kSpareText);
  app->LoadDataLists();
  CWorkShopEnginesScreen* e = Engines(kSpare);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(Shown(e->GetCombo()), "Spare .46");
  EXPECT_EQ(PressDelete(e, CWorkShopEnginesScreen::ID_DELETE, false),
            (std::vector<std::string>{Text("strVerifyEngDelete")}));
  EXPECT_TRUE(Exists(kSpare));
  EXPECT_EQ(PressDelete(e, CWorkShopEnginesScreen::ID_DELETE), (std::vector<std::string>{Text("strVerifyEngDelete")}));
  EXPECT_FALSE(Exists(kSpare));
  EXPECT_EQ(app->GetEngines().GetCount(), 2);
  EXPECT_EQ(e->GetCombo()->GetEntryCount(), 2);
  // The last by name, it gives way to the engine before it, which is
  // shown and remembered.
  EXPECT_EQ(Shown(e->GetCombo()), "Glow .40");
  EXPECT_EQ(std::string(prefReadString("WorkshopEngines", "", "Prefs").c_str()), kGlow);
}

TEST_F(Delete, AnEngineThatAnAircraftFliesOrThatIsNotEditableIsKept) {
  // The spare engine made the engine of a copied aircraft.
  Put(kSpare, kSpareText);
  AddCopy();
  std::string copy = File(kCopy);
  const size_t type = copy.find(kGlow);
  ASSERT_NE(type, std::string::npos);
  copy.replace(type, std::strlen(kGlow), kSpare);
  Put(kCopy, copy);
  app->LoadDataLists();
  for (const char* engine : {kSpare, kGlow}) {
    SCOPED_TRACE(engine);
    const std::string text = File(engine);
    CWorkShopEnginesScreen* e = Engines(engine);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(PressDelete(e, CWorkShopEnginesScreen::ID_DELETE), (std::vector<std::string>{Text("strEngineNoDelete")}));
    EXPECT_EQ(File(engine), text);
  }
  // The aircraft still flies its engine once the aircraft is gone.
  CWorkShopScreen* w = Workshop(kCopy);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(PressDelete(w, CWorkShopScreen::ID_DELETE), (std::vector<std::string>{Text("strVerifyPlaneDelete")}));
  CWorkShopEnginesScreen* e = Engines(kSpare);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(PressDelete(e, CWorkShopEnginesScreen::ID_DELETE), (std::vector<std::string>{Text("strVerifyEngDelete")}));
  EXPECT_FALSE(Exists(kSpare));
}

}  // namespace
}  // namespace workshop_test
