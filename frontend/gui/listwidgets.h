// The list widgets of the front end. CGUIListBase is the toolkit list with
// the framework's argument order. CGUICheckListBox is a list whose items
// carry a check mark drawn from art: a click on the mark toggles the item
// and tells the target with SEL_CHECKTOGGLED. CGUIComboBox is the toolkit
// combo box with the front end's text field in place of the toolkit's, so
// that the chosen item's icon shows next to its text; it numbers its
// entries in the order they were added, and that numbering survives sorting
// the drop-down list.
#pragma once

#include <fx.h>

#include <cstdint>
#include <vector>

#include "foundation/str.h"

class CDataDirectory;
class CGUIBitmap;
class CGUITextField;

// The front end's own message type, beyond the toolkit's: a check list
// sends it (its message id, null data) when a click changed an item's mark.
constexpr FX::FXuint SEL_CHECKTOGGLED = FX::SEL_LAST;

class CGUIListBase : public FX::FXList {
  FXDECLARE(CGUIListBase)

 protected:
  CGUIListBase() = default;

 public:
  CGUIListBase(FX::FXComposite* parent, FX::FXSelector id, FX::FXint visibleRows, FX::FXint x, FX::FXint y,
               FX::FXint w, FX::FXint h, FX::FXObject* target, FX::FXuint options);
};

// An item of a check list: its data is the one-byte check flag, its icon
// one of the two shared mark images. It keeps its tool-tip text (the
// toolkit's list items have none).
class CGUICheckListItem : public FX::FXListItem {
  FXDECLARE(CGUICheckListItem)

 protected:
  CGUICheckListItem() = default;

 public:
  CGUICheckListItem(const FX::FXString& text, uint8_t* flag);

  const FX::FXString& GetTip() const { return tip; }
  void SetTip(const FX::FXString& text) { tip = text; }

  static CGUIBitmap* GetCheckedArt() { return s_checkedArt; }
  static CGUIBitmap* GetUncheckedArt() { return s_uncheckedArt; }
  // Releases the shared images (at the end of the program).
  static void FreeSharedArt();

 private:
  FX::FXString tip;
  static CGUIBitmap* s_checkedArt;
  static CGUIBitmap* s_uncheckedArt;
};

class CGUICheckListBox : public CGUIListBase {
  FXDECLARE(CGUICheckListBox)

 protected:
  CGUICheckListBox() = default;

 public:
  CGUICheckListBox(FX::FXComposite* parent, FX::FXSelector id, FX::FXint visibleRows, FX::FXint x, FX::FXint y,
                   FX::FXint w, FX::FXint h, FX::FXObject* target, FX::FXuint options);
  ~CGUICheckListBox() override;

  // Appends an item; the text after a backslash-t pair becomes its tool
  // tip. The new row.
  int AddItem(const str& text, bool checked);
  // The row's mark; false for a row that does not exist.
  bool IsChecked(int row) const;

  long onLeftBtnPress(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onQueryTip(FX::FXObject* sender, FX::FXSelector sel, void* data);
};

class CGUIComboBox : public FX::FXComboBox {
  FXDECLARE(CGUIComboBox)

 protected:
  CGUIComboBox() = default;

 public:
  CGUIComboBox(FX::FXComposite* parent, FX::FXSelector id, FX::FXint visibleRows, FX::FXint x, FX::FXint y,
               FX::FXint w, FX::FXint h, FX::FXObject* target, FX::FXint columns, FX::FXuint options);
  ~CGUIComboBox() override;

  // Appends to the list; the new item is the next entry. Its row.
  int AppendItem(const char* text, void* data);
  // Deletes every item's icon, clears the list and forgets the entries.
  void ClearItems();
  // The entry's icon (the combo box owns it from now on; an icon it
  // replaces is deleted); the field shows it when the entry is current.
  void SetItemIcon(int entry, CGUIBitmap* icon);
  CGUIBitmap* GetItemIcon(int entry) const;
  FX::FXString GetItemText(int entry) const;
  void SetItemData(int entry, void* data);
  void* GetItemData(int entry) const;
  // The entry whose row is current; 0 when none is.
  int GetCurrentEntry() const;
  // The entry's row becomes current: the field shows its text and icon; an
  // entry without a row empties the field.
  void setCurrentItem(FX::FXint entry, FX::FXbool notify = FALSE);
  // Sorts the drop-down list by text (byte by byte) and finds each entry's
  // row again from the names of the list that filled the combo box.
  void SortItems(const CDataDirectory& filledFrom);

  // The row of an entry, -1 when the entry has none.
  int GetRow(int entry) const;
  int GetEntryCount() const { return int(rows.size()); }
  CGUITextField* GetField() const;
  FX::FXList* GetList() const { return list; }

  long onListClicked(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onTextCommand(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onFocusUp(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onFocusDown(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onMouseWheel(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  // The field shows the icon of the list's current row (after the toolkit
  // moved it by key or wheel).
  void ShowCurrentIcon();

  std::vector<int32_t> rows;
};
