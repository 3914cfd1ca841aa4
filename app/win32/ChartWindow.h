// The drift chart on Windows: a window of its own beside the panel, drawn with GDI from the
// portable plan of the plot, the figures and the Allan plot.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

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

class TChartWindow : public TWin32Window {
 public:
  enum : int { kClearId = 1, kSaveCsvId, kSavePngId };

  explicit TChartWindow(TAskSavePath AskSavePath = SystemAskSavePath,
                        TMessageBox MessageBox = SystemMessageBox);
  ~TChartWindow();

  // Takes a reading the display took whole, as arriving now; collected while hidden too.
  void Add(const std::string& Reading);
  // Shows the window beside Panel without taking the keyboard from it.
  void ShowBeside(HWND Panel);

  void Clear();
  // False with Error when the file cannot be written.
  bool SaveCsv(const std::wstring& Path, std::wstring& Error) const;
  bool SavePng(const std::wstring& Path, std::wstring& Error);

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

  TAskSavePath FAskSavePath;
  TMessageBox FMessageBox;
  // The folder of the last save while the panel runs; empty until then.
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
  RECT FPlotArea{};
  RECT FFiguresArea{};
  RECT FAllanArea{};
  bool FPlaced = false;
};
