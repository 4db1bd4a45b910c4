/*
 * Each kind of dialog takes its answer from the front of a queue of its own, so an answer meant
 * for opening a file is not used up by a folder dialog. The request is recorded before the queue
 * is looked at, so a dialog the script had no answer for still shows in the record.
 */
#include "tests/support/FileDialogScript.h"

namespace ombrell {

std::optional<TSaveFileChoice> FileDialogScript::SaveFileName(QWidget*, const QString& title,
                                                              const std::string& suggested,
                                                              const std::vector<TSaveFileType>& types,
                                                              int type) {
  AskedSaveFile asked{title, suggested, {}, type};
  for (const TSaveFileType& t : types)
    asked.types.push_back(t.caption);
  asked_.push_back(std::move(asked));
  // An empty queue and a queued nullopt look alike to the caller: after one path and one nullopt,
  // the second and third calls both return nullopt, but only the second takes an entry.
  if (answers_.empty()) return std::nullopt;
  std::optional<TSaveFileChoice> choice = std::move(answers_.front());
  answers_.pop_front();
  return choice;
}

std::optional<std::string> FileDialogScript::OpenFileName(QWidget*, const QString& title,
                                                          const std::string& folder,
                                                          const std::vector<QString>& filters) {
  askedOpen_.push_back(AskedOpenFile{title, folder, filters});
  if (openAnswers_.empty()) return std::nullopt;
  std::optional<std::string> path = std::move(openAnswers_.front());
  openAnswers_.pop_front();
  return path;
}

std::optional<std::string> FileDialogScript::ChooseFolder(QWidget*, const QString& title,
                                                          const std::string& start) {
  // Title and start are added together, so the same index in both lists means the same dialog.
  askedFolders_.push_back(title);
  folderStarts_.push_back(start);
  if (folders_.empty()) return std::nullopt;
  std::optional<std::string> folder = std::move(folders_.front());
  folders_.pop_front();
  return folder;
}

}  // namespace ombrell
