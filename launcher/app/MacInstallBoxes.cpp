/*
 * Supplies the desktop half of the move-to-Applications offer. The two box routines are put into a
 * MacInstallEnv; the offer that takes no arguments builds this process's environment, swaps in
 * those routines and hands it to the offer that takes an environment. The title, question and
 * button texts come from constants declared elsewhere.
 */
#include "launcher/app/MacInstallBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace launcher::MacInstall {
namespace {

bool askToMove() {
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QString::fromUtf8(BOX_TITLE));
    box.setText(QString::fromUtf8(QUESTION_TEXT));
    box.setInformativeText(QString::fromUtf8(QUESTION_DETAILS));
    // The move button is kept so the clicked button can be compared with it afterwards; setting it
    // as default makes Return choose the move.
    QPushButton* move = box.addButton(QString::fromUtf8(MOVE_BUTTON), QMessageBox::AcceptRole);
    box.addButton(QString::fromUtf8(NOT_NOW_BUTTON), QMessageBox::RejectRole);
    box.setDefaultButton(move);
    box.exec();
    // "Not Now", Escape and closing the box are all no.
    return box.clickedButton() == move;
}

// Shows the caller's text as it is under the shared title; the static warning call blocks until
// the box is dismissed.
void warnMoveFailed(const std::string& text) {
    QMessageBox::warning(nullptr, QString::fromUtf8(BOX_TITLE), QString::fromStdString(text));
}

}  // namespace

MacInstallEnv withMessageBoxes(MacInstallEnv env) {
    env.askToMove = askToMove;
    env.warnMoveFailed = warnMoveFailed;
    return env;
}

bool offerMoveToApplications() {
    return offerMoveToApplications(withMessageBoxes(MacInstallEnv::ofProcess()));
}

}  // namespace launcher::MacInstall
