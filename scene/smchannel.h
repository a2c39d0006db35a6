// Channels: views into the scene. Once per displayed frame a channel works
// out its camera, culls the distance-sorted live objects against a cone
// around its view frustum and draws every visible object's model and child
// tree through the 3D library.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/smtypes.h"

struct G3Context;
class CSmChannel;

typedef void (*SmChanDrawFunc)(double fraction, CSmChannel* channel, const SmMatrix* view,
                               uintptr_t user);

// How an attached object gives the channel its base pose.
enum SmChanAttachMode : int {
  SM_CHAN_WHOLE = 0,     // the object's whole pose
  SM_CHAN_POSITION = 1,  // its position, world axes
  SM_CHAN_HEADING = 2,   // its position, turned only by its heading
};

struct SmChanVisibleEntry {
  SmHandle handle;
  float distSq;
};

class KORVEL_API CSmChannel {
 public:
  CSmChannel();
  ~CSmChannel();
  CSmChannel(const CSmChannel&) = delete;
  CSmChannel& operator=(const CSmChannel&) = delete;

  void SetMatrix(const SmMatrix* m, bool reset);
  void SetEyeMatrix(const SmMatrix* m, bool reset);
  const SmMatrix* GetBaseMatrix();
  void GetViewMatrixAt(double fraction, SmMatrix* out);
  void UpdateFrustum();
  bool IsObjVisible(CSmObject* o, double* distSq);
  void Cull();
  void AddIfVisible(CSmObject* o);
  int Draw(double fraction);
  void DropVisibleList();

  // The objects found in view by the last cull; the storage is kept from
  // frame to frame, culled says whether it holds a cull of this view.
  std::vector<SmChanVisibleEntry> visible;
  bool culled;
  uint8_t viewValid;
  double projection[16];
  SmMatrix view;  // camera at fraction 1.0
  double slope, slopeS, slopeS2, far2;
  SmHandle attached;
  int attachMode;
  SmMatrix base;
  int baseStamp;  // -99 never set, -1 set with reset, else the frame counter
  SmMatrix baseLast;
  SmMatrix eye;
  int eyeStamp;
  SmMatrix eyeLast;
  SmChanDrawFunc preDraw;
  SmChanDrawFunc postDraw;
  G3Context* context;
  float detailScale;
  uintptr_t user;

 private:
  bool Test(CSmObject* o, const double c[3], double* distSq) const;
  void DrawChildren(CSmObject* parent, double parentDist, bool nearForm, double fraction);
  bool DrawTree(CSmAttachedObject* child, double parentDist, bool inRange, double fraction);
  void DrawBody(CSmObject* o, double dist, bool farForm, double fraction);
  void ReduceByMode(SmMatrix* m) const;
};

// The world pose of the object being drawn (back-face tests of the models).
const SmMatrix& smCurrentObjectMatrix();
// The camera of the channel being drawn.
const SmMatrix& smCurrentViewMatrix();
// The channel being drawn, or null.
CSmChannel* smDrawingChannel();
extern uint16_t smChanVisStamp;

extern "C" {
KORVEL_API CSmChannel* smNewChan(void);
KORVEL_API int smDeleteChan(CSmChannel* c);
KORVEL_API int smSetChanMatrix(CSmChannel* c, const SmMatrix* base, bool reset);
KORVEL_API int smSetChanEyeMatrix(CSmChannel* c, const SmMatrix* eye, bool reset);
KORVEL_API int smGetChanMatrix(CSmChannel* c, SmMatrix* out);
KORVEL_API int smSetChanObj(CSmChannel* c, SmHandle object, int mode);
KORVEL_API int smSetChanCallbackData(CSmChannel* c, uintptr_t user);
KORVEL_API int smSetChanPreDrawFunc(CSmChannel* c, SmChanDrawFunc f);
KORVEL_API int smSetChanPostDrawFunc(CSmChannel* c, SmChanDrawFunc f);
KORVEL_API int smSetChanG3Context(CSmChannel* c, G3Context* context);
KORVEL_API int smSetChanLODScale(CSmChannel* c, float scale);
KORVEL_API float smGetChanLODScale(CSmChannel* c);
KORVEL_API bool smIsObjInChanView(CSmChannel* c, SmHandle object, double* distSq);
KORVEL_API int smChanDraw(CSmChannel* c);
}

void smClearDrawingChannel();
void smResetChanViewMatrix();
// The inverse of the camera of the channel being drawn, 4 x 4 doubles by
// rows, as billboards read it.
void smChanViewMatrix4(double V[4][4]);
// Offers a root object that became live, moved or grew to the visible list
// of the channel being drawn; nothing when no channel is drawing.
void smChannelReport(CSmObject* o);
