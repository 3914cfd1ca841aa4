/*
 * The chart window shows readings against time, the chosen deviation against tau, a fixed-width
 * figures text and a row of buttons, all placed by LayOutParts from the window's size. Live
 * readings come in through Add, which only asks for repaints and figure refreshes through two
 * paced calls rather than running them for each reading. A log file is shown in a window of its
 * own, read in turns from an idle timer; that window deletes itself on close, and any still open
 * are deleted with the window whose FOpened list holds them. Saving goes through QSaveFile, so a
 * failed write leaves an existing file as it was.
 */
#include "qt/ChartWindow.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "ChartFile.h"
#include "ChartLayout.h"
#include "DriftPlot.h"
#include "FrameInterval.h"
#include "ReadingLog.h"
#include "qt/ReadoutWindow.h"

// Wraps a paced call around one single-shot timer: the pacer asks for a hold by starting FNext,
// cancels it by stopping it, and learns that the hold ended through TimerEnded.
TTimedPacedCall::TTimedPacedCall(std::function<std::chrono::nanoseconds()> Interval,
                                 std::function<void()> Call)
    : FPaced(
          std::move(Interval), std::move(Call),
          [this](std::chrono::milliseconds Hold) { FNext.start(Hold); }, [this] { FNext.stop(); }) {
  FNext.setSingleShot(true);
  // Precise, so that Qt does not stretch a short hold by the slack it allows a coarse timer.
  FNext.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FNext, &QTimer::timeout, [this] { FPaced.TimerEnded(); });
}

namespace {

const QColor kPlotBackground(255, 255, 255);
const QColor kGrid(225, 225, 225);
const QColor kAxisText(60, 60, 60);
const QColor kTrace(0, 70, 170);
const QColor kAllanTrace(170, 40, 0);
const QColor kDriftLine(200, 90, 0);

QString Text(const std::string& Text) {
  return QString::fromStdString(Text);
}

// The measure it returns keeps a reference to Metrics, so it must not be used once Metrics is
// gone; in the paint events both live in the same scope.
TMeasureText MeasureWith(const QFontMetrics& Metrics) {
  return [&Metrics](const std::string& Text) {
    return TTextSize{Metrics.horizontalAdvance(QString::fromStdString(Text)), Metrics.height()};
  };
}

QRect Rect(const TBox& Box) {
  return {Box.Left, Box.Top, Box.Width(), Box.Height()};
}

// The box's last two values are one past the last pixel, unlike QRect's right() and bottom(): a
// 30x40 rect at 10,20 becomes the box from 10,20 to 40,60, and Rect turns it back.
TBox BoxOf(const QRect& Rect) {
  return {Rect.left(), Rect.top(), Rect.left() + Rect.width(), Rect.top() + Rect.height()};
}

// The fields of Time to the second; its milliseconds are dropped.
std::tm LocalTimeOf(const QDateTime& Time) {
  const QDate date = Time.date();
  const QTime clock = Time.time();
  return LocalTime(date.year(), date.month(), date.day(), clock.hour(), clock.minute(),
                   clock.second());
}

// The readings against time, one line per pixel column, and their least-squares line.
class TPlotView : public QWidget {
 public:
  // Keeps references to the window's series and figures and reads them on each paint, so it shows
  // what they hold then and must not outlive them; StartTime is asked again on each paint.
  TPlotView(const TReadingSeries& Series, const TDriftFigures& Figures,
            std::function<std::string()> StartTime, QWidget* Parent)
      : QWidget(Parent), FSeries(Series), FFigures(Figures), FStartTime(std::move(StartTime)) {
    setMinimumSize(320, 220);
    // The paint event fills its whole rect first, so Qt need not clear the background before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), kPlotBackground);
    const QFontMetrics metrics = painter.fontMetrics();
    // With no readings there is nothing to scale the axes by, so only the notice is drawn.
    if (FSeries.Empty()) {
      painter.setPen(kAxisText);
      painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No readings yet"));
      return;
    }
    const TMeasureText measure = MeasureWith(metrics);
    const TBox bounds = BoxOf(rect());
    const TDriftPlotLayout layout = LayOutDriftPlot(FSeries, bounds, measure);
    const TDriftPlot& plot = layout.Plot;
    const QRect area = Rect(layout.Area);

    painter.setPen(kAxisText);
    painter.drawText(Rect(TitleBox(bounds, layout.Area, measure)), Qt::AlignLeft,
                     Text(PlotTitle(FSeries, FStartTime())));

    for (const double tick : plot.OffsetTicks.Values) {
      const int y = area.top() + qRound(plot.Y(tick, area.height()));
      painter.setPen(kGrid);
      painter.drawLine(area.left(), y, area.right(), y);
      painter.setPen(kAxisText);
      painter.drawText(Rect(LabelLeftOf(bounds, layout.Area, y, measure)),
                       Qt::AlignRight | Qt::AlignVCenter,
                       Text(TickLabel(tick, plot.OffsetTicks.Decimals, true)));
    }
    for (const double tick : plot.Time.Ticks.Values) {
      // Time ticks are in the plot's time unit and X takes seconds: a tick of 2 with a unit of 60
      // s sits at 120 s.
      const int x = area.left() + qRound(plot.X(tick * plot.Time.UnitSeconds, area.width()));
      painter.setPen(kGrid);
      painter.drawLine(x, area.top(), x, area.bottom());
      painter.setPen(kAxisText);
      const std::string label = TickLabel(tick, plot.Time.Ticks.Decimals, false);
      painter.drawText(Rect(LabelBelow(layout.Area, x, label, measure)), Qt::AlignHCenter,
                       Text(label));
    }
    painter.drawText(Rect(AxisNameBox(layout.Area, measure)), Qt::AlignHCenter,
                     QStringLiteral("time (%1)").arg(plot.Time.Unit));
    // A rect outlined with a one-pixel pen reaches one pixel past its right and bottom, so it is
    // shrunk by one to keep the frame on the area's own pixels.
    painter.drawRect(area.adjusted(0, 0, -1, -1));

    // The line first, so that the readings show over it.
    if (!std::isnan(FFigures.DriftPerMinute)) {
      const auto lineAt = [&](double Seconds) {
        return QPointF(
            area.left() + plot.X(Seconds, area.width()),
            area.top() + plot.Y(DriftLineOffset(FSeries, FFigures, Seconds), area.height()));
      };
      // The line is clipped to the area, since its ends may lie outside it; save and restore keep
      // the clip and the dashed pen from the trace drawn after.
      painter.save();
      painter.setClipRect(area);
      painter.setPen(QPen(kDriftLine, 1.5, Qt::DashLine));
      painter.drawLine(lineAt(plot.FromSeconds), lineAt(plot.ToSeconds));
      painter.restore();
    }

    // The segments are gathered first so that the whole trace goes to the painter in one call.
    std::vector<QLineF> lines;
    for (const TSegment& segment : TraceSegments(plot, area.height())) {
      lines.emplace_back(area.left() + segment.FromX, area.top() + segment.FromY,
                         area.left() + segment.ToX, area.top() + segment.ToY);
    }
    painter.setPen(QPen(kTrace, 1));
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
  }

 private:
  const TReadingSeries& FSeries;
  const TDriftFigures& FFigures;
  std::function<std::string()> FStartTime;
};

// The chosen deviation against tau, both on logarithmic scales; a click asks for the next.
class TAllanView : public QWidget {
 public:
  // Holds Kind by reference, so when the window moves on to the next deviation this view paints it
  // without being told.
  TAllanView(const TDriftFigures& Figures, const TDeviationKind& Kind,
             std::function<void()> OnClick, QWidget* Parent)
      : QWidget(Parent), FFigures(Figures), FKind(Kind), FOnClick(std::move(OnClick)) {
    setMinimumSize(240, 170);
  }

 protected:
  // Any press, with any button, moves on to the next deviation.
  void mousePressEvent(QMouseEvent*) override { FOnClick(); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), kPlotBackground);
    const QFontMetrics metrics = painter.fontMetrics();
    const TAllanPlot plot = PlanAllanPlot(DeviationPoints(FFigures, FKind));
    painter.setPen(kAxisText);
    // With no points there is no scale to plan, so only the text for this kind is shown, wrapped
    // to fit.
    if (plot.Points.empty()) {
      painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                       Text(DeviationPlotEmptyText(FKind)));
      return;
    }
    const TMeasureText measure = MeasureWith(metrics);
    const TBox bounds = BoxOf(rect());
    const TBox box = AllanPlotArea(bounds, measure);
    const QRect area = Rect(box);
    painter.drawText(Rect(TitleBox(bounds, box, measure)), Qt::AlignLeft,
                     Text(DeviationPlotTitle(FKind)));
    const auto x = [&](double Tau) { return area.left() + plot.Tau.Fraction(Tau) * area.width(); };
    const auto y = [&](double Deviation) {
      // Screen y grows downward, so the fraction is measured up from the bottom edge.
      return area.bottom() - plot.Deviation.Fraction(Deviation) * area.height();
    };
    // One grid line and label per power of ten the plan spans: decades -1 to 2 put lines at 0.1,
    // 1, 10 and 100 s.
    for (int decade = plot.Tau.FirstDecade; decade <= plot.Tau.LastDecade; ++decade) {
      const int at = qRound(x(std::pow(10.0, decade)));
      painter.setPen(kGrid);
      painter.drawLine(at, area.top(), at, area.bottom());
      painter.setPen(kAxisText);
      const std::string label = DecadeLabel(decade);
      painter.drawText(Rect(LabelBelow(box, at, label, measure)), Qt::AlignHCenter, Text(label));
    }
    for (int decade = plot.Deviation.FirstDecade; decade <= plot.Deviation.LastDecade; ++decade) {
      const int at = qRound(y(std::pow(10.0, decade)));
      painter.setPen(kGrid);
      painter.drawLine(area.left(), at, area.right(), at);
      painter.setPen(kAxisText);
      painter.drawText(Rect(LabelLeftOf(bounds, box, at, measure)),
                       Qt::AlignRight | Qt::AlignVCenter, Text(DecadeLabel(decade)));
    }
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    // Antialiasing only from here on, so that the grid and frame stay sharp and the trace and
    // points smooth.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kAllanTrace, 1.5));
    // The brush fills the circles drawn at the points.
    painter.setBrush(kAllanTrace);
    QPolygonF trace;
    for (const TAllanPoint& point : plot.Points) {
      trace << QPointF(x(point.TauSeconds), y(point.Deviation));
    }
    painter.drawPolyline(trace);
    // Each point gets a vertical bar from its deviation less its error to its deviation plus it.
    for (const TAllanPoint& point : plot.Points) {
      const double at = x(point.TauSeconds);
      painter.drawLine(QPointF(at, y(point.Deviation - point.Error)),
                       QPointF(at, y(point.Deviation + point.Error)));
    }
    for (const QPointF& point : trace) {
      painter.drawEllipse(point, 2.5, 2.5);
    }
  }

 private:
  const TDriftFigures& FFigures;
  const TDeviationKind& FKind;
  std::function<void()> FOnClick;
};

}  // namespace

// Repaints are paced by the frame interval of the window's screen, figure refreshes by
// kFiguresInterval; the plot views are given references to FSeries, FFigures and FDeviation and
// read them on each paint.
TChartWindow::TChartWindow(QWidget* Parent, TAskSavePath AskSavePath, TAskOpenPath AskOpenPath)
    : QWidget(Parent, Qt::Window),
      FAskSavePath(std::move(AskSavePath)),
      FAskOpenPath(std::move(AskOpenPath)),
      FRepaint([this] { return FrameInterval(); },
               [this] {
                 FPlot->update();
                 FAllanPlot->update();
               }),
      FFiguresRefresh([] { return kFiguresInterval; }, [this] { RefreshFigures(); }),
      FPlot(new TPlotView(
          FSeries, FFigures, [this] { return PlotStartTime(); }, this)),
      FAllanPlot(new TAllanView(
          FFigures, FDeviation, [this] { ShowNextDeviation(); }, this)),
      FFiguresText(new QLabel(this)),
      FProgress(new QProgressBar(this)),
      FCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
  // The panel is the program: closing it ends the program with the chart open.
  setAttribute(Qt::WA_QuitOnClose, false);
  // Shown beside the panel, it leaves the panel active.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Drift chart"));
  // Beside the panel on a screen of 1920 pixels.
  resize(720, 500);

  FFiguresText->setTextFormat(Qt::PlainText);
  // Fixed width, so that the columns of the figures line up.
  FFiguresText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FFiguresText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Selectable, so that figures can be copied out.
  FFiguresText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* clear = new QPushButton(QStringLiteral("Clear"), this);
  auto* saveCsv = new QPushButton(QStringLiteral("Save CSV"), this);
  auto* savePng = new QPushButton(QStringLiteral("Save PNG"), this);
  auto* open = new QPushButton(QStringLiteral("Open…"), this);
  connect(clear, &QPushButton::clicked, this, &TChartWindow::Clear);
  connect(open, &QPushButton::clicked, this, &TChartWindow::AskToOpen);
  connect(saveCsv, &QPushButton::clicked, this, [this] {
    AskForFile(QStringLiteral("Save CSV"), QStringLiteral("csv"),
               [this](const QString& Path, QString& Error) { return SaveCsv(Path, Error); });
  });
  connect(savePng, &QPushButton::clicked, this, [this] {
    AskForFile(QStringLiteral("Save PNG"), QStringLiteral("png"),
               [this](const QString& Path, QString& Error) { return SavePng(Path, Error); });
  });

  FAllanPlot->setToolTip(Text(DeviationPlotHint(FDeviation)));
  // Laid out left to right in this order; OpenLog takes the first, Clear, away for a file's
  // window.
  FButtons = {clear, saveCsv, savePng, open};
  // ShowProgress sets the fraction read times 1000: a file 42.5% read shows 425.
  FProgress->setRange(0, 1000);
  FProgress->hide();
  FCancel->hide();
  connect(FCancel, &QPushButton::clicked, this, &TChartWindow::CancelReading);
  // At 0 ms a Qt timer runs when the loop has nothing else to do: input and paints come first.
  FReading.setInterval(0);
  // Only a file's window starts this timer, and only after FFile has been made.
  connect(&FReading, &QTimer::timeout, this, [this] { FFile->Turn(); });
  const TTextSize least = MinimumChartSize(Metrics());
  setMinimumSize(least.Width, least.Height);
  // Last, so that the figures text and layout see every part built.
  RefreshFigures();
}

// A window closed meanwhile deleted itself and its pointer is null, which delete ignores.
TChartWindow::~TChartWindow() {
  for (const QPointer<TChartWindow>& window : FOpened) {
    delete window.data();
  }
}

// Every reading goes into the series and the running figures whether the window shows or not;
// repaints and refreshes are asked for only while it is visible, and showEvent catches up. A
// reading the series did not join changes no trace, so only the figures are refreshed.
void TChartWindow::Add(const std::string& Reading) {
  const bool joined =
      FSeries.Add(Reading, TReadingSeries::TClock::now()) == TReadingSeries::TVerdict::Joined;
  FRunningFigures.Follow(FSeries);
  if (joined && isVisible()) {
    FRepaint.Request();
  }
  if (isVisible()) {
    FFiguresRefresh.Request();
  }
}

void TChartWindow::showEvent(QShowEvent* Event) {
  RefreshFigures();
  QWidget::showEvent(Event);
}

void TChartWindow::resizeEvent(QResizeEvent* Event) {
  LayOutParts();
  QWidget::resizeEvent(Event);
}

// The figures are copied only when the series' version has moved since the last copy, so refreshes
// with no new reading cost only the layout.
void TChartWindow::RefreshFigures() {
  if (FSeries.Version() != FFiguresVersion) {
    FRunningFigures.Follow(FSeries);
    FFigures = FRunningFigures.Figures();
    FFiguresVersion = FSeries.Version();
  }
  LayOutParts();
  // A file's window names its file in the title; the live window passes an empty name.
  setWindowTitle(Text(ChartTitle(FSeries, Log() ? Log()->FileName() : std::string())));
  FRepaint.Request();
}

void TChartWindow::ShowNextDeviation() {
  FDeviation = NextDeviation(FDeviation);
  FAllanPlot->setToolTip(Text(DeviationPlotHint(FDeviation)));
  LayOutParts();
  FAllanPlot->update();
}

TChartMetrics TChartWindow::Metrics() const {
  const QFontMetrics fixed(FFiguresText->font());
  TChartMetrics metrics;
  // The first button's height stands for the whole row's.
  metrics.ButtonHeight = FButtons.front()->sizeHint().height();
  // As wide as its longest line can get, so that new figures do not move the plot's edge.
  metrics.FiguresWidth = fixed.horizontalAdvance(QString(kFiguresTextColumns, '0'));
  metrics.LineHeight = fixed.lineSpacing();
  return metrics;
}

// The figures text is built first, cut to the lines the client has room for, because its count of
// newlines decides how tall its pane is.
void TChartWindow::LayOutParts() {
  const TChartMetrics metrics = Metrics();
  const TBox client = BoxOf(rect());
  const std::string text =
      FiguresText(FSeries, FFigures, static_cast<size_t>(FiguresLinesRoom(client, metrics)),
                  FDeviation, Log() ? FileNotes(*Log()) : std::string());
  FFiguresText->setText(Text(text));
  const TChartPanes panes =
      LayOutChart(client, metrics, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
  FPlot->setGeometry(Rect(panes.Plot));
  FFiguresText->setGeometry(Rect(panes.Figures));
  FAllanPlot->setGeometry(Rect(panes.Allan));
  // Buttons from the left margin, Cancel at the right margin, the progress bar in the gap: with
  // left at 300, Cancel at 600 and a margin of 8, the bar runs from 300 to 592.
  int left = metrics.Margin;
  for (QPushButton* button : FButtons) {
    const QSize size = button->sizeHint();
    button->setGeometry(left, panes.ButtonsTop, size.width(), metrics.ButtonHeight);
    left += size.width() + metrics.Margin;
  }
  const int cancelWidth = FCancel->sizeHint().width();
  FCancel->setGeometry(client.Right - metrics.Margin - cancelWidth, panes.ButtonsTop, cancelWidth,
                       metrics.ButtonHeight);
  // FCancel->x() must be read after Cancel is placed above; the width is kept from going negative
  // when the window is narrow.
  FProgress->setGeometry(left, panes.ButtonsTop, std::max(0, FCancel->x() - metrics.Margin - left),
                         metrics.ButtonHeight);
}

void TChartWindow::Clear() {
  FSeries.Clear();
  RefreshFigures();
}

void TChartWindow::ShowBeside(const QWidget& Panel) {
  // Placed the first time; later it opens where the user left it, at the size they gave it.
  if (!FPlaced) {
    // Its frame's size, the window's own until it has been shown once.
    const QSize outer = frameGeometry().size();
    // PlaceBeside works on frame sizes and resize on the client, so the frame's excess over the
    // placed size is taken off: a 740x530 frame round a 720x500 client, placed at 700x530, resizes
    // to 680x500.
    const TBox place = PlaceBeside(BoxOf(Panel.screen()->availableGeometry()),
                                   BoxOf(Panel.frameGeometry()), {outer.width(), outer.height()});
    resize(size() - (outer - QSize(place.Width(), place.Height())));
    move(place.Left, place.Top);
    FPlaced = true;
  }
  show();
  // Brings the window to the front when it was already shown behind others.
  raise();
}

bool TChartWindow::SaveCsv(const QString& Path, QString& Error) const {
  // QSaveFile writes to a temporary file and replaces Path only on commit, so an error before that
  // leaves the old file; write errors show up as a failed commit.
  QSaveFile file(Path);
  if (!file.open(QIODevice::WriteOnly)) {
    Error = file.errorString();
    return false;
  }
  WriteSeriesCsv(FSeries, CsvStartTime(), SystemLineEnd(), [&file](std::string_view Piece) {
    file.write(Piece.data(), static_cast<qint64>(Piece.size()));
  });
  if (!file.commit()) {
    Error = file.errorString();
    return false;
  }
  return true;
}

bool TChartWindow::SavePng(const QString& Path, QString& Error) {
  QSaveFile file(Path);
  // The image is of the whole window as it stands: plots, figures and buttons.
  if (!file.open(QIODevice::WriteOnly) || !grab().save(&file, "PNG") || !file.commit()) {
    Error = file.errorString();
    return false;
  }
  return true;
}

QString SystemAskSavePath(QWidget* Owner, const QString& Title, const QString& Folder,
                          const QString& Name) {
  // A Name of "x.csv" gives the filter "CSV files (*.csv)".
  const QString suffix = QFileInfo(Name).suffix();
  return QFileDialog::getSaveFileName(
      Owner, Title, QDir(Folder).filePath(Name),
      QStringLiteral("%1 files (*.%2)").arg(suffix.toUpper(), suffix));
}

QString SystemAskOpenPath(QWidget* Owner, const QString& Folder) {
  return QFileDialog::getOpenFileName(Owner, QStringLiteral("Open a log"), Folder,
                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
}

// The folder of the last file saved or opened, else Documents, else the home folder.
QString TChartWindow::DialogFolder() const {
  if (!FSaveFolder.isEmpty()) {
    return FSaveFolder;
  }
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Where there is no Documents folder the dialog would start in the working folder.
  return QDir(documents).exists() ? documents : QDir::homePath();
}

void TChartWindow::ShowError(const QString& Title, const QString& Text) {
  QMessageBox box(QMessageBox::Critical, Title, Text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TChartWindow::AskForFile(const QString& Title, const QString& Suffix,
                              const std::function<bool(const QString&, QString&)>& Save) {
  // The name proposed comes from the local time now; an empty path means the user cancelled, and
  // the folder is remembered only after a successful save.
  const QString path = FAskSavePath(
      this, Title, DialogFolder(),
      Text(ProposedFileName(LocalTimeOf(QDateTime::currentDateTime()))) + '.' + Suffix);
  if (path.isEmpty()) {
    return;
  }
  QString error;
  if (Save(path, error)) {
    FSaveFolder = QFileInfo(path).absolutePath();
    return;
  }
  ShowError(Title, QStringLiteral("Cannot save %1:\n%2").arg(path, error));
}

void TChartWindow::AskToOpen() {
  const QString path = FAskOpenPath(this, DialogFolder());
  if (path.isEmpty()) {
    return;
  }
  FSaveFolder = QFileInfo(path).absolutePath();
  (FOpener != nullptr ? FOpener : this)->OpenLogBeside(path, *this);
}

TChartWindow* TChartWindow::OpenLogBeside(const QString& Path, const QWidget& Beside) {
  QString error;
  TChartWindow* opened = OpenLog(Path, error);
  if (opened == nullptr) {
    ShowError(QStringLiteral("Open a log"), QStringLiteral("Cannot open %1:\n%2").arg(Path, error));
    return nullptr;
  }
  opened->ShowBeside(Beside);
  return opened;
}

// The window is held by a unique_ptr until the file has opened, so a failed open deletes it.
TChartWindow* TChartWindow::OpenLog(const QString& Path, QString& Error) {
  auto window = std::make_unique<TChartWindow>(nullptr, FAskSavePath, FAskOpenPath);
  TChartWindow* shown = window.get();
  window->FFile = std::make_unique<TFileReading>(
      window->FSeries, [shown] { shown->ShowProgress(); }, [shown] { shown->EndReading(); });
  std::string error;
  if (!window->FFile->Open(QFile::encodeName(Path).toStdString(), error)) {
    Error = Text(error);
    return nullptr;
  }
  window->FOpener = this;
  window->FSaveFolder = FSaveFolder;
  // Deletes itself when closed; its entry in FOpened then becomes null.
  window->setAttribute(Qt::WA_DeleteOnClose);
  // A file's series is what the file holds: nothing to clear.
  delete window->FButtons.front();
  window->FButtons.erase(window->FButtons.begin());
  window->FProgress->show();
  window->FCancel->show();
  // From here the file is read a turn at a time whenever the event loop is idle.
  window->FReading.start();
  window->RefreshFigures();
  // Closed windows are dropped from the list before the new one is added, so it does not grow with
  // every file opened.
  FOpened.erase(
      std::remove_if(FOpened.begin(), FOpened.end(),
                     [](const QPointer<TChartWindow>& Window) { return Window.isNull(); }),
      FOpened.end());
  FOpened.push_back(window.get());
  return window.release();
}

void TChartWindow::ShowProgress() {
  FProgress->setValue(static_cast<int>(Log()->Fraction() * FProgress->maximum()));
  FRepaint.Request();
  FFiguresRefresh.Request();
}

void TChartWindow::CancelReading() {
  FFile->Cancel();
}

// After the last turn the window shows no progress, and the figures are brought up to all the file
// held.
void TChartWindow::EndReading() {
  FReading.stop();
  FProgress->hide();
  FCancel->hide();
  RefreshFigures();
}

std::string TChartWindow::PlotStartTime() const {
  if (!Log()) {
    // The live series' start in wall-clock time is now less the steady time since it started: a
    // series begun 90 s ago, at 12:01:30, started at 12:00:00.
    const QDateTime start = QDateTime::currentDateTime().addMSecs(
        -std::chrono::duration_cast<std::chrono::milliseconds>(TReadingSeries::TClock::now() -
                                                               FSeries.Start())
             .count());
    return ClockTime(LocalTimeOf(start));
  }
  return FileStartClock(*Log());
}

std::string TChartWindow::CsvStartTime() const {
  if (!Log()) {
    // The live series' start as an ISO time for the CSV; a file's window takes the start the file
    // gives.
    return IsoTime(LocalTimeAt(WallClockTime(FSeries.Start())));
  }
  return FileStartIso(*Log());
}

std::chrono::nanoseconds TChartWindow::FrameInterval() const {
  // The interval of the screen the window is on now, so pacing follows it when moved to another
  // screen.
  return FrameIntervalOf(screen());
}

void AddDisplayMenu(QLabel& Display, TChartWindow& Chart, TReadoutWindow& Readout) {
  // The menu belongs to Display and is deleted with it; each action's lambda is bound to the
  // object it uses, so it is dropped once that object is gone.
  auto* menu = new QMenu(&Display);
  QObject::connect(menu->addAction(QStringLiteral("Drift chart…")), &QAction::triggered, &Chart,
                   [&Display, &Chart] { Chart.ShowBeside(*Display.window()); });
  QObject::connect(menu->addAction(QStringLiteral("Large reading")), &QAction::triggered, &Readout,
                   [&Display, &Readout] { Readout.ShowBeside(*Display.window()); });
  QObject::connect(menu->addAction(QStringLiteral("Copy reading")), &QAction::triggered, &Display,
                   [&Display] { QGuiApplication::clipboard()->setText(Display.text()); });
  Display.setContextMenuPolicy(Qt::CustomContextMenu);
  // The click's position is in the label's coordinates, while popup wants the screen's.
  QObject::connect(&Display, &QWidget::customContextMenuRequested, menu,
                   [menu, &Display](const QPoint& At) { menu->popup(Display.mapToGlobal(At)); });
}
