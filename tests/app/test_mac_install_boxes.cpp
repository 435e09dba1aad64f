// The boxes of the move to Applications, shown for real (offscreen), and
// the real offer on this system, which answers false at once without a box.
#include "launcher/app/MacInstallBoxes.h"
#include "tests/support/OffscreenPlatform.h"
#include "tests/support/TestProgram.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

namespace launcher::MacInstall {
namespace {

// Runs `act` on the first message box that shows while `show` runs.
template <class Show>
void whileShown(const std::function<void(QMessageBox&)>& act, Show show) {
    // Guards `act` so it runs only once, even if the timer fires again while the box is still
    // closing or another box is up.
    bool acted = false;
    QTimer poll;
    // The timer can fire only inside an event loop, so this relies on `show` running one, as a
    // modal box does. If `show` returns without a box, acted stays false and the expectation below
    // fails.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // A box that exists but isn't shown yet is skipped, so `act` never answers one before
            // it is up.
            if (!acted && box && box->isVisible()) {
                acted = true;
                act(*box);
            }
        }
    });
    poll.start(10);
    show();
    EXPECT_TRUE(acted) << "no box was shown";
}

// Sorted so the comparison holds whatever order the box lays its buttons out in.
QStringList buttonTexts(const QMessageBox& box) {
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts.push_back(button->text());
    texts.sort();
    return texts;
}

// Runs only where the process isn't a Mac. The offer, with or without an env, must return false in
// well under a second and leave no top-level window behind, which shows that no box waited for an
// answer.
TEST(MacInstallBoxes, OnThisSystemTheRealOfferAnswersFalseAtOnce) {
    const MacInstallEnv env = withMessageBoxes(MacInstallEnv::ofProcess());
    ASSERT_FALSE(env.isMac);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(offerMoveToApplications(env));
    EXPECT_FALSE(offerMoveToApplications());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST(MacInstallBoxes, TheQuestion) {
    const MacInstallEnv env = withMessageBoxes({});
    // Four ways to answer the question. Only Return, which presses the default Move button, counts
    // as a move; Not Now, Escape and closing all give false.
    const std::pair<const char*, std::function<void(QMessageBox&)>> answers[] = {
        {"Not Now",
         [](QMessageBox& box) {
             for (QAbstractButton* button : box.buttons()) {
                 if (button->text() == NOT_NOW_BUTTON)
                     button->click();
             }
         }},
        {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        {"closed", [](QMessageBox& box) { box.close(); }},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        bool moved = false;
        whileShown(
            [&](QMessageBox& box) {
                EXPECT_EQ(box.icon(), QMessageBox::Question);
                EXPECT_EQ(box.windowTitle(), "Move to Applications");
                EXPECT_EQ(box.text(), "Move Velmora to your Applications folder?");
                EXPECT_EQ(box.informativeText(),
                          "It's running from the downloaded disk image, so it can't update itself, "
                          "and it will be gone once the disk image is ejected.");
                EXPECT_EQ(buttonTexts(box), (QStringList{"Move to Applications", "Not Now"}));
                ASSERT_NE(box.defaultButton(), nullptr);
                EXPECT_EQ(box.defaultButton()->text(), "Move to Applications");
                EXPECT_EQ(box.buttonRole(box.defaultButton()), QMessageBox::AcceptRole);
                EXPECT_EQ(box.parentWidget(), nullptr);
                answer(box);
            },
            [&] { moved = env.askToMove(); });
        EXPECT_EQ(moved, std::string(name) == "Return");
    }
}

TEST(MacInstallBoxes, TheWarning) {
    const MacInstallEnv env = withMessageBoxes({});
    // The box must show the text it is given unchanged: the warning prefix followed here by a
    // sample tool failure.
    const std::string text = std::string(WARNING_TEXT) + "'/usr/bin/ditto' exited with 1";
    whileShown(
        [&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            EXPECT_EQ(box.windowTitle(), "Move to Applications");
            EXPECT_EQ(box.text().toStdString(), text);
            // One Ok button only; clicking it ends the box, which lets warnMoveFailed return.
            ASSERT_EQ(box.buttons().size(), 1);
            EXPECT_EQ(box.standardButton(box.buttons().front()), QMessageBox::Ok);
            box.buttons().front()->click();
        },
        [&] { env.warnMoveFailed(text); });
}

}  // namespace
}  // namespace launcher::MacInstall

int main(int argc, char** argv) {
    const launcher::test::TestProgram program;
    // Runs before the QApplication is built, since Qt picks its platform when the application
    // object is constructed.
    launcher::test::keepOffTheCallersDisplay();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return program.runAllTests();
}
