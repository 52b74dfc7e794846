// The window's remembered settings as text: what one window writes, the other reads, Qt's own
// settings file included, with the characters paths hold on Linux and on Windows.
#include <gtest/gtest.h>

#include <QSettings>
#include <string>

#include "TestSupport.h"
#include "WindowSettings.h"

namespace {

const std::string kValues[] = {
    "/home/运维/补丁 1.3",           "C:\\补丁\\第 3 版\\patch.z", "Z:\\tmp\\a;b,c=d",
    " leading and trailing blanks ", "quote \" and back\\slash",   "",
};

TEST(WindowSettings, WhatOneWindowWritesTheOtherReadsBack) {
  TWindowSettings written;
  for (size_t i = 0; i < std::size(kValues); ++i) written.SetValue("Key" + std::to_string(i), kValues[i]);
  TWindowSettings read;
  read.Parse(written.Text());
  for (size_t i = 0; i < std::size(kValues); ++i)
    EXPECT_EQ(read.Value("Key" + std::to_string(i)), kValues[i]) << written.Text();
  EXPECT_EQ(read.Value("Absent"), "");
}

TEST(WindowSettings, QtsSettingsFileIsReadAsQtWroteIt) {
  TempDir dir;
  const std::string file = dir / "patchpacker.conf";
  {
    QSettings qt(QString::fromStdString(file), QSettings::IniFormat);
    for (size_t i = 0; i < std::size(kValues); ++i)
      qt.setValue(QString::fromStdString("Key" + std::to_string(i)), QString::fromStdString(kValues[i]));
  }
  TWindowSettings read;
  read.Parse(ReadFile(file));
  for (size_t i = 0; i < std::size(kValues); ++i)
    EXPECT_EQ(read.Value("Key" + std::to_string(i)), kValues[i]) << ReadFile(file);
}

}  // namespace
