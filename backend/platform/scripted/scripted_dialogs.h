// Dialogs answered from a queue that a test fills, and message boxes
// recorded for a test to read back. An empty queue answers "cancelled".
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"

namespace pelmora {

class ScriptedDialogs final : public Dialogs {
 public:
  struct Message {
    std::string title;
    std::string text;
  };

  // Queues answers for the next dialogs, in order; nullopt is a cancel.
  void push_answers(std::vector<std::optional<std::string>> answers);
  std::vector<Message> messages() const;

  Result<std::string> open_file(const OpenDialogOptions& options) override;
  Result<std::string> save_file(const SaveDialogOptions& options) override;
  void message(const std::string& title, const std::string& text) override;
  // Recorded as a message; the next queued answer decides: any text is Yes,
  // a cancel (or an empty queue) is No.
  bool ask(const std::string& title, const std::string& text) override;

  // What the last dialogs asked for (title, suggested name), for tests.
  std::vector<std::string> dialog_titles() const;

 private:
  std::string next(const std::string& title);
  mutable std::mutex mu_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<Message> messages_;
  std::vector<std::string> titles_;
};

}  // namespace pelmora
