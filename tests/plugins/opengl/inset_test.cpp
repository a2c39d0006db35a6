// The inset view (I) in a flight drawn by the OpenGL plug-in: the default
// flight with the trainer at rest seen from the pilot's station, the inset
// switched on by its key's command. The lower-right quarter then shows the
// inset's own picture of the scene (the model seen close up from the
// station, with sky and ground), not the main picture and not a blank box;
// the rest of the screen is the main picture as before.
#include <gtest/gtest.h>

#include <string>

#include "tests/plugins/opengl/gl_flight.h"
#include "tests/support/inset_check.h"

namespace {

class OpenGLInset : public vtest::InsetFlight<gltest::OpenGLFlight> {};

TEST_F(OpenGLInset, TheInsetKeyShowsTheInsetPictureInTheLowerRightQuarter) {
  ExpectTheInsetKeyToShowTheInset(std::string(VELTARO_TEST_DATA) + "/plugins/opengl/inset_station.png",
                                  "PLENMOR_INSET_PNG");
}

}  // namespace
