// The monitor window's saved position on a real X server with a window
// manager that frames it (Xvfb and openbox, started by this program), where
// the frame and the client area have different corners.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/ZORBServerMonitor/ServerMonitor_MainForm.h"
#include "Client/ZORBServerMonitor/ServiceTestSupport.h"
#include "XServerSession.h"
#include "support/InMemoryServiceControl.h"
#include "support/TestSupport.h"

// Points in failure messages as "(x, y)".
void PrintTo(const QPoint& aPoint, std::ostream* aOut) {
  *aOut << "(" << aPoint.x() << ", " << aPoint.y() << ")";
}

namespace zorb::test {
namespace {

// Why there is no X server to test on; empty when there is one.
std::string gNoServer;

class TNoLauncher : public IProgramLauncher {
 public:
  void RunElevated(const std::string&, const std::vector<std::string>&,
                   TElevatedRunCallback) override {}
};

class TRecordedDialogs : public IMonitorDialogs {
 public:
  bool Confirm(QWidget*, const std::string&) override { return false; }
  std::string OpenServiceExecutable(QWidget*) override { return {}; }
  void ShowError(QWidget*, const std::string& aMessage) override { Errors.push_back(aMessage); }
  std::vector<std::string> Errors;
};

std::string ReadText(const std::string& aName) {
  std::ifstream in(aName);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FormState(int aLeft, int aTop, bool aMaximized) {
  return "[MainFormFormState]\nMaximized=" + std::string(aMaximized ? "1" : "0") +
         "\nLeft=" + std::to_string(aLeft) + "\nTop=" + std::to_string(aTop) + "\nSaved=1\n";
}

class MainFormPositionX11Test : public testing::Test {
 protected:
  void SetUp() override {
    if (!gNoServer.empty())
      GTEST_SKIP() << gNoServer;
    fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk", SERVICE_RUNNING, 0x3));
  }

  std::string IniFile() const { return fDir.File("ZORBServerMonitor.ini"); }

  // A start of the program: the window made, shown and framed by openbox.
  std::unique_ptr<TMainForm> Start() {
    auto form = std::make_unique<TMainForm>(
        TMainFormContext{fScm, fLauncher, fDialogs, [] { return 45000.5; }, IniFile()});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The frame is there once the window manager has put the title bar on.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return form->geometry().top() > form->frameGeometry().top();
    })) << "openbox framed no window: frame at "
        << form->frameGeometry().y() << ", client at " << form->geometry().y() << ", start at "
        << fStarts;
    ++fStarts;
    return form;
  }

  // The end of a start: the window closed as by its close button.
  void Stop(std::unique_ptr<TMainForm> aForm) {
    EXPECT_TRUE(aForm->close());
    aForm.reset();
    EXPECT_TRUE(fDialogs.Errors.empty());
  }

  TempDir fDir;
  TInMemoryServiceControl fScm;
  TNoLauncher fLauncher;
  TRecordedDialogs fDialogs;
  int fStarts = 0;
};

TEST_F(MainFormPositionX11Test, EveryStartOpensWhereTheLastOneClosed) {
  // Written by an earlier version: the frame's corner.
  std::ofstream(IniFile()) << FormState(100, 120, false);
  for (int start = 0; start < 4; ++start) {
    auto form = Start();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(100, 120)) << "start " << start;
    EXPECT_EQ(form->pos(), QPoint(100, 120)) << "start " << start;
    Stop(std::move(form));
    EXPECT_EQ(ReadText(IniFile()), FormState(100, 120, false)) << "start " << start;
  }
}

TEST_F(MainFormPositionX11Test, AWindowMovedStaysWhereItWasMoved) {
  auto form = Start();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The first start is centred; the frame, unknown before it is shown, may
  // shift it by its own size.
  EXPECT_LE(std::abs(form->frameGeometry().center().x() - area.center().x()),
            form->frameGeometry().width() - form->width());
  EXPECT_LE(std::abs(form->frameGeometry().center().y() - area.center().y()),
            form->frameGeometry().height() - form->height());
  form->move(240, 310);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry().topLeft() == QPoint(240, 310); }));
  Stop(std::move(form));
  for (int start = 0; start < 3; ++start) {
    form = Start();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(240, 310)) << "start " << start;
    Stop(std::move(form));
    EXPECT_EQ(ReadText(IniFile()), FormState(240, 310, false)) << "start " << start;
  }
}

TEST_F(MainFormPositionX11Test, AMaximizedWindowKeepsItsNormalPlace) {
  std::ofstream(IniFile()) << FormState(100, 120, false);
  auto form = Start();
  form->showMaximized();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }));
  Stop(std::move(form));
  EXPECT_EQ(ReadText(IniFile()), FormState(100, 120, true));

  form = Start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }));
  Stop(std::move(form));
  EXPECT_EQ(ReadText(IniFile()), FormState(100, 120, true));

  // Where a window shown maximized goes when it is restored is the window
  // manager's choice; from there on, it stays.
  form = Start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }));
  form->showNormal();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isMaximized(); }));
  const QPoint normal = form->frameGeometry().topLeft();
  Stop(std::move(form));
  EXPECT_EQ(ReadText(IniFile()), FormState(normal.x(), normal.y(), false));
  form = Start();
  EXPECT_EQ(form->frameGeometry().topLeft(), normal);
  Stop(std::move(form));
}

}  // namespace
}  // namespace zorb::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery) needs no X server.
  if (GTEST_FLAG_GET(list_tests))
    return RUN_ALL_TESTS();
  zorb::test::TXServerSession server;
  if (!server.Ready()) {
    zorb::test::gNoServer = "no X server with a window manager: " + server.Problem();
    return RUN_ALL_TESTS();
  }
  setenv("DISPLAY", server.Display().c_str(), 1);
  // This X session has no session bus; without the word, D-Bus would try to
  // find one through the X server (and leaks what it set up for that).
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  qputenv("QT_QPA_PLATFORM", "xcb");
  int exitCode = 0;
  {
    QApplication application(argc, argv);
    exitCode = RUN_ALL_TESTS();
  }
  return exitCode;
}
