/*
 * Keeps one process-wide list of which callback follows which window, and hands out zero-filled
 * memory blocks. Registration adds a route, dispatch calls the routes of one window, and
 * unregistration removes a route by its window and context. A mutex guards the list, but callbacks
 * run with it released, so they may register, unregister or dispatch themselves.
 */
#include "port/brevik/brevik.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Route {
  HWND window;
  void* context;
  BrevikCallback callback;
};

std::mutex g_lock;
std::vector<Route> g_routes;

// Whether the route takes the window's messages for context.
bool routes(const Route& r, HWND window, void* context) { return r.window == window && r.context == context; }

}  // namespace

extern "C" {

// A size of 0 still gets a one-byte block, so null means only that memory ran out.
void* BrevikMemAlloc(size_t size) { return std::calloc(1, size ? size : 1); }

void BrevikMemFree(void* block) { std::free(block); }

int BrevikRegister(HWND window, void* context, BrevikCallback callback) {
  if (window == 0 || callback == nullptr) return 1;
  std::lock_guard<std::mutex> hold(g_lock);
  for (const Route& r : g_routes)
    if (routes(r, window, context)) return 1;
  g_routes.push_back({window, context, callback});
  return 0;
}

int BrevikUnregister(HWND window, void* context) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = std::find_if(g_routes.begin(), g_routes.end(), [&](const Route& r) { return routes(r, window, context); });
  if (it == g_routes.end()) return 1;
  g_routes.erase(it);
  return 0;
}

int BrevikDispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Copy the routes first: a callback may unregister itself (on destroy) or
  // register others while the message is delivered.
  std::vector<Route> targets;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Route& r : g_routes)
      if (r.window == window) targets.push_back(r);
  }
  int delivered = 0;
  for (const Route& r : targets) {
    {
      // An earlier callback may have removed this route, and its context may be gone, so it is
      // looked up again just before the call.
      std::lock_guard<std::mutex> hold(g_lock);
      bool still = std::any_of(g_routes.begin(), g_routes.end(), [&](const Route& x) {
        return routes(x, r.window, r.context) && x.callback == r.callback;
      });
      if (!still) continue;
    }
    r.callback(window, message, wparam, lparam, r.context);
    ++delivered;
  }
  return delivered;
}

}  // extern "C"
