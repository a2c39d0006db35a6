#include "frontend/launcher.h"

#include "foundation/debug.h"

CLauncher::CLauncher(CGUIApp* application) : app(application) {}

CLauncher::~CLauncher() = default;

bool CLauncher::Launch() {
  debug_message("CLauncher::Launch(): no flight can start in this build");
  return false;
}
