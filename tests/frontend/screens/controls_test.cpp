// The check lists, combo boxes, sliders, spinners, tab books, text boxes and
// text fields: a screen built from the test layout's "GUIControlsScreen"
// section, driven by toolkit messages.
#include <fxkeys.h>

#include <utility>
#include <vector>

#include "frontend/appdata.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/tabbook.h"
#include "frontend/gui/textwidgets.h"
#include "platform/sndmanager.h"
#include "screens_env.h"

namespace screens_test {
namespace {

// The screen of the test: every control of the section, a tab book of two
// tabs that starts on the tab it is given, and a record of the messages the
// controls send it.
class CControlsScreen : public CGUIScreen {
 public:
  // Numbering starts at the base class's ID_LAST so that these ids cannot clash with its own.
  // ID_END is no control; it closes the range that handle() tests.
  enum { ID_LIST = CGUIScreen::ID_LAST, ID_COMBO, ID_REAL, ID_TIME, ID_SLIDER, ID_NOTES, ID_BOOK, ID_END };

  CControlsScreen(FX::FXComposite* parent, int firstTab) : CGUIScreen(parent, kScreenOptions), firstTab(firstTab) {}
  int32_t GetScreenID() override { return SM_StrToID("GUIControlsScreen"); }

  // Builds the controls after the base class is set up. The background is loaded ahead of the tab
  // book, because the book's backdrop is cut from the screen's art.
  void Init() override {
    CGUIScreen::Init();
    const CSmPropNode* s = GetLayoutSection("GUIControlsScreen");
    LoadBackground(s);
    checks = CreateCheckList(s, "listSwitches", ID_LIST);
    combo = CreateComboBox(s, "comboPlanes", ID_COMBO);
    real = CreateRealSpinner(s, "spinReal", ID_REAL, 0.0f, 5.0f);
    time = CreateSpinner(s, "spinTime", ID_TIME, 0, 600);
    time->timeFormat = 1;
    slider = CreateSlider(s, "sliderVolume", ID_SLIDER, 0, 100);
    notes = CreateTextBox(s, "txtNotes", ID_NOTES);
    // The tab book has no factory call here, so its place, brightness and contrast are read from
    // the layout entry by hand and passed to the constructor.
    const CSmPropNode* entry = CGUILayout::GetEntry(s, "tabbookPages");
    int x = 0, y = 0, w = 0, h = 0;
    CGUILayout::GetLocation(entry, x, y, w, h);
    book = new CGUITabBook(this, x, y, w, h, CGUILayout::GetBrightness(entry, 0), CGUILayout::GetContrast(entry, 0),
                           "GUI/Sounds/click.wav", 1.0f, FX::LAYOUT_EXPLICIT, ID_BOOK, this, 0, 0, 0, 0);
    for (const char* key : {"strTabOne", "strTabTwo"}) {
      // FOX pairs a tab book's children by order, a tab followed by its page. Each round therefore
      // adds both, giving tab, page, tab, page; the art test relies on this when it takes child 1
      // as the first page.
      tabs.push_back(new CGUITabItem(book, SM_StrToID(key), -1, nullptr, FX::TAB_TOP_NORMAL, 0, 0, 0, 0, 4, 4, 2, 2));
      auto* page = new CGUIFrame(book, FX::FRAME_RAISED | FX::FRAME_THICK, 0, 0, 0, 0);
      (void)page;
    }
    // Chosen after both tabs exist, and before the first paint, so the starting tab counts as the
    // one shown from the beginning.
    book->setCurrent(firstTab);
  }

  // Overrides handle() itself, so messages are recorded before any message map sees them. Toggles
  // are taken whatever their id, while commands and changes are taken for this screen's ids only;
  // the rest goes on to CGUIScreen. Returning 1 tells the sender that the message was handled.
  long handle(FX::FXObject* sender, FX::FXSelector sel, void* data) override {
    const FX::FXuint type = FXSELTYPE(sel), id = FXSELID(sel);
    if (type == SEL_CHECKTOGGLED) {
      toggles.push_back(id);
      EXPECT_EQ(data, nullptr);
      return 1;
    }
    if (id >= ID_LIST && id < ID_END && (type == FX::SEL_COMMAND || type == FX::SEL_CHANGED)) {
      messages.emplace_back(type, id);
      // The combo box passes its text as the message data. It is copied into a std::string, so the
      // test can compare it after the message is over.
      if (type == FX::SEL_COMMAND && id == ID_COMBO && data != nullptr) comboText = static_cast<const char*>(data);
      return 1;
    }
    return CGUIScreen::handle(sender, sel, data);
  }

  int firstTab;
  // These stay null until Init has run. The widgets belong to the FOX window tree, so the pointers
  // must not be used once the screen is gone.
  CGUICheckListBox* checks = nullptr;
  CGUIComboBox* combo = nullptr;
  CGUIRealSpinner* real = nullptr;
  CGUISpinner* time = nullptr;
  CGUISlider* slider = nullptr;
  CGUITextBox* notes = nullptr;
  CGUITabBook* book = nullptr;
  std::vector<CGUITabItem*> tabs;
  std::vector<FX::FXuint> toggles;
  std::vector<std::pair<FX::FXuint, FX::FXuint>> messages;
  std::string comboText;
};

// Messages to the target of a lone widget.
class Recorder : public FX::FXObject {
 public:
  // Takes every message and keeps type, id and data at matching positions of the two vectors. It
  // always answers 1, so a sender sees each message as handled.
  long handle(FX::FXObject*, FX::FXSelector sel, void* data) override {
    messages.emplace_back(FXSELTYPE(sel), FXSELID(sel));
    datas.push_back(data);
    return 1;
  }
  std::vector<std::pair<FX::FXuint, FX::FXuint>> messages;
  std::vector<void*> datas;
};

// Shows the controls screen through the application's own screen switch and feeds widgets
// hand-made events. Mouse and Key call handle() directly, so their effects on state can be checked
// at once; what depends on layout, updates or painting needs Settle or an explicit message.
class ControlsTest : public ScreensTest {
 protected:
  // Installs a factory that knows this one screen id, switches to it and lets pending work finish.
  // The cast gives null when another screen is current, so callers check the result before using
  // it.
  CControlsScreen* Show(int firstTab = 0) {
    app->factory = [this, firstTab](int32_t id) -> CGUIScreen* {
      if (id == Id("GUIControlsScreen")) return new CControlsScreen(window, firstTab);
      return nullptr;
    };
    EXPECT_TRUE(CGUIScreen::SwitchScreen(Id("GUIControlsScreen"), nullptr, true));
    auto* screen = dynamic_cast<CControlsScreen*>(CGUIScreen::GetCurrentScreen());
    Settle();
    return screen;
  }
  // Sets the click position equal to the pointer position, so the event looks like a click in
  // place and not a drag. The return value is the widget's own answer, 0 meaning not handled.
  static long Mouse(FX::FXWindow* target, FX::FXuint type, int x, int y) {
    FX::FXEvent event{};
    event.type = type;
    event.win_x = event.click_x = x;
    event.win_y = event.click_y = y;
    event.click_button = FX::LEFTBUTTON;
    event.click_count = 1;
    return target->handle(target, FXSEL(type, 0), &event);
  }
  static long Key(FX::FXWindow* target, FX::FXuint code, FX::FXSelector id = 0) {
    FX::FXEvent event{};
    event.type = FX::SEL_KEYPRESS;
    event.code = code;
    return target->handle(target, FXSEL(FX::SEL_KEYPRESS, id), &event);
  }
  static std::string Text(FX::FXTextField* field) { return field->getText().text(); }
  // Copies the window's drawn contents into an image and reads one pixel back. The top byte is
  // masked off, so callers compare colours without alpha.
  static FX::FXColor ReadPixel(FX::FXWindow* window, int x, int y) {
    FX::FXImage shot(window->getApp(), nullptr, FX::IMAGE_KEEP, window->getWidth(), window->getHeight());
    shot.create();
    {
      // The drawing context must be gone before restore(), which fetches the drawn pixels from the
      // display into the image's own buffer. IMAGE_KEEP makes the image hold on to that buffer.
      FX::FXDCWindow dc(&shot);
      dc.drawArea(window, 0, 0, window->getWidth(), window->getHeight(), 0, 0);
    }
    shot.restore();
    return shot.getPixel(x, y) & 0xFFFFFF;
  }
};

TEST_F(ControlsTest, LayoutFactoriesPlaceTheControlsInSunkenFrames) {
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  for (FX::FXWindow* w : std::initializer_list<FX::FXWindow*>{screen->checks, screen->combo, screen->real,
                                                                screen->time, screen->slider, screen->notes})
    ASSERT_NE(w, nullptr);
  FX::FXWindow* frame = screen->checks->getParent();
  EXPECT_TRUE(guibg::IsTransparent(frame));
  EXPECT_EQ(frame->getX(), 20);
  EXPECT_EQ(frame->getWidth(), 200);
  ASSERT_NE(dynamic_cast<FX::FXPacker*>(frame), nullptr);
  EXPECT_NE(dynamic_cast<FX::FXPacker*>(frame)->getFrameStyle() & FX::FRAME_SUNKEN, 0u);
  // The control sits inside a frame with a border of 2 on each side: 200 - 2 * 2 leaves the width
  // of 196.
  EXPECT_EQ(screen->checks->getX(), 2);
  EXPECT_EQ(screen->checks->getWidth(), 196);
  EXPECT_EQ(screen->checks->getHeight(), 116);
  EXPECT_EQ(screen->checks->getNumVisible(), 5);
  EXPECT_EQ(screen->checks->getFont(), CGUIScreen::GetFont(12));
  EXPECT_EQ(screen->checks->getBackColor(), FXRGB(10, 20, 30));
  EXPECT_EQ(screen->combo->getNumVisible(), 4);
  EXPECT_EQ(std::string(screen->combo->getTipText().text()), "Choose a plane");
  EXPECT_FALSE(screen->combo->isEditable());  // static: cannot be typed into
  EXPECT_EQ(screen->combo->getBackColor(), FXRGB(253, 255, 215));
  EXPECT_EQ(screen->time->getIncrement(), 5);
  EXPECT_EQ(screen->slider->getIncrement(), 1);  // 0 means 1
  EXPECT_EQ(std::string(screen->slider->getTipText().text()), "Loudness");
  EXPECT_EQ(std::string(screen->real->getTextField()->getTipText().text()), "A real value");
  EXPECT_EQ(screen->real->getIncrement(), 1.0);
  EXPECT_EQ(screen->notes->getFont(), CGUIScreen::GetFont(10));
  // A factory can answer null instead of a widget, as it does for this key, so its result needs a
  // check before use.
  EXPECT_EQ(CGUILayout::CreateComboBox(CGUIScreen::GetLayoutSection("GUIControlsScreen"), "comboNone", 1, screen,
                                       screen, 14),
            nullptr);
}

TEST_F(ControlsTest, ACheckMarkClickSendsOneToggleAndATextClickOnlySelects) {
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  CGUICheckListBox* list = screen->checks;
  // The separator is a backslash followed by the letter t, two characters and not a tab. AddItem
  // cuts the string there into the row's text and its tip, and returns the new row's number.
  EXPECT_EQ(list->AddItem("Thermals\\tRising air", false), 0);
  EXPECT_EQ(list->AddItem("Clouds", true), 1);
  Settle();
  EXPECT_EQ(std::string(list->getItemText(0).text()), "Thermals");
  EXPECT_EQ(std::string(static_cast<CGUICheckListItem*>(list->getItem(0))->GetTip().text()), "Rising air");
  EXPECT_EQ(list->getItemIcon(0), CGUICheckListItem::GetUncheckedArt());
  EXPECT_EQ(list->getItemIcon(1), CGUICheckListItem::GetCheckedArt());
  EXPECT_FALSE(list->IsChecked(0));
  EXPECT_TRUE(list->IsChecked(1));
  // A row that does not exist counts as unchecked.
  EXPECT_FALSE(list->IsChecked(5));

  const int H = list->getItemHeight(0);
  // The mark is 16 pixels high and centred in its row, so this is the height of its middle. With a
  // row height of 20 it gives (20 - 16) / 2 + 8 = 10.
  const int mid = (H - 16) / 2 + 8;
  // The expected values are running totals, so the order of the rows matters. Hits at x 4, 10 and
  // 19 and misses at 2 and 80 pin the 16 pixels of the mark to 4 through 19.
  const struct {
    const char* what;
    int x, y;
    size_t toggles;
    bool checked0, checked1;
  } clicks[] = {
      {"the mark of row 0", 10, mid, 1, true, true},
      {"the text of row 0", 80, mid, 1, true, true},
      {"the mark of row 1", 4, H + mid, 2, true, false},
      {"left of the mark", 2, mid, 2, true, false},
      {"below the rows", 10, 2 * H + 10, 2, true, false},
      {"the mark of row 0 again", 19, mid, 3, false, false},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.what);
    // The press answers 0 even when it toggles a mark, so a caller cannot read the toggle from the
    // return value.
    EXPECT_EQ(Mouse(list, FX::SEL_LEFTBUTTONPRESS, c.x, c.y), 0);
    Mouse(list, FX::SEL_LEFTBUTTONRELEASE, c.x, c.y);
    EXPECT_EQ(screen->toggles.size(), c.toggles);
    EXPECT_EQ(list->IsChecked(0), c.checked0);
    EXPECT_EQ(list->IsChecked(1), c.checked1);
  }
  for (FX::FXuint id : screen->toggles) EXPECT_EQ(id, FX::FXuint(CControlsScreen::ID_LIST));
  EXPECT_EQ(list->getCurrentItem(), 0);  // the text click selected row 0
  EXPECT_EQ(list->getItemIcon(0), CGUICheckListItem::GetUncheckedArt());

  // A disabled list or item changes nothing.
  list->disableItem(1);
  Mouse(list, FX::SEL_LEFTBUTTONPRESS, 10, H + mid);
  Mouse(list, FX::SEL_LEFTBUTTONRELEASE, 10, H + mid);
  list->disable();
  Mouse(list, FX::SEL_LEFTBUTTONPRESS, 10, mid);
  EXPECT_EQ(screen->toggles.size(), 3u);
  EXPECT_FALSE(list->IsChecked(0));
  EXPECT_FALSE(list->IsChecked(1));
}

// Writes a data folder (under the root) of three files a.mpf, b.mpf, c.mpf
// with the names in this order, and lists it.
void ScanNamed(const std::string& root, const std::string& folder, const char* const (&names)[3],
               CDataDirectory& list) {
  // Root and folder are joined as they are, so the root has to bring its own trailing slash.
  std::filesystem::create_directories(root + folder);
  // The files are named in alphabetical order while the names inside them need not be, which lets
  // a test tell file order from name order. Each temporary stream closes at the end of its
  // statement, so the files are complete before the scan.
  for (int i = 0; i < 3; ++i)
    std::ofstream(root + folder + "/" + char('a' + i) + ".mpf")
        << "Morvane Property File\n( Name \"" << names[i] << "\" )\n";
  list.Scan(folder.c_str(), true);
}

TEST_F(ControlsTest, SortingKeepsEntriesWithTheirTextIconAndData) {
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  // The data list the combo box is filled from, in its own order.
  const char* names[] = {"Zulu", "Alpha", "Mike"};
  CDataDirectory planes;
  ScanNamed(scratch.ro, "planes", names, planes);
  ASSERT_EQ(planes.GetCount(), 3);
  CGUIComboBox* combo = screen->combo;
  // Only the addresses matter: the combo box hands back the pointer it was given, and the test
  // compares it with the element's address.
  int data[3] = {10, 11, 12};
  CGUIBitmap* icons[3] = {CGUIBitmap::Load("GUI/Art/Checked.png", 0), CGUIBitmap::Load("GUI/Art/UnChecked.png", 0),
                          CGUIBitmap::Load("GUI/Art/Changed.png", 0)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(combo->AppendItem(names[i], &data[i]), i);
    combo->SetItemIcon(i, icons[i]);
    EXPECT_EQ(combo->GetRow(i), i);
  }
  // Sorting moves the rows but not the entry numbers. Zulu, Alpha, Mike are entries 0, 1, 2 and
  // end up in rows 2, 0, 1. The combo box's own accessors go by entry, while GetList() goes by
  // row.
  combo->SortItems(planes);
  EXPECT_EQ(std::string(combo->GetList()->getItemText(0).text()), "Alpha");
  EXPECT_EQ(std::string(combo->GetList()->getItemText(2).text()), "Zulu");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(std::string(combo->GetItemText(i).text()), names[i]);
    EXPECT_EQ(combo->GetItemIcon(i), icons[i]);
    EXPECT_EQ(combo->GetItemData(i), &data[i]);
  }
  EXPECT_EQ(combo->GetRow(0), 2);  // Zulu is shown last
  // Takes an entry number here, whereas the same call on GetList() takes a row. Entry 0 selects
  // Zulu in row 2.
  combo->setCurrentItem(0);
  EXPECT_EQ(Text(combo->GetField()), "Zulu");
  EXPECT_EQ(combo->GetField()->GetIcon(), icons[0]);
  EXPECT_EQ(combo->GetCurrentEntry(), 0);
  combo->setCurrentItem(2);
  EXPECT_EQ(combo->GetCurrentEntry(), 2);
  EXPECT_EQ(combo->GetField()->GetIcon(), icons[2]);

  // Choosing from the drop-down shows the chosen row's own icon and tells
  // the screen.
  combo->GetList()->setCurrentItem(0);  // as the list does on a click
  // FOX's list sends the clicked row as a number packed into the data pointer. Row 0 has to be
  // turned back into entry 1, Alpha, for the icon and the current entry to be right.
  combo->handle(combo->GetList(), FXSEL(FX::SEL_CLICKED, FX::FXComboBox::ID_LIST), reinterpret_cast<void*>(FX::FXival(0)));
  EXPECT_EQ(Text(combo->GetField()), "Alpha");
  EXPECT_EQ(combo->GetField()->GetIcon(), icons[1]);
  EXPECT_EQ(combo->GetCurrentEntry(), 1);
  EXPECT_EQ(screen->comboText, "Alpha");

  // Moving by key to the next row shows that row's icon.
  combo->handle(combo, FXSEL(FX::SEL_FOCUS_DOWN, 0), nullptr);
  EXPECT_EQ(combo->GetCurrentEntry(), 2);  // row 1: Mike
  EXPECT_EQ(Text(combo->GetField()), "Mike");
  EXPECT_EQ(combo->GetField()->GetIcon(), icons[2]);

  // An entry without a row empties the field; entries beyond the list are
  // answered empty.
  combo->setCurrentItem(7);
  EXPECT_EQ(Text(combo->GetField()), "");
  EXPECT_EQ(combo->GetField()->GetIcon(), nullptr);
  // With nothing selected the answer is also 0, so this value alone does not prove that entry 0 is
  // chosen.
  EXPECT_EQ(combo->GetCurrentEntry(), 0);
  EXPECT_EQ(combo->GetItemIcon(7), nullptr);
  EXPECT_EQ(combo->GetItemData(-1), nullptr);
  combo->ClearItems();
  EXPECT_EQ(combo->getNumItems(), 0);
  EXPECT_EQ(combo->GetEntryCount(), 0);
  EXPECT_EQ(combo->GetField()->GetIcon(), nullptr);
}

TEST_F(ControlsTest, EntriesOfTheSameTextKeepRowsOfTheirOwn) {
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  // Two aircraft files that bear one name, and a third between them.
  const char* names[] = {"Glider", "Alpha", "Glider"};
  CDataDirectory planes;
  ScanNamed(scratch.ro, "twins", names, planes);
  ASSERT_EQ(planes.GetCount(), 3);
  CGUIComboBox* combo = screen->combo;
  int data[3] = {20, 21, 22};
  for (int i = 0; i < 3; ++i) combo->AppendItem(names[i], &data[i]);
  combo->SortItems(planes);
  // A lookup by text alone would find the same row for both gliders, and the second one's data
  // could never be reached.
  EXPECT_NE(combo->GetRow(0), combo->GetRow(2));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(combo->GetItemData(i), &data[i]);
    combo->setCurrentItem(i);
    EXPECT_EQ(combo->GetCurrentEntry(), i);
  }
  // Chosen from the drop-down, the second of the twins is the second.
  const int row = combo->GetRow(2);
  // The text "Glider" fits two rows, so the entry must be worked out from the row number. Going by
  // the text could give entry 0 instead of 2.
  combo->GetList()->setCurrentItem(row);
  combo->handle(combo->GetList(), FXSEL(FX::SEL_CLICKED, FX::FXComboBox::ID_LIST),
                reinterpret_cast<void*>(FX::FXival(row)));
  EXPECT_EQ(combo->GetCurrentEntry(), 2);
}

TEST_F(ControlsTest, RealSpinnerClampsStepsAndShowsItsPrecision) {
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  CGUIRealSpinner* spin = screen->real;
  FX::FXTextField* field = spin->getTextField();
  // The field's text is refreshed when the spinner handles the field's update message. Sending
  // that message by hand shows the new text without waiting for the event loop.
  const auto update = [&] { spin->handle(field, FXSEL(FX::SEL_UPDATE, FXSpinnerReal::ID_ENTRY), nullptr); };
  spin->setValue(2.5);
  update();
  EXPECT_EQ(Text(field), "2.500");
  spin->setPrecision(1);
  update();
  EXPECT_EQ(Text(field), "2.5");
  spin->setPrecision(3);

  // Typed values are clamped to the range and reported.
  field->setText("1e12");
  spin->handle(field, FXSEL(FX::SEL_COMMAND, FXSpinnerReal::ID_ENTRY), nullptr);
  EXPECT_EQ(spin->getValue(), 5.0);
  using M = std::pair<FX::FXuint, FX::FXuint>;
  const FX::FXuint id = CControlsScreen::ID_REAL;
  // Comparing the whole record also shows that the setValue and setPrecision calls above sent
  // nothing. A typed value reports SEL_COMMAND first and SEL_CHANGED second.
  EXPECT_EQ(screen->messages, (std::vector<M>{{FX::SEL_COMMAND, id}, {FX::SEL_CHANGED, id}}));

  // At the maximum the up arrow is disabled and a step moves nothing.
  spin->handle(spin->getUpArrow(), FXSEL(FX::SEL_UPDATE, FXSpinnerReal::ID_INCREMENT), nullptr);
  EXPECT_FALSE(spin->getUpArrow()->isEnabled());
  spin->handle(spin->getDownArrow(), FXSEL(FX::SEL_UPDATE, FXSpinnerReal::ID_DECREMENT), nullptr);
  EXPECT_TRUE(spin->getDownArrow()->isEnabled());
  EXPECT_EQ(spin->handle(spin->getUpArrow(), FXSEL(FX::SEL_COMMAND, FXSpinnerReal::ID_INCREMENT), nullptr), 1);
  EXPECT_EQ(spin->getValue(), 5.0);
  EXPECT_EQ(screen->messages.size(), 4u);  // a step that moves nothing is reported too

  // Keys of the spinner and of its field step; other keys are the field's.
  EXPECT_EQ(Key(spin, KEY_Down), 1);
  EXPECT_EQ(spin->getValue(), 4.0);
  EXPECT_EQ(Key(field, KEY_KP_Down), 1);
  EXPECT_EQ(spin->getValue(), 3.0);
  EXPECT_EQ(Key(field, KEY_Up), 1);
  EXPECT_EQ(spin->getValue(), 4.0);
  spin->handle(spin->getDownArrow(), FXSEL(FX::SEL_COMMAND, FXSpinnerReal::ID_DECREMENT), nullptr);
  // The arrow above has already moved 4 to 3. Three of these five steps reach 0 and the other two
  // must leave it there.
  for (int i = 0; i < 5; ++i) spin->handle(spin, FXSEL(FX::SEL_COMMAND, FXSpinnerReal::ID_DECREMENT), nullptr);
  EXPECT_EQ(spin->getValue(), 0.0);

  // Values and ranges by message.
  spin->handle(spin, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_SETVALUE), reinterpret_cast<void*>(FX::FXival(9)));
  EXPECT_EQ(spin->getValue(), 5.0);
  double v = 1.25;
  spin->handle(spin, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_SETREALVALUE), &v);
  // Cleared so that 1.25 can only come from the message that follows.
  v = 0;
  spin->handle(spin, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_GETREALVALUE), &v);
  EXPECT_EQ(v, 1.25);
  // Minimum first, then maximum. The current 1.25 lies below the new range and is raised to 2.
  double range[2] = {2.0, 3.0};
  spin->handle(spin, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_SETREALRANGE), range);
  EXPECT_EQ(spin->getValue(), 2.0);  // moved into the new range
  double got[2] = {0, 0};
  spin->handle(spin, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_GETREALRANGE), got);
  EXPECT_EQ(got[0], 2.0);
  EXPECT_EQ(got[1], 3.0);

  // Disabled, it ignores arrows and keys.
  spin->disable();
  EXPECT_FALSE(field->isEnabled());
  EXPECT_EQ(spin->handle(spin, FXSEL(FX::SEL_COMMAND, FXSpinnerReal::ID_INCREMENT), nullptr), 0);
  EXPECT_EQ(Key(spin, KEY_Up), 0);
  EXPECT_EQ(spin->getValue(), 2.0);
  // At 2 in a range up to 3 there is still room to go up, so the arrow is off because the spinner
  // is disabled and not because of a limit.
  spin->handle(spin->getUpArrow(), FXSEL(FX::SEL_UPDATE, FXSpinnerReal::ID_INCREMENT), nullptr);
  EXPECT_FALSE(spin->getUpArrow()->isEnabled());
}

TEST_F(ControlsTest, CyclicRealSpinnerWrapsAndDefaultsFollowTheOptions) {
  Recorder target;
  auto* cyclic = new CGUIRealSpinner(window, 5, 0.0f, 5.0f, 0, 0, 100, 30, &target, 2.0f,
                                     FX::LAYOUT_EXPLICIT | FX::SPIN_CYCLIC);
  cyclic->create();
  cyclic->setValue(5.0);
  // Sitting at the maximum would disable the up arrow of an ordinary spinner. A cyclic one keeps
  // it enabled, since the next step leads to the other end.
  cyclic->handle(cyclic, FXSEL(FX::SEL_UPDATE, FXSpinnerReal::ID_INCREMENT), nullptr);
  EXPECT_TRUE(cyclic->getUpArrow()->isEnabled());
  cyclic->handle(cyclic, FXSEL(FX::SEL_COMMAND, FXSpinnerReal::ID_INCREMENT), nullptr);
  EXPECT_EQ(cyclic->getValue(), 0.0);
  cyclic->handle(cyclic, FXSEL(FX::SEL_COMMAND, FXSpinnerReal::ID_DECREMENT), nullptr);
  EXPECT_EQ(cyclic->getValue(), 5.0);
  // Two steps with two messages each; setValue added none.
  EXPECT_EQ(target.messages.size(), 4u);
  EXPECT_EQ(cyclic->getDefaultWidth(), cyclic->getTextField()->getDefaultWidth() + 14);
  // The parent window outlives this test but the target is a local, so the spinner is deleted
  // before its target goes away.
  delete cyclic;

  FXSpinnerReal plain(window, 4);
  double lo = 0, hi = 0;
  plain.getRange(lo, hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 100.0);
  EXPECT_EQ(plain.getPrecision(), 3);
  FXSpinnerReal open(window, 4, nullptr, 0, FX::SPIN_NOMIN | FX::SPIN_NOMAX);
  open.getRange(lo, hi);
  // Without limits the range falls back to two fixed bounds that are not symmetrical. The lower
  // one needs a double: a float would round -1000000001 to -1000000000.
  EXPECT_EQ(lo, -1000000001.0);
  EXPECT_EQ(hi, 1000000000.0);
  // A range of one value moves nothing.
  open.setRange(1.0, 1.0);
  open.handle(&open, FXSEL(FX::SEL_COMMAND, FXSpinnerReal::ID_INCREMENT), nullptr);
  EXPECT_EQ(open.getValue(), 1.0);
}

TEST_F(ControlsTest, TimeSpinnerShowsMinutesAndSeconds) {
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  CGUISpinner* spin = screen->time;
  // Format 1 shows whole minutes and two digits of seconds: 65 is 1 * 60 + 5 and reads "1:05",
  // with the zero filled in. Format 0 shows the plain number.
  const struct {
    uint32_t format;
    int value;
    const char* shown;
  } cases[] = {{1, 65, "1:05"}, {1, 75, "1:15"}, {1, 0, "0:00"}, {1, 600, "10:00"}, {0, 65, "65"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    spin->timeFormat = c.format;
    spin->setValue(c.value);
    spin->handle(spin->GetTextField(), FXSEL(FX::SEL_UPDATE, FX::FXSpinner::ID_ENTRY), nullptr);
    EXPECT_EQ(Text(spin->GetTextField()), c.shown);
  }
  spin->SetBackColor(FXRGB(1, 2, 3));
  EXPECT_EQ(spin->GetTextField()->getBackColor(), FXRGB(1, 2, 3));
  spin->SetEditable(false);
  EXPECT_FALSE(spin->isEditable());
}

TEST_F(ControlsTest, TabSoundPlaysOnlyAfterTheFirstPaint) {
  CSndManager* sounds = window->GetSoundManager();
  CControlsScreen* screen = Show(1);
  ASSERT_NE(screen, nullptr);
  CGUITabBook* book = screen->book;
  // Show() has already let the screen paint once, so the start on tab 1 is behind us and a change
  // of tab can sound from here on.
  EXPECT_FALSE(book->IsFirstPaint());
  EXPECT_EQ(book->GetLastShown(), 1);
  // The manager can be null, so the sound counts are checked only when there is one; the tab logic
  // is tested either way.
  const size_t before = sounds != nullptr ? sounds->HandleCount() : 0;
  // The first tab's press opens it; the repaint sounds once.
  Mouse(screen->tabs[0], FX::SEL_LEFTBUTTONPRESS, 5, 5);
  EXPECT_EQ(book->getCurrent(), 0);
  Settle();
  EXPECT_EQ(book->GetLastShown(), 0);
  if (sounds != nullptr) {
    EXPECT_EQ(sounds->HandleCount(), before + 1);
  }
  // A second round of events without a change of tab must not add a handle, which shows that the
  // sound follows the change and not each paint.
  Settle();
  if (sounds != nullptr) {
    EXPECT_EQ(sounds->HandleCount(), before + 1);
  }

  // The current tab takes the current colour; the font size -1 is 12.
  for (CGUITabItem* tab : screen->tabs) tab->SetColors(FXRGB(1, 1, 1), FXRGB(2, 2, 2));
  for (CGUITabItem* tab : screen->tabs) tab->handle(tab, FXSEL(FX::SEL_UPDATE, 0), nullptr);
  EXPECT_EQ(screen->tabs[0]->getTextColor(), FXRGB(2, 2, 2));
  EXPECT_EQ(screen->tabs[1]->getTextColor(), FXRGB(1, 1, 1));
  EXPECT_EQ(screen->tabs[0]->GetFontSize(), 12);
  EXPECT_EQ(screen->tabs[0]->getFont(), CGUIScreen::GetFont(12));
  EXPECT_EQ(std::string(screen->tabs[1]->getText().text()), "Second");
  if (sounds != nullptr) sounds->FlushAllSounds();
}

TEST_F(ControlsTest, TabBookShowsAnAdjustedCopyOfTheScreenArt) {
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  CGUIBitmap* art = screen->GetBackground();
  ASSERT_NE(art, nullptr);
  CGUIBitmap* copy = screen->book->GetBackgroundImage();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getWidth(), 320);
  EXPECT_EQ(copy->getHeight(), 300);
  FX::FXuchar bright[256], contrast[256];
  // Brightness is applied first and its result is looked up in the contrast table. The order
  // counts, because both tables can cut values off at the ends.
  CGUIBitmap::BrightnessTable(-140, bright);
  CGUIBitmap::ContrastTable(-50, contrast);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{100, 150}, std::pair{319, 299}}) {
    // The book lies at (460, 20) on art that is 800 pixels wide, so book pixel (x, y) comes from
    // row 20 + y and column 460 + x. The last point, (319, 299), is the book's far corner.
    const FX::FXColor in = art->Pixels()[size_t(20 + y) * 800 + 460 + x];
    const FX::FXColor out = copy->Pixels()[size_t(y) * 320 + x];
    for (int shift : {0, 8, 16}) EXPECT_EQ((out >> shift) & 0xFF, contrast[bright[(in >> shift) & 0xFF]]);
  }
  // A book reaching past the art keeps its whole size; the page shows the
  // copy behind it.
  auto* edge = new CGUITabBook(screen, 700, 500, 200, 200, 0, 0, "", 0, FX::LAYOUT_EXPLICIT, 0, nullptr, 0, 0, 0, 0);
  ASSERT_NE(edge->GetBackgroundImage(), nullptr);
  EXPECT_EQ(edge->GetBackgroundImage()->getWidth(), 200);
  EXPECT_EQ(edge->GetBackgroundImage()->Pixels()[0] & 0xFFFFFF, art->Pixels()[500 * 800 + 700] & 0xFFFFFF);
  delete edge;
  FX::FXWindow* page = screen->book->childAtIndex(1);
  ASSERT_NE(page, nullptr);
  // The page's own coordinates are shifted by its position in the book to find the matching pixel
  // of the copy.
  EXPECT_EQ(ReadPixel(page, page->getWidth() / 2, page->getHeight() / 2),
            copy->Pixels()[size_t(page->getY() + page->getHeight() / 2) * 320 + page->getX() + page->getWidth() / 2] &
                0xFFFFFF);
}

TEST_F(ControlsTest, TextBoxTakesAndGivesCarriageReturnLineFeeds) {
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  CGUITextBox* box = screen->notes;
  // The box keeps bare line feeds inside and puts the carriage returns back in GetText, so a text
  // with CR LF survives the round trip unchanged.
  box->SetText("one\r\ntwo\r\nthree");
  EXPECT_EQ(std::string(box->getText().text()), "one\ntwo\nthree");
  EXPECT_EQ(std::string(box->GetText().c_str()), "one\r\ntwo\r\nthree");
  EXPECT_EQ(box->getNumRows(), 3);
  EXPECT_NE(box->getTextStyle() & FX::TEXT_WORDWRAP, 0u);
  box->SetText("");
  EXPECT_EQ(box->getLength(), 0);
  EXPECT_EQ(std::string(box->GetText().c_str()), "");
  box->SetText(nullptr);
  EXPECT_EQ(box->getLength(), 0);
}

TEST_F(ControlsTest, TextFieldPassesReturnEnterAndEscapeToItsTarget) {
  Recorder target;
  auto* field = new CGUITextField(window, 10, &target, 77);
  field->create();
  for (FX::FXuint key : {KEY_Return, KEY_KP_Enter, KEY_Escape}) {
    SCOPED_TRACE(key);
    FX::FXEvent event{};
    event.type = FX::SEL_KEYPRESS;
    event.code = key;
    target.messages.clear();
    target.datas.clear();
    EXPECT_EQ(field->handle(field, FXSEL(FX::SEL_KEYPRESS, 0), &event), 1);
    ASSERT_EQ(target.messages.size(), 1u);
    EXPECT_EQ(target.messages[0], (std::pair<FX::FXuint, FX::FXuint>{FX::SEL_COMMAND, 77}));
    // The target receives the key event itself, so it can tell Escape from Return by the code
    // although type and id are the same.
    EXPECT_EQ(target.datas[0], &event);
  }
  field->disable();
  // Emptied first, as the loop leaves its last message behind and the check below wants none at
  // all.
  target.messages.clear();
  EXPECT_EQ(Key(field, KEY_Return), 0);
  EXPECT_TRUE(target.messages.empty());
  delete field;
}

TEST_F(ControlsTest, TextFieldWithAnIconShowsIconAndText) {
  auto* field = new CGUITextField(window, 10, nullptr, 0, FX::LAYOUT_EXPLICIT, 10, 300, 150, 30);
  CGUIBitmap* icon = CGUIBitmap::Load("GUI/Art/Checked.png", 0);
  ASSERT_NE(icon, nullptr);
  field->setText("Cub");
  field->setBackColor(FXRGB(0, 0, 255));
  field->SetIcon(icon);
  field->create();
  // The field was added to a window that is already laid out, so a new layout is requested; Settle
  // then carries it out and paints before the pixels are read.
  window->recalc();
  Settle();
  // The icon starts 3 pixels from the left edge, so 3 + 8 meets its column 8. Height 15 is the
  // middle of the 30-pixel field, which matches row 8 of the centred icon.
  EXPECT_EQ(ReadPixel(field, 3 + 8, 15), icon->getPixel(8, 8) & 0xFFFFFF);
  EXPECT_EQ(ReadPixel(field, 1, 1), FXRGB(0, 0, 255) & 0xFFFFFF);
  delete field;
  // Deleted after the field, which was given this pointer and must not be left holding a dead one.
  delete icon;
}

// The middle of a horizontal slider's head (the slider has no border and
// no padding), where a press starts a drag.
int HeadCentre(CGUISlider* s) {
  FX::FXint lo = 0, hi = 0;
  s->getRange(lo, hi);
  const int travel = s->getWidth() - s->getHeadSize();
  // Multiplies before dividing to keep the whole-number result exact, and needs a range with hi
  // above lo. A width of 200, a head of 20 and the value 80 of 0 to 100 give 180 * 80 / 100 + 10 =
  // 154.
  return travel * (s->getValue() - lo) / (hi - lo) + s->getHeadSize() / 2;
}

TEST_F(ControlsTest, SliderPlaysItsSampleWhileDraggedAndStopsOnRelease) {
  CSndManager* sounds = window->GetSoundManager();
  if (sounds == nullptr) GTEST_SKIP() << "no sound device";
  CControlsScreen* screen = Show();
  ASSERT_NE(screen, nullptr);
  CGUISlider* slider = screen->slider;
  slider->SetSlideSound("GUI/Sounds/roll.wav");
  slider->setValue(80);
  Settle();
  const size_t before = sounds->HandleCount();
  // Sends a paint of the whole slider directly, so the test decides when one happens and can
  // follow each new value with exactly one.
  const auto paint = [&] {
    FX::FXEvent event{};
    event.type = FX::SEL_PAINT;
    event.rect = FX::FXRectangle(0, 0, FX::FXshort(slider->getWidth()), FX::FXshort(slider->getHeight()));
    slider->handle(slider, FXSEL(FX::SEL_PAINT, 0), &event);
  };
  // A click without moving plays nothing.
  const int y = slider->getHeight() / 2;
  Mouse(slider, FX::SEL_LEFTBUTTONPRESS, HeadCentre(slider), y);
  EXPECT_TRUE(slider->IsDragging());
  paint();
  Mouse(slider, FX::SEL_LEFTBUTTONRELEASE, HeadCentre(slider), y);
  // Handle 0 stands for no sample, so a press and release on the spot must leave it there even
  // with a paint in between.
  EXPECT_EQ(slider->GetSlideHandle(), 0u);
  EXPECT_EQ(sounds->HandleCount(), before);
  // Dragging down to 20 plays the sample looped; release stops it.
  Mouse(slider, FX::SEL_LEFTBUTTONPRESS, HeadCentre(slider), y);
  // Sets the values directly instead of sending mouse moves. Six values are painted, 70 down to
  // 20, yet the count below rises by one: the sample is started once and kept.
  for (int v = 70; v >= 20; v -= 10) {
    slider->setValue(v);
    paint();
  }
  // Saved before the release, so that the same sample can be asked about once the drag is over.
  const uint32_t handle = slider->GetSlideHandle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(sounds->HandleCount(), before + 1);
  EXPECT_TRUE(sounds->IsPlaying(handle));
  Mouse(slider, FX::SEL_LEFTBUTTONRELEASE, HeadCentre(slider), y);
  EXPECT_FALSE(slider->IsDragging());
  EXPECT_FALSE(sounds->IsPlaying(handle));
  // Leaves no sample of this test behind in the window's shared sound manager.
  sounds->FlushAllSounds();
}

}  // namespace
}  // namespace screens_test
