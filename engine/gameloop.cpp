// The game loop: simulation time, the tick, the frame, pause and modal
// messages, and the end of the mission.
#include <time.h>

#include <cmath>
#include <cstring>

#include "engine/commandrelay.h"
#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/insetview_internal.h"
#include "engine/messagehook.h"
#include "foundation/alarms.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/tunables.h"
#include "g3/g3.h"
#include "platform/netinfo.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "port/dsound/dsound.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

GenericTunable g_insetViewOn("insetviewon", 0.0f);

namespace {

// The pending end message: shown as a modal message after the pass.
bool g_endPending = false;
int32_t g_endText = 0;

const str kPrefs("Prefs");

bool HasCommand(const CSmPropList* list, int32_t name) {
  return list && FindPropNode(list, name) != nullptr;
}

// The monotonic clock in milliseconds with their fraction. Fixed steps are
// paced on it: the millisecond clock cannot time steps shorter than a
// millisecond (a high time scale).
double FineClockMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

void SleepUs(double us) {
  if (!(us > 0.0)) return;
  timespec ts;
  ts.tv_sec = time_t(us / 1e6);
  ts.tv_nsec = long(us - double(ts.tv_sec) * 1e6) * 1000L;
  nanosleep(&ts, nullptr);
}

// The shortest interval between two drawn frames (the display rate), in
// microseconds: what a loop that only redraws waits between passes.
uint32_t DisplayIntervalUs() {
  const double s = sm.initialised ? sm.shortestDrawInterval : 0.0125;
  return s > 0.0 && s < 1.0 ? uint32_t(s * 1e6) : 12500u;
}


}  // namespace

void EngineRequestEndMessage(int32_t text) {
  g_endPending = true;
  g_endText = text;
}

unsigned char CGameEngine::DoGameLoop() {
  uint32_t now = EngineClock();
  m_loopStartClock = now;
  SetGameState(kGameRunning);
  m_lastClock = now;
  m_referenceClock = now - m_msPerTick;
  m_referenceFine = FineClockMs() - m_msPerTick;
  smSetTime(0);
  // A sound that ends wakes the loop from its wait, as the display does.
  dsound::SetStopNotify(IdleWake);
  while (m_quit != 1) {
    DoFrame();
    if (g_endPending) {
      g_endPending = false;
      if (PlatformMessage(PlatformGetString(g_endText), 1) == 2) m_quit = 1;
    }
    WaitForNextPass();
  }
  dsound::SetStopNotify(nullptr);
  if (m_config.m_pNetInfo) CNetInfo::SendLeavingMessage();
  if (CScreen* screen = CScreen::GetDefaultScreen()) screen->Clear(0);
  return 1;
}

void CGameEngine::DoFrame() {
  ++m_passes;
  UpdateSimTime();
  CatchUpTicks();
  SimTick();
  IdleThings(15);
  if (smShouldDraw()) {
    ++m_drawnFrames;
    RenderFrame();
    if (m_config.m_bMovieCapture) {
      if (--m_captureCountdown <= 0) {
        const uint32_t start = EngineClock();
        const double fineStart = FineClockMs();
        if (m_config.m_pRender) m_config.m_pRender->CaptureScreen();
        m_referenceClock += EngineClock() - start;
        m_referenceFine += FineClockMs() - fineStart;
        m_captureCountdown = int32_t(prefReadInt("MovieRate", 2, kPrefs));
      }
    }
  }
  if (CGameEngine* engine = m_geDefault) {
    // A callback may remove itself: walk by key.
    for (auto it = engine->m_frameCallbacks.begin(); it != engine->m_frameCallbacks.end();) {
      uint16_t key = it->first;
      FrameCallback* callback = it->second;
      if (callback && callback->function) callback->function(callback->argument);
      it = engine->m_frameCallbacks.upper_bound(key);
    }
  }
  ProcessDeferredDeletes();
  PauseLoop();
  if ((m_tickCounter & 127) == 0 && m_player) {
    const int32_t side = m_player->GetSide();
    if (side != m_winnerSide) {
      const int outcome = m_mission ? m_mission->GetOutcome(side) : 0;
      if (!outcome) return;
      m_winnerSide = m_mission->SideNameID(outcome);
      m_decisionTick = m_tickCounter;
    }
    if (!m_endAnnounced && m_tickCounter > m_decisionTick + 10u * m_config.m_nSimRate) {
      if (m_winnerSide == side) PlatformMessage(PlatformGetString(SM_StrToID("strWonMission")), 0x40);
      m_endAnnounced = true;
    }
  }
}

void CGameEngine::UpdateSimTime() {
  if (smGetFixedRate()) {
    uint32_t now = EngineClock();
    uint32_t elapsed = now - m_referenceClock;
    m_lastClock = m_referenceClock = now;
    m_simTime += double(elapsed) * m_timeScale * 0.001;
  } else {
    // One tick of real time per pass, timed on the fine clock so that a
    // high time scale gets steps shorter than a millisecond: sleep until
    // shortly before the tick is due, then wait on the clock for the rest.
    const double due = m_msPerTick * 0.001;
    const double scale = m_timeScale > 0 ? double(m_timeScale) : 1.0;
    double step, fine;
    for (;;) {
      fine = FineClockMs();
      step = (fine - m_referenceFine) * m_timeScale * 0.001;
      if (step >= due) break;
      const double remainingUs = (due - step) * 1e6 / scale;
      if (remainingUs > 150.0) SleepUs(remainingUs - 100.0);
    }
    m_referenceFine = fine;
    m_lastClock = m_referenceClock = EngineClock();
    m_simTime += m_config.m_bSteppedTime ? due : step;
  }
  smSetTime(m_simTime);
  smSetTimeBase(m_timeScale);
}

void CGameEngine::CatchUpTicks() {
  if (!sm.initialised || !smGetFixedRate() || !(sm.framePeriod > 0.0)) return;
  // A pass runs one tick, and the scene manager lets its schedule lag at
  // most one tick behind the clock: a frame that takes longer to draw than a
  // tick would slow the flight down. The ticks that fell due meanwhile run
  // here first, each at the time the following one falls due (so the
  // schedule keeps them), up to the number of ticks between two frames at
  // the slowest draw rate; a longer draw slows the flight past that.
  const double longest = sm.longestDrawInterval > 0.0 ? sm.longestDrawInterval : sm.framePeriod;
  const int most = int(std::floor(longest / sm.framePeriod + 1e-9));
  for (int i = 1; i < most && m_quit != 1; ++i) {
    const double due = sm.scheduleOrigin + double(sm.frameCounter) * sm.framePeriod;
    if (!(m_simTime - due > sm.framePeriod)) break;
    smSetTime(due + sm.framePeriod);
    SimTick();
  }
  smSetTime(m_simTime);
}

void CGameEngine::WaitForNextPass() {
  if (m_quit == 1 || !sm.initialised || !smGetFixedRate() || !(m_timeScale > 0.0f)) return;
  // Simulation time moves on by whole milliseconds of the clock from this
  // pass's reading (the reference clock). The next tick runs once the time
  // is past its due time, the next frame is drawn once the shortest draw
  // interval has passed since the last one: the clock readings at which the
  // next pass has work, counted from this pass's.
  const double scale = double(m_timeScale);
  const double nextTick = sm.scheduleOrigin + double(sm.frameCounter) * sm.framePeriod;
  const double nextDraw = sm.lastDrawTime + sm.shortestDrawInterval;
  const double tickMs = std::floor((nextTick - sm.time) * 1000.0 / scale) + 1.0;
  const double drawMs = std::ceil((nextDraw - sm.time) * 1000.0 / scale);
  double due = tickMs < drawMs ? tickMs : drawMs;
  if (!(due > 0.0)) return;
  if (due > 1000.0) due = 1000.0;  // never longer than a second, whatever the rates say
  // The clock reads the fine clock's whole milliseconds: wake just after it
  // turns to the reading that is due.
  const double fine = FineClockMs();
  const int32_t ahead = int32_t(m_referenceClock + uint32_t(due) - EngineClock());
  const double waitMs = double(ahead) - (fine - std::floor(fine)) + 0.05;
  if (waitMs > 0.0) IdleWait(uint32_t(waitMs * 1000.0));
}

void CGameEngine::SimTick() {
  if (sm.initialised && !smIsFrameDue()) return;
  ++m_tickCounter;
  m_simMilliseconds = m_tickCounter * m_msPerTick;
  if (!m_accumulated) m_accumulated = SM_NewPropList();
  if (CSmPropList* tick = GetTickCommands()) {
    AppendPropList(tick, m_accumulated);
    SM_DeletePropList(tick);
  }
  if (sm.initialised) smBeginFrame();
  if (m_overlays) m_overlays->BeginFrame();
  if (m_config.m_pNetHooks && m_config.m_pNetHooks->entries[11])
    reinterpret_cast<NetTickHook>(m_config.m_pNetHooks->entries[11])(m_config.m_pNetContext, m_tickCounter);
  if (m_tickObserver) m_tickObserver(m_tickCounter, m_accumulated, m_tickObserverData);
  if (m_commandRelay) m_commandRelay->ProcessCommands(m_accumulated);
  // The engine's commands (which hand the list on to the overlays and the
  // referee), then the player and its view manager; a requested respawn
  // comes before the alarms.
  ProcessCommands(m_accumulated);
  if (m_player) m_player->ProcessCommands(m_accumulated);
  m_accumulated->Clear();
  if (m_respawnRequested) ReplacePlayerVehicle();
  CAlarm::DispatchDue();
  if (GetFlightParts().effectsTick) GetFlightParts().effectsTick();
  if (GetFlightParts().detonateDueBursts) GetFlightParts().detonateDueBursts();
  RunObjectUpdates();
  // The contacts that the updates registered are resolved body by body;
  // the bodies then advance in their post-updates.
  CInertia::StepWorld();
  ApplyPendingRemovals();
  m_preDrawResults.clear();
  if (sm.initialised && smWillDraw()) {
    m_willDraw = 1;
    if (m_player) m_player->Update();
  } else {
    m_willDraw = 0;
  }
  for (SmHandle handle : m_postUpdateSet) {
    CSmObject* record = CSmObject::findAux(handle);
    if (CGameObject* game = record ? static_cast<CGameObject*>(record->userData) : nullptr) {
      game->PostUpdate();
      game->m_obFlags &= ~0x80u;
    }
  }
  ClearPostUpdates();
  if (m_shadows) m_shadows->UpdateAll();
  if (m_referee) m_referee->DoTick();
  ProcessTickDetachQueue(true);
  if (sm.initialised) {
    smEndFrame();
    smStartCollisionQuery();
    while (SmHitData* record = smNextCollisionRecord()) {
      SmHandle first;
      std::memcpy(&first, record, sizeof first);
      CSmObject* object = CSmObject::findAux(first);
      if (CGameObject* game = object ? static_cast<CGameObject*>(object->userData) : nullptr)
        game->OnCollision(record);
    }
  }
  if (m_config.m_pNetHooks && m_config.m_pNetHooks->entries[12])
    reinterpret_cast<NetTickHook>(m_config.m_pNetHooks->entries[12])(m_config.m_pNetContext, m_tickCounter);
}

void CGameEngine::ViewSetup(int phase) {
  const int width = m_config.m_nWidth, height = m_config.m_nHeight;
  CFlightView* view = nullptr;
  if (phase == 3) {
    view = m_player ? m_player->GetView() : nullptr;
    if (view && view->GetChannel()) smSetChanLODScale(view->GetChannel(), 1.0f);
    g3setlodscale(1.0);
    g3setviewport(0, width, 0, height);
    return;
  }
  view = phase == 1 ? (m_player ? m_player->GetView() : nullptr) : m_insetView;
  const double zoom = view ? view->GetZoom() : 1.0;
  if (view && view->GetChannel()) smSetChanLODScale(view->GetChannel(), float(zoom));
  g3setlodscale(m_textureDetail);
  g3perspective(zoom * 50.0, height ? double(width) / double(height) : 1.0, m_config.m_fNearClip,
                m_config.m_fFarClip);
  if (phase == 1) {
    g3setviewport(0, width, 0, height);
  } else {
    g3setviewport(int32_t(width - width * 0.25), width, int32_t(height - height * 0.25), height);
  }
}

void CGameEngine::DrawOverlays() {
  CFlightView* view = m_player ? m_player->GetView() : nullptr;
  g3pushmatrix();
  if (view) {
    float m[16];
    smMatrixToFloat4x4(&view->GetEyeMatrix(), m);
    (void)m;
  }
  g3resetdrawstate();
  if (view) view->PreDraw(1.0, 1.0);
  if (m_overlays) m_overlays->Draw(m_simTime, 0.0);
  g3popmatrix();
}

void CGameEngine::RenderFrame() {
  if (!g3getcontext()) return;
  const bool hardware = IsHardwareRenderer();
  g3beginframe();
  g3setbanddepthclear(1);
  m_renderPhase = 1;
  ViewSetup(1);
  if (hardware) {
    G3Data* data = g3getdata();
    const double bands[4] = {100, 500, 2000, data ? data->projfar : 2000.0};
    g3setclipbands(4, bands);
  }
  g3clear(0x4000);
  if (m_playerChannel) smChanDraw(m_playerChannel);
  if (hardware) g3drawframe();
  if (hardware && g_insetViewOn.Get() != 0.0f) {
    SmHandle handle = PlayerObjectAtStart();
    CSmObject* start = handle ? CSmObject::findAux(handle) : nullptr;
    if (!start) ClearPlayerObjectAtStart();
    if (start && !(start->flags & 1)) {
      m_renderPhase = 2;
      if (m_insetView) m_insetView->UpdateEye();
      ViewSetup(2);
      if (m_insetChannel) smChanDraw(m_insetChannel);
      g3drawframe();
    }
  }
  if (GetFlightParts().effectsFrame) GetFlightParts().effectsFrame(m_eyePoint);
  m_renderPhase = 3;
  ViewSetup(3);
  DrawOverlays();
  g3drawframe();
  g3showframe();
  m_renderPhase = 0;
  g3endframe();
}

void CGameEngine::PauseLoop() {
  if (!m_paused) return;
  PlatformMessage(PlatformGetString(SM_StrToID("strPaused")), 0xC0);
  m_inModal = 1;
  SetGameState(kGamePaused);
  if (m_soundProcessor) m_soundProcessor->SetPaused(true);
  const uint32_t start = EngineClock();
  const double fineStart = FineClockMs();
  // A request to end the program (the window's close, SIGTERM) ends the
  // pause as well: the loop ends on the quit flag after it.
  while (m_paused && m_inModal && m_quit != 1) {
    CSmPropList* list = GetTickCommands();
    const bool quiet = list == nullptr;
    if (HasCommand(list, strid_sysPauseGame.GetID()) || HasCommand(list, strid_inpChar.GetID()) ||
        HasCommand(list, strid_inpNewLine.GetID())) {
      if (m_geDefault) m_geDefault->m_paused = m_geDefault->m_paused ? 0 : 1;
    }
    SM_DeletePropList(list);
    RenderFrame();
    IdleThings(15);
    // Nothing happened: wait a frame of the display rate (or an event)
    // before drawing and asking again.
    if (m_paused && quiet) IdleWait(DisplayIntervalUs());
  }
  m_referenceClock += EngineClock() - start;
  m_referenceFine += FineClockMs() - fineStart;
  if (m_soundProcessor) m_soundProcessor->SetPaused(false);
  m_inModal = 0;
  SetGameState(kGameRunning);
  PlatformMessage(nullptr, 15);
}

void CGameEngine::EndMission() {
  if (!m_winnerSide) return;
  const bool won = m_player && m_winnerSide == m_player->GetSide();
  EngineRequestEndMessage(SM_StrToID(won ? "strWonMission" : "strLostMission"));
  m_endAnnounced = true;
}

bool CGameEngine::UpdatePlayerUnit() {
  if (!m_player) return false;
  if (m_winnerSide != 0 && m_winnerSide == m_player->GetSide()) return true;
  const int outcome = m_mission ? m_mission->GetOutcome(m_player->GetSide()) : 0;
  if (!outcome) return false;
  m_winnerSide = m_mission->SideNameID(outcome);
  m_decisionTick = m_tickCounter;
  return true;
}

uint8_t CGameEngine::ModalMessage(const char* text, uint32_t flags) {
  SetGameState(kGameModal);
  m_inModal = 1;
  m_modalAnswer = 0;
  if (m_soundProcessor) m_soundProcessor->SetPaused(true);
  if (m_overlays) m_overlays->StartTextEntry(text, flags);
  while (m_inModal) {
    if (m_quit == 1) {
      // The program is asked to end (the window's close, SIGTERM): the box
      // goes and answers as its first button (yes), which ends the flight.
      AnswerModal(2);
      if (m_overlays) m_overlays->EndTextEntry();
      break;
    }
    CSmPropList* list = GetTickCommands();
    if (HasCommand(list, strid_inpChar.GetID()) || HasCommand(list, strid_inpNewLine.GetID())) {
      if (m_commandRelay) m_commandRelay->ProcessCommands(list);
      ProcessCommands(list);
      if (m_player) m_player->ProcessCommands(list);
    }
    SM_DeletePropList(list);
    if (!m_inModal) break;
    if (int answer = EngineAskModalPresenter(text, flags)) {
      AnswerModal(uint8_t(answer));
      if (m_overlays) m_overlays->EndTextEntry();
      break;
    }
    if (m_overlays) m_overlays->BeginFrame();
    RenderFrame();
    IdleThings(15);
    IdleWait(DisplayIntervalUs());
  }
  if (m_soundProcessor) m_soundProcessor->SetPaused(false);
  SetGameState(kGameRunning);
  return m_modalAnswer;
}

uint8_t CGameEngine::PlatformMessageHook(const char* text, uint32_t flags) {
  CGameEngine* engine = m_geDefault;
  const int state = GetGameState();
  // Outside a running flight the engine's presenters answer.
  if (!engine || !engine->m_overlays || state == kGameInitialising || state == kGameShuttingDown)
    return EngineMessageHook(text, flags);
  if ((flags & 0x0F) == 0x0F) {
    engine->m_overlays->EndTextEntry();
    return 0x20;
  }
  if ((flags & 0x40) && (flags & 0x80)) {
    engine->m_overlays->StartTextEntry(text, flags);
    return 0x14;
  }
  if (flags & 0x40) {
    engine->m_overlays->AddRadioMessage(text, 0);
    return 0x14;
  }
  if (engine->m_inModal) return EngineMessageHook(text, flags);
  return engine->ModalMessage(text, flags);
}
