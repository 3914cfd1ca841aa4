// Prints, in UTF-8 and one "name=value" a line, what Windows shows of a file: with "shortcut
// FILE.lnk", the shortcut's target, arguments, start-in folder and icon; with "version FILE",
// the strings of the file's version resource in its first language. Exits 1 when Windows cannot
// read them.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Passing -1 as the length makes the first call count the terminating null too, so utf8 holds that
// null and c_str ends at it.
void PrintValue(const char* Name, const wchar_t* Value) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, Value, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Value, -1, utf8.data(), size, nullptr, nullptr);
  std::printf("%s=%s\n", Name, utf8.c_str());
}

bool PrintShortcut(const wchar_t* Path) {
  // Every path past this point reaches CoUninitialize below.
  if (FAILED(CoInitialize(nullptr))) {
    return false;
  }
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  bool read = false;
  // The && chain stops at the first failure, leaving later pointers null, which the Release checks
  // below rely on.
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(Path, STGM_READ))) {
    wchar_t target[MAX_PATH], arguments[MAX_PATH], startIn[MAX_PATH], icon[MAX_PATH];
    int iconIndex = 0;
    // All four must succeed before anything is printed, so a shortcut is shown whole or not at
    // all; SLGP_RAWPATH gives the target as stored, without expanding environment variables.
    read = SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
           SUCCEEDED(link->GetArguments(arguments, MAX_PATH)) &&
           SUCCEEDED(link->GetWorkingDirectory(startIn, MAX_PATH)) &&
           SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &iconIndex));
    if (read) {
      PrintValue("target", target);
      PrintValue("arguments", arguments);
      PrintValue("start_in", startIn);
      // The icon is printed as path and index, e.g. "app.exe,0".
      PrintValue("icon", (std::wstring(icon) + L"," + std::to_wstring(iconIndex)).c_str());
    }
  }
  if (file != nullptr) {
    file->Release();
  }
  if (link != nullptr) {
    link->Release();
  }
  CoUninitialize();
  return read;
}

bool PrintVersion(const wchar_t* Path) {
  const DWORD size = GetFileVersionInfoSizeW(Path, nullptr);
  std::vector<char> resource(size);
  // A size of zero means the file has no version resource or cannot be read; the empty vector is
  // never passed on then.
  if (size == 0 || !GetFileVersionInfoW(Path, 0, size, resource.data())) {
    return false;
  }
  struct Translation {
    WORD Language;
    WORD CodePage;
  }* translations = nullptr;
  UINT length = 0;
  // The Translation value holds language and code page pairs; only the first is used, and a length
  // shorter than one pair counts as none.
  if (!VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return false;
  }
  for (const char* name :
       {"ProductName", "ProductVersion", "FileVersion", "FileDescription", "CompanyName"}) {
    wchar_t query[64];
    // With language 1033 and code page 1200 this builds "\StringFileInfo\040904b0\ProductName";
    // %hs takes the narrow name.
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%hs", translations->Language,
             translations->CodePage, name);
    wchar_t* value = nullptr;
    // A string the resource lacks is left out without failing.
    if (VerQueryValueW(resource.data(), query, reinterpret_cast<void**>(&value), &length)) {
      PrintValue(name, value);
    }
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Checking argc first keeps argv[2] from being read when it is absent; any other count or word
  // prints the usage and exits 2.
  const std::wstring what = argc == 3 ? argv[1] : L"";
  if (what == L"shortcut") {
    return PrintShortcut(argv[2]) ? 0 : 1;
  }
  if (what == L"version") {
    return PrintVersion(argv[2]) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: describe_file shortcut FILE.lnk | version FILE\n");
  return 2;
}
