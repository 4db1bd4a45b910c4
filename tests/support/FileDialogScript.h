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

struct AskedOpenFile {
  QString title;
  std::string folder;
  std::vector<QString> filters;
};

class FileDialogScript final : public FileDialogs {
 public:
  FileDialogScript() = default;
  FileDialogScript(const FileDialogScript&) = delete;
  FileDialogScript& operator=(const FileDialogScript&) = delete;

  // The next dialog saves as path with the type of that index; nullopt cancels it.
  void answer(std::optional<TSaveFileChoice> choice) { answers_.push_back(std::move(choice)); }
  const std::vector<AskedSaveFile>& asked() const { return asked_; }
  // The next dialog that opens a file chooses path; nullopt cancels it.
  void answerOpen(std::optional<std::string> path) { openAnswers_.push_back(std::move(path)); }
  const std::vector<AskedOpenFile>& askedOpen() const { return askedOpen_; }
  // The next folder dialog chooses folder; nullopt cancels it. The titles of those asked for.
  void answerFolder(std::optional<std::string> folder) { folders_.push_back(std::move(folder)); }
  const std::vector<QString>& askedFolders() const { return askedFolders_; }
  // The folders those folder dialogs started at.
  const std::vector<std::string>& folderStarts() const { return folderStarts_; }

  std::optional<TSaveFileChoice> SaveFileName(QWidget* parent, const QString& title,
                                              const std::string& suggested,
                                              const std::vector<TSaveFileType>& types, int type) override;
  std::optional<std::string> OpenFileName(QWidget* parent, const QString& title, const std::string& folder,
                                          const std::vector<QString>& filters) override;
  std::optional<std::string> ChooseFolder(QWidget* parent, const QString& title,
                                          const std::string& start) override;

 private:
  std::deque<std::optional<TSaveFileChoice>> answers_;
  std::vector<AskedSaveFile> asked_;
  std::deque<std::optional<std::string>> openAnswers_;
  std::vector<AskedOpenFile> askedOpen_;
  std::deque<std::optional<std::string>> folders_;
  std::vector<QString> askedFolders_;
  std::vector<std::string> folderStarts_;
  ScopedFileDialogs installed_{*this};
};

}  // namespace ombrell
