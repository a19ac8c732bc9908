#pragma once
/// Window events whose handlers a test supplies, for driving a toolkit's window
/// without Form1; records which events arrived ("load", "run", "exit").
///
///   support::FakeEvents ev;
///   ev.onLoad = [&] { toolkit.pointFileList(folder); };
///   toolkit.run(ev);
///   EXPECT_EQ(ev.seen, (std::vector<std::string>{"load", "exit"}));
#include <functional>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace support {

struct FakeEvents : ui::WindowEvents {
  std::function<void()> onLoad, onRun, onExit;
  std::vector<std::string> seen;
  void load() override {
    seen.push_back("load");
    if (onLoad) onLoad();
  }
  void command1Click() override {
    seen.push_back("run");
    if (onRun) onRun();
  }
  void command2Click() override {
    seen.push_back("exit");
    if (onExit) onExit();
  }
};

}  // namespace support
