// Device enumeration, the z-buffer choice and the mode list.
#include <cstring>

#include "fixture.h"

using DevicesTest = ZelkorTest;

namespace {

// Frees a whole enumeration, the blank closing record included. Each record owns its mode array
// and its list of 3D devices, and every next pointer is read before its node is freed.
void FreeDevices(ZelkorDevice* d) {
  while (d) {
    ZelkorDevice* next = d->next;
    for (Zelkor3DDevice* t = d->devices3D; t;) {
      Zelkor3DDevice* n = t->next;
      BrevikMemFree(t);
      t = n;
    }
    BrevikMemFree(d->modes);
    BrevikMemFree(d);
    d = next;
  }
}

}  // namespace

TEST_F(DevicesTest, OneAdapterFollowedByTheBlankRecord) {
  ZelkorDevice* head = ZelkorEnumerate();
  ASSERT_NE(head, nullptr);
  static const GUID zero{};
  EXPECT_TRUE(head->guid == zero);
  EXPECT_STREQ(head->description, "Primary Display Driver");
  EXPECT_EQ(head->flags & ZELKOR_DEVICE_SECOND_PASS, ZELKOR_DEVICE_SECOND_PASS);
  EXPECT_EQ(head->flags & ZELKOR_DEVICE_NON_DISPLAY, 0u);  // found in the first pass
  EXPECT_EQ(head->hardwareCaps.dwSize, sizeof(DDCAPS));
  EXPECT_NE(head->hardwareCaps.dwCaps & DDCAPS_GDI, 0u);
  // 16 MB of video memory plus the 1024 x 768 x 4 desktop, to the nearest MB.
  EXPECT_EQ(head->videoMemory, 19u << 20);
  ASSERT_EQ(head->modeCount, 24);
  EXPECT_EQ(head->modes[0].kind, 1);
  EXPECT_EQ(head->modes[0].width, 512);
  EXPECT_EQ(head->modes[0].bytesPerPixel, 1);
  EXPECT_EQ(head->modes[8].format.red, 0xF800u);
  ASSERT_NE(head->devices3D, nullptr);
  EXPECT_EQ(head->devices3D->flags & ZELKOR_3D_HARDWARE, 0u);
  EXPECT_EQ(head->devices3D->zbufferFormat.dwRGBBitCount, 16u);
  EXPECT_NE(head->devices3D->desc.dwFlags, 0u);
  EXPECT_EQ(head->devices3D->next, nullptr);
  // The closing record is blank.
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->description[0], '\0');
  EXPECT_EQ(head->next->next, nullptr);
  FreeDevices(head);
}

TEST_F(DevicesTest, ZBufferChoicePrefersSixteenBitsThenTheDeepest) {
  struct Case {
    std::vector<int> offered;
    DWORD chosen;
  } cases[] = {
      {{16, 24}, 16}, {{24, 16}, 16}, {{24, 32}, 32}, {{32, 24}, 32}, {{24}, 24}, {{16, 32}, 16}, {{8, 24, 16}, 16},
  };
  for (const Case& c : cases) {
    DDPIXELFORMAT kept{};
    bool have = false;
    for (int bits : c.offered) {
      DDPIXELFORMAT pf{};
      pf.dwRGBBitCount = DWORD(bits);
      // Formats arrive one at a time, and kept and have carry the choice from call to call. The
      // order must not matter: {16, 24} and {24, 16} both end at 16, {24, 32} and {32, 24} at 32.
      zelkor::ChooseZBufferFormat(&kept, &have, pf);
    }
    EXPECT_EQ(kept.dwRGBBitCount, c.chosen) << "first offered " << c.offered[0];
  }
  // Through enumeration as well.
  ddraw::GetSettings().zbuffer_depths = {24, 32};
  ZelkorDevice* head = ZelkorEnumerate();
  ASSERT_NE(head->devices3D, nullptr);
  EXPECT_EQ(head->devices3D->zbufferFormat.dwRGBBitCount, 32u);
  EXPECT_NE(head->devices3D->zbufferFormat.dwFlags & DDPF_ZBUFFER, 0u);
  FreeDevices(head);
}

TEST_F(DevicesTest, ResolutionFiltersAndTheClosingDesktopRecord) {
  _Zelkor* z = Create();
  // Zeros filter nothing. The list holds the modes as kind 1 and ends with one record of kind 2,
  // which is what stops the walk.
  ZelkorResolution* all = ZelkorGetResolutions(z, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(all, nullptr);
  int n = 0;
  while (all[n].kind == 1) ++n;
  EXPECT_EQ(n, 24);
  EXPECT_EQ(all[n].kind, 2);
  EXPECT_EQ(all[n].width, 1024);
  EXPECT_EQ(all[n].height, 768);
  // Kind 1 records hold bytes in this field, so code must look at the kind before it uses the
  // number.
  EXPECT_EQ(all[n].bytesPerPixel, 32);  // the desktop's depth in bits
  EXPECT_EQ(all[n].format.red, 0xFF0000u);

  // Null reaches z here, as the default context. The depth of 2 bytes and the 565 masks together
  // keep 8 of the 24 modes.
  ZelkorResolution* sixteen = ZelkorGetResolutions(nullptr, 0, 0, 2, 0, 0xF800, 0x07E0, 0x001F, 0);
  n = 0;
  while (sixteen[n].kind == 1) {
    EXPECT_EQ(sixteen[n].bytesPerPixel, 2);
    ++n;
  }
  EXPECT_EQ(n, 8);
  ZelkorResolution* one = ZelkorGetResolutions(z, 800, 600, 4, 0, 0, 0, 0, 0);
  EXPECT_EQ(one[0].kind, 1);
  EXPECT_EQ(one[1].kind, 2);
  // No mode is 801 wide, so the closing record comes first; a filter without matches still gives a
  // list, not null.
  EXPECT_EQ(ZelkorGetResolutions(z, 801, 0, 0, 0, 0, 0, 0, 0)[0].kind, 2);
}

TEST_F(DevicesTest, ModeListFollowsADisplayChange) {
  ddraw::GetSettings().modes = {{640, 480, 2}, {800, 600, 2}};
  _Zelkor* z = Create();
  ZelkorResolution* first = ZelkorGetResolutions(z, 0, 0, 0, 0, 0, 0, 0, 0);
  // Two modes fill entries 0 and 1, so the closing record is at 2.
  EXPECT_EQ(first[2].kind, 2);
  // The device now offers many more modes: the list grows with them.
  ddraw::ChangeModes(z->ddraw, ddraw::DefaultModes(1024, 768));
  ZelkorResolution* later = ZelkorGetResolutions(z, 0, 0, 0, 0, 0, 0, 0, 0);
  int n = 0;
  while (later[n].kind == 1) ++n;
  EXPECT_EQ(n, 24);
  EXPECT_EQ(later[n].kind, 2);
}

TEST_F(DevicesTest, NoContextGivesNoList) {
  // With no context for null to stand for there is no list at all, not even a closing record, so
  // callers must test the pointer before they walk it.
  EXPECT_EQ(ZelkorGetResolutions(nullptr, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);
}
