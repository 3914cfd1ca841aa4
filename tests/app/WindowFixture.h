// The real window on the offscreen platform, a pty pair standing in for the counter's port, and
// the user's hand: clicks and keys go through the window, so Qt's focus routing is exercised.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <vector>

#include "Form1.h"
#include "PtyPair.h"
#include "platform/SerialDevice.h"

// Lists exactly Ports, each tried with a real open as the program's discovery does.
inline TPortDiscovery PortsAt(std::vector<TByteString> Ports) {
  std::vector<TPortCandidate> candidates;
  for (TByteString& port : Ports) {
    candidates.push_back({std::move(port), {}});
  }
  return {[candidates] { return candidates; }, PlatformProbe};
}

class WindowFixture : public testing::Test {
 protected:
  PtyPair Counter;
  std::unique_ptr<TForm1> Form1;

  void Start(std::vector<TByteString> Ports) {
    Form1 = std::make_unique<TForm1>(PortsAt(std::move(Ports)));
    Form1->show();
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1.get()));
  }
  void StartWithCounter() { Start({Counter.SlavePath()}); }

  // A click as the user makes it: through the window, at the middle of the control.
  void Click(QWidget* Control) {
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {},
                      Control->mapTo(Form1.get(), Control->rect().center()));
  }
  bool CaptionBecomes(const QString& Text) {
    return QTest::qWaitFor([&] { return Form1->lblDisplay->text() == Text; }, 5000);
  }
};
