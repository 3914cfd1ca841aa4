// The program's application object. It runs the serial component's calls for the main thread
// from Qt's event loop and gives the windows their style and icon.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
 public:
  TApplication(int& Argc, char** Argv);
  ~TApplication() override;

  // The program file's name without its extension: the title of its boxes.
  static QString Title();
};
