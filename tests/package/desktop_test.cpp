// What a desktop shows of the program: the desktop entry and the AppStream metadata pass their
// validators and agree with each other, the screenshots they name exist, and the icon theme's
// PNGs have their sizes and a transparent background.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <regex>

#include "tool_run.h"

namespace {

using pkgtest::ReadText;
using pkgtest::RunTool;
using pkgtest::ToolRun;

const std::string kDesktopFile = std::string(MBS_SOURCE_DIR) + "/packaging/" MBS_APP_ID ".desktop";
const std::string kMetainfo =
    std::string(MBS_PACKAGING_BUILD_DIR) + "/" MBS_APP_ID ".metainfo.xml";

TEST(DesktopEntry, PassesDesktopFileValidateAndNamesTheProgramAndIcon) {
  REQUIRE_TOOL("desktop-file-validate");
  pkgtest::ToolRun run = RunTool({"desktop-file-validate", kDesktopFile});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "") << "hints and warnings count too";
  auto text = ReadText(kDesktopFile);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nExec=vardmon\n"), std::string::npos);
  // The icon is looked up by this name in the theme, where the build installs it.
  EXPECT_NE(text->find("\nIcon=" MBS_APP_ID "\n"), std::string::npos);
  // A dock groups the running window with its entry by the window's class, which Qt takes
  // from the program's name.
  EXPECT_NE(text->find("\nStartupWMClass=vardmon\n"), std::string::npos);
}

TEST(Metainfo, PassesAppstreamcliValidateStrictly) {
  REQUIRE_TOOL("appstreamcli");
  pkgtest::ToolRun run = RunTool({"appstreamcli", "validate", "--no-net", "--strict", "--pedantic",
                              kMetainfo});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(pkgtest::LinesStartingWith(run.output, "P:").size(), 0u) << run.output;
}

TEST(Metainfo, NamesTheDesktopEntryAndScreenshotsThatExist) {
  auto text = ReadText(kMetainfo);
  ASSERT_TRUE(text) << kMetainfo;
  EXPECT_NE(text->find("<id>" MBS_APP_ID "</id>"), std::string::npos);
  EXPECT_NE(text->find("<launchable type=\"desktop-id\">" MBS_APP_ID ".desktop</launchable>"),
            std::string::npos);
  EXPECT_EQ(text->find('@'), std::string::npos) << "a variable left unconfigured";
  // The four pages are described, and the Sensors page is the first picture.
  for (const char* page : {"HardWare Monitor", "Sensors", "Hard Drive Space", "Memory Resource"})
    EXPECT_NE(text->find(page), std::string::npos) << page;
  EXPECT_NE(text->find("<screenshot type=\"default\">\n      <caption>Every chip"),
            std::string::npos);
  // Each screenshot is published from docs/screenshots under its own name.
  std::regex image("<image>[^<]*/([^/<]+\\.png)</image>");
  int count = 0;
  for (std::sregex_iterator it(text->begin(), text->end(), image), end; it != end; ++it) {
    ++count;
    std::string file = std::string(MBS_SOURCE_DIR) + "/docs/screenshots/" + (*it)[1].str();
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  }
  EXPECT_GE(count, 3);
}

class IconSize : public testing::TestWithParam<int> {};

TEST_P(IconSize, IsRenderedAtItsSizeOnATransparentBackground) {
  const int size = GetParam();
  const std::string path = std::string(MBS_PACKAGING_BUILD_DIR) + "/icons/" +
                           std::to_string(size) + "x" + std::to_string(size) + "/" MBS_APP_ID
                           ".png";
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull()) << path;
  EXPECT_EQ(image.width(), size);
  EXPECT_EQ(image.height(), size);
  ASSERT_TRUE(image.hasAlphaChannel());
  // The artwork's chip leaves the corners empty and fills the middle.
  for (QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1),
                        QPoint(size - 1, size - 1)}) {
    EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << "corner " << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

INSTANTIATE_TEST_SUITE_P(Hicolor, IconSize, testing::Values(16, 22, 24, 32, 48, 64, 128, 256),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
