// Linked with the launcher's resources and GPU hints; asks Windows itself what
// the executable carries and prints one "key value" line per finding.
// Argument: the path of the manifest the executable should carry.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Asks for the size first, then fills a block of that size. What VerQueryValueW hands back points
// into this block, so the block must outlive every use of those pointers. A size of 0 skips the
// second call.
void printVersions(const wchar_t *file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(file, 0, size, block.data())) {
        std::printf("version-info missing\n");
        return;
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        // Each 32-bit half packs two 16-bit parts, the high one first: 0x00010002 prints as 1.2.
        std::printf("file-version %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
                    fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                    fixed->dwFileVersionLS & 0xFFFF);
        std::printf("product-version %lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16,
                    fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
                    fixed->dwProductVersionLS & 0xFFFF);
    }
    wchar_t *text = nullptr;
    // The path names one string table, so a text stored only under another table is not found and
    // no line is printed.
    if (VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                       reinterpret_cast<void **>(&text), &length)) {
        std::printf("product-version-text %ls\n", text);
    }
}

// Loads the icon at an exact size through LoadImageW, and finds which image
// of the group Windows picks for that size.
void printIcon(HMODULE module, int size)
{
    const HANDLE icon = LoadImageW(module, L"IDI_ICON1", IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
    ICONINFO info = {};
    BITMAP bitmap = {};
    if (!icon || !GetIconInfo(static_cast<HICON>(icon), &info) ||
        !GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        std::printf("icon %d missing\n", size);
        return;
    }
    // LoadImageW stretches an image to the size asked for, so this line alone cannot show that the
    // group holds one of that size; the lookup below finds the stored image.
    std::printf("icon-loaded %d %ldx%ld\n", size, bitmap.bmWidth, bitmap.bmHeight);
    // GetIconInfo makes copies of both bitmaps, which the caller must delete apart from the icon
    // itself.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(static_cast<HICON>(icon));

    const HRSRC group = FindResourceW(module, L"IDI_ICON1", MAKEINTRESOURCEW(14));
    const auto directory =
        group ? static_cast<PBYTE>(LockResource(LoadResource(module, group))) : nullptr;
    // The lookup gives the resource id of the best match in the group, or 0 when there is none.
    const int id =
        directory ? LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR) : 0;
    const HRSRC image =
        id ? FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)) : nullptr;
    if (!image) {
        std::printf("icon-image %d missing\n", size);
        return;
    }
    const auto bytes =
        static_cast<const unsigned char *>(LockResource(LoadResource(module, image)));
    long width = 0;
    // A PNG image keeps its width big-endian at bytes 16 to 19: 00 00 01 00 gives 1 << 8 = 256.
    // Other images start with a bitmap header. The width is read because the header's height also
    // counts the mask.
    if (std::memcmp(bytes, "\x89PNG", 4) == 0)
        width = (long(bytes[16]) << 24) | (long(bytes[17]) << 16) | (long(bytes[18]) << 8) |
                long(bytes[19]);
    else
        width = reinterpret_cast<const BITMAPINFOHEADER *>(bytes)->biWidth;
    std::printf("icon-image %d %ld\n", size, width);
}

void printManifest(HMODULE module, const char *expectedPath)
{
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!resource) {
        std::printf("manifest missing\n");
        return;
    }
    const auto bytes = static_cast<const char *>(LockResource(LoadResource(module, resource)));
    // Resource data has no terminating null, so its length must come from SizeofResource.
    const std::string carried(bytes, SizeofResource(module, resource));
    std::ifstream file(expectedPath, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    // The stream buffer iterators leave the stream's state alone, so a file that could not be
    // opened still tests false here and gives "differs", even against an empty manifest.
    std::printf("manifest %s\n", file && carried == expected ? "same" : "differs");
}

void printGpuHint(HMODULE module, const char *name)
{
    // The export is a variable, not a function: the address returned is where its int lies.
    const auto value = reinterpret_cast<const int *>(GetProcAddress(module, name));
    if (value)
        std::printf("export %s %d\n", name, *value);
    else
        std::printf("export %s missing\n", name);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const HMODULE module = GetModuleHandleW(nullptr);

    printVersions(self);
    for (const int size : {256, 128, 64, 48, 32, 24, 16})
        printIcon(module, size);
    printManifest(module, argv[1]);
    printGpuHint(module, "NvOptimusEnablement");
    printGpuHint(module, "AmdPowerXpressRequestHighPerformance");
    // Missing findings still end with 0, so a caller must read the printed lines.
    return 0;
}
