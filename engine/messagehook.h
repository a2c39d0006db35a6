// The engine's answer to platform messages, installed with
// CPlatform::SetMessageHook when the engine initialises:
// - flags with all of 0x0F: closes the message being shown; answers 32;
// - flags with 0x40: shows the text as an in-flight notice (0x80: the other
//   notice form); answers 20;
// - otherwise: a modal message; the engine's frames keep running
//   (IdleThings(15) each pass) until the player answers; answers the choice,
//   2 for the confirming one.
// Until the in-flight views exist, notices and modal messages go to the
// presenter installed below; without one a modal message is answered at once
// as not confirmed (1).
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

// Shows the modal message; called once per pass while the message is up.
// Answers 0 while the player has not chosen, else the choice.
typedef int (*EngineModalPresenter)(const char* text, uint32_t flags);
// Shows a notice (alternate: the 0x80 form) or, with a null text, closes the
// message being shown.
typedef void (*EngineNoticePresenter)(const char* text, bool alternate);

struct EngineMessagePresenters {
  EngineModalPresenter modal = nullptr;
  EngineNoticePresenter notice = nullptr;
};

KORVEL_API void SetEngineMessagePresenters(const EngineMessagePresenters& presenters);

// Asks the installed modal presenter once: its choice, or 0 when there is no
// presenter or the player has not chosen yet.
int EngineAskModalPresenter(const char* text, uint32_t flags);

extern "C" KORVEL_API uint8_t EngineMessageHook(const char* text, uint32_t flags);
