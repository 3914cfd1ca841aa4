// The real window on the offscreen platform, a pty pair standing in for the counter's port, and
// the user's hand: clicks and keys go through the window, so Qt's focus routing is exercised.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "Form1.h"
#include "PtyPair.h"
#include "platform/SerialDevice.h"

struct MessageBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon;
  QMessageBox::StandardButtons Buttons;
  Qt::TextFormat Format;
};

// Every message box that comes up while it lives, closed with OK as soon as it is seen.
class MessageBoxes {
 public:
  MessageBoxes() {
    QObject::connect(&FWatcher, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        box->textFormat()});
        box->button(QMessageBox::Ok)->click();
      }
    });
    FWatcher.start(10);
  }
  std::vector<MessageBox> Seen;

 private:
  QTimer FWatcher;
};

// Lists exactly Ports, each tried with a real open as the program's discovery does.
inline TPortDiscovery PortsAt(std::vector<TByteString> Ports) {
  std::vector<TPortCandidate> candidates;
  for (TByteString& port : Ports) {
    candidates.push_back({std::move(port), {}});
  }
  return {[candidates] { return candidates; }, PlatformProbe};
}

// Lists what Ports holds at each listing, each tried with a real open.
inline TPortDiscovery PortsIn(const std::vector<TByteString>& Ports) {
  return {[&Ports] {
            std::vector<TPortCandidate> candidates;
            for (const TByteString& port : Ports) {
              candidates.push_back({port, {}});
            }
            return candidates;
          },
          PlatformProbe};
}

class WindowFixture : public testing::Test {
 protected:
  PtyPair Counter;
  std::unique_ptr<TForm1> Form1;

  void Start(std::vector<TByteString> Ports) { StartWith(PortsAt(std::move(Ports))); }
  void StartWith(TPortDiscovery Discovery) {
    Form1 = std::make_unique<TForm1>(std::move(Discovery));
    Form1->show();
    // A box the window raises at start-up comes and goes here, before the window is activated.
    QCoreApplication::processEvents();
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
