#pragma once
// The program's file dialogs behind one interface, so that tests can answer them from a script.
// The real ones are the toolkit's own dialogs, the same on every desktop.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ScopedDialogs.h"

class QWidget;

namespace ombrell {

// One type a file can be saved as: "CSV (*.csv)" and "csv".
struct TSaveFileType {
  QString caption;
  QString suffix;
};

struct TSaveFileChoice {
  std::string path;  // the local path's bytes
  int type = 0;      // the index of the type chosen in the dialog
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Asks where to save: starts at suggested (a folder and a name) with types[type] chosen. A
  // name typed without an extension gets the chosen type's. Nothing when the user cancels.
  virtual std::optional<TSaveFileChoice> SaveFileName(QWidget* parent, const QString& title,
                                                      const std::string& suggested,
                                                      const std::vector<TSaveFileType>& types, int type) = 0;
  // Asks for a file to open, starting in folder, offering the name filters given ("JSON ファイル
  // (*.json)"), the first chosen. Only a file that exists can be chosen. Nothing when the user
  // cancels.
  virtual std::optional<std::string> OpenFileName(QWidget* parent, const QString& title,
                                                  const std::string& folder,
                                                  const std::vector<QString>& filters) = 0;
  // Asks for a folder, starting at start (empty: the home folder). Nothing when the user cancels.
  virtual std::optional<std::string> ChooseFolder(QWidget* parent, const QString& title,
                                                  const std::string& start) = 0;
};

// The toolkit's own dialog (not the desktop's), in Japanese. It does not ask before replacing a
// file: the caller does.
class WidgetFileDialogs final : public FileDialogs {
 public:
  std::optional<TSaveFileChoice> SaveFileName(QWidget* parent, const QString& title,
                                              const std::string& suggested,
                                              const std::vector<TSaveFileType>& types, int type) override;
  std::optional<std::string> OpenFileName(QWidget* parent, const QString& title, const std::string& folder,
                                          const std::vector<QString>& filters) override;
  std::optional<std::string> ChooseFolder(QWidget* parent, const QString& title,
                                          const std::string& start) override;
};

// Puts other dialogs in place of the real ones while it lives.
using ScopedFileDialogs = ScopedDialogs<FileDialogs>;

// The dialogs in use: the real ones unless a replacement is in force.
FileDialogs& CurrentFileDialogs();

}  // namespace ombrell
