// Prints the caption of the running panel's display (the centred static text of its window) in
// UTF-8, or nothing and exit status 1 when there is no panel window.
#include <windows.h>

#include <cstdio>

int main() {
  const HWND form = FindWindowW(L"TForm1", nullptr);
  for (HWND child = form ? GetWindow(form, GW_CHILD) : nullptr; child;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[16];
    GetClassNameW(child, className, 16);
    if (lstrcmpiW(className, L"Static") == 0 &&
        (GetWindowLongPtrW(child, GWL_STYLE) & SS_CENTERIMAGE) != 0) {
      wchar_t caption[256];
      const int length = GetWindowTextW(child, caption, 256);
      char text[1024];
      const int size =
          WideCharToMultiByte(CP_UTF8, 0, caption, length, text, sizeof text, nullptr, nullptr);
      std::printf("%.*s\n", size, text);
      return 0;
    }
  }
  return 1;
}
