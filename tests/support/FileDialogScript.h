#pragma once
// File dialogs answered from a script instead of a person: installed while it lives, it records
// every dialog asked for and gives the answers in order (a cancel once the script runs out).
#include <QString>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/widgets/FileDialogs.h"

namespace ombrell {

struct AskedSaveFile {
  QString title;
  std::string suggested;
  std::vector<QString> types;  // the captions
  int type = 0;
};

class FileDialogScript final : public FileDialogs {
 public:
  FileDialogScript() = default;
  FileDialogScript(const FileDialogScript&) = delete;
  FileDialogScript& operator=(const FileDialogScript&) = delete;

  // The next dialog saves as path with the type of that index; nullopt cancels it.
  void answer(std::optional<TSaveFileChoice> choice) { answers_.push_back(std::move(choice)); }
  const std::vector<AskedSaveFile>& asked() const { return asked_; }
  // The next folder dialog chooses folder; nullopt cancels it.
  void answerFolder(std::optional<std::string> folder) { folderAnswers_.push_back(std::move(folder)); }
  // The titles and the starting folders of the folder dialogs asked for.
  const std::vector<std::pair<QString, std::string>>& askedFolders() const { return askedFolders_; }

  std::optional<TSaveFileChoice> SaveFileName(QWidget* parent, const QString& title,
                                              const std::string& suggested,
                                              const std::vector<TSaveFileType>& types, int type) override;
  std::optional<std::string> ChooseFolder(QWidget* parent, const QString& title,
                                          const std::string& start) override;

 private:
  std::deque<std::optional<TSaveFileChoice>> answers_;
  std::vector<AskedSaveFile> asked_;
  std::deque<std::optional<std::string>> folderAnswers_;
  std::vector<std::pair<QString, std::string>> askedFolders_;
  ScopedFileDialogs installed_{*this};
};

}  // namespace ombrell
