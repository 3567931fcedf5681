// TMainForm: the viewer's one window. The members and handlers keep the order in which the window is
// described; each handler is entered through the error display's guard.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>

#include "catalog/section_table.h"
#include "disc/drive_table.h"

class QAction;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace quillmar {

class TDriveComboBox;
class TListBox;
class TPictureControl;

// The window's caption and the about panel's texts.
inline constexpr const char* kWindowCaption = "Quillmar";
inline constexpr const char* kVersionText = "Version 1.00";
inline constexpr const char* kNoticeText = "(C) 2026 Quillmar developers. GPL-3.0+";

// Maps the Windows font families that the window names to the installed fonts drawn to their metrics.
void InstallFontSubstitutes();

class TMainForm : public QMainWindow {
 public:
  // Builds the window from its layout; the drive selector reads the drive table from sources and records
  // the drive of the current directory.
  explicit TMainForm(const DriveTableSources& sources, QWidget* parent = nullptr);
  ~TMainForm() override;

  QFileDialog* SaveDialog1 = nullptr;  // made by the first export, then kept
  TListBox* ListBox1 = nullptr;
  TDriveComboBox* DriveComboBox1 = nullptr;
  QFrame* Panel1 = nullptr;
  TPictureControl* Image2 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QAction* File1 = nullptr;
  QAction* Help1 = nullptr;
  QMenu* File2 = nullptr;
  QMenu* Help2 = nullptr;
  TPictureControl* Image1 = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox1 = nullptr;

  // The handlers, callable directly; they raise the failures that the guard of the wiring shows.
  // Draws the record at offset of the held drive's archive into the pane at slot 0 or 1.
  void RF(std::int32_t offset, int slot);
  // Sets the window icon, loads the catalogue of the current directory, lists section 1.
  void FormActivate();
  // Draws the chosen entry, unless the about panel is shown.
  void ListBox1Click();
  // The archive check: enables the two lists exactly when the held drive's root holds the archive.
  void DriveComboBox1Change();
  // Saves the pane's picture under the name chosen in the save dialog.
  void Image2DblClick();
  // Closes the window, which ends the program.
  void File1Click();
  // Shows the about panel.
  void Help1Click();
  // Hides the about panel.
  void Button1Click();
  // Lists the entries of the chosen section.
  void ComboBox1Change();
  // Ctrl+C: puts the pane's whole picture (a pair with both halves) on the clipboard in its own 15-bit
  // colours; without a picture the clipboard keeps what it holds.
  void CopyPicture();

  // Runs once, when start-up is over: the window is shown and active, the focus is set and the activation
  // handler has run (used to time the start-up).
  std::function<void()> OnStartUpDone;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildLayout(const DriveTableSources& sources);
  void BuildMenu();
  void ConnectEvents();
  void FinishStartUp();
  // Shows the about panel's five controls and hides the picture pane, or the other way round.
  void SetAboutPanelShown(bool shown);
  // Places the about panel's three labels by the size of their texts.
  void LayOutAboutPanel();
  QFileDialog* SaveDialog();

  SectionTable Sections_;
  bool ActivationAsked_ = false;
  bool Activated_ = false;
};

}  // namespace quillmar
