#include "frontend/screens/screenparts.h"

#include <sys/stat.h>

#include <cstdio>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/propfile.h"
#include "foundation/stringid.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/screen.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/textwidgets.h"
#include "frontend/propreader.h"

void SetHalfIcon(CGUIComboBox* combo, int entry, const char* picture) {
  if (combo == nullptr || picture == nullptr || *picture == '\0') return;
  CGUIBitmap* image = CGUIBitmap::Load(picture, 0);
  if (image == nullptr) return;
  image->Scale(0.5f, 0);
  combo->SetItemIcon(entry, image);
}

void MakeReadOnly(CGUIComboBox* combo) {
  if (combo != nullptr && combo->GetField() != nullptr) combo->GetField()->setEditable(FALSE);
}

void ShowButtonArt(CGUIButton* button, CGUIBitmap* image) {
  if (button == nullptr) {
    delete image;
    return;
  }
  CGUIBitmap* old = button->GetArt();
  if (image != nullptr && button->id()) image->create();
  button->SetArt(image);
  delete old;
  button->update();
}

void DeleteButtonArt(CGUIButton* button) {
  if (button == nullptr) return;
  CGUIBitmap* art = button->GetArt();
  button->SetArt(nullptr);
  delete art;
}

str PropListText(const CSmPropNode* list, const char* key) {
  const char* text = CPropertyReader::ListGetString(list, key);
  return text != nullptr ? text : "";
}

CGUIRealSpinner* MakeRealSpinner(CGUIScreen* screen, const CSmPropNode* section, const char* name, unsigned id,
                                 float minimum, float maximum, int decimals, float step) {
  CGUIRealSpinner* spinner =
      screen->CreateRealSpinner(section, name, FX::FXSelector(id), minimum, maximum, screen, screen, 14);
  if (spinner != nullptr) {
    spinner->setPrecision(decimals);
    spinner->setIncrement(step);
  }
  return spinner;
}

namespace {

// Whether the file, where it is read from, has all its write permissions
// off: it was made read-only on purpose.
bool IsWriteProtected(const char* name) {
  char where[4096];
  std::snprintf(where, sizeof where, "%s", name);
  struct stat st;
  return mfLocateFile(where, sizeof where) && ::stat(where, &st) == 0 && (st.st_mode & 0222) == 0;
}

}  // namespace

bool SaveModelFile(CPropertyReader& model) {
  CPropertyFile* file = model.File();
  if (file == nullptr) {
    debug_message("SaveModelFile: no file is open");
    return false;
  }
  if (IsWriteProtected(file->Name().c_str())) {
    debug_message("SaveModelFile: \"%s\" is read-only; it is not written", file->Name().c_str());
    return false;
  }
  return model.Save();
}

bool DeleteModelFile(const char* name) {
  if (name == nullptr || *name == '\0' || !mfFileExists(name)) {
    debug_message("DeleteModelFile: there is no file \"%s\"", name != nullptr ? name : "");
    return false;
  }
  if (IsWriteProtected(name)) {
    debug_message("DeleteModelFile: \"%s\" is read-only; it is not deleted", name);
    return false;
  }
  // A file of the program's archives, or one that a copy in the read-only
  // root would replace, is still there afterwards.
  if (!mfDeleteFile(name) || mfFileExists(name)) {
    debug_message("DeleteModelFile: \"%s\" could not be deleted", name);
    return false;
  }
  return true;
}

int NeighbourEntry(const CGUIComboBox* combo, int entry) {
  const int row = combo != nullptr ? combo->GetRow(entry) : -1;
  int after = -1, before = -1;
  for (int i = 0; combo != nullptr && i < combo->GetEntryCount(); ++i) {
    if (combo->GetRow(i) == row + 1) after = i;
    if (combo->GetRow(i) == row - 1) before = i;
  }
  if (after >= 0) return after;
  if (before >= 0) return before;
  return entry == 0 ? 1 : 0;
}
