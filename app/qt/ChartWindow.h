// The drift chart: a window beside the panel that plots the readings as offsets from the first
// against time, with the figures and the Allan deviation beside the plot.
#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ChartLayout.h"
#include "DriftFigures.h"
#include "DriftPlot.h"
#include "FramePacer.h"
#include "ReadingSeries.h"

class QLabel;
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

class TChartWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TChartWindow(QWidget* Parent = nullptr, TAskSavePath AskSavePath = SystemAskSavePath);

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
  std::chrono::nanoseconds FrameInterval() const;

  TAskSavePath FAskSavePath;
  // The folder of the last save while the panel runs; empty until then.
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
  bool FPlaced = false;
};

// The reading display's context menu: "Drift chart…" shows Chart beside the display's window,
// "Large reading" shows Readout there, "Copy reading" puts the displayed text on the clipboard.
void AddDisplayMenu(QLabel& Display, TChartWindow& Chart, TReadoutWindow& Readout);
