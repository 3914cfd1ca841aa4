// The program's application object. It runs the serial component's calls for the main thread
// from Qt's event loop and gives the windows their style and icon.
#pragma once

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <string>

class TApplication : public QApplication {
 public:
  TApplication(int& Argc, char** Argv);
  ~TApplication() override;

  // The program file's name without its extension: the title of its boxes.
  static QString Title();
  // The error box: error icon, OK, the program's title, Text as plain text.
  static void ShowErrorBox(const std::string& Text);

 private:
  // Runs the calls waiting for the main thread, at most once per half frame: a port that hands
  // on its bytes every millisecond then wakes the program a few times a frame, not sixteen,
  // and a call held back waits only until the half frame is over.
  void RunWaitingCalls();

  std::chrono::steady_clock::time_point FLastRun;
  QTimer FHeldRun;
};
