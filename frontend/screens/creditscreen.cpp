/*
 * Pages through a property file of credits and shows each page as labels of the base screen. Init
 * opens the file and sets the cursors; ShowPage then adds lines until a height limit stops it.
 * Where it stopped stays in sectionRef, entryRef, pendingNames and pendingIndex, so the next call
 * carries on from there. These cursors point into the tree of creditsFile, which therefore has to
 * stay open as long as the screen pages through it.
 */
#include "frontend/screens/creditscreen.h"

#include "foundation/stringid.h"
#include "frontend/gui/button.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"

namespace {

SM_DECLARE_STRID_CLASS(GUICreditScreen);
SM_DEFINE_STRID(GUICreditScreen);

// The identifier a property stands for: a text's, or a bare name's own; 0
// for other properties.
int32_t IdentifierOf(const CSmPropNode* node) {
  if (node == nullptr) return 0;
  if (node->Type() == SM_PROP_STRING) return node->Value().id;
  if (node->Type() == SM_PROP_FLAG) return node->Name();
  return 0;
}

// Heights are tested before a line is added: a section may open above 170, an entry above 480, and
// a name is still written at 550.
constexpr int kTop = 40, kLeft = 100, kRight = 699;
constexpr int kPageEnd = 550, kEntryEnd = 480, kSectionEnd = 170;

}  // namespace

FXDEFMAP(CCreditScreen) CCreditScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CCreditScreen::ID_NEXT, CCreditScreen::onCmdNext),
    FXMAPFUNC(FX::SEL_COMMAND, CCreditScreen::ID_CANCEL, CCreditScreen::onCmdCancel),
};

FXIMPLEMENT(CCreditScreen, CGUIScreen, CCreditScreenMap, ARRAYNUMBER(CCreditScreenMap))

CCreditScreen::CCreditScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

CCreditScreen::~CCreditScreen() {
  delete nextButton;
  delete cancelButton;
  DeletePropertyFile(creditsFile);
  creditsFile = nullptr;
}

int32_t CCreditScreen::GetScreenID() { return SM_GetStrID(&strid_GUICreditScreen); }

void CCreditScreen::Init() {
  CGUIScreen::Init();
  section = GetLayoutSection("GUICreditScreen");
  LoadSectionArt(section);
  GUIColor color = CGUILayout::GetLabelColor();
  CGUILayout::GetColor(CGUILayout::GetEntry(section, "LabelColor"), "parmColor", color);
  textColor = color.Packed();
  nextButton = CreateButton(section, "btnNext", ID_NEXT, 14);
  cancelButton = CreateButton(section, "btnCancel", ID_CANCEL, 14);
  creditsFile = OpenPropertyFile(kCreditsFile, 1);
  topList = GetProps(creditsFile);
  sectionRef = topList ? topList->First() : nullptr;
  // With no entry and no names pending, the first ShowPage goes straight on to opening a section.
  sectionList = entryRef = nullptr;
  pendingNames = nullptr;
  pendingIndex = 0;
  ShowPage();
}

// Names advance by 20 and pass a reach of 19; titles and headings advance by 25, the default
// reach.
void CCreditScreen::AddLine(int32_t text, int y, FX::FXFont* font, int reach) {
  // A line is no taller than the step to the next one: a label paints the
  // art behind its whole rectangle, which would wipe the descenders of the
  // line above it.
  const size_t index = AddLabel(text, CGUIRect{kLeft, y, kRight, y + reach}, 0, nullptr);
  CGUILabel* label = GetLabel(index);
  label->setTextColor(textColor);
  if (font != nullptr) label->setFont(font);
}

void CCreditScreen::ShowPage() {
  ClearLabels();
  LoadLabels(section, nullptr);
  int y = kTop;
  for (;;) {
    if (pendingNames != nullptr) {
      // pendingIndex counts from 1, and 0 means that no list is pending. A name at 540 moves y to
      // 560, so the page ends and the next one starts with the following name.
      while (pendingIndex != 0 && pendingIndex <= pendingNames->count) {
        if (y > kPageEnd) return;
        AddLine(pendingNames->ids()[pendingIndex - 1], y, GetFont(12), 19);
        y += 20;
        ++pendingIndex;
      }
    }
    if (y > kPageEnd) return;
    if (pendingIndex != 0) {
      y += 15;
      pendingIndex = 0;
      pendingNames = nullptr;
    }
    if (entryRef != nullptr && y < kEntryEnd) {
      // entryRef is the entry handled last, at first the section's title, so it is advanced before
      // use. At the section's end it becomes null and control falls through to the next section.
      entryRef = entryRef->Next();
      if (entryRef != nullptr) {
        // An entry: an optional heading, then the list of its names.
        CSmPropNode* part = entryRef->Type() == SM_PROP_LIST ? entryRef->First() : nullptr;
        if (int32_t heading = IdentifierOf(part)) {
          AddLine(heading, y, GetBoldFont(12));
          y += 25;
          part = part->Next();
        }
        const CSmPropNode* names = (part && part->Type() == SM_PROP_LIST) ? part->First() : part;
        if (names != nullptr && names->Type() == SM_PROP_STRINGARRAY && names->Value().array != nullptr) {
          pendingNames = names->Value().array;
          pendingIndex = 1;
        } else if (int32_t name = IdentifierOf(names)) {
          AddLine(name, y, GetFont(12));
          y += 25;
        }
        continue;
      }
    } else if (entryRef != nullptr) {
      return;  // the page is full below the entries' limit
    }
    // The section has no more entries: a new one starts only high enough.
    if (y < kSectionEnd && sectionRef != nullptr && sectionRef->Type() == SM_PROP_LIST) {
      sectionList = sectionRef;
      sectionRef = sectionRef->Next();
      if (sectionRef == nullptr) sectionRef = topList->First();  // the credits run in a circle
      entryRef = sectionList->First();
      // sectionRef has already moved on, so an empty section ends this page but is not met again
      // on the next.
      if (entryRef == nullptr) return;
      AddLine(IdentifierOf(entryRef), y, GetFont(14));
      // This step also ends the loop: sections run in a circle, but each title brings y nearer to
      // kSectionEnd.
      y += 25;
      continue;
    }
    return;
  }
}

std::vector<std::string> CCreditScreen::GetLines() const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < GetLabelCount(); ++i) lines.push_back(GetLabel(i)->GetText());
  return lines;
}

long CCreditScreen::onCmdNext(FX::FXObject*, FX::FXSelector, void*) {
  ShowPage();
  // The new labels were added after the screen's own create, so they need their window resources
  // made before they can show.
  create();
  recalc();
  update();
  return 1;
}

long CCreditScreen::onCmdCancel(FX::FXObject*, FX::FXSelector, void*) {
  GoBack(nullptr);
  return 1;
}
