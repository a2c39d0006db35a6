// Types shared by everything that talks to the scene manager: object handles
// and poses (defined with the foundation) and the scene manager's records.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/smbase.h"

class CSmObject;
class CSmMovingObject;
class CSmAttachedObject;
class CSmModel;       // a model with its levels of detail
class CSmPropList;    // an object's property list
struct SmCollisionRecord;
struct SmCollisionPoint;
struct SmHitData;
struct SmFace;
