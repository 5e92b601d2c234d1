/*
 * Checks that TOAST::Show passes messages on to the engine's toast widget, with or without a
 * runtime, and that an empty message is dropped.
 */
#include "support/toast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/render/toast_widget.h"

namespace {

TEST(Toast, MessagesGoToThePlatformWidgetInOrder) {
    engine::Runtime runtime;
    TOAST::Show("You liked the scene! :)");
    TOAST::Show("");
    TOAST::Show("SERVER init failed! timeout");
    EXPECT_EQ(engine::ToastWidget::History(),
              (std::vector<std::string>{"You liked the scene! :)", "SERVER init failed! timeout"}));
    // The first message stays current while the later one is already in the history.
    EXPECT_EQ(engine::ToastWidget::Current(), "You liked the scene! :)");
}

TEST(Toast, ShowWorksWithoutARuntimeOrInit) {
    TOAST::Show("early");
    // Show must not set the flag itself; only Init does, and calling it twice is allowed.
    EXPECT_FALSE(TOAST::initDone);
    EXPECT_EQ(engine::ToastWidget::History(), std::vector<std::string>{"early"});
    TOAST::Init();
    TOAST::Init();
    EXPECT_TRUE(TOAST::initDone);
}

}  // namespace
