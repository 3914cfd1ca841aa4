/*
 * Watches Descriptor with a notifier owned by the application object; when it turns readable, the
 * pending signals are taken and all windows asked to close.
 */
#include "CloseOnTerminationSignal.h"

#include <QApplication>
#include <QSocketNotifier>

#include "TerminationSignals.h"

void CloseWindowsOnTerminationSignal(int Descriptor) {
  if (Descriptor < 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(Descriptor, QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [Descriptor] {
    TakeTerminationSignals(Descriptor);
    QApplication::closeAllWindows();
  });
}
