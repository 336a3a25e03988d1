// The resources of Korvath.exe: the pictures under the names the Win32 backend loads them by,
// and the version of the project with the build's flags, read as Windows reads them.
#include <gtest/gtest.h>

#define NOUSER  // only the resource calls are needed
#include <windows.h>

#include <memory>
#include <string>

#include "platform/sys/win32/utf16.h"
#include "util/version.h"

namespace {

// The executable loaded as data only: its resources can be looked at, nothing of it runs.
struct Module {
  HMODULE h = ::LoadLibraryExW(platform::sys::Utf16(KORVATH_EXE).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~Module() {
    if (h) ::FreeLibrary(h);
  }
};

TEST(KorvathResources, EveryPictureIsAnIconOfSixteenToFortyEightPixels) {
  Module m;
  ASSERT_NE(m.h, nullptr) << KORVATH_EXE;
  for (const wchar_t* name :
       {L"MAINICON", L"CONNICON", L"TOICON", L"CLOSE", L"TRY", L"AUTO", L"OK"}) {
    SCOPED_TRACE(platform::sys::Utf8(name));
    // RT_GROUP_ICON (14): the icon's directory, one entry of 14 bytes per image after 6.
    HRSRC group = ::FindResourceW(m.h, name, reinterpret_cast<LPCWSTR>(ULONG_PTR{14}));
    ASSERT_NE(group, nullptr);
    const auto* dir = static_cast<const unsigned char*>(::LockResource(::LoadResource(m.h, group)));
    ASSERT_NE(dir, nullptr);
    const int count = dir[4] | (dir[5] << 8);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i) {
      const int width = dir[6 + 14 * i];
      EXPECT_TRUE(width == 16 || width == 24 || width == 32 || width == 48) << width;
      EXPECT_EQ(dir[6 + 14 * i + 6], 32) << "32 bits per pixel";
    }
  }
}

TEST(KorvathResources, TheVersionIsTheProjectsWithTheBuildsFlags) {
  const std::string expected =
      std::string(KORVATH_PROJECT_VERSION) + (KORVATH_DEBUG_BUILD ? " debug" : "");
  EXPECT_EQ(FileVersionText(KORVATH_EXE), expected);
}

}  // namespace
