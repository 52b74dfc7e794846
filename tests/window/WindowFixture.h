// The real window, built from its layout, on Qt's offscreen platform (the suite's main sets it up):
// a fresh window over cleared settings, a patch tree to pack, and the warnings it would show.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>

#include "FrmMain.h"
#include "TestSupport.h"

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings(QStringLiteral("patchpacker"), QStringLiteral("patchpacker")).clear();
    form = std::make_unique<TFormMain>();
    form->WarningBox = [this](const QString& text, const QString& title) { warnings << title + "|" + text; };
    source = dir / "patch";
    MakePatchTree(source);
  }
  // A folder big enough that packing it takes a while.
  std::string SlowFolder() {
    std::string folder = dir / "slow";
    MakeDirs(folder);
    for (int f = 0; f < 4; ++f) {
      std::string text;
      uint32_t x = uint32_t(f + 1);
      for (int i = 0; i < 1500000; ++i) text += char('a' + ((x = x * 1103515245u + 12345u) >> 28));
      WriteFile(folder + "/part" + std::to_string(f) + ".txt", text);
    }
    return folder;
  }
  void ShowActive() {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 60000));
  }
  TempDir dir;
  std::string source;
  std::unique_ptr<TFormMain> form;
  QStringList warnings;
};
