// SPDX-License-Identifier: MIT
#pragma once
// Message boxes with the framework's button sets and icons.
//   if (ui::MessageBox(text, "Velmora Online", ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes) ...

#include <string>

namespace ui {

class Dialog;

enum class Buttons { Ok, OkCancel, YesNo, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Information, Exclamation, Stop, Question };
enum class Answer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
// The button that Enter presses, counted in the box's order (Yes before No, OK before
// Cancel, Abort, Retry, Ignore). Boxes without one take the first.
enum class DefaultButton { First, Second, Third };

// The caption that the framework's AfxMessageBox uses: the application's title.
inline constexpr const char* kAppCaption = "Velmora Online";

Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons = Buttons::Ok,
                  Icon icon = Icon::None, Dialog* owner = nullptr);
// The same with another default button, for questions whose safe answer is not the first.
Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon, Dialog* owner,
                  DefaultButton defaultButton);
// AfxMessageBox: the application's caption.
Answer AppMessageBox(const std::string& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None);
Answer AppMessageBox(const std::string& text, Buttons buttons, Icon icon, DefaultButton defaultButton);

// Transcript words: "ok", "okcancel", ...; "none", "information", ...; "ok", "cancel", ...
const char* ButtonsWord(Buttons b);
const char* IconWord(Icon i);
const char* AnswerWord(Answer a);
// The dialog result of an answer word ("ok" -> IDOK), -1 for an unknown word.
int ResultFromWord(const std::string& word);
const char* ResultWord(int result);  // "" for a result without a word
// The answer of a box nobody answers: the first of Cancel, No, Abort, OK that it offers.
Answer DefaultAnswer(Buttons buttons);
// The answer of the box's default button; a position the box does not have is the first.
Answer DefaultButtonAnswer(Buttons buttons, DefaultButton defaultButton);

}  // namespace ui
