#include "main/error_display.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "main/qt_translations.h"

namespace quillmar {

std::string FailureBoxText(const std::string& message) {
  // Every byte of a multibyte UTF-8 character is 0x80 or more, so comparing the last byte decides as the
  // comparison of the last character does.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void ShowFailure(QWidget* parent, const std::string& message) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  // A window that has just asked for the activation (the main window, right after the save dialog) is not
  // active yet on every platform; the box's parent window is then the one to get it back.
  QWidget* active = QApplication::activeWindow();
  if (active == nullptr && parent != nullptr) active = parent->window();
  const QPointer<QWidget> wasActive = active;
  InstallQtTranslations();
  // The caption is the application's name, which Qt takes from the executable's file name.
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                  QString::fromStdString(FailureBoxText(message)), QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  // Not every platform hands the activation back when a modal window closes.
  if (wasActive) wasActive->activateWindow();
}

}  // namespace quillmar
