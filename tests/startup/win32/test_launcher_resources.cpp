// launcher.exe's resources, read with the system's own calls: the version
// resource carries the build's settings, the icon is the one of the build,
// and there is no application manifest. The build copies launcher.exe and
// its icon file (as expected-icon.ico) beside this program.
#include "build_settings.h"
#include "startup/TextEncoding.h"
#include "startup/WideString_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace launcher::startup;

namespace {

std::wstring besideThisProgram(const wchar_t* name) {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

std::vector<unsigned char> readFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned long> versionNumbers() {
    std::vector<unsigned long> numbers;
    std::istringstream in(launcher::build::LAUNCHER_VERSION);
    std::string part;
    while (std::getline(in, part, '.'))
        numbers.push_back(std::stoul(part));
    return numbers;
}

std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A module of launcher.exe's resources, not its code.
class ResourceModule {
public:
    explicit ResourceModule(const std::wstring& path)
        : m_module(::LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceModule() {
        if (m_module)
            ::FreeLibrary(m_module);
    }
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    HMODULE get() const { return m_module; }

    std::vector<ULONG_PTR> names(LPCWSTR type) const {
        std::vector<ULONG_PTR> found;
        ::EnumResourceNamesW(
            m_module, type,
            [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
                reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(
                    reinterpret_cast<ULONG_PTR>(name));
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&found));
        return found;
    }

    std::vector<unsigned char> data(LPCWSTR type, ULONG_PTR name) const {
        const HRSRC resource = ::FindResourceW(m_module, reinterpret_cast<LPCWSTR>(name), type);
        if (!resource)
            return {};
        const auto* bytes =
            static_cast<const unsigned char*>(::LockResource(::LoadResource(m_module, resource)));
        return {bytes, bytes + ::SizeofResource(m_module, resource)};
    }

private:
    HMODULE m_module;
};

}  // namespace

TEST(LauncherResources, VersionResourceCarriesTheBuildSettings) {
    const std::wstring launcher = besideThisProgram(L"launcher.exe");
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(launcher.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(launcher.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const auto v = versionNumbers();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(v[1], v[0]));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, v[2]));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u);  // one language: English (United States), Unicode
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);

    const struct {
        const wchar_t* key;
        std::string value;
    } strings[] = {
        {L"ProductName", "Velmora"},
        {L"FileDescription", "Velmora Launcher"},
        {L"FileVersion", launcher::build::LAUNCHER_VERSION},
        {L"ProductVersion", launcher::build::LAUNCHER_VERSION},
        {L"OriginalFilename", "launcher.exe"},
        {L"CompanyName", launcher::build::MAKER_NAME},
    };
    for (const auto& s : strings) {
        wchar_t* value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.key;
        ASSERT_TRUE(
            ::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << utf16ToUtf8(fromWide(s.key)).value();
        EXPECT_EQ(utf16ToUtf8(fromWide(value)).value(), s.value);
    }
}

TEST(LauncherResources, OneIconFromTheBuildAndNoManifest) {
    const ResourceModule launcher(besideThisProgram(L"launcher.exe"));
    ASSERT_NE(launcher.get(), nullptr);
    EXPECT_TRUE(launcher.names(RT_MANIFEST).empty());

    const auto groups = launcher.names(RT_GROUP_ICON);
    ASSERT_EQ(groups.size(), 1u);
    const auto group = launcher.data(RT_GROUP_ICON, groups.front());
    // GRPICONDIR: reserved, type 1, one entry of 14 bytes.
    ASSERT_EQ(group.size(), 6u + 14u);
    EXPECT_EQ(group[2] | group[3] << 8, 1);
    ASSERT_EQ(group[4] | group[5] << 8, 1);

    // The icon file: ICONDIR, one 16-byte entry, then the image.
    const auto file = readFile(besideThisProgram(L"expected-icon.ico"));
    ASSERT_GE(file.size(), 22u);
    ASSERT_EQ(file[4] | file[5] << 8, 1);
    const unsigned char* entry = file.data() + 6;
    // Width, height, colours, reserved, planes, bits per pixel and size
    // are the same in the group entry.
    EXPECT_EQ(std::memcmp(group.data() + 6, entry, 12), 0);
    const std::uint32_t offset = le32(entry + 12);
    const std::uint32_t bytes = le32(entry + 8);
    ASSERT_EQ(offset + bytes, file.size());

    const ULONG_PTR imageId = group[18] | group[19] << 8;
    const auto image = launcher.data(RT_ICON, imageId);
    EXPECT_TRUE(image == std::vector<unsigned char>(file.begin() + offset, file.end()));
}
