// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "ui/MessageBox.h"

namespace {

// Pins the words for message-box buttons, icons and answers, and the answer each listed button set
// defaults to. Codes and words must convert both ways.
TEST(Words, ButtonsIconsAndAnswers) {
  EXPECT_STREQ(ui::ButtonsWord(ui::Buttons::AbortRetryIgnore), "abortretryignore");
  EXPECT_STREQ(ui::ButtonsWord(ui::Buttons::RetryCancel), "retrycancel");
  EXPECT_STREQ(ui::IconWord(ui::Icon::Exclamation), "exclamation");
  EXPECT_STREQ(ui::IconWord(ui::Icon::Question), "question");
  const char* words[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
  // Codes run from 1 and the array from 0, so r = 4 pairs with words[3], "retry". The cast holds
  // only while Answer keeps the same numbers.
  for (int r = 1; r <= 7; ++r) {
    EXPECT_STREQ(ui::ResultWord(r), words[r - 1]);
    EXPECT_EQ(ui::ResultFromWord(words[r - 1]), r);
    EXPECT_STREQ(ui::AnswerWord(static_cast<ui::Answer>(r)), words[r - 1]);
  }
  // Matching is case-sensitive, and a word that is not known gives -1.
  EXPECT_EQ(ui::ResultFromWord("OK"), -1);
  EXPECT_EQ(ui::ResultFromWord("maybe"), -1);
  EXPECT_STREQ(ui::ResultWord(0), "");
  struct Row {
    ui::Buttons b;
    ui::Answer a;
  } defaults[] = {{ui::Buttons::Ok, ui::Answer::Ok},
                  {ui::Buttons::OkCancel, ui::Answer::Cancel},
                  {ui::Buttons::YesNo, ui::Answer::No},
                  {ui::Buttons::RetryCancel, ui::Answer::Cancel},
                  {ui::Buttons::AbortRetryIgnore, ui::Answer::Abort}};
  for (const Row& r : defaults) EXPECT_EQ(ui::DefaultAnswer(r.b), r.a) << ui::ButtonsWord(r.b);
}

}  // namespace
