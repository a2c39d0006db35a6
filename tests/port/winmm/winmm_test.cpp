// The CD device over a folder of tracks, its MCI strings and commands, and
// the mixer and auxiliary volumes in memory.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "port/winmm/winmm.h"

namespace {

// The temporary stream closes at the end of its statement, so the file is complete on disk when
// this returns.
void WriteTrack(const std::string& path) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 36 + 8, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0,
                            0, 0, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x40};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Gives each test a folder of its own with three tracks, the number that the range and count
// checks rely on.
class Winmm : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/veltaro-winmm.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    for (const char* t : {"/track01.wav", "/track02.wav", "/track03.wav"}) WriteTrack(folder_ + t);
    // The device belongs to the process, not to the fixture, so whatever an earlier test left is
    // cleared before the new folder is set.
    winmm::Reset();
    winmm::SetCDFolder(folder_);
  }
  void TearDown() override {
    // The device lets go of the folder before its files are deleted.
    winmm::SetCDFolder("");
    winmm::Reset();
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

}  // namespace

TEST_F(Winmm, StringsOpenPlayAndStop) {
  char answer[64];
  EXPECT_EQ(mciSendStringA("open cdaudio alias rc_cd shareable", nullptr, 0, 0), 0u);
  EXPECT_NE(mciGetDeviceIDA("rc_cd"), 0u);
  EXPECT_EQ(mciSendStringA("set rc_cd time format tmsf", nullptr, 0, 0), 0u);
  // In the tmsf format set above, a bare number is a track, so this starts at track 2.
  EXPECT_EQ(mciSendStringA("play rc_cd from 2 to 3", nullptr, 0, 0), 0u);
  EXPECT_TRUE(winmm::CDPlaying());
  EXPECT_EQ(winmm::CDTrack(), 2);
  EXPECT_EQ(mciSendStringA("status rc_cd mode", answer, sizeof answer, 0), 0u);
  EXPECT_STREQ(answer, "playing");
  // The folder ends at track 3, so 4 is out of range although the device is open.
  EXPECT_EQ(mciSendStringA("play rc_cd from 4", nullptr, 0, 0), MCIERR_OUTOFRANGE);
  EXPECT_EQ(mciSendStringA("stop rc_cd", nullptr, 0, 0), 0u);
  EXPECT_FALSE(winmm::CDPlaying());
  EXPECT_EQ(mciSendStringA("close rc_cd", nullptr, 0, 0), 0u);
  EXPECT_EQ(mciGetDeviceIDA("rc_cd"), 0u);
  // Track 1 exists; the error is about the name, because closing the device removed its alias.
  EXPECT_EQ(mciSendStringA("play rc_cd from 1", nullptr, 0, 0), MCIERR_INVALID_DEVICE_NAME);
  EXPECT_EQ(mciSendStringA("eject", nullptr, 0, 0), MCIERR_UNRECOGNIZED_COMMAND);
  EXPECT_TRUE(mciGetErrorStringA(MCIERR_DEVICE_NOT_READY, answer, sizeof answer));
  EXPECT_GT(std::string(answer).size(), 0u);
}

TEST_F(Winmm, CommandsCountTracksAndReadTheMode) {
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = "cdaudio";
  // The open fills in wDeviceID, which addresses every later command.
  ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, &open), 0u);
  MCI_SET_PARMS set{0, MCI_FORMAT_MSF, 0};
  EXPECT_EQ(mciSendCommandA(open.wDeviceID, MCI_SET, MCI_SET_TIME_FORMAT, &set), 0u);
  MCI_STATUS_PARMS status{0, 0, MCI_STATUS_NUMBER_OF_TRACKS, 0};
  EXPECT_EQ(mciSendCommandA(open.wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, &status), 0u);
  EXPECT_EQ(status.dwReturn, 3u);
  status.dwItem = MCI_STATUS_MODE;
  EXPECT_EQ(mciSendCommandA(open.wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, &status), 0u);
  // Nothing was played, so the mode is stopped; the same structure is reused and dwReturn
  // overwritten.
  EXPECT_EQ(status.dwReturn, MCI_MODE_STOP);
  MCI_GENERIC_PARMS close{};
  EXPECT_EQ(mciSendCommandA(open.wDeviceID, MCI_CLOSE, 0, &close), 0u);
  // A closed id is refused, even for a query that worked before.
  EXPECT_NE(mciSendCommandA(open.wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, &status), 0u);
}

TEST_F(Winmm, NoFolderIsNoDrive) {
  // Takes away the folder that SetUp set, so opening must fail both as a string and as a command.
  winmm::SetCDFolder("");
  EXPECT_EQ(mciSendStringA("open cdaudio alias rc_cd shareable", nullptr, 0, 0), MCIERR_INVALID_DEVICE_NAME);
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = "cdaudio";
  EXPECT_NE(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, &open), 0u);
}

TEST_F(Winmm, VolumesInMemory) {
  HMIXER mixer = 0;
  ASSERT_EQ(mixerOpen(&mixer, mixerGetNumDevs() - 1, 0, 0, 0), 0u);
  MIXERLINEA line{};
  // The component type is the search key; the call fills in the line's id and channel count, which
  // the next two requests need.
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
  ASSERT_EQ(mixerGetLineInfoA(mixer, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), 0u);
  MIXERCONTROLA control{};
  // Asks for the one volume control of that line; the answer lands in control, whose id then
  // addresses the volume.
  MIXERLINECONTROLSA controls{sizeof controls, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, 1, sizeof control, &control};
  ASSERT_EQ(mixerGetLineControlsA(mixer, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE), 0u);
  MIXERCONTROLDETAILS_UNSIGNED values[2] = {{32766}, {32766}};
  // One value per channel is passed, so cChannels must not exceed the two elements of values.
  MIXERCONTROLDETAILS details{sizeof details, control.dwControlID, line.cChannels, 0, sizeof values[0], values};
  ASSERT_EQ(mixerSetControlDetails(mixer, &details, 0), 0u);
  EXPECT_NEAR(winmm::CDGain(), 32766.0 / 65535, 1e-6);
  // Cleared first, so that the 32766 read back must come from the mixer.
  values[0].dwValue = 0;
  ASSERT_EQ(mixerGetControlDetailsA(mixer, &details, 0), 0u);
  EXPECT_EQ(values[0].dwValue, 32766u);
  EXPECT_EQ(mixerClose(mixer), 0u);
  AUXCAPSA caps{};
  ASSERT_EQ(auxGetDevCapsA(0, &caps, sizeof caps), 0u);
  EXPECT_EQ(caps.wTechnology, AUXCAPS_CDAUDIO);
  // The low word is the left channel and the high word the right: left silent, right full, which
  // counts as 0.5. The mixer's setting still applies, so the gain is about 0.49998 * 0.5 =
  // 0.24999.
  EXPECT_EQ(auxSetVolume(0, 0xFFFFu << 16), 0u);
  EXPECT_NEAR(winmm::CDGain(), 32766.0 / 65535 * 0.5, 1e-6);
}
