// The engine's own commands of the tick's list (ending, pausing, the window,
// captures, texture detail, volumes, the inset view and respawn) and the
// two-tick respawn of the player's vehicle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "engine/insetview_internal.h"
#include "foundation/commands.h"
#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/tunables.h"
#include "g3/g3.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/sndmanager.h"
#include "scene/smobject.h"

void EngineRequestEndMessage(int32_t text);

namespace {

const str kPrefs("Prefs");

// Commands of these two types act by their presence alone; ProcessCommands never reads their
// value.
bool IsInteger(const CSmPropNode* n) { return n->Type() == SM_PROP_FLAG || n->Type() == SM_PROP_POINTER; }
bool IsFloat(const CSmPropNode* n) { return n->Type() == SM_PROP_FLOAT; }
// The value truncated toward zero; 0 for no number or one far out of range.
int Truncated(const CSmPropNode* n) {
  const float v = n->Value().f;
  // The test must come before the cast, since converting a NaN or a float beyond the range of int
  // is undefined. 2.9 gives 2, -2.9 gives -2, and 1e9 itself already gives 0.
  return std::isfinite(v) && std::fabs(v) < 1e9f ? int(v) : 0;
}

// The player object when it still resolves; a stale one is cleared.
CSmObject* PlayerObject() {
  SmHandle handle = CGameEngine::PlayerObjectAtStart();
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  if (handle && !object) CGameEngine::ClearPlayerObjectAtStart();
  return object;
}

// The volumes live in the preferences record, which the mixer reads for every
// sound it sets, so a change is heard at once; the engine writes them to the
// settings file when the flight ends. Without a record the file holds them.
float CPreferences::*VolumeMember(const char* key) {
  // Any key other than "SfxVolume" selects the music volume, so a further volume needs its own
  // case here.
  return std::strcmp(key, "SfxVolume") == 0 ? &CPreferences::SfxVolume : &CPreferences::MusicVolume;
}

float ReadVolume(const char* key) {
  if (CPreferences* prefs = CPreferences::GetDefault()) return prefs->*VolumeMember(key);
  return prefReadFloat(key, 1.0f, kPrefs);
}

float StoreVolume(const char* key, float v) {
  if (CPreferences* prefs = CPreferences::GetDefault())
    prefs->*VolumeMember(key) = v;
  else
    prefWriteFloat(key, v, kPrefs);
  return v;
}

// A volume moved by `step` and held within 0 to 1.
float StepVolume(const char* key, double step) {
  // The sum is clamped before it is stored: 0.95 with a step of 0.1 gives 1, not 1.05.
  return StoreVolume(key, float(std::clamp(double(ReadVolume(key)) + step, 0.0, 1.0)));
}

// The earlier level is not remembered: 0.4 goes to 0, and the next toggle gives 1.
float ToggleVolume(const char* key) { return StoreVolume(key, ReadVolume(key) == 0.0f ? 1.0f : 0.0f); }

}  // namespace

// Handles the nodes in list order, choosing by value type first and then by name, so a known name
// with the wrong type does nothing here. Nodes stay in the list, and the overlays and the referee
// then receive all of it, including what was handled here.
void CGameEngine::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  CRender* render = m_config.m_pRender;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (IsInteger(node)) {
      if (name == strid_sysEndProgram.GetID()) {
        EngineRequestEndMessage(SM_StrToID("strExitGame"));
      } else if (name == strid_sysEndMission.GetID()) {
        // The mission ends at once only when UpdatePlayerUnit answers nonzero; otherwise just the
        // end message is requested, as for ending the program.
        if (UpdatePlayerUnit())
          EndMission();
        else
          EngineRequestEndMessage(SM_StrToID("strEndMission"));
      } else if (name == strid_sysPauseGame.GetID()) {
        m_paused = m_paused ? 0 : 1;
      } else if (name == strid_sysReduceWindow.GetID() && render) {
        CSizex size{0, 0};
        render->GetWindowSize(size);
        // The width is tested before the step, so 320 stays and 321 still shrinks to 305. The
        // height follows from the new width, which brings any window to 4:3: 640 wide becomes 624
        // by 468.
        if (size.cx > 320) {
          size.cx -= 16;
          size.cy = int32_t(size.cx * 0.75);
          render->SetWindowSize(size);
        }
      } else if (name == strid_sysEnlargeWindow.GetID() && render) {
        CSizex size{0, 0};
        render->GetWindowSize(size);
        size.cx += 16;
        size.cy = int32_t(size.cx * 0.75);
        render->SetWindowSize(size);
      } else if (name == strid_sysScreenCapture.GetID()) {
        // A repeated command is dropped until the drawn frame count moves on, so one frame gives
        // one capture and m_captures rises once for it.
        if (render && m_lastCaptureFrame != m_drawnFrames) {
          m_lastCaptureFrame = m_drawnFrames;
          ++m_captures;
          render->CaptureScreen();
        }
      } else if (name == strid_sysToggleVideoRec.GetID()) {
        m_config.m_bMovieCapture = m_config.m_bMovieCapture ? 0 : 1;
      } else if (name == strid_sysToggleInsetView1.GetID()) {
        g_insetViewOn.SetFloat(g_insetViewOn.Get() == 0.0f ? 1.0f : 0.0f);
      } else if (name == strid_sysInsetView1ZoomReset.GetID()) {
        if (m_insetView) m_insetView->ResetView();
      } else if (name == strid_sysRespawnAircraft.GetID()) {
        RemovePlayerVehicle();
      } else if (name == strid_sysLowerTextureRes.GetID()) {
        // Lowering halves and raising multiplies by 1.5, so the two do not cancel: 1 drops to 0.5,
        // then rises to 0.75, and the next raise, 1.125, is held at 1. The floor of 0.005 keeps
        // the detail above zero, from which no multiplication could raise it again.
        m_textureDetail = std::max(m_textureDetail * 0.5, 0.005);
        g3setlodscale(m_textureDetail);
      } else if (name == strid_sysRaiseTextureRes.GetID()) {
        m_textureDetail = std::min(m_textureDetail * 1.5, 1.0);
        g3setlodscale(m_textureDetail);
      } else if (name == strid_sysToggleInertia.GetID()) {
        CInertiaOwner* owner = InertiaOwnerOf(PlayerObject());
        if (CInertia* body = owner ? owner->InertiaBody() : nullptr) {
          // The state is read from the body itself, so the toggle also releases a freeze set
          // elsewhere. Motion is reset only on release, after the body is unfrozen.
          if (body->GetFlags() & CInertia::kFrozen) {
            body->SetFrozen(false);
            body->ResetMotion();
          } else {
            body->SetFrozen(true);
          }
        }
      } else if (name == strid_sysSFXVolumeToggle.GetID()) {
        ToggleVolume("SfxVolume");
      } else if (name == strid_sysCDVolumeToggle.GetID()) {
        const float v = ToggleVolume("MusicVolume");
        // Music needs this extra call with the new level; for effects, storing the value is
        // enough.
        if (m_config.m_pSoundManager) m_config.m_pSoundManager->SetCDVolume(v);
      } else if (name == strid_inpViewCockpitInset.GetID()) {
        if (m_insetView) m_insetView->SelectCockpitView();
      } else if (name == strid_inpViewExternalInset.GetID()) {
        if (m_insetView) m_insetView->SelectExternalView();
      } else if (name == strid_inpViewChaseInset.GetID()) {
        if (m_insetView) m_insetView->SelectChaseView();
      } else if (name == strid_inpViewTowerInset.GetID()) {
        if (m_insetView) m_insetView->SelectTowerViewOnce();
      } else if (name == strid_inpViewStationInset.GetID()) {
        if (m_insetView) m_insetView->SelectRCStationView();
      }
    } else if (IsFloat(node)) {
      if (name == strid_sysInsetView1ZoomIn.GetID()) {
        // The value acts as a switch after truncation: 1 turns the zoom on, while 0 and 0.5 turn
        // it off.
        if (m_insetView) m_insetView->SetZoomIn(Truncated(node) != 0);
      } else if (name == strid_sysInsetView1ZoomOut.GetID()) {
        if (m_insetView) m_insetView->SetZoomOut(Truncated(node) != 0);
      } else if (name == strid_sysWarpAltitude.GetID()) {
        WarpAltitude(Truncated(node));
      } else if (name == strid_sysSFXVolumeChange.GetID()) {
        // The value counts whole per cent: 5 moves the volume by 0.05, and 0.9 truncates to no
        // change.
        StepVolume("SfxVolume", Truncated(node) * 0.01);
      } else if (name == strid_sysCDVolumeChange.GetID()) {
        const float v = StepVolume("MusicVolume", Truncated(node) * 0.01);
        if (m_config.m_pSoundManager) m_config.m_pSoundManager->SetCDVolume(v);
      }
    }
  }
  if (m_overlays) m_overlays->ProcessCommands(commands);
  if (m_referee) m_referee->ProcessCommands(commands);
}

// First half of the respawn: marks the vehicle as deleted and queues its handle, but frees nothing
// here. ReplacePlayerVehicle is the second half and clears the request.
void CGameEngine::RemovePlayerVehicle() {
  const SmHandle handle = m_player ? m_player->GetObjectID(true) : 0;
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  CGameObject* game = object ? static_cast<CGameObject*>(object->userData) : nullptr;
  // A vehicle already marked is not queued again, while an object without a game object is still
  // flagged and queued.
  if (object && !(game && (game->m_obFlags & CGameObject::kDeleted))) {
    object->flags |= 0x3u;
    if (game) game->m_obFlags |= CGameObject::kDeleted | CGameObject::kDeleteWithParts;
    m_deferredDeletes.insert(handle);
  }
  // Set outside the test, so a player whose vehicle is already gone still gets a respawn.
  m_respawnRequested = 1;
}

void CGameEngine::ReplacePlayerVehicle() {
  CFlightView* view = m_player ? m_player->GetView() : nullptr;
  // Asked before the new aircraft is made, so the answer describes the view held on the old one.
  const bool station = view && view->IsRCStationViewCurrent();
  const SmHandle made = m_mission ? m_mission->CreatePlayerAircraft(0, 0, nullptr) : 0;
  // The player's own object takes precedence; the handle just made serves only when there is no
  // player.
  const SmHandle object = m_player ? m_player->GetObjectID(true) : made;
  SetPlayerObject(object);
  if (view) {
    // Only the station view survives the respawn; every other view, the cockpit included, becomes
    // the external one.
    if (station)
      view->SelectRCStationView();
    else
      view->SelectExternalView();
  }
  if (m_insetView) {
    m_insetView->SetViewTarget(object, 1);
    m_insetView->SelectRCStationView();
  }
  if (m_referee) m_referee->OnPlayerReplaced();
  // Cleared even when no aircraft was made, so a failed creation does not leave the request
  // standing.
  m_respawnRequested = 0;
  if (m_config.m_pInputManager) m_config.m_pInputManager->ResetInput();
}

// Moves the player's object by a height difference, not to an altitude: at 1200, a value of 500
// gives 1700 and -500 gives 700. A copy of the matrix is changed and handed back through
// SetMatrix, with orientation and horizontal position kept. The height of the ground is not
// checked here.
void CGameEngine::WarpAltitude(double feet) {
  CSmObject* object = PlayerObject();
  if (!object) return;
  SmMatrix m = *object->GetMatrix();
  m.t[2] += feet;
  object->SetMatrix(&m);
}
