#include "frontend/gui/listwidgets.h"

#include <cstring>
#include <string>

#include "foundation/stringid.h"
#include "frontend/appdata.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/textwidgets.h"

// -------------------------------------------------------------- CGUIListBase

FXIMPLEMENT(CGUIListBase, FX::FXList, nullptr, 0)

CGUIListBase::CGUIListBase(FX::FXComposite* parent, FX::FXSelector id, FX::FXint visibleRows, FX::FXint x,
                           FX::FXint y, FX::FXint w, FX::FXint h, FX::FXObject* target, FX::FXuint options)
    : FX::FXList(parent, target, id, options, x, y, w, h) {
  setNumVisible(visibleRows);
}

// --------------------------------------------------------- CGUICheckListItem

CGUIBitmap* CGUICheckListItem::s_checkedArt = nullptr;
CGUIBitmap* CGUICheckListItem::s_uncheckedArt = nullptr;

FXIMPLEMENT(CGUICheckListItem, FX::FXListItem, nullptr, 0)

CGUICheckListItem::CGUICheckListItem(const FX::FXString& text, uint8_t* flag) : FX::FXListItem(text, nullptr, flag) {
  if (s_checkedArt == nullptr) s_checkedArt = CGUIBitmap::Load("GUI/Art/Checked.png", CGUIBitmap::kAlphaGuess);
  if (s_uncheckedArt == nullptr)
    s_uncheckedArt = CGUIBitmap::Load("GUI/Art/UnChecked.png", CGUIBitmap::kAlphaGuess);
  icon = (flag != nullptr && *flag) ? s_checkedArt : s_uncheckedArt;
}

void CGUICheckListItem::FreeSharedArt() {
  delete s_checkedArt;
  delete s_uncheckedArt;
  s_checkedArt = s_uncheckedArt = nullptr;
}

// ---------------------------------------------------------- CGUICheckListBox

FXDEFMAP(CGUICheckListBox) CGUICheckListBoxMap[] = {
    FXMAPFUNC(FX::SEL_LEFTBUTTONPRESS, 0, CGUICheckListBox::onLeftBtnPress),
    FXMAPFUNC(FX::SEL_QUERY_TIP, 0, CGUICheckListBox::onQueryTip),
};

FXIMPLEMENT(CGUICheckListBox, CGUIListBase, CGUICheckListBoxMap, ARRAYNUMBER(CGUICheckListBoxMap))

CGUICheckListBox::CGUICheckListBox(FX::FXComposite* parent, FX::FXSelector id, FX::FXint visibleRows, FX::FXint x,
                                   FX::FXint y, FX::FXint w, FX::FXint h, FX::FXObject* target, FX::FXuint options)
    : CGUIListBase(parent, id, visibleRows, x, y, w, h, target, options) {}

CGUICheckListBox::~CGUICheckListBox() {
  for (FX::FXint i = 0; i < getNumItems(); ++i) delete static_cast<uint8_t*>(getItemData(i));
}

int CGUICheckListBox::AddItem(const str& text, bool checked) {
  std::string caption = text.c_str();
  std::string tip;
  const size_t split = caption.find("\\t");
  if (split != std::string::npos) {
    tip = caption.substr(split + 2);
    caption.erase(split);
  }
  auto* flag = new uint8_t(checked ? 1 : 0);
  auto* item = new CGUICheckListItem(FX::FXString(caption.c_str()), flag);
  item->SetTip(FX::FXString(tip.c_str()));
  if (id() != 0) item->create();
  return appendItem(item);
}

bool CGUICheckListBox::IsChecked(int row) const {
  if (row < 0 || row >= getNumItems()) return false;
  const auto* flag = static_cast<const uint8_t*>(getItemData(row));
  return flag != nullptr && *flag != 0;
}

long CGUICheckListBox::onLeftBtnPress(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  flags &= ~FX::FXWindow::FLAG_TIP;
  if (!isEnabled()) return 0;
  FX::FXList::onLeftBtnPress(sender, sel, data);
  const auto* event = static_cast<const FX::FXEvent*>(data);
  const FX::FXint row = getItemAt(event->win_x, event->win_y);
  if (row < 0 || row >= getNumItems()) return 0;
  auto* item = dynamic_cast<CGUICheckListItem*>(getItem(row));
  auto* flag = item != nullptr ? static_cast<uint8_t*>(item->getData()) : nullptr;
  if (flag == nullptr) return 0;
  const uint8_t before = *flag;
  if (item->isEnabled()) {
    const FX::FXint rowHeight = item->getHeight(this);
    const FX::FXint y = event->win_y - rowHeight * row - pos_y;
    const FX::FXIcon* mark = item->getIcon();
    const FX::FXint iw = mark != nullptr ? mark->getWidth() : 0, ih = mark != nullptr ? mark->getHeight() : 0;
    const FX::FXint top = (rowHeight - ih) / 2;
    if (event->win_x > 2 && event->win_x <= iw + 3 && y >= top && y <= top + ih) {
      *flag = *flag ? 0 : 1;
      item->setIcon(*flag ? CGUICheckListItem::GetCheckedArt() : CGUICheckListItem::GetUncheckedArt());
      updateItem(row);
    }
  }
  if (*flag != before) {
    flags |= FX::FXWindow::FLAG_CHANGED;
    if (target != nullptr) target->tryHandle(this, FXSEL(SEL_CHECKTOGGLED, message), nullptr);
  }
  return 0;
}

// The tool tip of the item under the pointer, when it has one.
long CGUICheckListBox::onQueryTip(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if ((flags & FX::FXWindow::FLAG_TIP) && 0 <= cursor && cursor < getNumItems()) {
    if (auto* item = dynamic_cast<CGUICheckListItem*>(getItem(cursor)); item != nullptr && !item->GetTip().empty()) {
      FX::FXString tip = item->GetTip();
      sender->handle(this, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_SETSTRINGVALUE), &tip);
      return 1;
    }
  }
  return FX::FXList::onQueryTip(sender, sel, data);
}

// -------------------------------------------------------------- CGUIComboBox

FXDEFMAP(CGUIComboBox) CGUIComboBoxMap[] = {
    FXMAPFUNC(FX::SEL_CLICKED, FX::FXComboBox::ID_LIST, CGUIComboBox::onListClicked),
    FXMAPFUNC(FX::SEL_COMMAND, FX::FXComboBox::ID_TEXT, CGUIComboBox::onTextCommand),
    FXMAPFUNC(FX::SEL_FOCUS_UP, 0, CGUIComboBox::onFocusUp),
    FXMAPFUNC(FX::SEL_FOCUS_DOWN, 0, CGUIComboBox::onFocusDown),
    FXMAPFUNC(FX::SEL_MOUSEWHEEL, 0, CGUIComboBox::onMouseWheel),
    FXMAPFUNC(FX::SEL_MOUSEWHEEL, FX::FXComboBox::ID_TEXT, CGUIComboBox::onMouseWheel),
};

FXIMPLEMENT(CGUIComboBox, FX::FXComboBox, CGUIComboBoxMap, ARRAYNUMBER(CGUIComboBoxMap))

CGUIComboBox::CGUIComboBox(FX::FXComposite* parent, FX::FXSelector id, FX::FXint visibleRows, FX::FXint x,
                           FX::FXint y, FX::FXint w, FX::FXint h, FX::FXObject* target, FX::FXint columns,
                           FX::FXuint options)
    : FX::FXComboBox(parent, columns, target, id, options, x, y, w, h, 2, 2, 2, 2) {
  delete field;
  field = new CGUITextField(this, columns, this, FX::FXComboBox::ID_TEXT, 0, 0, 0, 0, 0, 2, 2, 2, 2);
  if (options & FX::COMBOBOX_STATIC) field->setEditable(FALSE);
  setNumVisible(visibleRows);
}

CGUIComboBox::~CGUIComboBox() {
  GetField()->SetIcon(nullptr);
  for (FX::FXint i = 0; i < list->getNumItems(); ++i) {
    delete list->getItemIcon(i);
    list->setItemIcon(i, nullptr);
  }
}

CGUITextField* CGUIComboBox::GetField() const { return static_cast<CGUITextField*>(field); }

int CGUIComboBox::GetRow(int entry) const {
  if (entry < 0 || size_t(entry) >= rows.size()) return -1;
  const int row = rows[size_t(entry)];
  return row < list->getNumItems() ? row : -1;
}

int CGUIComboBox::AppendItem(const char* text, void* data) {
  const int row = appendItem(FX::FXString(text != nullptr ? text : ""), data);
  rows.push_back(row);
  return row;
}

void CGUIComboBox::ClearItems() {
  GetField()->SetIcon(nullptr);
  for (FX::FXint i = 0; i < list->getNumItems(); ++i) {
    delete list->getItemIcon(i);
    list->setItemIcon(i, nullptr);
  }
  clearItems();
  rows.clear();
}

void CGUIComboBox::SetItemIcon(int entry, CGUIBitmap* icon) {
  const int row = GetRow(entry);
  if (row < 0) {
    delete icon;  // it belongs to the combo box, which has no place for it
    return;
  }
  FX::FXIcon* old = list->getItemIcon(row);
  list->setItemIcon(row, icon);
  if (old != icon) delete old;
  if (row == list->getCurrentItem()) {
    GetField()->SetIcon(icon);
    field->recalc();
    field->update();
  }
}

CGUIBitmap* CGUIComboBox::GetItemIcon(int entry) const {
  const int row = GetRow(entry);
  return row < 0 ? nullptr : static_cast<CGUIBitmap*>(list->getItemIcon(row));
}

FX::FXString CGUIComboBox::GetItemText(int entry) const {
  const int row = GetRow(entry);
  return row < 0 ? FX::FXString() : list->getItemText(row);
}

void CGUIComboBox::SetItemData(int entry, void* data) {
  const int row = GetRow(entry);
  if (row >= 0) list->setItemData(row, data);
}

void* CGUIComboBox::GetItemData(int entry) const {
  const int row = GetRow(entry);
  return row < 0 ? nullptr : list->getItemData(row);
}

int CGUIComboBox::GetCurrentEntry() const {
  const FX::FXint current = list->getCurrentItem();
  if (current < 0) return 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == current) return int(i);
  return 0;
}

void CGUIComboBox::setCurrentItem(FX::FXint entry, FX::FXbool notify) {
  const int row = GetRow(entry);
  FX::FXComboBox::setCurrentItem(row, notify);
  GetField()->SetIcon(row >= 0 ? static_cast<CGUIBitmap*>(list->getItemIcon(row)) : nullptr);
  field->recalc();
  field->update();
}

namespace {

FX::FXint CompareText(const FX::FXListItem* a, const FX::FXListItem* b) {
  return std::strcmp(a->getText().text(), b->getText().text());
}

}  // namespace

void CGUIComboBox::SortItems(const CDataDirectory& filledFrom) {
  // Each entry keeps its own item through the sort: two entries of the same
  // text (two aircraft of one name) stay two rows, each of its own file.
  std::vector<FX::FXListItem*> items(rows.size(), nullptr);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] >= 0 && rows[i] < list->getNumItems()) items[i] = list->getItem(rows[i]);
  list->setSortFunc(CompareText);
  list->sortItems();
  const std::vector<int32_t>& names = filledFrom.GetNames();
  for (size_t i = 0; i < rows.size(); ++i) {
    // An entry whose item is gone, or that has no name, keeps no row.
    rows[i] = -1;
    const bool named = i < names.size() && names[i] != 0 && SM_IDToStr(names[i]) != nullptr;
    if (!named || items[i] == nullptr) continue;
    for (FX::FXint row = 0; row < list->getNumItems(); ++row) {
      if (list->getItem(row) == items[i]) {
        rows[i] = row;
        break;
      }
    }
  }
}

long CGUIComboBox::onListClicked(FX::FXObject*, FX::FXSelector, void* data) {
  auto row = FX::FXint(reinterpret_cast<FX::FXival>(data));
  // The row under the pointer is the one clicked: the list reports its
  // current row, which stays the row shown before when the pointer came
  // onto the open drop-down without a motion over the list.
  FX::FXint x = 0, y = 0;
  FX::FXuint buttons = 0;
  if (pane->shown() && list->getCursorPosition(x, y, buttons)) {
    const FX::FXint under = list->getItemAt(x, y);
    if (under >= 0) row = under;
  }
  button->handle(this, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_UNPOST), nullptr);
  if (row >= 0 && row < list->getNumItems()) {
    list->setCurrentItem(row);
    field->setText(list->getItemText(row));
    GetField()->SetIcon(static_cast<CGUIBitmap*>(list->getItemIcon(row)));
    field->update();
    if (target != nullptr) target->tryHandle(this, FXSEL(FX::SEL_COMMAND, message), (void*)getText().text());
  }
  return 1;
}

// The field's command carries its key event, not a text: the target gets
// the field's text.
long CGUIComboBox::onTextCommand(FX::FXObject*, FX::FXSelector, void*) {
  if (target != nullptr) target->tryHandle(this, FXSEL(FX::SEL_COMMAND, message), (void*)getText().text());
  return 1;
}

void CGUIComboBox::ShowCurrentIcon() {
  const FX::FXint row = list->getCurrentItem();
  auto* icon = row >= 0 ? static_cast<CGUIBitmap*>(list->getItemIcon(row)) : nullptr;
  if (GetField()->GetIcon() == icon) return;
  GetField()->SetIcon(icon);
  field->update();
}

long CGUIComboBox::onFocusUp(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  const long handled = FX::FXComboBox::onFocusUp(sender, sel, data);
  ShowCurrentIcon();
  return handled;
}

long CGUIComboBox::onFocusDown(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  const long handled = FX::FXComboBox::onFocusDown(sender, sel, data);
  ShowCurrentIcon();
  return handled;
}

long CGUIComboBox::onMouseWheel(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  const long handled = FX::FXComboBox::onMouseWheel(sender, sel, data);
  ShowCurrentIcon();
  return handled;
}
