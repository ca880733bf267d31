// SPDX-License-Identifier: MIT
#include "ui/MessageBox.h"

#include <cstddef>
#include <cstring>

#include "ui/FrontEnd.h"

namespace ui {

namespace {

struct ResultName {
  int result;
  const char* word;
};
// The numbers must stay equal to the values of Answer: AnswerWord casts an answer to int and looks
// it up here.
constexpr ResultName kResults[] = {{1, "ok"}, {2, "cancel"}, {3, "abort"}, {4, "retry"},
                                   {5, "ignore"}, {6, "yes"},    {7, "no"}};

}  // namespace

// Picks the answer that declines wherever the box offers one. MessageBox returns it when there is
// no front end, and the headless front end when its script has run out.
Answer DefaultAnswer(Buttons b) {
  switch (b) {
    case Buttons::OkCancel:
    case Buttons::RetryCancel: return Answer::Cancel;
    case Buttons::YesNo: return Answer::No;
    case Buttons::AbortRetryIgnore: return Answer::Abort;
    case Buttons::Ok: break;
  }
  return Answer::Ok;
}

// Each array lists the buttons in the box's order, and the enumerator's position is the index into
// it. Third on a YesNo box is index 2 with n = 2, so it falls back to index 0, Yes.
Answer DefaultButtonAnswer(Buttons b, DefaultButton d) {
  static constexpr Answer kOk[] = {Answer::Ok}, kOkCancel[] = {Answer::Ok, Answer::Cancel},
                          kYesNo[] = {Answer::Yes, Answer::No}, kRetryCancel[] = {Answer::Retry, Answer::Cancel},
                          kAbortRetryIgnore[] = {Answer::Abort, Answer::Retry, Answer::Ignore};
  const Answer* order = kOk;
  std::size_t n = 1;
  switch (b) {
    case Buttons::Ok: break;
    case Buttons::OkCancel: order = kOkCancel, n = 2; break;
    case Buttons::YesNo: order = kYesNo, n = 2; break;
    case Buttons::RetryCancel: order = kRetryCancel, n = 2; break;
    case Buttons::AbortRetryIgnore: order = kAbortRetryIgnore, n = 3; break;
  }
  const std::size_t at = static_cast<std::size_t>(d);
  return order[at < n ? at : 0];
}

Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon, Dialog* owner) {
  return MessageBox(text, caption, buttons, icon, owner, DefaultButton::First);
}

Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon, Dialog* owner,
                  DefaultButton defaultButton) {
  // Nobody can answer without a front end, and Front() would abort the program.
  if (!HasFrontEnd()) return DefaultAnswer(buttons);
  // The first button takes the plain call, so ShowMessageBoxWithDefault is reached only when the
  // position matters.
  if (defaultButton == DefaultButton::First) return Front().ShowMessageBox(text, caption, buttons, icon, owner);
  return Front().ShowMessageBoxWithDefault(text, caption, buttons, icon, owner, defaultButton);
}

Answer AppMessageBox(const std::string& text, Buttons buttons, Icon icon) {
  return MessageBox(text, kAppCaption, buttons, icon, nullptr);
}

Answer AppMessageBox(const std::string& text, Buttons buttons, Icon icon, DefaultButton defaultButton) {
  return MessageBox(text, kAppCaption, buttons, icon, nullptr, defaultButton);
}

const char* ButtonsWord(Buttons b) {
  switch (b) {
    case Buttons::Ok: return "ok";
    case Buttons::OkCancel: return "okcancel";
    case Buttons::YesNo: return "yesno";
    case Buttons::RetryCancel: return "retrycancel";
    case Buttons::AbortRetryIgnore: return "abortretryignore";
  }
  // Reached only by a value outside the enumeration.
  return "ok";
}

const char* IconWord(Icon i) {
  switch (i) {
    case Icon::None: return "none";
    case Icon::Information: return "information";
    case Icon::Exclamation: return "exclamation";
    case Icon::Stop: return "stop";
    case Icon::Question: return "question";
  }
  return "none";
}

const char* AnswerWord(Answer a) { return ResultWord(static_cast<int>(a)); }

// The comparison is exact, so "OK" gives -1 although "ok" gives 1.
int ResultFromWord(const std::string& word) {
  for (const ResultName& r : kResults)
    if (word == r.word) return r.result;
  return -1;
}

const char* ResultWord(int result) {
  for (const ResultName& r : kResults)
    if (r.result == result) return r.word;
  // An empty string rather than null, so callers can append it or test its first character.
  return "";
}

}  // namespace ui
