/*
 * Test version of Dialogs: file dialogs and ask take their answers from a queue that push_answers
 * fills, while message boxes are recorded. One mutex guards the queue and both records.
 */
#include "platform/scripted/scripted_dialogs.h"

namespace pelmora {

void ScriptedDialogs::push_answers(std::vector<std::optional<std::string>> answers) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& a : answers) answers_.push_back(std::move(a));
}

std::vector<ScriptedDialogs::Message> ScriptedDialogs::messages() const {
  std::lock_guard<std::mutex> lock(mu_);
  return messages_;
}

std::vector<std::string> ScriptedDialogs::dialog_titles() const {
  std::lock_guard<std::mutex> lock(mu_);
  return titles_;
}

std::string ScriptedDialogs::next(const std::string& title) {
  std::lock_guard<std::mutex> lock(mu_);
  titles_.push_back(title);
  // Each call records its title first; an empty queue and a nullopt answer both give empty text,
  // which open_file and save_file return as the chosen path.
  if (answers_.empty()) return {};
  auto a = std::move(answers_.front());
  answers_.pop_front();
  return a.value_or(std::string());
}

Result<std::string> ScriptedDialogs::open_file(const OpenDialogOptions& options) { return next(options.title); }

Result<std::string> ScriptedDialogs::save_file(const SaveDialogOptions& options) { return next(options.title); }

void ScriptedDialogs::message(const std::string& title, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  messages_.push_back({title, text});
}

bool ScriptedDialogs::ask(const std::string& title, const std::string& text) {
  message(title, text);
  // An answer of empty text also counts as No.
  return !next(title).empty();
}

}  // namespace pelmora
