/*
 * Resolves a handle to its object on each call and reads a plain value from it, turning a failed
 * lookup into false or 0.
 */
#include "scene/smexports.h"

#include "scene/sm.h"
#include "scene/smobject.h"

extern "C" {

bool SM_GetObjXY(SmHandle handle, double* x, double* y) {
  CSmObject* object = smResolve(handle);
  if (!object) return false;
  const SmMatrix* m = object->GetPrevLocalMatrix();
  if (!m) return false;
  if (x) *x = m->t[0];
  if (y) *y = m->t[1];
  return true;
}

int32_t SM_GetObjNameID(SmHandle handle) {
  CSmObject* object = smResolve(handle);
  return object ? int32_t(object->GetNameID()) : 0;
}

}  // extern "C"
