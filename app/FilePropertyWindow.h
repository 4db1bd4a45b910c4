#pragma once
// The properties of one file: the desktop file manager's own window when one answers, else
// FilePropertyWindow, a small read-only window of ours. Symbolic links are described, not
// followed; a file that cannot be read shows its path and why.
#include <QDialog>
#include <string>

#include "platform/core/FilePropertyReader.h"

class QFormLayout;

namespace ombrell {

class FileManagerCaller;

class FilePropertyWindow : public QDialog {
  Q_OBJECT
 public:
  // Shows facts as they are now; the window does not follow later changes of the file.
  explicit FilePropertyWindow(const FileProperties& facts, QWidget* parent = nullptr);

  // The absolute path whose facts the window shows.
  const std::string& Path() const { return FPath; }

 private:
  void AddPathRow(const std::string& path);
  void AddRow(const QString& caption, const char* objectName, const QString& value);
  void AddFactRows(const FileProperties& facts);

  QFormLayout* form_;
  std::string FPath;
};

// Shows rawPath's properties without blocking: the file manager's window over the session bus,
// else ours, non-modal and closed with parent.
void ShowFileProperties(const std::string& rawPath, QWidget* parent);
// The same with another bus caller (tests).
void ShowFileProperties(const std::string& rawPath, QWidget* parent, FileManagerCaller& caller);

// Reads rawPath now and shows our window for it (deleted when closed); where one for the same
// file is open already, raises that one instead.
FilePropertyWindow* ShowOwnFilePropertyWindow(const std::string& rawPath, QWidget* parent);

}  // namespace ombrell
