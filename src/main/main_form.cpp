#include "main/main_form.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "catalog/catalog_loader.h"
#include "catalog/catalog_location.h"
#include "catalog/entry_ref.h"
#include "decode/render_record.h"
#include "disc/archive_location.h"
#include "export/bmp_writer.h"
#include "main/drive_combo_box.h"
#include "main/drop_handler.h"
#include "main/error_display.h"
#include "main/frame_placement.h"
#include "main/icons.h"
#include "main/list_box.h"
#include "main/picture_control.h"
#include "main/qt_translations.h"
#include "platform/config_home.h"
#include "platform/cp932.h"

namespace quillmar {

namespace {

constexpr int kClientWidth = 496;
constexpr int kClientHeight = 272;
// The about panel's version and notice lines, as the layout places them.
constexpr QRect kVersionSlot(126, 88, 63, 12);
constexpr QRect kNoticeSlot(44, 108, 236, 12);

const char* const kWindowFontFamily = "ＭＳ Ｐゴシック";
const char* const kLabelFontFamily = "Times New Roman";

QString Display(std::string_view cp932) {
  return QString::fromStdString(Cp932ToUtf8(cp932));
}

// A font of a Windows family, named by the installed font that stands in for it: Qt would otherwise first
// ask fontconfig for the Windows name itself, a search of every installed font (its cost of the start-up is
// in the README).
QFont InstalledFont(const char* windowsFamily) {
  return QFont(QFont::substitute(QString::fromUtf8(windowsFamily)));
}

QFont WindowFont() {
  QFont font = InstalledFont(kWindowFontFamily);
  font.setPixelSize(12);
  return font;
}

}  // namespace

void InstallFontSubstitutes() {
  QFont::insertSubstitution(QString::fromUtf8(kWindowFontFamily), "IPAPGothic");
  QFont::insertSubstitution(kLabelFontFamily, "Liberation Serif");
}

namespace {
// The style of the application without the one picture that the menu bar's constructor asks for: the
// button that scrolls a menu bar too narrow for its menus, which this window's never is. Reading that
// picture, a PNG file of Qt's resources, would load every image format plugin at start-up.
class TWindowStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
    if (icon == SP_ToolBarHorizontalExtensionButton) return QIcon();
    return QProxyStyle::standardIcon(icon, option, widget);
  }
};
}  // namespace

TMainForm::TMainForm(const DriveTableSources& sources, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
  InstallFontSubstitutes();
  if (dynamic_cast<TWindowStyle*>(QApplication::style()) == nullptr) {
    QApplication::setStyle(new TWindowStyle(QApplication::style()));
  }
  setWindowTitle(kWindowCaption);
  setFont(WindowFont());
  BuildLayout(sources);
  BuildMenu();
  ConnectEvents();
  // The window is centred on the screen when first shown, and never again.
  new TFramePlacement(this, 2, false);
  // The window takes the size of its menu bar and client area, and the user can't change it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildLayout(const DriveTableSources& sources) {
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  // Created in the members' order, so the focus chain starts with the entry list. The save dialog comes
  // with the first export (see SaveDialog).
  ListBox1 = new TListBox(client);
  ListBox1->setGeometry(8, 62, 146, 204);
  ListBox1->setEnabled(false);

  DriveComboBox1 = new TDriveComboBox(sources, client);
  DriveComboBox1->setGeometry(8, 7, 146, 18);

  Panel1 = new QFrame(client);
  Panel1->setGeometry(164, 6, 324, 260);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(2);

  Image2 = new TPictureControl(TPictureControl::TPlacement::Centre, Panel1);
  Image2->setGeometry(2, 2, 320, 256);

  Image1 = new TPictureControl(TPictureControl::TPlacement::TopLeft, Panel1);
  Image1->setGeometry(62, 52, 32, 32);
  Image1->hide();

  Button1 = new QPushButton("OK", Panel1);
  Button1->setGeometry(124, 172, 75, 25);
  Button1->setFocusPolicy(Qt::StrongFocus);
  // Outside a dialog a push button takes Space alone; Enter and Return press it too, as in a dialog.
  Button1->setAutoDefault(true);
  Button1->hide();

  Label1 = new QLabel(kWindowCaption, Panel1);
  QFont titleFont = InstalledFont(kLabelFontFamily);
  titleFont.setPixelSize(27);
  titleFont.setBold(true);
  titleFont.setItalic(true);
  Label1->setFont(titleFont);
  Label2 = new QLabel(kVersionText, Panel1);
  Label3 = new QLabel(kNoticeText, Panel1);
  // The labels are laid out when the about panel is first shown (LayOutAboutPanel), so that start-up
  // neither loads the title's font nor lays out texts that nobody sees yet.
  Label1->move(111, 52);
  Label2->setGeometry(kVersionSlot);
  Label3->setGeometry(kNoticeSlot);
  for (QLabel* label : {Label1, Label2, Label3}) label->hide();

  ComboBox1 = new QComboBox(client);
  ComboBox1->setGeometry(8, 34, 146, 20);
  ComboBox1->setEditable(false);

  QWidget::setTabOrder(ListBox1, DriveComboBox1);
  QWidget::setTabOrder(DriveComboBox1, Button1);
  QWidget::setTabOrder(Button1, ComboBox1);
}

void TMainForm::BuildMenu() {
  MainMenu1 = new QMenuBar(this);
  // The menu stays in the window on desktops with a global menu, so the client area stays below it.
  MainMenu1->setNativeMenuBar(false);
  setMenuBar(MainMenu1);
  File1 = new QAction("終了(&X)", this);
  Help1 = new QAction("Quillmarについて(&A)", this);
  File2 = MainMenu1->addMenu("ファイル(&F)");
  File2->addAction(File1);
  Help2 = MainMenu1->addMenu("ヘルプ(&H)");
  Help2->addAction(Help1);
  // Menus are windows of their own and inherit no font.
  File2->setFont(WindowFont());
  Help2->setFont(WindowFont());
}

void TMainForm::ConnectEvents() {
  // A refill from code blocks the list's signals, so only the user's moves reach the handler.
  connect(ListBox1, &QListWidget::currentRowChanged, this,
          [this] { RunGuarded(this, [this] { ListBox1Click(); }); });
  DriveComboBox1->OnChange = [this] { RunGuarded(this, [this] { DriveComboBox1Change(); }); };
  // activated comes from the user alone; selecting from code raises none.
  connect(ComboBox1, &QComboBox::activated, this,
          [this] { RunGuarded(this, [this] { ComboBox1Change(); }); });
  Image2->OnDblClick = [this] { RunGuarded(this, [this] { Image2DblClick(); }); };
  connect(File1, &QAction::triggered, this, [this] { RunGuarded(this, [this] { File1Click(); }); });
  connect(Help1, &QAction::triggered, this, [this] { RunGuarded(this, [this] { Help1Click(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { Button1Click(); }); });
  InstallDropHandler(*this, *DriveComboBox1);
  // Ctrl+C belongs to the window, whichever control has the focus, and to no menu.
  auto* copy = new QAction(this);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WindowShortcut);
  addAction(copy);
  connect(copy, &QAction::triggered, this, [this] { RunGuarded(this, [this] { CopyPicture(); }); });
}

void TMainForm::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (!ActivationAsked_) {
    ActivationAsked_ = true;
    // Window managers activate a window once shown; without one (a bare X server) nothing would, and the
    // first activation, which loads the catalogue, would never come. Asked after the first paint, so that
    // the platforms that activate by themselves show the window before the load.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!isActiveWindow()) activateWindow();
        },
        Qt::QueuedConnection);
  }
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !Activated_) {
    Activated_ = true;
    // Run after Qt has finished the activation, so that a box shown by the load is not opened inside it.
    QMetaObject::invokeMethod(
        this, [this] { FinishStartUp(); }, Qt::QueuedConnection);
  }
}

void TMainForm::FinishStartUp() {
  if (ListBox1->isEnabled()) {
    ListBox1->setFocus(Qt::ActiveWindowFocusReason);
  } else {
    DriveComboBox1->setFocus(Qt::ActiveWindowFocusReason);
  }
  RunGuarded(this, [this] { FormActivate(); });
  // An image given on the command line that can't be read says why; a drive chosen in the list does not.
  const std::optional<char> given = DriveComboBox1->Table().GivenDrive();
  if (given && DriveComboBox1->Drive() == given) RunGuarded(this, [this] { DriveComboBox1->CheckHeldImage(); });
  if (OnStartUpDone) OnStartUpDone();
}

QFileDialog* TMainForm::SaveDialog() {
  // Building Qt's file dialog takes as long as all the rest of the window, so it is built when first needed
  // and then kept for the rest of the run.
  if (SaveDialog1 == nullptr) {
    InstallQtTranslations();
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilter("ビットマップ(*.bmp)");
    SaveDialog1->setDefaultSuffix("bmp");
    // The dialog stands a third of the free height down the screen, at every showing.
    new TFramePlacement(SaveDialog1, 3, true);
  }
  return SaveDialog1;
}

namespace {
// Shared with the other readers (a running export, say); only an import holds the archive alone. Read
// ahead, since a record is read in many small pieces.
constexpr ArchiveAccess kViewerAccess{ArchiveSharing::SharedRead, /*ReadAhead=*/true};
}  // namespace

void TMainForm::RF(std::int32_t offset, int slot) {
  RenderRecord(LocateArchiveOnDrive(DriveComboBox1->Table(), DriveComboBox1->Drive()), offset, slot,
               Image1->Bitmap(), Image2->Bitmap(), kViewerAccess);
  Image1->BitmapChanged();
  Image2->BitmapChanged();
}

void TMainForm::FormActivate() {
  // The application's icon as the program set it, drawn anew only where none was set.
  const QIcon applicationIcon = QGuiApplication::windowIcon();
  setWindowIcon(applicationIcon.isNull() ? ApplicationIcon() : applicationIcon);
  try {
    // Started from a desktop menu, the current folder is the home folder; the configuration folder then
    // holds the catalogue.
    LoadCatalog(ViewerCatalogPath(QuillmarConfigDir()), Sections_,
                [this](const std::string& caption) { ComboBox1->addItem(Display(caption)); });
  } catch (...) {
    // Qt's combo box selects the first item appended; the load selects a section only once it has read
    // the whole file.
    ComboBox1->setCurrentIndex(-1);
    throw;
  }
  ComboBox1->setCurrentIndex(0);
  ComboBox1Change();
}

void TMainForm::ListBox1Click() {
  if (!Button1->isHidden()) return;
  const std::string_view ref = Sections_.EntryRef(ComboBox1->currentIndex() + 1, ListBox1->currentRow());
  const EntryOffsets offsets = ParseEntryRef(ref);
  if (!offsets.Second) {
    RF(offsets.First, 0);
    return;
  }
  // A pair is drawn as RF(first, 0) and then RF(second, 1) leave it, in one pass: each record straight
  // into its half. Where only the second fails, the first is shown alone before its failure.
  const std::exception_ptr secondFailure =
      RenderPair(LocateArchiveOnDrive(DriveComboBox1->Table(), DriveComboBox1->Drive()), offsets.First,
                 *offsets.Second, Image1->Bitmap(), Image2->Bitmap(), kViewerAccess);
  Image1->BitmapChanged();
  Image2->BitmapChanged();
  if (secondFailure) std::rethrow_exception(secondFailure);
}

void TMainForm::DriveComboBox1Change() {
  const std::optional<char> drive = DriveComboBox1->Drive();
  const bool present = drive && ArchiveExists(DriveComboBox1->Table(), *drive);
  ListBox1->setEnabled(present);
  ComboBox1->setEnabled(present);
}

void TMainForm::Image2DblClick() {
  QFileDialog* dialog = SaveDialog();
  dialog->selectFile(QString());
  // selectFile ignores an empty name, so the name box is emptied directly.
  if (auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit")) nameBox->clear();
  const int result = dialog->exec();
  // Return pressed while the name completer's popup shows closes the dialog with the popup still open
  // over the window, where it would take the next click or key.
  for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
    if (QAbstractItemView* popup = completer->popup(); popup && popup->isVisible()) popup->hide();
  }
  // Not every platform hands the activation back when a modal window closes.
  activateWindow();
  if (result != QDialog::Accepted) return;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return;
  // The path is taken whole, however long; one that the file system refuses fails when it is created.
  const QByteArray path = QFile::encodeName(chosen.first());
  // The current directory follows the folder that the dialog showed last.
  QDir::setCurrent(dialog->directory().absolutePath());
  WriteBmpFile(Image2->Bitmap(), path.toStdString());
}

void TMainForm::CopyPicture() {
  const TBitmap15& picture = Image2->Bitmap();
  if (picture.Empty()) return;
  // The bitmap holds its rows bottom-up, the clipboard's image top-down; mirroring makes the copy that the
  // clipboard keeps, in the picture's own 15-bit pixels.
  const QImage rows(picture.Bits(), picture.Width(), picture.Height(),
                    static_cast<qsizetype>(picture.Stride()), QImage::Format_RGB555);
  QGuiApplication::clipboard()->setImage(rows.mirrored(false, true));
}

void TMainForm::File1Click() {
  close();
}

void TMainForm::Help1Click() {
  Image1->SetIcon(ApplicationIconImage(32));
  LayOutAboutPanel();
  SetAboutPanelShown(true);
}

void TMainForm::LayOutAboutPanel() {
  Label1->adjustSize();
  // The two lines in the window's font keep their slots; a line wider than its slot in the installed font
  // grows equally on both sides, so it is neither cut off nor pushed off the panel's centre.
  for (const auto& [label, slot] : {std::pair{Label2, kVersionSlot}, std::pair{Label3, kNoticeSlot}}) {
    const QSize text = label->sizeHint();
    const int extra = std::max(0, text.width() - slot.width());
    label->setGeometry(
        slot.adjusted(-extra / 2, 0, extra - extra / 2, std::max(0, text.height() - slot.height())));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  }
}

void TMainForm::Button1Click() {
  SetAboutPanelShown(false);
}

// The about panel and the picture pane share Panel1: one of them is shown at a time.
void TMainForm::SetAboutPanelShown(bool shown) {
  for (QWidget* control :
       {static_cast<QWidget*>(Image1), static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
        static_cast<QWidget*>(Label3), static_cast<QWidget*>(Button1)}) {
    control->setVisible(shown);
  }
  Image2->setVisible(!shown);
}

void TMainForm::ComboBox1Change() {
  QStringList names;
  for (const std::string_view name : Sections_.Section(ComboBox1->currentIndex() + 1).EntryNames) {
    names << Display(name);
  }
  ListBox1->Refill(names);
}

}  // namespace quillmar
