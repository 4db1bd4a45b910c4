/*
 * Finds the checked files whose bytes no kept copy of their own group holds. The constructor
 * flattens the plan's groups into parallel lists sharing one index; Run has a pool sort those
 * files into classes of equal bytes, then maps the classes back to rows.
 */
#include "engine/WholeContentCheck.h"

#include <algorithm>
#include <set>
#include <utility>

#include "engine/EqualGroups.h"

namespace ombrell {

TWholeContentCheck::TWholeContentCheck(const TResultRows& rows, TCleanupPlan& plan,
                                       const TWholeFileLimits& limits)
    : rows_(rows), limits_(limits) {
  for (const TCleanupPlan::TWholeCompareGroup& entry : plan.WholeCompareGroups()) {
    const auto add = [&](std::size_t row, bool isChecked) {
      files_.push_back(FileData{std::string(rows.Caption(row)), 0, rows.Identity(row), 0});
      rowOf_.push_back(row);
      groupOf_.push_back(entry.group);
      checked_.push_back(isChecked);
      bytes_ += rows.Identity(row).size;
    };
    for (const std::size_t row : entry.checked)
      add(row, true);
    for (const std::size_t row : entry.copies)
      add(row, false);
  }
}

std::optional<TWholeContent> TWholeContentCheck::Run(
    const std::function<bool(int64_t read, int64_t planned)>& meanwhile, std::chrono::milliseconds wait) {
  TWholeContent result;
  // Rows that are not compared keep kNoGroup.
  result.classOf.assign(rows_.Count(), kNoGroup);
  if (files_.empty()) return result;
  std::vector<uint32_t> classes;
  {
    TWholeFilePool pool(files_, limits_);
    const auto goOn = [&] { return !meanwhile || meanwhile(pool.BytesRead(), pool.BytesPlanned()); };
    for (;;) {
      if (pool.Wait(wait, goOn)) break;
      if (!goOn()) return std::nullopt;
    }
    // Without worker threads, Wait returns true even after meanwhile stopped the work, so it is
    // asked again before unfinished classes are taken.
    if (!goOn()) return std::nullopt;
    classes = pool.TakeClasses();
  }
  // A file whose bytes no other file holds is a class of its own.
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (classes[i] == kNoGroup) classes[i] = static_cast<uint32_t>(files_.size() + i);
  // The classes that a copy a group keeps holds, by group.
  std::set<std::pair<uint32_t, uint32_t>> keptClass;
  // Of 5 files, file 2 without a match has class 7, above every index, so an unreadable copy
  // matches no checked file.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    result.classOf[rowOf_[i]] = classes[i];
    if (!checked_[i]) keptClass.insert({groupOf_[i], classes[i]});
  }
  // The group is part of the key: equal bytes kept only in another group do not spare a checked
  // file from the list.
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (checked_[i] && !keptClass.contains({groupOf_[i], classes[i]})) result.lastCopies.push_back(rowOf_[i]);
  std::sort(result.lastCopies.begin(), result.lastCopies.end());
  return result;
}

}  // namespace ombrell
