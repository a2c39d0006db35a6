// The asset registry's life beside its users.
#include <gtest/gtest.h>

#include "foundation/assets.h"

namespace {

TEST(AssetRegistryLife, UsersMayOutliveTheRegistry) {
  int picture = 0;
  AssetRecord* held = nullptr;
  {
    AssetRegistry registry;
    EXPECT_EQ(AssetRegistry::s_pRegistry, &registry);
    ASSERT_TRUE(InsertAssetPtr("Picture", &picture));
    ASSERT_TRUE(GetAssetPtr("Picture", &held));
    EXPECT_EQ(held->users, 1);
  }
  EXPECT_EQ(AssetRegistry::s_pRegistry, nullptr);
  // Without a registry nothing is found and nothing is entered.
  AssetRecord* none = nullptr;
  EXPECT_FALSE(GetAssetPtr("Picture", &none));
  EXPECT_TRUE(InsertAssetPtr("Picture", &picture));
  EXPECT_EQ(none, nullptr);
  // The record still held stays valid; its last release frees it.
  EXPECT_EQ(held->object, &picture);
  EXPECT_EQ(DoneWithAsset(&held), 0);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(DoneWithAsset(nullptr), 0);
}

TEST(AssetRegistryLife, ReleasedNamesCanBeInsertedAgain) {
  AssetRegistry registry;
  int first = 0, second = 0;
  AssetRecord* r = nullptr;
  InsertAssetPtr("Sky", &first);
  ASSERT_TRUE(GetAssetPtr("Sky", &r));
  EXPECT_EQ(DoneWithAsset(&r), 0);  // the last user frees `first`
  InsertAssetPtr("Sky", &second);
  ASSERT_TRUE(GetAssetPtr("Sky", &r));
  EXPECT_EQ(r->object, &second);
  EXPECT_EQ(DoneWithAsset(&r), 0);
}

}  // namespace
