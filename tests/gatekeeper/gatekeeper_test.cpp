// gatekeeper, the firewall button. The host is asked without rights and never changed: ufw's own
// switch file, `systemctl is-active` and `nft list ruleset`, here programs of the test's own on the
// search path, which say what a host would say (and one that never answers). The real program
// opens the host's own firewall tool when there is one; otherwise its window says what it found.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/resources/resource_module.h"
#include "gatekeeper/gatekeeper_ids.h"
#include "gatekeeper/ui/firewall_window.h"
#include "platform/host_firewall.h"
#include "tests/support/peer_process.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using platform::HostFirewallStatus;
using State = platform::HostFirewallStatus::State;

class HostFirewallTest : public ::testing::Test {
 protected:
  // A host command of the test's own: a shell script, executable unless asked otherwise.
  void Command(const std::string& name, const std::string& script, bool executable = true) {
    fs::create_directories(bin());
    testsupport::writeFile(bin() / name, "#!/bin/sh\n" + script + "\n");
    fs::permissions(bin() / name, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }
  void UfwSwitch(const std::string& text) {
    fs::create_directories(scratch / "etc/ufw");
    testsupport::writeFile(scratch / "etc/ufw/ufw.conf", text);
  }
  platform::HostFirewallSources Sources() const {
    return {.configFolder = scratch / "etc", .searchPath = bin().string()};
  }
  fs::path bin() const { return scratch / "bin"; }

  testsupport::ScratchFolder scratch;
};

TEST_F(HostFirewallTest, WhatGuardsTheComputerAsAUserCanTell) {
  // systemctl answers is-active with 0 (active), 3 (inactive) or 4 (no such unit); without a
  // service manager it fails otherwise. nft without rights fails with 1.
  struct Case {
    const char* what;
    const char* ufwConf;    // nullptr: ufw is not installed
    const char* systemctl;  // nullptr: none on the path
    const char* nft;
    State state;
    const char* guard;
  };
  const Case cases[] = {
      {"ufw switched on", "# comment\nENABLED=yes\nLOGLEVEL=low\n", nullptr, nullptr, State::Active, "ufw"},
      {"ufw switched on, CR LF", "ENABLED=yes\r\n", nullptr, nullptr, State::Active, "ufw"},
      {"ufw switched off, nothing else", "ENABLED=no\n", "exit 3", "echo denied >&2; exit 1", State::Inactive, ""},
      {"firewalld active", nullptr, "[ \"$2\" = firewalld.service ] && exit 0; exit 3", nullptr, State::Active,
       "firewalld"},
      {"nftables service active", nullptr, "[ \"$2\" = nftables.service ] && exit 0; exit 4", nullptr, State::Active,
       "nftables"},
      {"rules readable with an input chain", nullptr, nullptr,
       "echo 'table inet filter {'; echo '  chain input { type filter hook input priority 0; policy drop; }'; echo '}'",
       State::Active, "nftables"},
      {"rules readable, none guarding", nullptr, nullptr, "echo 'table ip nat {'; echo '}'", State::Inactive, ""},
      {"no service manager, no rights", nullptr, "echo 'System has not been booted with systemd' >&2; exit 1",
       "echo 'Operation not permitted' >&2; exit 1", State::Unknown, ""},
      {"nothing to ask", nullptr, nullptr, nullptr, State::Unknown, ""},
      {"a service manager that never answers", nullptr, "exec sleep 60", nullptr, State::Unknown, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(scratch / "etc");
    fs::remove_all(bin());
    fs::create_directories(bin());
    if (test.ufwConf) UfwSwitch(test.ufwConf);
    if (test.systemctl) Command("systemctl", test.systemctl);
    if (test.nft) Command("nft", test.nft);
    const HostFirewallStatus status = platform::hostFirewallStatus(Sources());
    EXPECT_EQ(status.state, test.state);
    EXPECT_EQ(status.guard, test.guard);
  }
}

TEST_F(HostFirewallTest, TheHostsOwnToolIsGufwElseFirewallConfig) {
  fs::create_directories(bin());
  EXPECT_FALSE(platform::hostFirewallTool(Sources()));
  Command("gufw", "exit 0", false);  // not executable: not a tool to start
  EXPECT_FALSE(platform::hostFirewallTool(Sources()));
  Command("firewall-config", "exit 0");
  EXPECT_EQ(platform::hostFirewallTool(Sources()), bin() / "firewall-config");
  Command("gufw", "exit 0");
  EXPECT_EQ(platform::hostFirewallTool(Sources()), bin() / "gufw");
}

// The real program with the host's tool on its search path: it starts the tool and ends.
TEST_F(HostFirewallTest, TheProgramOpensTheHostsToolWhenThereIsOne) {
  testsupport::TemporaryPrefix machine;
  const fs::path report = scratch / "gufw.report";
  Command("gufw", "echo \"started $*\" > '" + report.string() + ".part'; mv '" + report.string() + ".part' '" +
                      report.string() + "'");
  const char* oldPath = std::getenv("PATH");
  const std::string kept = oldPath ? oldPath : "";
  setenv("PATH", (bin().string() + ":" + kept).c_str(), 1);
  auto program = testsupport::startPeer(GATEKEEPER_PROGRAM, "");
  setenv("PATH", kept.c_str(), 1);
  EXPECT_EQ(testsupport::exitCodeOf(program), std::optional<uint32_t>(0));
  EXPECT_EQ(testsupport::waitForReport(report), "started \n");
}

class FirewallWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }
};

// Without the host's tool the window says what guards the computer, or that nothing was seen to
// and how to turn a firewall on.
TEST_F(FirewallWindowTest, SaysWhatItFoundAndHowToTurnAFirewallOn) {
  using gatekeeper::FirewallStatusWindow;
  const struct {
    HostFirewallStatus status;
    QString text;
    bool advice;
  } cases[] = {
      {{State::Active, "ufw"}, common::ResourceQText(gatekeeper::IDS_FIREWALL_ACTIVE).arg("ufw"), false},
      {{State::Inactive, ""}, common::ResourceQText(gatekeeper::IDS_FIREWALL_INACTIVE), true},
      {{State::Unknown, ""}, common::ResourceQText(gatekeeper::IDS_FIREWALL_UNKNOWN), true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text.toStdString());
    FirewallStatusWindow window([&] { return test.status; });
    EXPECT_EQ(window.windowTitle(), common::ResourceQText(gatekeeper::IDS_FIREWALL_TITLE));
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Shown().has_value(); }));
    EXPECT_EQ(window.StatusText(), test.text);
    EXPECT_EQ(window.AdviceText().isEmpty(), !test.advice);
    if (test.advice) EXPECT_TRUE(window.AdviceText().contains(QStringLiteral("ufw enable")));
  }
}

}  // namespace
