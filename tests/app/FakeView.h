// A window for the panel's tests: it shows nothing, it records what the panel set.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FrontPanel.h"
#include "PanelView.h"

// What a window would show, and the calls it would run later.
class FakeView : public TPanelView {
 public:
  void AddPort(const TByteString& Name, const std::string& Description) override {
    Ports.push_back({Name, Description});
  }
  void ClearPorts() override {
    // Clearing the list also drops the selection, so SelectedPort returns an empty name until a
    // port is selected again.
    Ports.clear();
    Selected = -1;
    // Counts each clear, so a test can check how often the list was rebuilt.
    ++Clears;
  }
  int PortCount() const override { return static_cast<int>(Ports.size()); }
  void SelectPort(int Index) override { Selected = Index; }
  TByteString SelectedPort() const override {
    // A negative index means nothing is selected; an index past the list makes at() throw
    // std::out_of_range.
    return Selected < 0 ? TByteString() : Ports.at(static_cast<size_t>(Selected)).first;
  }
  void EnablePortList(bool Enabled) override { PortListEnabled = Enabled; }
  // Any lamp other than PortOpen sets the error lamp.
  void SetLampColour(TLamp Lamp, TRgb Colour) override {
    (Lamp == TLamp::PortOpen ? PortOpenLamp : ErrorLamp) = Colour;
  }
  void SetDisplayCaption(const TByteString& Text) override { Caption = Text; }
  void ShowPermissionBox(const std::string& Text) override { PermissionBoxes.push_back(Text); }
  void ShowErrorBox(const std::string& Text) override { ErrorBoxes.push_back(Text); }
  // Calls are only queued here; they run when a test calls RunLaterCalls.
  void RunLater(std::function<void()> Call) override { Later.push_back(std::move(Call)); }

  void RunLaterCalls() {
    // Taking the queue out first means calls queued while these run wait for the next
    // RunLaterCalls.
    for (const auto& call : std::exchange(Later, {})) {
      call();
    }
  }

  std::vector<std::pair<TByteString, std::string>> Ports;
  int Selected = -1;
  int Clears = 0;
  bool PortListEnabled = true;
  TRgb PortOpenLamp = kLampOff;
  TRgb ErrorLamp = kLampOff;
  TByteString Caption = "No Data";
  std::vector<std::string> PermissionBoxes;
  std::vector<std::string> ErrorBoxes;
  std::vector<std::function<void()>> Later;
};
