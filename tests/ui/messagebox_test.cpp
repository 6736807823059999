// The one hook every message box passes through.
#include <gtest/gtest.h>

#include "support.h"

namespace uitest {
namespace {

TEST(MessageBoxHook, RecordsCaptionTextIconButtonsAndOwnerAndAnswers) {
  BoxRecorder boxes;
  boxes.answer = ui::MessageResult::Cancel;
  EXPECT_EQ(ui::MessageBox(nullptr, "Error creating mapping", "Test"), ui::MessageResult::Cancel);
  ui::Dialog owner(kControlsDialogTemplate);
  owner.MessageBox("The computer has run out of memory.", "Message", ui::MessageIcon::Exclamation,
                   ui::MessageButtons::OkCancel);
  owner.MessageBox("No caption");

  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[0].owner, nullptr);
  EXPECT_EQ(boxes.boxes[0].caption, "Test");
  EXPECT_EQ(boxes.boxes[0].text, "Error creating mapping");
  EXPECT_EQ(boxes.boxes[0].icon, ui::MessageIcon::None);
  EXPECT_EQ(boxes.boxes[0].buttons, ui::MessageButtons::Ok);
  EXPECT_EQ(boxes.boxes[1].owner, &owner);
  EXPECT_EQ(boxes.boxes[1].icon, ui::MessageIcon::Exclamation);
  EXPECT_EQ(boxes.boxes[1].buttons, ui::MessageButtons::OkCancel);
  EXPECT_EQ(boxes.boxes[2].caption, ui::AppTitle());
  EXPECT_FALSE(boxes.boxes[2].caption.empty());
}

TEST(MessageBoxHook, ReplacingGivesBackThePreviousHook) {
  int outer = 0;
  int inner = 0;
  ui::MessageBoxHook original = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest&) {
    ++outer;
    return ui::MessageResult::Ok;
  });
  {
    BoxRecorder recorder;
    ui::MessageBoxHook previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest&) {
      ++inner;
      return ui::MessageResult::No;
    });
    EXPECT_EQ(ui::MessageBox(nullptr, "inner"), ui::MessageResult::No);
    ui::SetMessageBoxHook(std::move(previous));
    ui::MessageBox(nullptr, "recorded");
    EXPECT_EQ(recorder.boxes.size(), 1u);
  }
  ui::MessageBox(nullptr, "outer");
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(outer, 1);
  ui::SetMessageBoxHook(std::move(original));
}

}  // namespace
}  // namespace uitest
