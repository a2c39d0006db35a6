// A scene-manager channel's frames through the 3D library, at test size:
// the channel-frame benchmark's scene, alone and after loading a database,
// for several frames each.
#include <gtest/gtest.h>

#include "channel_scene.h"

namespace {

using namespace chantest;

TEST(ChannelFrame, FramesOfLiveObjectsDrawRepeatedly) {
  ChannelRig rig(300);
  for (int frame = 0; frame < 6; ++frame) rig.Frame();
  for (int y = 0; y < G3_LINES; ++y) ASSERT_EQ(g3.lineedges[y], nullptr) << y;
}

TEST(ChannelFrame, FramesAfterADatabaseLoadDrawRepeatedly) {
  {
    DatabaseFolder folder(2);
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(DatabaseFolder::LoadOnce(2));
  }
  ChannelRig rig(300);
  for (int frame = 0; frame < 6; ++frame) rig.Frame();
  for (int y = 0; y < G3_LINES; ++y) ASSERT_EQ(g3.lineedges[y], nullptr) << y;
}

}  // namespace
