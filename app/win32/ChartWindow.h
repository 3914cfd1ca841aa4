// The drift chart on Windows: a window of its own beside the panel, drawn with GDI from the
// portable plan of the plot, the figures and the Allan plot.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChartFile.h"
#include "DriftFigures.h"
#include "DriftPlot.h"
#include "Form1.h"
#include "FramePacer.h"
#include "ReadingSeries.h"
#include "Window.h"

// Asks for the path to save to, starting in Folder with the name Proposed: GetSaveFileNameW, or
// a test's stand-in. Empty when cancelled.
using TAskSavePath =
    std::function<std::wstring(HWND Owner, const std::wstring& Title, const std::wstring& Folder,
                               const std::wstring& Proposed, const std::wstring& Suffix)>;
std::wstring SystemAskSavePath(HWND Owner, const std::wstring& Title, const std::wstring& Folder,
                               const std::wstring& Proposed, const std::wstring& Suffix);
// Asks for a log or a saved CSV to open, starting in Folder: GetOpenFileNameW, or a test's
// stand-in. Empty when cancelled.
using TAskOpenPath = std::function<std::wstring(HWND Owner, const std::wstring& Folder)>;
std::wstring SystemAskOpenPath(HWND Owner, const std::wstring& Folder);

class TChartWindow : public TWin32Window {
 public:
  enum : int { kClearId = 1, kSaveCsvId, kSavePngId, kOpenId, kCancelId };

  explicit TChartWindow(TAskSavePath AskSavePath = SystemAskSavePath,
                        TMessageBox MessageBox = SystemMessageBox,
                        TAskOpenPath AskOpenPath = SystemAskOpenPath);
  ~TChartWindow();

  // Takes a reading the display took whole, as arriving now; collected while hidden too.
  void Add(const std::string& Reading);
  // Shows the window beside Panel without taking the keyboard from it.
  void ShowBeside(HWND Panel);

  void Clear();
  // False with Error when the file cannot be written.
  bool SaveCsv(const std::wstring& Path, std::wstring& Error) const;
  bool SavePng(const std::wstring& Path, std::wstring& Error);
  // A chart window of its own for the file at Path (what --log or Save CSV wrote), read a slice at
  // a time from a timer while the window shows what it has so far; this chart goes on as it was.
  // Closed, the window goes; it goes with this one too. Null with Error when the file cannot be
  // opened.
  TChartWindow* OpenLog(const std::wstring& Path, std::wstring& Error);
  // The same, shown beside Beside; a file that cannot be opened is said in a box (and null).
  TChartWindow* OpenLogBeside(const std::wstring& Path, HWND Beside);
  // Stops reading the file; what was read stays.
  void CancelReading();
  // The file's reader in a window that shows one; null in the live chart.
  const TLogReader* Log() const { return FFile ? &FFile->Reader() : nullptr; }
  // The windows of the files this chart opened that are still open.
  const std::vector<std::unique_ptr<TChartWindow>>& Opened() const { return FOpened; }
  HWND Progress() const { return FProgress; }

  const TReadingSeries& Series() const { return FSeries; }
  const TDriftFigures& Figures() const { return FFigures; }
  // The deviation the Allan plot and the table show; a click on the plot takes the next.
  TDeviationKind Deviation() const { return FDeviation; }
  // The figures as last drawn beside the plot.
  const std::wstring& FiguresShown() const { return FFiguresText; }
  HWND Button(int Id) const { return GetDlgItem(FWindow, Id); }
  // Where the figures' text and the Allan plot are drawn, in the client area.
  const RECT& FiguresArea() const { return FFiguresArea; }
  const RECT& AllanArea() const { return FAllanArea; }

 private:
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) override;
  void MakeFonts();
  // Places the parts by the layout both chart windows share, the figures cut to their room.
  void Layout();
  void RefreshFigures();
  void Paint(HDC Dc, const RECT& Client) const;
  void PaintPlot(HDC Dc, const RECT& Bounds) const;
  void PaintAllan(HDC Dc, const RECT& Bounds) const;
  void AskForFile(const std::wstring& Title, const std::wstring& Suffix,
                  const std::function<bool(const std::wstring&, std::wstring&)>& Save);
  void AskToOpen();
  // Where the file dialogs start: the last save's or open's folder, else the documents folder.
  std::wstring DialogFolder() const;
  void ShowProgress();
  void EndReading();
  // The buttons of the bottom row, Clear only in the live chart.
  std::vector<HWND> RowButtons() const;
  std::string PlotStartTime() const;
  std::string CsvStartTime() const;

  TAskSavePath FAskSavePath;
  TMessageBox FMessageBox;
  TAskOpenPath FAskOpenPath;
  // The folder of the last save or open while the panel runs; empty until then.
  std::wstring FSaveFolder;
  // The figures are worked out again at most every kFiguresInterval while the window shows.
  TPacedCall FFiguresRefresh;
  TReadingSeries FSeries;
  TRunningFigures FRunningFigures;
  TDriftFigures FFigures;
  TDeviationKind FDeviation = TDeviationKind::Allan;
  size_t FFiguresVersion = 0;
  std::wstring FFiguresText;
  HFONT FFont = nullptr;
  HFONT FFixedFont = nullptr;
  HWND FClear = nullptr;
  HWND FSaveCsv = nullptr;
  HWND FSavePng = nullptr;
  HWND FOpen = nullptr;
  // Shown while a file is read.
  HWND FProgress = nullptr;
  HWND FCancel = nullptr;
  RECT FPlotArea{};
  RECT FFiguresArea{};
  RECT FAllanArea{};
  bool FPlaced = false;
  // A window that shows a file: its reading, and the live chart that opened it, which opens the
  // files asked for here too and lets the window go when it is closed.
  std::unique_ptr<TFileReading> FFile;
  TChartWindow* FOpener = nullptr;
  std::vector<std::unique_ptr<TChartWindow>> FOpened;
};
