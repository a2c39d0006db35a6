// Linked into the test programs that open windows, read the screen back or
// send input: each test process gets an X server of its own for its whole
// run, so such tests run side by side without seeing each other's windows,
// focus or key presses. Where Xvfb cannot be started the process keeps the
// display it was given.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/support/private_display.h"

namespace {

class OwnDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    char log[] = "/tmp/veltaro-xvfb.XXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0) return;
    close(fd);
    m_log = log;
    if (!m_display.Start(m_log))
      fprintf(stderr, "own display: Xvfb did not start (see %s); keeping DISPLAY=%s\n", m_log.c_str(),
              getenv("DISPLAY") ? getenv("DISPLAY") : "");
    else
      unlink(m_log.c_str());
  }
  void TearDown() override { m_display.Stop(); }

 private:
  vtest::PrivateDisplay m_display;
  std::string m_log;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new OwnDisplay);

}  // namespace
