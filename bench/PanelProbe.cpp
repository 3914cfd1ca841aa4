// panel-probe DEVICE_DIRECTORY LOCK_DIRECTORY [closed|readout]: the panel started as its own
// entry starts it, except that the port list comes from DEVICE_DIRECTORY with the lock files of
// LOCK_DIRECTORY (the machine's hold those of every other program's ports, which come and go),
// and the panel watches the machine's /dev too. With "readout" the large readout is shown
// beside it, following the display as the program wires it.
// Prints "painted NANOSECONDS" (the monotonic clock) once the first frame has been painted,
// then opens the first listed port as Open Port does and prints "open" (with "closed": leaves
// it closed and prints "closed"). Whenever the port list has been made anew with other entries
// it prints "listed COUNT NANOSECONDS". On SIGTERM it prints "shows TEXT", the display's caption
// (with the readout: then "readout TEXT", the readout's), "paints N", how often the display label
// was painted, then one line "paint NANOSECONDS BYTES" per paint of the display (when it began,
// and how many bytes the display had received by then), and ends.
#include <unistd.h>

#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "TerminationSignals.h"

#include "Application.h"
#include "Form1.h"
#include "linux/PortDiscovery.h"
#include "qt/ReadoutWindow.h"

namespace {

// Sees the window's first paint, and counts the display label's paints. The report of the first
// frame waits until the whole paint pass has finished.
class TPaintWatch : public QObject {
 public:
  struct TDisplayPaint {
    long long Nanoseconds;
    long long Bytes;
  };

  TPaintWatch(TForm1& Form, bool Open) : FForm(Form), FOpen(Open) {
    FForm.installEventFilter(this);
    FForm.lblDisplay->installEventFilter(this);
    // Counts what the display receives, then hands it on unchanged.
    FForm.Panel.ComPort1->SetReceiveCallBack(
        [this, receive = FForm.Panel.ComPort1->ReceiveCallBack()](const TByteString& Data) {
          FBytesReceived += static_cast<long long>(Data.size());
          receive(Data);
        });
    FDisplayPaints.reserve(1 << 16);
    // The panel empties the list and fills it anew; it is done when the call that began it
    // returns, so the report waits for that.
    QObject::connect(FForm.cbPorts->model(), &QAbstractItemModel::rowsInserted, &FForm,
                     [this] { ReportListLater(); });
    QObject::connect(FForm.cbPorts->model(), &QAbstractItemModel::rowsRemoved, &FForm,
                     [this] { ReportListLater(); });
  }
  const std::vector<TDisplayPaint>& DisplayPaints() const { return FDisplayPaints; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) {
      if (Watched == FForm.lblDisplay) {
        FDisplayPaints.push_back({NowNanoseconds(), FBytesReceived});
      } else if (!FSeen) {
        FSeen = true;
        QTimer::singleShot(0, &FForm, [this] { Report(); });
      }
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  static long long NowNanoseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<long long>(std::chrono::nanoseconds(now).count());
  }

  void Report() {
    std::printf("painted %lld\n", NowNanoseconds());
    std::fflush(stdout);
    if (!FOpen) {
      std::printf("closed\n");
      std::fflush(stdout);
      return;
    }
    FForm.Panel.RunHandler([this] { FForm.Panel.btnOpenClick(); });
    std::printf("%s\n", FForm.Panel.ComPort1->Active() ? "open" : "not open");
    std::fflush(stdout);
  }

  void ReportListLater() {
    if (std::exchange(FListReportDue, true)) {
      return;
    }
    QTimer::singleShot(0, &FForm, [this] {
      FListReportDue = false;
      std::printf("listed %d %lld\n", FForm.cbPorts->count(), NowNanoseconds());
      std::fflush(stdout);
    });
  }

  TForm1& FForm;
  const bool FOpen;
  bool FSeen = false;
  bool FListReportDue = false;
  long long FBytesReceived = 0;
  std::vector<TDisplayPaint> FDisplayPaints;
};

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc == 4 ? argv[3] : "";
  if (argc < 3 || argc > 4 || (mode != "" && mode != "closed" && mode != "readout")) {
    std::fprintf(stderr, "usage: %s DEVICE_DIRECTORY LOCK_DIRECTORY [closed|readout]\n", argv[0]);
    return 2;
  }
  // Before any other thread exists, so that every thread leaves SIGTERM to the descriptor.
  const int terminateEvent = TerminationSignalDescriptor();

  TApplication application(argc, argv);
  // The device directory alone, never the machine's sysfs: that would list its own ports. The
  // machine's /dev is watched as well, so that what it costs shows in the figures.
  TPortDiscovery discovery =
      PortDiscoveryIn({.SysRoot = "", .DeviceDirectory = argv[1], .LockDirectories = {argv[2]}});
  discovery.WatchedDirectories.push_back("/dev");
  TReadoutWindow readout;
  TForm1 form1(std::move(discovery));
  TPaintWatch paints(form1, mode != "closed");
  if (mode == "readout") {
    readout.LookLike(*form1.lblDisplay);
    form1.Panel.SetOnCaption(
        [&readout](const TByteString& Caption) { readout.SetCaption(Caption); });
  }
  QSocketNotifier terminated(terminateEvent, QSocketNotifier::Read);
  QObject::connect(&terminated, &QSocketNotifier::activated, &application, [&] {
    std::printf("shows %s\n", form1.lblDisplay->text().toStdString().c_str());
    if (mode == "readout") {
      std::printf("readout %s\n", readout.Reading()->text().toStdString().c_str());
    }
    std::printf("paints %zu\n", paints.DisplayPaints().size());
    for (const auto& paint : paints.DisplayPaints()) {
      std::printf("paint %lld %lld\n", paint.Nanoseconds, paint.Bytes);
    }
    std::fflush(stdout);
    application.quit();
  });
  form1.show();
  if (mode == "readout") {
    readout.ShowBeside(form1);
  }
  return application.exec();
}
