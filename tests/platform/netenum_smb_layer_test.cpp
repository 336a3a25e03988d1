// What the SMB backend of the network enumeration (Linux) does without touching any network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/netenum/smb_net_enum.h"

using namespace platform::netenum;

namespace {

TEST(SmbNetEnum, TheTopListsOneProviderWithoutAskingTheNetwork) {
  SmbNetEnum net;
  Handle h = net.Open(nullptr);
  ASSERT_NE(h, kNoHandle);
  std::vector<Entry> out;
  ASSERT_EQ(net.Enumerate(h, kWalkBufferBytes, out), EnumResult::Ok);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].remoteName, kSmbProviderName);
  EXPECT_EQ(out[0].usage, kUsageContainer);
  EXPECT_EQ(net.Enumerate(h, kWalkBufferBytes, out), EnumResult::NoMoreItems);
  net.Close(h);
}

TEST(SmbNetEnum, AnEntryItDidNotListIsNoContainer) {
  SmbNetEnum net;
  // None of these reaches the network: the locator alone says they are no containers.
  for (const char* loc : {"", "smb:", "smb:workgroup:", "smb:server:", "smb:share:x", "7"}) {
    Entry e{kUsageContainer, "\\\\X", "", "", loc};
    EXPECT_EQ(net.Open(&e), kNoHandle) << "locator \"" << loc << "\"";
    EXPECT_THAT(net.LastError(), testing::HasSubstr("not a container")) << loc;
  }
}

}  // namespace
