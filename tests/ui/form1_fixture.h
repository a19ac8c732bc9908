#pragma once
// Form1 against the recording host, the recorded file-system service and the
// scripted toolkit, with a user scripts folder of its own.
#include <gtest/gtest.h>

#include <memory>

#include "host/activation.h"
#include "host/platform.h"
#include "host/ids.h"
#include "host/text.h"
#include "support/recording_host.h"
#include "support/scripted_toolkit.h"
#include "support/temp_folder.h"
#include "ui/form1.h"

class Form1Test : public testing::Test {
 protected:
  void SetUp() override {
    host::clearRegistry();
    setup.scriptsFolder = scripts.u16();
  }
  void TearDown() override {
    form.reset();
    host::clearRegistry();
  }

  static std::string sep() {
    return std::string(1, static_cast<char>(host::platform::pathSeparator()));
  }
  std::string listFolder() const { return host::toUtf8(scripts.u16()) + sep() + "VoriDizodiLists"; }
  void writeList(const std::string& name, const std::string& bytes) const {
    scripts.write("VoriDizodiLists/" + name, bytes);
  }

  /// Builds the host from `setup` (unless built already) and registers it and the service.
  support::RecordingHost& makeHost() {
    if (!hostObj) {
      hostObj = std::make_unique<support::RecordingHost>(setup);
      hostObj->registerAsHost();
      support::registerRecordedFileSystem(hostObj->log);
    }
    return *hostObj;
  }
  /// Starts the tool; returns its exit status.
  int start() {
    makeHost();
    form = std::make_unique<ui::Form1>(toolkit);
    return toolkit.run(*form);
  }
  std::vector<std::string> calls() const { return hostObj->log->lines(); }
  /// The calls from the first one that contains `from`.
  std::vector<std::string> callsFrom(const std::string& from) const {
    auto all = hostObj->log->hostCalls();
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const std::string& l) { return l.find(from) != std::string::npos; });
    return {it, all.end()};
  }

  support::TempFolder scripts;
  support::HostSetup setup;
  std::unique_ptr<support::RecordingHost> hostObj;
  support::ScriptedToolkit toolkit;
  std::unique_ptr<ui::Form1> form;
};

/// The six null writes and the seventeen flag writes, as recorded; `flags` in read order.
std::vector<std::string> closingWrites(const std::array<bool, 17>& flags);
