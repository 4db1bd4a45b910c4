#pragma once
// The settings window answered from a script instead of a person: installed while it lives, it
// records the choices each window was opened with and hands back what each answer makes of them
// (a cancel once the script runs out).
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "app/FormSettings.h"

namespace ombrell::test {

class SettingsScript final : public SettingsDialogs {
 public:
  using Answer = std::function<void(TSettingsChoices&)>;

  // The next window takes what edit makes of its choices and is closed with OK.
  void answer(Answer edit) { answers_.push_back(std::move(edit)); }
  const std::vector<TSettingsChoices>& shown() const { return shown_; }
  // The cache each window was given to clear.
  const std::vector<const TVerdictCache*>& caches() const { return caches_; }

  std::optional<TSettingsChoices> Edit(QWidget*, const TSettingsChoices& choices,
                                       TVerdictCache& cache) override {
    shown_.push_back(choices);
    caches_.push_back(&cache);
    if (answers_.empty()) return std::nullopt;
    TSettingsChoices chosen = choices;
    answers_.front()(chosen);
    answers_.pop_front();
    return chosen;
  }

 private:
  std::deque<Answer> answers_;
  std::vector<TSettingsChoices> shown_;
  std::vector<const TVerdictCache*> caches_;
  ScopedSettingsDialogs installed_{*this};
};

}  // namespace ombrell::test
