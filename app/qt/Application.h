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
  // Runs the calls waiting for the main thread at most four times a frame: a port that hands on
  // its bytes every millisecond then wakes the program four times a frame, not sixteen. A call
  // held back waits until a quarter frame has passed since the last run; the bytes that come
  // meanwhile wait for the run after it (the reader reads again once its event is handled), so
  // a byte waits at most half a frame to be handed on, then for its frame's paint.
  void RunWaitingCalls();

  std::chrono::steady_clock::time_point FLastRun;
  QTimer FHeldRun;
};
