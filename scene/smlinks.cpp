#include "scene/smlinks.h"

#include "foundation/proplist.h"
#include "foundation/stringid.h"

double smLinkModelRadius(const CSmModel*) { return 0.0; }
bool smLinkModelBox(const CSmModel*, double[3], double[3]) { return false; }
uint32_t smLinkModelNameID(const CSmModel*) { return 0; }
void smLinkModelClearBoxValid(CSmModel*) {}
void smLinkDestroyAllModels() {}

double smLinkCollisionExtent(const SmCollisionRecord*) { return 0.0; }
bool smLinkCollisionHasPoints(const SmCollisionRecord*) { return false; }
double smLinkCollisionPointsExtent(const SmCollisionRecord*, const SmMatrix*) { return 0.0; }
void smLinkCollisionNoteObject(CSmObject*) {}
void smLinkCollisionDropHandle(SmHandle) {}
void smLinkCollisionRelease(SmCollisionRecord*) {}

bool smLinkChannelDrawing() { return false; }
void smLinkChannelReport(CSmObject*) {}
void smLinkClearDrawingChannel() {}
void smLinkResetChanViewMatrix() {}
void smLinkViewMatrix(double V[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) V[i][j] = i == j ? 1.0 : 0.0;
}

void smLinkDeletePropList(CSmPropList* list) { SM_DeletePropList(list); }
CSmPropList* smLinkCopyPropList(const CSmPropList* list) { return SM_CopyPropList(list); }
uint32_t smLinkStrToID(const char* name) { return uint32_t(SM_StrToID(name)); }
const char* smLinkIDToStr(uint32_t id) { return SM_IDToStr(int32_t(id)); }
void smLinkStringInit() { smStrings.initialised = 1; }
int smLinkPrefReadInt(const char*, int current, const char*) { return current; }
