// The screens fixture with the shipped data the workshop edits: the
// layout, the string table, the engine kinds and the aircraft, engines,
// propellers and airfoils, read into the application's data lists.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/propreader.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "screens_env.h"

namespace workshop_test {

inline const std::string kMedia = std::string(VELTARO_SOURCE_DIR) + "/media/";

class WorkshopTest : public screens_test::ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The manager starts again on the shipped layout and string table.
    CGUIScreen::ShutdownGUI();
    namespace fs = std::filesystem;
    const auto over = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    for (const char* item : {"Strings.mpf", "EngineInfo.mpf", "GUI", "aircraft", "engines", "propellers", "airfoils"})
      fs::copy(kMedia + item, scratch.ro + item, over);
    // The read-write root is where saved files go; the program's default
    // makes it the media folder itself, and so does this fixture.
    ASSERT_TRUE(mfSetRWRoot(scratch.ro.c_str()));
    CStringTable::FreeGlobalTable();
    CStringTable::LoadGlobalTable("Strings.mpf");
    app->LoadDataLists();
    ASSERT_TRUE(CGUIScreen::InitGUI(window, app));
    Settle();
  }

  void Put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(scratch.ro + path).parent_path());
    std::ofstream(scratch.ro + path) << text;
  }
  std::string File(const std::string& path) { return screens_test::ReadAll(scratch.ro + path); }

  // The aircraft file as a flight reads it again.
  static float Read(const char* path, const char* list, const char* key) {
    CPropertyReader reader;
    if (!reader.Open(path)) return -999.0f;
    return list != nullptr ? CPropertyReader::ListGetFloat(reader.GetList(list), key, -999.0f)
                           : reader.GetFloat(key);
  }

  // Runs `action`, answering the first message box it opens with OK; the
  // box's text (empty when none opened).
  std::string AnswerMessage(const std::function<void()>& action) {
    screens_test::Later later;
    std::string text;
    std::function<void()> poll = [&] {
      CGUIScreen* screen = CGUIScreen::GetCurrentScreen();
      CGUIMessageBox* box = nullptr;
      for (FX::FXWindow* w = screen; w != nullptr && box == nullptr; w = w->getParent())
        if (auto* s = dynamic_cast<CGUIScreen*>(w)) box = s->GetOpenMessageBox();
      if (box == nullptr) box = FindBox(screen);
      if (box == nullptr) {
        Soon(later, poll, 30);
        return;
      }
      text = box->GetMessageLabel() != nullptr ? box->GetMessageLabel()->getText().text() : "?";
      box->getApp()->stopModal(box, 1);
      box->hide();
    };
    Soon(later, poll, 30);
    action();
    app->removeTimeout(&later, 1);
    return text;
  }

 private:
  // A message box opened by any screen below the window (the pages are
  // screens of their own).
  static CGUIMessageBox* FindBox(FX::FXWindow* root) {
    if (root == nullptr) return nullptr;
    if (auto* s = dynamic_cast<CGUIScreen*>(root))
      if (s->GetOpenMessageBox() != nullptr) return s->GetOpenMessageBox();
    for (FX::FXWindow* c = root->getFirst(); c != nullptr; c = c->getNext())
      if (CGUIMessageBox* box = FindBox(c)) return box;
    return nullptr;
  }
};

}  // namespace workshop_test
