// The program's application object. It runs the serial component's calls for the main thread
// from Qt's event loop and gives the windows their style and icon.
#pragma once

#include <QApplication>
#include <QTimer>
#include <string>

#include "FramePacer.h"

class TApplication : public QApplication {
 public:
  TApplication(int& Argc, char** Argv);
  ~TApplication() override;

  // The program file's name without its extension: the title of its boxes.
  static QString Title();
  // The error box: error icon, OK, the program's title, Text as plain text.
  static void ShowErrorBox(const std::string& Text);

 private:
  // Runs the calls waiting for the main thread, paced to the frames (see TCallPacer): a port
  // that hands on its bytes every millisecond then wakes the program about once a frame, and a
  // byte waits at most a frame to be handed on, then for no more than its frame's paint.
  void RunWaitingCalls();
  void CheckSynchronizeShowingErrors();

  TCallPacer FCallPacer;
  QTimer FHeldRun;
};
