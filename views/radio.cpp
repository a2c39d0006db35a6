/*
 * Collects radio lines from the local keyboard, network chat and callers of AddMessage, and shows
 * the newest few over the view. Typed characters gather in a buffer until SendTypedLine passes
 * them on; all three sources end in AddLines, which handles the message sound, cuts the text into
 * lines and stamps them with simulation time. Draw applies two limits: a hold time for the whole
 * radio, renewed by each message, and a display time for each line.
 */
#include "views/radio.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "environment/explosion.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "foundation/upcalls.h"
#include "platform/netinfo.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "views/mapmarks.h"
#include "views/overlaypanel.h"
#include "views/player.h"
#include "views/soundprocessor.h"
#include "views/textrenderer.h"
#include "weapons/ordnance.h"

SM_IMPLEMENT_PERSIST(CRadio, CCommandProcessor)

CRadio::KeywordEffect CRadio::s_effect = &CRadio::RunKeywordEffect;

namespace {

GenericTunable g_displayTime("radiodisplaytime", 3000.0f);
GenericTunable g_textSize("radiotextsize", 0.035f);

// Order matters: CheckDebugKeywords returns index + 1 as the Keyword and SendTypedLine goes back
// with keyword - 1, so a moved row needs the enum changed with it.
const char* const kKeywords[3] = {"QV_BringOnTheBrassGoose", "QV_GrabAHat", "QV_Scatterer"};

int32_t EngineTick() {
  CGameEngine* e = CGameEngine::m_geDefault;
  return e ? int32_t(e->GetTickCounter()) : 0;
}

uint32_t SimMilliseconds() {
  CGameEngine* e = CGameEngine::m_geDefault;
  return e ? e->GetTickCounter() * e->GetMsPerTick() : 0;
}

bool ContainsNoCase(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

void SendCharModeCommand(bool on) {
  CSmPropList* list = SM_ParsePropList(on ? "(evCharMode 1)" : "(evCharMode 0)");
  if (!list) return;
  if (auto relay = GetFoundationUpcalls().relayCommands) relay(list);
  SM_DeletePropList(list);
}

}  // namespace

// A message holds the radio for 60 seconds, 1800 ticks at a rate of 30. The network session is
// read once here, so it must be in the configuration before.
CRadio::CRadio() {
  int rate = smGetFrameRate();
  m_holdTicks = rate * 60;
  if (CGameEngine* e = CGameEngine::m_geDefault) m_netInfo = e->GetConfiguration().m_pNetInfo;
}

CRadio::~CRadio() { FreeTyped(); }

void CRadio::FreeTyped() {
  delete[] m_typed;
  m_typed = nullptr;
  m_cursor = 0;
}

void CRadio::ProcessCommands(CSmPropList* commands) {
  CCommandProcessor::ProcessCommands(commands);
  for (CSmPropNode* node = commands ? commands->First() : nullptr; node; node = node->Next()) {
    const int32_t name = node->Name();
    if (name == strid_inpSetRadioState.GetID() && node->Type() == SM_PROP_FLOAT) {
      SetCharMode(int(node->Value().f) != 0);
    } else if (name == strid_inpChar.GetID() && node->Type() == SM_PROP_FLOAT) {
      const float f = node->Value().f;
      // Both bounds are exact as floats; a value outside them, or a NaN, would make the conversion
      // to int undefined.
      if (f > -2147483648.0f && f < 2147483648.0f) TypeChar(int(f));
    } else if (name == strid_inpNewLine.GetID() && node->Type() == SM_PROP_FLAG && m_typing) {
      SendTypedLine();
    }
  }
  // Outside the loop, so chat is fetched even when the list is null or empty.
  PollNetworkChat();
}

void CRadio::PollNetworkChat() {
  if (!m_netInfo) return;
  str name, text;
  while (CNetInfo::GetNextChatMessage(&name, &text)) {
    AddMessage(text.c_str(), name.empty() ? nullptr : name.c_str());
    // Cleared so that a message without a sender does not take the name of the one before it.
    name.clear();
  }
}

// Switching off by command keeps the typed text, and switching on again goes on with it, as a
// buffer is made only if none exists.
void CRadio::SetCharMode(bool on) {
  m_typing = on;
  if (on && !m_typed) {
    m_typed = new char[kMaxTyped + 1]();
    m_cursor = 0;
  }
  SendCharModeCommand(on);
}

void CRadio::TypeChar(int code) {
  if (!m_typing) return;
  if (!m_typed) {
    m_typed = new char[kMaxTyped + 1]();
    m_cursor = 0;
  }
  switch (code) {
    case 0:
      return;
    case 1:
      FreeTyped();
      SetCharMode(false);
      return;
    case 8:
      if (m_cursor > 0) --m_cursor;
      m_typed[m_cursor] = '\0';
      return;
    default:
      if (code < 0 || code > 255) return;  // not a character
      // The cursor is below kMaxTyped on entry, so the character and its terminator fit into
      // kMaxTyped + 1 bytes. Reaching the limit sends the line, which frees the buffer and
      // restores that rule; typing mode stays on.
      m_typed[m_cursor++] = char(code);
      m_typed[m_cursor] = '\0';
      if (m_cursor >= kMaxTyped) SendTypedLine();
  }
}

void CRadio::SendTypedLine() {
  if (m_typed && m_typed[0]) {
    const std::string text = m_typed;
    // Without a network session the line is only shown here, with no sender.
    if (m_netInfo) {
      CNetInfo::SendChatMessage(str(text.c_str()));
      const str self = CNetInfo::GetLocalPlayerName();
      AddMessage(text.c_str(), self.empty() ? nullptr : self.c_str());
    } else {
      AddMessage(text.c_str(), nullptr);
    }
    const Keyword keyword = CheckDebugKeywords(text.c_str());
    if (keyword != kNoKeyword) {
      debug_message("CRadio: test keyword %s typed", kKeywords[keyword - 1]);
      if (s_effect) s_effect(keyword);
    }
  }
  FreeTyped();
}

// Null text adds no line but still renews the hold time.
void CRadio::AddMessage(const char* text, const char* sender) {
  m_shownUntil = EngineTick() + m_holdTicks;
  if (!text) return;
  std::string line;
  if (sender) line.append("<").append(sender).append(">  ");
  line.append(text);
  AddLines(line.c_str());
}

void CRadio::AddLines(const char* text) {
  CSoundProcessor* processor = CSoundProcessor::GetInstance();
  CSoundHandle* sound = processor ? processor->FindHandle(m_sound) : nullptr;
  if (processor && !sound) {
    m_sound = CreateSoundHandle(0);
    sound = processor->FindHandle(m_sound);
    if (sound) {
      sound->m_flags &= uint16_t(~(CSoundHandle::kPanDoppler | CSoundHandle::kDistanceLevel));
      sound->LoadDefinition(nullptr, SM_StrToID("sndGotRadioMessage"), false);
    }
  }
  if (sound) {
    if (sound->IsPlaying()) {
      sound->StopVoice();
    } else {
      CPlayer* player = EnginePlayer();
      // In slew mode there is no object in control and no sound plays.
      if (SmHandle at = player ? player->GetObjectID() : 0) sound->Play(at);
    }
  }
  const uint32_t now = SimMilliseconds();
  std::string piece;
  const char* p = text;
  // A line feed and the two characters backslash and n both separate. Empty pieces in the middle
  // are kept, a trailing one is dropped: A, feed, feed, B gives three lines, A, feed gives one,
  // and empty text none.
  for (;; ++p) {
    const bool feed = *p == '\n';
    const bool escaped = *p == '\\' && p[1] == 'n';
    if (feed || escaped || !*p) {
      // A final empty piece after a trailing separator is not a line.
      if (*p || !piece.empty()) {
        // Longer pieces are split into lines of at most kMaxPiece characters.
        size_t at = 0;
        // Runs at least once so that an empty middle piece becomes a line; a piece of 2 *
        // kMaxPiece + 1 characters becomes three lines with the same time.
        do {
          m_lines.push_back({now, str(piece.substr(at, kMaxPiece).c_str())});
          at += kMaxPiece;
        } while (at < piece.size());
      }
      piece.clear();
      if (!*p) break;
      if (escaped) ++p;
      continue;
    }
    piece += *p;
  }
  while (m_lines.size() > kMaxLines) m_lines.pop_front();
}

CRadio::Keyword CRadio::CheckDebugKeywords(const char* text) {
  CPreferences* prefs = CPreferences::GetDefault();
  if (!text || !prefs || !prefs->ShockRadio) return kNoKeyword;
  for (int i = 0; i < 3; ++i)
    if (ContainsNoCase(text, kKeywords[i])) return Keyword(i + 1);
  return kNoKeyword;
}

void CRadio::Draw() {
  if (!m_typing && EngineTick() >= m_shownUntil) return;
  const OverlayColour* hud = OverlayColourOfIndex(g_hudColourIndex);
  const uint8_t colour[4] = {hud->red, hud->green, hud->blue, 0};
  float y = 0.07f;
  if (m_typing && m_typed) {
    std::string text = "[] ";  // the local player's name: none without a session
    text += m_typed;
    CTextRenderer::QueueText(0.25f, 0.07f, 0.0f, 0.035f, colour, text.c_str(), nullptr, nullptr,
                             CTextRenderer::kNoBox);
    y = 0.035f;
  }
  const float size = g_textSize.Get();
  const float display = g_displayTime.Get();
  // The cap keeps the conversion within 32 bits; zero or less hides the messages.
  const uint32_t shown = display > 0.0f ? uint32_t(std::min(display, 4.0e9f)) : 0u;
  const uint32_t now = SimMilliseconds();
  const size_t first = m_lines.size() > 4 ? m_lines.size() - 4 : 0;
  for (size_t i = first; i < m_lines.size(); ++i) {
    const Line& line = m_lines[i];
    // The sum is widened to 64 bits so that it cannot wrap. A line from 10000 with 3000 to show is
    // drawn until 12999; a skipped one leaves no gap, since y has not moved.
    if (uint64_t(line.time) + shown <= now) continue;
    CTextRenderer::QueueText(0.25f, y, 0.0f, size, colour, line.text.c_str(), nullptr, nullptr,
                             CTextRenderer::kNoBox);
    y -= size;
  }
}

// The explosion and the scatter need the object in control and do nothing without one; the bomb
// drop works on the members of aircraft_set instead.
void CRadio::RunKeywordEffect(Keyword keyword) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  if (!player) return;
  switch (keyword) {
    case kExplosion: {
      CGameObject* own = CGameObject::FromHandle(player->GetObjectID(false));
      CSmObject* object = own ? own->GetSceneObject() : nullptr;
      if (!object) return;
      const double* t = object->GetMatrix()->t;
      SmHandle out = 0;
      CExplosion::Create(&out, float(t[0]), float(t[1]), float(t[2]), 200.0f, 0, 0, 1.0f);
      return;
    }
    case kBombDrop: {
      std::vector<SmHandle> aircraft;
      // Handles are gathered first, so no bomb is created while the class is still being walked.
      mapmarks::ForEachClassMember(engine, "aircraft_set", [&](SmHandle h) { aircraft.push_back(h); });
      for (SmHandle h : aircraft) {
        CGameObject* plane = CGameObject::FromHandle(h);
        CSmObject* object = plane ? plane->GetSceneObject() : nullptr;
        if (!object || (plane->m_obFlags & CGameObject::kDeleted)) continue;
        SmMatrix at = *object->GetMatrix();
        at.t[2] -= 100.0;
        auto* bomb = dynamic_cast<COrdnance*>(
            CGameObject::FromHandle(COrdnance::Create(nullptr, at, 500.0, 50.0f, SM_StrToID("Bomb"), SM_StrToID("MooCow"))));
        if (!bomb) continue;
        // The bomb starts with the aircraft's velocity, so it falls along with it instead of
        // dropping from rest.
        if (CInertia* body = bomb->GetInertia()) {
          double velocity[3] = {0, 0, 0};
          plane->GetVelocity(velocity);
          body->SetVelocity(velocity);
        }
        bomb->m_armed = 1;
        bomb->Detach();
      }
      return;
    }
    case kScatter: {
      CGameObject* own = CGameObject::FromHandle(player->GetObjectID(false));
      CSmObject* object = own ? own->GetSceneObject() : nullptr;
      if (!object) return;
      std::deque<SmHandle> parts;
      object->GetDescendants(parts);
      for (SmHandle h : parts) {
        CSmObject* part = CSmObject::findAux(h);
        // Queued with the engine rather than detached here; parts no longer attached are left out.
        if (part && part->IsAttached()) engine->QueueTickDetach(h);
      }
      return;
    }
    case kNoKeyword:
      return;
  }
}
