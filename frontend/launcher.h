// The flight launcher: runs one flight for the application (configuration,
// sound, input, engine, renderer) and takes it all down afterwards.
//
// The flight itself comes with the engine's configuration and renderers;
// until then Launch only reports that no flight can start.
#pragma once

class CGUIApp;

class CLauncher {
 public:
  explicit CLauncher(CGUIApp* application);
  virtual ~CLauncher();
  CLauncher(const CLauncher&) = delete;
  CLauncher& operator=(const CLauncher&) = delete;

  // Runs the flight of the application's launch options; false when none ran.
  virtual bool Launch();

 protected:
  CGUIApp* app;
};
