#include "platform/widgets/FileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace ombrell {

namespace {

// The first match wins, so two types with the same caption both give the lower index.
int TypeOfFilter(const std::vector<TSaveFileType>& types, const QString& filter, int fallback) {
  for (std::size_t i = 0; i < types.size(); ++i)
    if (types[i].caption == filter) return static_cast<int>(i);
  return fallback;
}

void UseJapaneseLabels(QFileDialog& dialog) {
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("保存する場所:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類:"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存(&S)"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
}

}  // namespace

std::optional<TSaveFileChoice> WidgetFileDialogs::SaveFileName(QWidget* parent, const QString& title,
                                                               const std::string& suggested,
                                                               const std::vector<TSaveFileType>& types,
                                                               int type) {
  QFileDialog dialog(parent, title);
  dialog.setObjectName(QStringLiteral("SaveFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The path can still gain an extension after the dialog closes, so a question asked in here
  // could be about a different file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  UseJapaneseLabels(dialog);
  QStringList filters;
  for (const TSaveFileType& t : types)
    filters << t.caption;
  dialog.setNameFilters(filters);
  // An index out of range, such as -1, leaves the dialog's own first choice in place.
  if (type >= 0 && static_cast<std::size_t>(type) < types.size())
    dialog.selectNameFilter(types[static_cast<std::size_t>(type)].caption);
  dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(suggested)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  TSaveFileChoice choice;
  choice.type = TypeOfFilter(types, dialog.selectedNameFilter(), type);
  QString path = dialog.selectedFiles().front();
  // The type chosen last decides the extension of a name typed without one.
  if (!QFileInfo(path).fileName().contains(QLatin1Char('.')) && choice.type >= 0 &&
      static_cast<std::size_t>(choice.type) < types.size()) {
    // With the csv type chosen, "report" becomes "report.csv"; a name that has a dot anywhere
    // stays as typed.
    path += QLatin1Char('.') + types[static_cast<std::size_t>(choice.type)].suffix;
  }
  choice.path = QFile::encodeName(path).toStdString();
  return choice;
}

std::optional<std::string> WidgetFileDialogs::OpenFileName(QWidget* parent, const QString& title,
                                                           const std::string& folder,
                                                           const std::vector<QString>& filters) {
  QFileDialog dialog(parent, title, QFile::decodeName(QByteArray::fromStdString(folder)));
  dialog.setObjectName(QStringLiteral("OpenFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("ファイルの場所:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類:"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("開く(&O)"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
  QStringList names;
  for (const QString& filter : filters)
    names << filter;
  dialog.setNameFilters(names);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

std::optional<std::string> WidgetFileDialogs::ChooseFolder(QWidget* parent, const QString& title,
                                                           const std::string& start) {
  QFileDialog dialog(parent, title);
  dialog.setObjectName(QStringLiteral("FolderDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("場所:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("フォルダ:"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("選択(&S)"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
  dialog.setDirectory(start.empty() ? QDir::homePath() : QFile::decodeName(QByteArray::fromStdString(start)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

FileDialogs& CurrentFileDialogs() {
  static WidgetFileDialogs dialogs;
  FileDialogs* installed = ScopedFileDialogs::Installed();
  return installed ? *installed : dialogs;
}

}  // namespace ombrell
