// The test fixture over the power stand (power_rig.h).
#pragma once

#include <gtest/gtest.h>

#include "tests/flight/power_rig.h"

namespace power {

class Stand : public ::testing::Test, public Rig {
 protected:
  void SetUp() override { ASSERT_TRUE(Start()); }
  void TearDown() override { Stop(); }
};

}  // namespace power
