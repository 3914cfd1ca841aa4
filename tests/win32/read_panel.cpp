// Prints, in UTF-8, what the running panel's window shows: with "display", the caption of its
// display (the centred static text); with "ports", the port list's entries one a line, the
// selected one marked "* "; with "popups", "menu" while a menu is open and "dropped" while the
// port list is dropped down. Exits 1 when there is no panel window.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void PrintLine(const wchar_t* Prefix, const std::wstring& Text) {
  const std::wstring line = Prefix + Text;
  char utf8[1024];
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                       utf8, sizeof utf8, nullptr, nullptr);
  std::printf("%.*s\n", size, utf8);
}

// The first child of the panel's window of this class whose style has all of these bits.
HWND ChildOf(const wchar_t* ClassName, LONG_PTR StyleBits) {
  const HWND form = FindWindowW(L"TForm1", nullptr);
  for (HWND child = form ? GetWindow(form, GW_CHILD) : nullptr; child;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[16];
    GetClassNameW(child, className, 16);
    if (lstrcmpiW(className, ClassName) == 0 &&
        (GetWindowLongPtrW(child, GWL_STYLE) & StyleBits) == StyleBits) {
      return child;
    }
  }
  return nullptr;
}

bool PrintDisplay() {
  const HWND display = ChildOf(L"Static", SS_CENTERIMAGE);
  if (display == nullptr) {
    return false;
  }
  wchar_t caption[256];
  const int length = GetWindowTextW(display, caption, 256);
  PrintLine(L"", std::wstring(caption, static_cast<size_t>(length)));
  return true;
}

bool PrintPorts() {
  const HWND list = ChildOf(L"ComboBox", 0);
  if (list == nullptr) {
    return false;
  }
  const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
  for (LRESULT index = 0; index < count; ++index) {
    std::wstring entry(static_cast<size_t>(SendMessageW(list, CB_GETLBTEXTLEN, index, 0)) + 1,
                       L'\0');
    entry.resize(static_cast<size_t>(
        SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(entry.data()))));
    PrintLine(index == selected ? L"* " : L"  ", entry);
  }
  return true;
}

bool PrintPopups() {
  const HWND list = ChildOf(L"ComboBox", 0);
  if (list == nullptr) {
    return false;
  }
  // Open menus are windows of this system class, on Windows as in wine.
  const HWND menu = FindWindowW(L"#32768", nullptr);
  if (menu != nullptr && IsWindowVisible(menu)) {
    PrintLine(L"", L"menu");
  }
  if (SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0) != 0) {
    PrintLine(L"", L"dropped");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 2 ? argv[1] : "";
  bool (*const print)() = what == "display"  ? PrintDisplay
                          : what == "ports"  ? PrintPorts
                          : what == "popups" ? PrintPopups
                                             : nullptr;
  if (print == nullptr) {
    std::fprintf(stderr, "usage: read_panel display|ports|popups\n");
    return 2;
  }
  return print() ? 0 : 1;
}
