// The program's application object. It runs the serial component's calls for the main thread
// from Qt's event loop and reports an exception that leaves a window handler in the standard
// error box, after which the program goes on.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

class TApplication : public QApplication {
 public:
  TApplication(int& Argc, char** Argv);
  ~TApplication() override;

  // The program file's name without its extension.
  static QString Title();
  // The window runs each handler that Qt calls through here, so its exception ends at the box.
  static void RunHandler(const std::function<void()>& Handler);
  static void ShowException(const std::exception& Error);
};

// The error box's text for an exception message: a full stop appended when the last character
// sorts after the full stop, each carriage return shown as a line break.
QString ErrorBoxText(const std::string& Message);
