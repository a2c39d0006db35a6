// The views folder's parts of a flight, installed for the engine: the
// player, its view processors, the overlays and the sound processor.
#include "engine/flightparts.h"
#include "views/overlayset.h"
#include "views/player.h"
#include "views/soundprocessor.h"
#include "views/textrenderer.h"
#include "views/viewprocessor.h"

namespace {

const bool g_installed = [] {
  FlightParts& parts = GetFlightParts();
  parts.makePlayer = [](int32_t name) -> CFlightPlayer* { return new CPlayer(name); };
  parts.makeView = [](const char* name, CSmChannel* channel) -> CFlightView* {
    auto* view = new CViewProcessor(name);
    view->SetChannel(channel);
    return view;
  };
  parts.makeOverlays = []() -> CFlightOverlays* { return new COverlaySet(); };
  parts.makeSounds = [](CSndManager* manager, CSoundWorld* world) -> CFlightSounds* {
    return new CSoundProcessor(manager, world);
  };
  parts.loadFonts = CTextRenderer::LoadFonts;
  parts.freeFonts = CTextRenderer::FreeFonts;
  parts.addPlayerScore = [](int32_t playerId, int32_t key, int points) {
    if (CPlayer* player = CPlayer::FindPlayer(playerId)) player->AddScoreEntry(key, points);
  };
  return true;
}();

}  // namespace
