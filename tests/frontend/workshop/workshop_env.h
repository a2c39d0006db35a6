// The screens fixture with the shipped data the workshop edits: the
// layout, the string table, the engine kinds, the lessons and the aircraft, engines,
// propellers and airfoils, read into the application's data lists.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/propreader.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/gui/textwidgets.h"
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
    for (const char* item : {"Strings.mpf", "EngineInfo.mpf", "GUI", "Training", "aircraft", "engines", "propellers",
                             "airfoils"})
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

  // Runs `action`; every modal box it opens is answered in turn: an input
  // box with the next text of `typed` and OK, a message box with OK, a
  // yes/no question with its Yes button (its No button when `yes` is
  // false). What the boxes said, in order: a message box's text, "input"
  // for an input box.
  std::vector<std::string> Answering(const std::function<void()>& action, std::vector<std::string> typed = {},
                                     bool yes = true) {
    screens_test::Later later;
    std::vector<std::string> said;
    size_t next = 0;
    std::function<void()> poll = [&] {
      FX::FXWindow* modal = app->getModalWindow();
      if (auto* box = dynamic_cast<CGUIMessageBox*>(modal)) {
        std::string text = box->GetMessageLabel() != nullptr ? box->GetMessageLabel()->getText().text() : "?";
        std::replace(text.begin(), text.end(), '\n', ' ');  // the box breaks the text into lines
        said.push_back(text);
        if (box->GetStyle() == kMsgStyleYesNo) {
          // The button sends what a click on it sends.
          FX::FXWindow* button = box->GetButton(yes ? 0 : 1);
          button->getTarget()->handle(button, FXSEL(FX::SEL_COMMAND, button->getSelector()), nullptr);
        } else {
          box->getApp()->stopModal(box, 1);
        }
        box->hide();
      } else if (auto* input = dynamic_cast<CGUIInputBox*>(modal)) {
        said.push_back("input");
        input->GetField()->setText(next < typed.size() ? typed[next++].c_str() : "");
        input->Close(CGUIInputBox::ID_INPUT_OK);
      }
      Soon(later, poll, 30);
    };
    Soon(later, poll, 30);
    action();
    app->removeTimeout(&later, 1);
    return said;
  }
  std::string AnswerMessage(const std::function<void()>& action) {
    const std::vector<std::string> said = Answering(action);
    return said.empty() ? "" : said.front();
  }
  static std::string Text(const char* key) { return PlatformGetString(SM_StrToID(key)); }
};

}  // namespace workshop_test
