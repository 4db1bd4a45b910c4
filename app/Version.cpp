/*
 * Builds the dialog's controls in code, fills them from a version block and keeps the owner window
 * disabled while the dialog is shown. The constructor runs BuildControls and then FormCreate,
 * which reads the strings through ReadVersionString and replaces the placeholder captions. Showing
 * the dialog leads through showEvent to FormShow, which disables the owner; closing, hiding and
 * destruction all lead back to SetOwnerEnabled(true). The flag FOwnerDisabled ties these paths
 * together, so it does no harm when several of them run for one closing.
 */
#include "app/Version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <cstdio>

#include "components/widgets/URLLink.h"

// Resource initialisers live at global scope; the icon is compiled into a static library.
static void InitProgramIconResource() {
  Q_INIT_RESOURCE(ombrell_icon);
}

namespace ombrell {
namespace {

// The TColor number holds blue in its high byte and red in its low one: 10260108 is 0x9C8E8C, so
// red 0x8C = 140, green 0x8E = 142, blue 0x9C = 156.
const QColor kPanelColour(140, 142, 156);  // TColor 10260108

// The disclaimer, one sentence part a line.
constexpr std::string_view kDisclaimerLines[] = {
    "このソフトウェアの使用に関して、直接的または", "間接的に生じる一切の損害当について、",
    "作者は如何なる責任も負いません。", "このことは、このソフトウェアの使用をもって",
    "同意されたものと見なします。"};

// The legal notice, also stored as LegalCopyright in the version information.
constexpr std::string_view kLegalNotice = "(C) Ombrell 開発チーム　無保証で提供されます";

// The length is passed along because a string_view need not end in a null character.
QString Utf8Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Disclaimer() {
  QStringList lines;
  for (std::string_view line : kDisclaimerLines)
    lines << Utf8Text(line);
  return lines.join(u'\n');
}

QFont DialogFont(int pixelSize) {
  QFont font;
  font.setFamilies(
      {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  font.setPixelSize(pixelSize);
  return font;
}

// Changes a copy of the widget's palette and sets it back, so the other colour roles stay as they
// were.
void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette colours = widget->palette();
  colours.setColor(QPalette::WindowText, colour);
  widget->setPalette(colours);
}

// An auto-sized label at its design place with its design caption.
template <typename Label>
Label* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& caption) {
  auto* label = new Label(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setText(caption);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// A QLabel outside a layout does not grow with its text, so the size is fitted again after each
// change.
void SetCaption(QLabel* label, const QString& caption) {
  label->setText(caption);
  label->adjustSize();
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QRect& place, const QString& caption) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(place);
  return box;
}

// Prefers the icon set for the application; the built-in one serves only when none is set.
QIcon ApplicationIcon() {
  const QIcon icon = QApplication::windowIcon();
  return icon.isNull() ? ProgramIcon() : icon;
}

}  // namespace

// The index is checked before the block, so an index of 12 or more throws even when info is empty.
void ReadVersionString(std::uint8_t index, std::string& result, VersionBlob info) {
  if (index >= VersionKeyNames.size()) throw std::out_of_range("ReadVersionString: key index out of range");
  if (info.empty()) return;

  const VersionValue translation = VersionQueryValue(info, "\\VarFileInfo\\Translation");
  // A list shorter than one entry counts as none: there is no language to read.
  if (translation.length < 4) throw EVersionInfoError("情報の取得に失敗しました");
  const std::uint32_t first = VersionValueDword(translation, 0);

  // The low word of the entry comes first, then the high word, each as four hex digits: 0x04B00411
  // gives \StringFileInfo\041104B0\. That path is 25 characters long, well within the buffer.
  char subBlock[64];
  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04X%04X\\", first & 0xFFFF, first >> 16);
  const VersionValue value =
      VersionQueryValue(info, std::string(subBlock) + std::string(VersionKeyNames[index]));
  if (value.length > 0) result = VersionValueText(value);
}

void ReadVersionString(std::uint8_t index, std::string& result) {
  ReadVersionString(index, result, EmbeddedVersionInfo());
}

QIcon ProgramIcon() {
  InitProgramIconResource();
  return QIcon(QStringLiteral(":/ombrell/icons/ombrell.svg"));
}

// The Qt parent is null, so Qt's own parent-child deletion does not apply and the destroyed
// connection takes its place. A dialog with an owner must therefore be created with new.
TfrmVersion::TfrmVersion(QWidget* owner, VersionBlob versionInfo)
    : QDialog(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FOwner(owner),
      FVersionInfo(versionInfo) {
  if (FOwner) {
    connect(FOwner, &QObject::destroyed, this, [this] {
      // Cleared before the delete because the destructor calls SetOwnerEnabled, which must not
      // touch an owner that is itself being destroyed.
      FOwner = nullptr;
      delete this;
    });
  }
  // The controls have to exist before FormCreate writes to them.
  BuildControls();
  FormCreate(this);
}

// Gives the owner back if the dialog is deleted while it is still showing.
TfrmVersion::~TfrmVersion() {
  SetOwnerEnabled(true);
}

void TfrmVersion::BuildControls() {
  setObjectName(QStringLiteral("frmVersion"));
  setWindowTitle(QStringLiteral("バージョン情報"));
  setFixedSize(371, 353);
  setFont(DialogFont(12));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kPanelColour);
  setPalette(colours);
  setAutoFillBackground(true);

  Image2 = new QLabel(this);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(4, 16, 32, 32);

  Label1 = MakeLabel<QLabel>(this, "Label1", 66, 24, QStringLiteral("Label1"));
  Label1->setFont(DialogFont(27));
  SetTextColour(Label1, Qt::white);
  // MakeLabel measured the caption in the font of that moment, so the larger font needs a new fit.
  Label1->adjustSize();

  Label2 = MakeLabel<QLabel>(this, "Label2", 0, 56, QStringLiteral("Label1"));
  Label2->setFont(DialogFont(16));
  Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetTextColour(Label2, Qt::white);

  GroupBox1 = MakeGroupBox(this, "GroupBox1", QRect(77, 88, 217, 57), QStringLiteral("作者名"));
  Label3 = MakeLabel<QLabel>(GroupBox1, "Label3", 20, 24, Utf8Text(kAuthorName));

  GroupBox2 =
      MakeGroupBox(this, "GroupBox2", QRect(77, 160, 217, 81), QStringLiteral("最新版・サポート情報"));
  URLLink1 = MakeLabel<TURLLink>(GroupBox2, "URLLink1", 8, 24, QStringLiteral("URLLink1"));
  URLLink1->SetURLType(tpURL);
  URLLink1->SetLink(Utf8Text(kWebAddress));
  URLLink1->SetEnableShowHint(false);
  URLLink2 = MakeLabel<TURLLink>(GroupBox2, "URLLink2", 8, 56, Utf8Text(kMailAddress));
  URLLink2->SetURLType(tpMAIL);
  URLLink2->SetLink(Utf8Text(kMailAddress));
  URLLink2->SetEnableShowHint(false);

  Label4 = new QLabel(QStringLiteral("Label4"), this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setGeometry(77, 264, 268, 81);
  Label4->setWordWrap(true);
  Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Label6 = MakeLabel<QLabel>(this, "Label6", 8, 341, Utf8Text(kLegalNotice));
  SetTextColour(Label6, Qt::black);

  btnClose = new QPushButton(QStringLiteral("閉じる"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setGeometry(264, 328, 105, 25);
  btnClose->setDefault(true);
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(btnClose); });
}

// Goes through the controls in order, so the point of failure decides which ones are filled. An
// empty version block is no failure: both reads leave the text empty, and the labels show nothing
// and a bare "Version: ".
void TfrmVersion::FormCreate(QObject*) {
  // Any failure ends the filling here; the controls not reached keep their design captions.
  try {
    std::string text;
    ReadVersionString(9, text, FVersionInfo);
    SetCaption(Label1, QString::fromStdString(text));

    // ReadVersionString leaves the text alone when the key is absent; without this the product
    // name would appear as the version.
    text.clear();
    ReadVersionString(10, text, FVersionInfo);
    SetCaption(Label2, QStringLiteral("Version: ") + QString::fromStdString(text));
    // Keeps the right edge at x = 308 whatever the length: a label 120 wide starts at 188.
    Label2->move(308 - Label2->width(), 56);

    SetCaption(Label4, Disclaimer());
    // SetCaption has just fitted the label to its text, so the design size is put back.
    Label4->resize(268, 81);  // fixed size, wrapped
    SetCaption(URLLink1, Utf8Text(kWebSiteTitle) + u'\n' + Utf8Text(kWebAddress));

    const QPixmap picture = ApplicationIcon().pixmap(32, 32);
    Image2->setPixmap(picture);
    // Uses the size without the screen's scale factor: a 64 by 64 picture at ratio 2 gives a 32 by
    // 32 label.
    if (!picture.isNull()) Image2->resize(picture.deviceIndependentSize().toSize());
  } catch (const std::exception&) {
  }
}

void TfrmVersion::FormShow(QObject*) {
  SetOwnerEnabled(false);
}

// Enables the owner while the dialog is still visible; the call from hideEvent then finds nothing
// left to do.
void TfrmVersion::FormCloseQuery(QObject*, bool& CanClose) {
  SetOwnerEnabled(true);
  CanClose = true;
}

void TfrmVersion::btnCloseClick(QObject*) {
  close();
}

// QDialog's own reject would hide the dialog without a close event, so FormCloseQuery would be
// skipped.
void TfrmVersion::reject() {
  close();
}

void TfrmVersion::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example on restoring a minimised window;
  // they must not move the dialog back to the centre.
  if (event->spontaneous()) return;
  // Keep the dialog above its owner without making it a Qt child (that would disable it too).
  if (FOwner && FOwner->window()->windowHandle() && windowHandle())
    windowHandle()->setTransientParent(FOwner->window()->windowHandle());
  CentreOnScreen();
  FormShow(this);
}

// The base handler is not called: QDialog's version calls reject(), which here leads back to
// close().
void TfrmVersion::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  FormCloseQuery(this, canClose);
  // Closing only hides the dialog; it lives until its owner goes.
  if (canClose)
    event->accept();
  else
    event->ignore();
}

void TfrmVersion::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // However the dialog was hidden, the main window must not stay disabled.
  if (!event->spontaneous()) SetOwnerEnabled(true);
}

// Acts only on a real change. Enabling does nothing unless this dialog disabled the owner before,
// and a second disabling is ignored.
void TfrmVersion::SetOwnerEnabled(bool enabled) {
  if (!FOwner || enabled != FOwnerDisabled) return;
  FOwner->setEnabled(enabled);
  FOwnerDisabled = !enabled;
}

void TfrmVersion::CentreOnScreen() {
  QScreen* screen = FOwner ? FOwner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The frame rectangle includes the title bar, and move() places the frame too, so the whole
  // window is centred in the area left free by panels.
  QRect place = frameGeometry();
  place.moveCenter(screen->availableGeometry().center());
  move(place.topLeft());
}

}  // namespace ombrell
