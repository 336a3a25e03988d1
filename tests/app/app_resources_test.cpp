// The resources of Korvath.exe and korvath-cli.exe, read back from the built files as Windows
// and the Explorer read them: the manifest, the icon groups in the order the files hold them
// with the sizes of their images, and the versions.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sys/win32/utf16.h"
#include "util/version.h"

namespace {

const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);  // RT_GROUP_ICON
const LPCWSTR kManifest = MAKEINTRESOURCEW(24);   // RT_MANIFEST
constexpr WORD kProcessManifestId = 1;            // the one the loader reads for a program
// A group icon's directory: 6 bytes, then one entry of 14 bytes per image (width first, 0 for
// 256; bits per pixel at 6).
constexpr size_t kDirHeader = 6;
constexpr size_t kDirEntry = 14;

// An executable loaded as data only: its resources can be looked at, nothing of it runs.
class Module {
 public:
  explicit Module(const char* path)
      : h_(::LoadLibraryExW(platform::sys::Utf16(path).c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Module() {
    if (h_) ::FreeLibrary(h_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool Loaded() const { return h_ != nullptr; }

  // The bytes of a resource; empty when there is none.
  std::string Resource(LPCWSTR name, LPCWSTR type) const {
    HRSRC r = ::FindResourceW(h_, name, type);
    const auto* p = r ? static_cast<const char*>(::LockResource(::LoadResource(h_, r))) : nullptr;
    return p ? std::string(p, ::SizeofResource(h_, r)) : std::string();
  }

  // The icon groups in the order the file holds them (named ones first), a number as "#101".
  std::vector<std::string> IconGroups() const {
    std::vector<std::string> names;
    ::EnumResourceNamesW(h_, kGroupIcon, &Module::Collect, reinterpret_cast<LONG_PTR>(&names));
    return names;
  }

  // The images of an icon group: their sizes in pixels, and whether all have 32 bits a pixel.
  std::vector<int> IconSizes(const std::string& group, bool* all32 = nullptr) const {
    const std::wstring wide = platform::sys::Utf16(group);
    const LPCWSTR name =
        group[0] == '#' ? MAKEINTRESOURCEW(std::stoi(group.substr(1))) : wide.c_str();
    const std::string dir = Resource(name, kGroupIcon);
    std::vector<int> sizes;
    if (all32) *all32 = true;
    if (dir.size() < kDirHeader) return sizes;
    const size_t count = static_cast<unsigned char>(dir[4]) |
                         static_cast<size_t>(static_cast<unsigned char>(dir[5])) << 8;
    for (size_t i = 0; i < count && kDirHeader + (i + 1) * kDirEntry <= dir.size(); ++i) {
      const size_t at = kDirHeader + i * kDirEntry;
      const int width = static_cast<unsigned char>(dir[at]);
      sizes.push_back(width == 0 ? 256 : width);
      if (all32 && static_cast<unsigned char>(dir[at + 6]) != 32) *all32 = false;
    }
    return sizes;
  }

 private:
  static BOOL CALLBACK Collect(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
    auto* names = reinterpret_cast<std::vector<std::string>*>(out);
    names->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                          : platform::sys::Utf8(name));
    return TRUE;
  }
  HMODULE h_;
};

bool Has(const std::vector<int>& v, int x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(KorvathResources, TheManifestAsksForThemedControlsEveryDpiAndNoElevation) {
  const Module exe(KORVATH_EXE);
  ASSERT_TRUE(exe.Loaded()) << KORVATH_EXE;
  const std::string manifest = exe.Resource(MAKEINTRESOURCEW(kProcessManifestId), kManifest);
  ASSERT_FALSE(manifest.empty()) << "no manifest for the loader (resource 1 of type 24)";
  const char* want[] = {
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      "publicKeyToken=\"6595b64144ccf1df\"",
      "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
      "PerMonitorV2</dpiAwareness>",
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm"
      "</dpiAware>",
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
      "</longPathAware>",
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // Windows 10 and 11
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
  };
  for (const char* w : want) EXPECT_NE(manifest.find(w), std::string::npos) << "missing: " << w;
}

TEST(KorvathResources, TheApplicationsIconComesFirstAndEveryPictureHasEachDpisSize) {
  const Module exe(KORVATH_EXE);
  ASSERT_TRUE(exe.Loaded()) << KORVATH_EXE;
  const std::vector<std::string> groups = exe.IconGroups();
  // The Explorer, shortcuts and the firewall's prompt show the first group.
  ASSERT_EQ(groups,
            (std::vector<std::string>{"MAINICON", "#101", "#102", "#103", "#104", "#105", "#106"}));
  EXPECT_EQ(exe.IconSizes("MAINICON"), (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
  for (const std::string& g : groups) {
    SCOPED_TRACE(g);
    bool all32 = false;
    const std::vector<int> sizes = exe.IconSizes(g, &all32);
    EXPECT_TRUE(all32) << "32 bits per pixel";
    // A button or the tray at 100, 125 and 150 %, a title bar at the same.
    for (int want : {16, 20, 24, 32, 40, 48}) EXPECT_TRUE(Has(sizes, want)) << want;
  }
}

TEST(KorvathResources, TheVersionIsTheProjectsWithTheBuildsFlags) {
  const std::string expected =
      std::string(KORVATH_PROJECT_VERSION) + (KORVATH_DEBUG_BUILD ? " debug" : "");
  EXPECT_EQ(FileVersionText(KORVATH_EXE), expected);
}

TEST(KorvathResources, TheCommandLineClientHasItsOwnVersionAndTheApplicationsIcon) {
  const Module cli(KORVATH_CLI_EXE);
  ASSERT_TRUE(cli.Loaded()) << KORVATH_CLI_EXE;
  EXPECT_EQ(cli.IconGroups(), std::vector<std::string>{"MAINICON"});
  EXPECT_TRUE(Has(cli.IconSizes("MAINICON"), 256));
  const std::string expected =
      std::string(KORVATH_PROJECT_VERSION) + (KORVATH_DEBUG_BUILD ? " debug" : "");
  EXPECT_EQ(FileVersionText(KORVATH_CLI_EXE), expected);
  const std::wstring path = platform::sys::Utf16(KORVATH_CLI_EXE);
  DWORD ignored = 0;
  std::vector<char> info(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  wchar_t* name = nullptr;
  UINT len = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                               reinterpret_cast<void**>(&name), &len));
  EXPECT_EQ(platform::sys::Utf8(name), "korvath-cli.exe");
}

}  // namespace
