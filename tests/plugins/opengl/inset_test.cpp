// The inset view (I) in a flight drawn by the OpenGL plug-in: the default
// flight with the trainer at rest seen from the pilot's station, the inset
// switched on by its key's command. The lower-right quarter then shows the
// inset's own picture of the scene (the model seen close up from the
// station, with sky and ground), not the main picture and not a blank box;
// the rest of the screen is the main picture as before.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/media/flight/field_picture.h"
#include "tests/plugins/opengl/gl_flight.h"
#include "tests/support/inset_check.h"
#include "tests/support/png.h"

namespace {

class OpenGLInset : public gltest::OpenGLFlight {};

TEST_F(OpenGLInset, TheInsetKeyShowsTheInsetPictureInTheLowerRightQuarter) {
  input.script.clear();
  CGameConfiguration plainConfig = MediaConfig("demo.mis");
  const vtest::RgbPicture plain = FlyWithPlugin(plainConfig, 30, "plain_");
  input.script[10] = {"sysToggleInsetView1"};
  CGameConfiguration insetConfig = MediaConfig("demo.mis");
  const vtest::RgbPicture inset = FlyWithPlugin(insetConfig, 30, "inset_");
  vtest::ExpectInsetInTheLowerRightQuarter(plain, inset,
                                           std::string(VELTARO_TEST_DATA) + "/plugins/opengl/inset_station.png",
                                           "PLENMOR_INSET_PNG");
}

}  // namespace
