// The resource registry: what it accepts, what it refuses, and windows built without a template.
#include <QIcon>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include "core_p.h"
#include "support.h"
#include "testing.h"

namespace uitest {
namespace {

TEST(Resources, StringsByNumber) {
  constexpr ui::StringResource kStrings[] = {{101, "&About Brovik..."}, {102, ""}};
  ui::RegisterStrings(kStrings);
  EXPECT_EQ(ui::LoadString(101), "&About Brovik...");
  EXPECT_EQ(ui::LoadString(102), "");
  EXPECT_EQ(ui::LoadString(103), "");
}

TEST(Resources, ImagesMustBeReadable) {
  const std::vector<std::byte> garbage(64, std::byte{0x5A});
  EXPECT_FALSE(ui::RegisterIconData(700, garbage));
  EXPECT_FALSE(ui::RegisterIconData(700, {}));
  EXPECT_FALSE(ui::HasIcon(700));
  EXPECT_FALSE(ui::RegisterBitmapFile(701, "/nonexistent/logo.png"));
  EXPECT_FALSE(ui::HasBitmap(701));

  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
      "<rect width='16' height='16' fill='red'/></svg>";
  EXPECT_TRUE(ui::RegisterIconData(
      702, std::span(reinterpret_cast<const std::byte*>(svg.data()), svg.size())));
  // Vector data that stops half-way is refused at registration, not at its first drawing.
  const std::string truncated = svg.substr(0, svg.size() / 2 + 8);
  EXPECT_FALSE(ui::RegisterIconData(
      704, std::span(reinterpret_cast<const std::byte*>(truncated.data()), truncated.size())));
  EXPECT_FALSE(ui::HasIcon(704));
  QTemporaryDir dir;
  const std::string path = dir.filePath("chip.png").toStdString();
  const std::vector<std::byte> png = PngBytes(16, 16, 0x336699);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                              static_cast<std::streamsize>(png.size()));
  EXPECT_TRUE(ui::RegisterIconFile(703, path));
  ui::ImageList images(20, 20);
  EXPECT_EQ(images.Add(702), 0);
  EXPECT_EQ(images.Add(703), 1);
}

TEST(Resources, AnIconDrawnAtSeveralSizesShowsTheImageOfTheSizeAsked) {
  QTemporaryDir dir;
  auto write = [&](const char* name, const std::vector<std::byte>& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  // Each size in a colour of its own, so the image shown tells which file it came from.
  const std::vector<std::string> sizes{write("16.png", PngBytes(16, 16, 0xff0000)),
                                       write("20.png", PngBytes(20, 20, 0x00ff00)),
                                       write("32.png", PngBytes(32, 32, 0x0000ff))};
  ASSERT_TRUE(ui::RegisterIconFiles(710, sizes));
  auto colourAt = [](int width) {
    return ui::detail::IconPixmap(710, QSize(width, width)).toImage().pixelColor(4, 4);
  };
  EXPECT_EQ(colourAt(20), QColor(0x00ff00));
  EXPECT_EQ(colourAt(32), QColor(0x0000ff));
  EXPECT_EQ(colourAt(18), QColor(0x00ff00)) << "the smallest image at least as large";
  EXPECT_EQ(ui::detail::IconResource(710).availableSizes().size(), 3) << "a window icon has all";
  // The window icon decodes a size when it is asked for, and looks as the toolkit's own icon of
  // all three images does, scaled and greyed alike.
  QIcon all;
  for (const char* name : {"16.png", "20.png", "32.png"}) all.addPixmap(QPixmap(dir.filePath(name)));
  const QIcon window = ui::detail::IconResource(710);
  for (const int width : {12, 16, 18, 24, 40}) {
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected}) {
      SCOPED_TRACE(testing::Message() << width << " px, mode " << mode);
      const QSize size(width, width);
      EXPECT_EQ(window.actualSize(size, mode), all.actualSize(size, mode));
      EXPECT_EQ(window.pixmap(size, mode).toImage(), all.pixmap(size, mode).toImage());
    }
  }

  const std::string vector = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
  const std::string svg = write(
      "icon.svg", std::vector<std::byte>(reinterpret_cast<const std::byte*>(vector.data()),
                                         reinterpret_cast<const std::byte*>(vector.data()) +
                                             vector.size()));
  const struct {
    const char* name;
    std::vector<std::string> paths;
  } refused[] = {
      {"NoFiles", {}},
      {"OneMissing", {sizes[0], dir.filePath("missing.png").toStdString()}},
      {"VectorData", {sizes[0], svg}},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(ui::RegisterIconFiles(711, c.paths)) << c.name;
    EXPECT_FALSE(ui::HasIcon(711)) << c.name;
  }
}

TEST(Resources, TemplatesAreCopiedAndCheckedForSize) {
  {
    const std::string caption = "Temporary";
    const std::vector<ui::ControlTemplate> controls = {
        {kEditId, ui::ControlKind::Edit, "copied", 0, 5, 5, 40, 12}};
    EXPECT_TRUE(ui::RegisterDialogTemplate(720, {caption, "Arial", 9, 100, 40, 0, controls}));
  }
  EXPECT_FALSE(ui::RegisterDialogTemplate(721, {"Broken", "Arial", 9, -5, 40, 0, {}}));
  EXPECT_FALSE(ui::HasDialogTemplate(721));
  ui::Dialog dialog(720);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.GetDlgItem(kEditId).GetWindowText(), "copied");
  EXPECT_EQ(ui::testing::WidgetOf(dialog)->windowTitle(), "Temporary");
  dialog.EndDialog(ui::kIdOk);
  ui::testing::FlushDeletes();
}

TEST(Resources, PageWithoutTemplateIsAnEmptyTabAndTheSheetStillWorks) {
  RegisterTestResources();
  BoxRecorder boxes;
  std::vector<std::string> log;
  ui::PropertySheet sheet("Sheet");
  LoggingPage missing{9999, "Missing", log};
  LoggingPage page{kFirstPageTemplate, "Page", log};
  sheet.AddPage(missing);
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.Create());
  EXPECT_TRUE(missing.HasWindow());
  EXPECT_FALSE(missing.GetDlgItem(kEditId).IsValid());
  EXPECT_EQ(missing.Caption(), "");
  auto* tabs = Find<QTabWidget>(ui::testing::WidgetOf(sheet), "tabs");
  EXPECT_EQ(tabs->tabBar()->tabText(1), "First");
  EXPECT_TRUE(sheet.SetActivePage(1));
  Click(Find<QPushButton>(ui::testing::WidgetOf(sheet), "ok"));
  EXPECT_EQ(sheet.Result(), ui::kIdOk);
  ui::testing::FlushDeletes();
}

}  // namespace
}  // namespace uitest
