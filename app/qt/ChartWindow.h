// The drift chart: a window beside the panel that plots the readings as offsets from the first
// against time, with the figures and the Allan deviation beside the plot.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChartFile.h"
#include "ChartLayout.h"
#include "DriftFigures.h"
#include "DriftPlot.h"
#include "FramePacer.h"
#include "ReadingSeries.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TReadoutWindow;

// A TPacedCall on a Qt timer.
class TTimedPacedCall {
 public:
  TTimedPacedCall(std::function<std::chrono::nanoseconds()> Interval, std::function<void()> Call);
  void Request() { FPaced.Request(); }

 private:
  QTimer FNext;
  TPacedCall FPaced;
};

// Asks for the path to save to, starting in Folder with Name proposed: QFileDialog, or a test's
// stand-in. Empty when cancelled.
using TAskSavePath = std::function<QString(QWidget* Owner, const QString& Title,
                                           const QString& Folder, const QString& Name)>;
QString SystemAskSavePath(QWidget* Owner, const QString& Title, const QString& Folder,
                          const QString& Name);
// Asks for a log or a saved CSV to open, starting in Folder: QFileDialog, or a test's stand-in.
// Empty when cancelled.
using TAskOpenPath = std::function<QString(QWidget* Owner, const QString& Folder)>;
QString SystemAskOpenPath(QWidget* Owner, const QString& Folder);

class TChartWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TChartWindow(QWidget* Parent = nullptr, TAskSavePath AskSavePath = SystemAskSavePath,
                        TAskOpenPath AskOpenPath = SystemAskOpenPath);
  ~TChartWindow() override;

  // Takes a reading the display took whole, as arriving now. It is collected while the window
  // is hidden too, so that opening the chart shows the warm-up that went before.
  void Add(const std::string& Reading);
  // Shows the window beside Panel, leaving the keyboard with Panel.
  void ShowBeside(const QWidget& Panel);

  // What the buttons do, once the user has picked the file. False with Error when the file
  // cannot be written.
  void Clear();
  bool SaveCsv(const QString& Path, QString& Error) const;
  bool SavePng(const QString& Path, QString& Error);
  // A chart window of its own for the file at Path (what --log or Save CSV wrote), read a slice at
  // a time from a timer while the window shows what it has so far; this chart goes on as it was.
  // The window goes when it is closed, or with this one. Null with Error when the file cannot be
  // opened.
  TChartWindow* OpenLog(const QString& Path, QString& Error);
  // The same, shown beside Beside; a file that cannot be opened is said in a box (and null).
  TChartWindow* OpenLogBeside(const QString& Path, const QWidget& Beside);
  // Stops reading the file; what was read stays.
  void CancelReading();
  // The file's reader in a window that shows one; null in the live chart.
  const TLogReader* Log() const { return FFile ? &FFile->Reader() : nullptr; }
  QProgressBar* Progress() const { return FProgress; }

  const TReadingSeries& Series() const { return FSeries; }
  // As last worked out.
  const TDriftFigures& Figures() const { return FFigures; }
  // The deviation the Allan plot and the table show; a click on the plot takes the next.
  TDeviationKind Deviation() const { return FDeviation; }
  QWidget* Plot() const { return FPlot; }
  QWidget* AllanPlot() const { return FAllanPlot; }
  QLabel* FiguresLabel() const { return FFiguresText; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void RefreshFigures();
  void ShowNextDeviation();
  // Places the parts by the layout both chart windows share, the figures cut to their room.
  void LayOutParts();
  TChartMetrics Metrics() const;
  void AskForFile(const QString& Title, const QString& Suffix,
                  const std::function<bool(const QString&, QString&)>& Save);
  void AskToOpen();
  // Where the file dialogs start: the last save's or open's folder, else the documents folder.
  QString DialogFolder() const;
  void ShowError(const QString& Title, const QString& Text);
  void ShowProgress();
  void EndReading();
  // When the series' first reading was taken: "HH:mm:ss" for the live chart, the date too for a
  // file; and in ISO 8601 for the CSV's heading, empty where the file does not say.
  std::string PlotStartTime() const;
  std::string CsvStartTime() const;
  std::chrono::nanoseconds FrameInterval() const;

  TAskSavePath FAskSavePath;
  TAskOpenPath FAskOpenPath;
  // The folder of the last save or open while the panel runs; empty until then.
  QString FSaveFolder;
  TReadingSeries FSeries;
  TRunningFigures FRunningFigures;
  TDriftFigures FFigures;
  TDeviationKind FDeviation = TDeviationKind::Allan;
  size_t FFiguresVersion = 0;
  TTimedPacedCall FRepaint;
  TTimedPacedCall FFiguresRefresh;
  QWidget* FPlot;
  QWidget* FAllanPlot;
  QLabel* FFiguresText;
  std::vector<QPushButton*> FButtons;
  // Shown while a file is read.
  QProgressBar* FProgress;
  QPushButton* FCancel;
  bool FPlaced = false;
  // A window that shows a file: its reading, the timer of its slices, and the live chart that
  // opened it, which opens the files asked for here too.
  std::unique_ptr<TFileReading> FFile;
  QTimer FReading;
  TChartWindow* FOpener = nullptr;
  // The windows of the files this chart opened, while they are open.
  std::vector<QPointer<TChartWindow>> FOpened;
};

// The reading display's context menu: "Drift chart…" shows Chart beside the display's window,
// "Large reading" shows Readout there, "Copy reading" puts the displayed text on the clipboard.
void AddDisplayMenu(QLabel& Display, TChartWindow& Chart, TReadoutWindow& Readout);
