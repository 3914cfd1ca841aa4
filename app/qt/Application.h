// The program's application object. It runs the serial component's calls for the main thread
// from Qt's event loop and gives the windows their style and icon.
#pragma once

#include <QApplication>
#include <string>

class TApplication : public QApplication {
 public:
  TApplication(int& Argc, char** Argv);
  ~TApplication() override;

  // The program file's name without its extension: the title of its boxes.
  static QString Title();
  // The error box: error icon, OK, the program's title, Text as plain text.
  static void ShowErrorBox(const std::string& Text);
};
