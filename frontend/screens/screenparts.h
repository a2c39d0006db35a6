// Pieces the front end's screens build alike: a tab book and its tabs from
// a layout entry, half-size combo icons, the pictures of image buttons and
// the texts of property lists.
#pragma once

#include "foundation/str.h"
#include "frontend/gui/layout.h"

class CGUIBitmap;
class CGUIButton;
class CGUIComboBox;
class CGUIRealSpinner;
class CGUIScreen;
class CGUITabBook;
class CGUITabItem;
struct CSmPropNode;

// The tab book of a layout entry ("parmLocation", "parmBrightness" -140,
// "parmContrast" -50, the tab sound), inside the screen; the entry's tab
// font size and colour come back for the tabs.
CGUITabBook* MakeLayoutTabBook(CGUIScreen* screen, const CSmPropNode* entry, int* fontSize, GUIColor* color);
// A tab with the string-table text of the key.
CGUITabItem* MakeLayoutTab(CGUITabBook* book, const char* labelKey, int fontSize, const GUIColor& color);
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
// A string of a property list, empty when missing.
str PropListText(const CSmPropNode* list, const char* key);
