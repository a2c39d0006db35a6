// The outside tools library the display library calls for its memory blocks
// and for routing a window's messages to the contexts that follow it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/win32/win32.h"

#if defined(PORT_BREVIK_BUILD)
#define BREVIK_API __attribute__((visibility("default")))
#else
#define BREVIK_API
#endif

extern "C" {

// A window-message callback: window, message, its two parameters and the
// context given at registration. Returns 1 when it handled the message.
typedef int (*BrevikCallback)(HWND window, UINT message, WPARAM wparam, LPARAM lparam, void* context);

// A zero-filled block of size bytes (null when memory is exhausted).
BREVIK_API void* BrevikMemAlloc(size_t size);
// Frees a block of BrevikMemAlloc; null is ignored.
BREVIK_API void BrevikMemFree(void* block);

// Routes the window's messages to callback(..., context). 0 on success; 1
// when window or callback is missing or the pair is already registered.
BREVIK_API int BrevikRegister(HWND window, void* context, BrevikCallback callback);
// Stops routing the window's messages to context. 0 when it was registered.
BREVIK_API int BrevikUnregister(HWND window, void* context);

// Hands one message to every callback registered for the window, in the
// order of registration. Returns how many callbacks received it.
BREVIK_API int BrevikDispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // extern "C"
