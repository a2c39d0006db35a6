#include "engine/ordinals.h"

#include "engine/gameengine.h"
#include "foundation/filemgr.h"
#include "foundation/idle.h"
#include "foundation/platform.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "scene/smexports.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace {
template <typename F>
constexpr KorvelProc Entry(F* function) {
  return reinterpret_cast<KorvelProc>(function);
}
}  // namespace

extern "C" {

const KorvelProc KorvelOrdinals[KORVEL_ORDINAL_COUNT] = {
    nullptr,
    Entry(&CGameEngineConstruct),    // 1
    Entry(&CGameEngineDestroy),      // 2
    Entry(&mfCreateManager),         // 3
    Entry(&mfDestroyManager),        // 4
    Entry(&mfSetRORoot),             // 5
    Entry(&mfSetROAltRoot),          // 6
    Entry(&mfSetRWRoot),             // 7
    Entry(&mfFileExists),            // 8
    Entry(&mfDeleteFile),            // 9
    Entry(&mfFind),                  // 10
    Entry(&mfRead),                  // 11
    Entry(&mfSeek),                  // 12
    Entry(&mfOpenFile),              // 13
    Entry(&mfClose),                 // 14
    Entry(&mfGetLength),             // 15
    Entry(&mfWrite),                 // 16
    Entry(&mfLocateFile),            // 17
    Entry(&mfGetFileCRCSlow),        // 18
    Entry(&mfGetFileCRCSlowh),       // 19
    Entry(&mfGetFileCRCSlowNet),     // 20
    Entry(&mfGetFileCRCSlowhNet),    // 21
    Entry(&mfIsOnDisk),              // 22
    Entry(&mfCopyFile),              // 23
    Entry(&mfCreateUniqueFilename),  // 24
    Entry(&CreateIdleManager),       // 25
    Entry(&DestroyIdleManager),      // 26
    Entry(&IdleThings),              // 27
    Entry(&AddIdler),                // 28
    Entry(&RemoveIdler),             // 29
    Entry(&CreatePropertyFile),      // 30
    Entry(&OpenPropertyFile),        // 31
    Entry(&WritePropertyFile),       // 32
    Entry(&DeletePropertyFile),      // 33
    Entry(&GetProps),                // 34
    Entry(&GetNextProps),            // 35
    Entry(&AddPropList),             // 36
    Entry(&smInit),                  // 37
    Entry(&smExit),                  // 38
    Entry(&smNewChan),               // 39
    Entry(&smDeleteChan),            // 40
    Entry(&smSetChanG3Context),      // 41
    Entry(&smChanDraw),              // 42
    Entry(&smSetNewObjFunc),         // 43
    Entry(&smSetDelObjFunc),         // 44
    Entry(&smMakeObjLive),           // 45
    Entry(&smLoadDB),                // 46
    Entry(&smSetIdentity),           // 47
    Entry(&smTranslate),             // 48
    Entry(&_smComposeAux),           // 49
    Entry(&smRotX),                  // 50
    Entry(&smSetChanEyeMatrix),      // 51
    Entry(&smRandom16),              // 52
    Entry(&SM_ParsePropList),        // 53
    Entry(&SM_UnParsePropList),      // 54
    Entry(&SM_NewPropList),          // 55
    Entry(&SM_DeletePropList),       // 56
    Entry(&SM_CopyPropList),         // 57
    Entry(&SM_GetPropCount),         // 58
    Entry(&SM_GetProperty),          // 59
    Entry(&SM_GetPropByRef),         // 60
    Entry(&SM_SetProperty),          // 61
    Entry(&SM_SetPropByRef),         // 62
    Entry(&SM_FirstPropRef),         // 63
    Entry(&SM_NextPropRef),          // 64
    Entry(&SM_AddProperty),          // 65
    Entry(&SM_AddIDList),            // 66
    Entry(&SM_StrToID),              // 67
    Entry(&SM_IDToStr),              // 68
    Entry(&SM_GetObjXY),             // 69
    Entry(&SM_GetObjNameID),         // 70
    Entry(&SM_GetStrID),             // 71
    Entry(&PlatformGetLangID),       // 72
    Entry(&PlatformGetDefaultLangID),  // 73
    Entry(&PlatformGetString),       // 74
    Entry(&PlatformGetStringID),     // 75
    Entry(&PlatformCopyString),      // 76
    Entry(&PlatformGetPropStringID),  // 77
};

const uint32_t KorvelOrdinalCount = KORVEL_ORDINAL_COUNT;

}  // extern "C"
