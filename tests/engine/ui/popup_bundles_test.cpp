// Popups opened by name from the popup database, with two popups sharing one bundle.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/content.h"
#include "engine/core/log.h"
#include "engine/ui/ui.h"

namespace {

struct PopupBundleTest : ::testing::Test {
  engine::Engine e;
  engine::Ui& ui = e.Module<engine::Ui>();
  engine::Content& content = e.Module<engine::Content>();
  engine::LogCapture log;

  void SetUp() override {
    content.SetPackagedRoot(std::string(OSTREL_TEST_DATA_DIR) + "/popups");
    ASSERT_TRUE(ui.RefreshPopupDatabase());
  }
  int SharedBundlesLoaded() const {
    int n = 0;
    for (const auto& b : content.LoadedBundles()) n += b->Name() == "shared";
    return n;
  }
  bool NoErrors() const {
    for (const auto& line : log.Lines())
      if (line.level == engine::LogLevel::Error) return false;
    return true;
  }
  // Hides the popup and runs the frames until its hide has ended.
  void Close(engine::Popup* p) {
    engine::Ref<engine::Popup> ref = p;
    p->Hide();
    ASSERT_TRUE(e.RunUntil([&] { return !ref; }, 60));
  }
};

TEST_F(PopupBundleTest, TwoPopupsOfOneBundleOpenOneAfterTheOtherAndBothAtOnce) {
  engine::Popup* a = ui.ShowPopup("PopupA");
  ASSERT_NE(a, nullptr);
  e.StepFrames(30);
  Close(a);
  engine::Popup* b = ui.ShowPopup("PopupB");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetNode().Name(), "PopupB");
  e.StepFrames(30);
  Close(b);

  a = ui.ShowPopup("PopupA");
  b = ui.ShowPopup("PopupB");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  e.StepFrames(30);
  EXPECT_EQ(ui.VisiblePopups().size(), 2u);
  EXPECT_EQ(a->State(), engine::VisibilityState::Visible);
  EXPECT_EQ(b->State(), engine::VisibilityState::Visible);
  EXPECT_EQ(SharedBundlesLoaded(), 1);
  EXPECT_TRUE(NoErrors());

  // The popups use the loaded bundle; a plain second load of it still fails.
  EXPECT_EQ(content.LoadBundle("ui/shared"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "already loaded"));
  EXPECT_EQ(content.FindLoadedBundle("ui/shared"), content.LoadedBundles().front());
  EXPECT_EQ(content.FindLoadedBundle("ui/missing"), nullptr);
}

TEST_F(PopupBundleTest, SamePopupOpensTwiceInARowAndAfterItsBundleWasLoadedOrUnloadedElsewhere) {
  engine::Popup* first = ui.ShowPopup("PopupA");
  engine::Popup* second = ui.ShowPopup("PopupA");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  e.StepFrames(30);
  EXPECT_EQ(ui.VisiblePopups().size(), 2u);
  Close(first);
  Close(second);

  // Refreshing the database forgets the templates; the bundle is still loaded and is taken.
  ASSERT_TRUE(ui.RefreshPopupDatabase());
  ASSERT_NE(ui.ShowPopup("PopupA"), nullptr);
  ASSERT_NE(ui.ShowPopup("PopupB"), nullptr);
  EXPECT_EQ(SharedBundlesLoaded(), 1);
  EXPECT_TRUE(NoErrors());

  // A bundle that someone else closed is loaded anew at the next opening.
  content.LoadedBundles().front()->Unload(true);
  EXPECT_EQ(SharedBundlesLoaded(), 0);
  engine::Popup* again = ui.ShowPopup("PopupA");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(SharedBundlesLoaded(), 1);
  EXPECT_TRUE(NoErrors());
}

TEST_F(PopupBundleTest, PopupsTakeABundleThatWasLoadedBeforeTheirFirstOpening) {
  auto bundle = content.LoadBundle("ui/shared");
  ASSERT_NE(bundle, nullptr);
  ASSERT_NE(ui.ShowPopup("PopupB"), nullptr);
  EXPECT_EQ(content.LoadedBundles(), (std::vector<std::shared_ptr<engine::Bundle>>{bundle}));
  EXPECT_TRUE(NoErrors());
}

}  // namespace
