// Pieces the front end's screens build alike: half-size combo icons,
// read-only combos, the pictures of image buttons, real spinners and the
// texts of property lists.
#pragma once

#include "foundation/str.h"
#include "frontend/gui/layout.h"

class CGUIBitmap;
class CGUIButton;
class CGUIComboBox;
class CGUIRealSpinner;
class CGUIScreen;
struct CSmPropNode;

// The picture as a half-size icon of a combo entry (none when it does not
// load).
void SetHalfIcon(CGUIComboBox* combo, int entry, const char* picture);
// The combo's text cannot be typed into.
void MakeReadOnly(CGUIComboBox* combo);
// The button shows the image (may be null); the picture shown before is
// deleted.
void ShowButtonArt(CGUIButton* button, CGUIBitmap* image);
// The button's picture is deleted and it shows none.
void DeleteButtonArt(CGUIButton* button);
// A real spinner of the screen's layout section with its decimals and
// step, the screen its parent and target.
CGUIRealSpinner* MakeRealSpinner(CGUIScreen* screen, const CSmPropNode* section, const char* name, unsigned id,
                                 float minimum, float maximum, int decimals, float step);
// Writes the property file that the reader holds open, with every change
// made to its lists, back over the file it was read from. A file marked
// read-only is left alone, and so is the old file when the new one cannot
// be written whole; both answer false with a logged line.
class CPropertyReader;
bool SaveModelFile(CPropertyReader& model);
// Deletes a data file (a path relative to the data roots); a file marked
// read-only, or one that cannot be deleted for good, stays and answers
// false with a logged line.
bool DeleteModelFile(const char* name);
// The entry of the row the combo box shows after the entry's row, or before
// it when it is the last: the entry to show when this one goes.
int NeighbourEntry(const CGUIComboBox* combo, int entry);
// A string of a property list, empty when missing.
str PropListText(const CSmPropNode* list, const char* key);
