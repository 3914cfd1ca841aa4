// panel-probe DEVICE_DIRECTORY: the panel started as its own entry starts it, except that the
// port list comes from DEVICE_DIRECTORY. Prints "painted NANOSECONDS" (the monotonic clock)
// once the first frame has been painted, then opens the first listed port as Open Port does and
// prints "open". On SIGTERM it prints "shows TEXT", the display's caption, "paints N", how
// often the display label was painted, then one line "paint NANOSECONDS BYTES" per paint of the
// display (when it began, and how many bytes the display had received by then), and ends.
#include <unistd.h>

#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <vector>

#include "TerminationSignals.h"

#include "Application.h"
#include "Form1.h"
#include "linux/PortDiscovery.h"

namespace {

// Sees the window's first paint, and counts the display label's paints. The report of the first
// frame waits until the whole paint pass has finished.
class TPaintWatch : public QObject {
 public:
  struct TDisplayPaint {
    long long Nanoseconds;
    long long Bytes;
  };

  explicit TPaintWatch(TForm1& Form) : FForm(Form) {
    FForm.installEventFilter(this);
    FForm.lblDisplay->installEventFilter(this);
    // Counts what the display receives, then hands it on unchanged.
    FForm.Panel.ComPort1->SetReceiveCallBack(
        [this, receive = FForm.Panel.ComPort1->ReceiveCallBack()](const TByteString& Data) {
          FBytesReceived += static_cast<long long>(Data.size());
          receive(Data);
        });
    FDisplayPaints.reserve(1 << 16);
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
    FForm.Panel.RunHandler([this] { FForm.Panel.btnOpenClick(); });
    std::printf("%s\n", FForm.Panel.ComPort1->Active() ? "open" : "not open");
    std::fflush(stdout);
  }

  TForm1& FForm;
  bool FSeen = false;
  long long FBytesReceived = 0;
  std::vector<TDisplayPaint> FDisplayPaints;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DEVICE_DIRECTORY\n", argv[0]);
    return 2;
  }
  // Before any other thread exists, so that every thread leaves SIGTERM to the descriptor.
  const int terminateEvent = TerminationSignalDescriptor();

  TApplication application(argc, argv);
  // The device directory alone, never the machine's sysfs: that would list its own ports.
  TForm1 form1(PortDiscoveryIn({.SysRoot = "", .DeviceDirectory = argv[1]}));
  TPaintWatch paints(form1);
  QSocketNotifier terminated(terminateEvent, QSocketNotifier::Read);
  QObject::connect(&terminated, &QSocketNotifier::activated, &application, [&] {
    std::printf("shows %s\npaints %zu\n", form1.lblDisplay->text().toStdString().c_str(),
                paints.DisplayPaints().size());
    for (const auto& paint : paints.DisplayPaints()) {
      std::printf("paint %lld %lld\n", paint.Nanoseconds, paint.Bytes);
    }
    std::fflush(stdout);
    application.quit();
  });
  form1.show();
  return application.exec();
}
