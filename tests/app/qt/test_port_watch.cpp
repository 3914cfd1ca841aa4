// The port list follows the machine. The real watch: the window watches a device directory and
// a lock directory of the test's own as the program watches /dev and the lock directories, and
// its list follows what is made, changed and removed there after start-up, opening nothing.
// And the list's menu, for what no watch sees.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include <QMenu>

#include "TempDirectory.h"
#include "WindowFixture.h"
#include "linux/PortDiscovery.h"

namespace {

namespace fs = std::filesystem;

class PortWatch : public WindowFixture {
 protected:
  TempDirectory Dev;
  TempDirectory Locks;
  int Listings = 0;

  void StartWatching() {
    TLinuxSystem system;
    system.SysRoot = "";
    system.DeviceDirectory = Dev.Path();
    system.LockDirectories = {Locks.Path()};
    TPortDiscovery discovery = PortDiscoveryIn(system);
    discovery.Candidates = [this, candidates = discovery.Candidates] {
      ++Listings;
      return candidates();
    };
    StartWith(std::move(discovery));
  }
  QStringList Listed() const {
    QStringList ports;
    for (int index = 0; index < Form1->cbPorts->count(); ++index) {
      ports << Form1->cbPorts->itemText(index);
    }
    return ports;
  }
  bool ListBecomes(const QStringList& Ports) {
    return QTest::qWaitFor([&] { return Listed() == Ports; }, 5000);
  }
};

TEST_F(PortWatch, PortsMadeChangedAndRemovedAfterStartUpAreListedAndNothingIsOpened) {
  const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  ASSERT_GE(inotify_add_watch(opens, Counter.SlavePath().c_str(), IN_OPEN), 0);
  std::ofstream(Dev / "ttyUSB0.rules").put('\n');
  StartWatching();
  ASSERT_EQ(Listings, 1);
  ASSERT_TRUE(Listed().isEmpty());
  ASSERT_EQ(QApplication::focusWidget(), Form1->cbPorts);

  // udev sets a node's group just after making it: a change of mode is seen too.
  fs::permissions(Dev / "ttyUSB0.rules", fs::perms::owner_read);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Listings == 2; }, 5000));

  const QString port = QString::fromStdString(Dev / "ttyV0");
  fs::create_symlink(Counter.SlavePath(), Dev / "ttyV0");
  ASSERT_TRUE(ListBecomes({port}));
  EXPECT_EQ(Form1->cbPorts->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), Form1->cbPorts);

  // A holder's lock file keeps the port out; when it goes, the port is back.
  const std::string lock = Locks / LockFileName(Dev / "ttyV0");
  std::ofstream(lock) << std::string(6, ' ') << getppid() << '\n';
  ASSERT_TRUE(ListBecomes({}));
  fs::remove(lock);
  ASSERT_TRUE(ListBecomes({port}));

  fs::remove(Dev / "ttyV0");
  ASSERT_TRUE(ListBecomes({}));
  EXPECT_EQ(Form1->cbPorts->currentIndex(), -1);

  // One adapter makes several nodes and links at once: a few refreshes, not one per change.
  const int before = Listings;
  QStringList burst;
  for (int link = 0; link < 20; ++link) {
    fs::create_symlink(Counter.SlavePath(), Dev / ("ttyB" + std::to_string(link)));
    burst << QString::fromStdString(Dev / ("ttyB" + std::to_string(link)));
    // Each change reaches the window on its own, as a udev burst does.
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(ListBecomes(burst));
  EXPECT_GE(Listings - before, 1);
  EXPECT_LE(Listings - before, 2);
  EXPECT_EQ(Form1->cbPorts->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), Form1->cbPorts);

  char events[4096];
  EXPECT_EQ(read(opens, events, sizeof events), -1) << "a refresh opened the port";
  EXPECT_EQ(errno, EAGAIN);
  close(opens);
}

using PortListMenu = WindowFixture;

// A change no watch sees (a holder that only had the port open lets go): the list's menu.
TEST_F(PortListMenu, RefreshPortsListsThePortsOfNowAndTheListKeepsTheFocus) {
  PtyPair second;
  std::vector<TByteString> ports = {Counter.SlavePath()};
  StartWith(PortsIn(ports));
  ASSERT_EQ(Form1->cbPorts->count(), 1);
  ports = {second.SlavePath(), Counter.SlavePath()};
  QTest::mouseClick(Form1->windowHandle(), Qt::RightButton, {},
                    Form1->cbPorts->mapTo(Form1.get(), Form1->cbPorts->rect().center()));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  QAction* refresh = menu->actions()[0];
  EXPECT_EQ(refresh->text(), "Refresh ports");
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(refresh).center());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  ASSERT_EQ(Form1->cbPorts->count(), 2);
  EXPECT_EQ(Form1->cbPorts->itemText(1), QString::fromStdString(Counter.SlavePath()));
  // The selected port stays selected; the list keeps the keys.
  EXPECT_EQ(Form1->cbPorts->currentIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), Form1->cbPorts);
}

}  // namespace
