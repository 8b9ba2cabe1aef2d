#include "Clipvane/Ui/Handoff.hpp"

#include <QLabel>
#include <QMessageBox>

namespace clipvane::ui {

void showHandoffFailure(QWidget* parent, const QString& message, const QString& path) {
    auto* note = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok,
                                 parent != nullptr ? parent->window() : nullptr);
    note->setObjectName(QStringLiteral("handoffFailure"));
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setWindowModality(Qt::WindowModal);
    note->setTextFormat(Qt::PlainText);
    // The path on a line of its own: a file name is data, shown as it is and copyable.
    note->setInformativeText(path);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (QLabel* label : note->findChildren<QLabel*>()) {
        if (label->text() == path) label->setTextFormat(Qt::PlainText);
    }
    note->open();
}

}  // namespace clipvane::ui
