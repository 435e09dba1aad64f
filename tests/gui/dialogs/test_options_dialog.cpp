/*
 * Checks the display options dialog. It shows two radio choices and keeps game_api.txt in the
 * working folder at one of two values, pandagl or pandadx9. The dialog runs its own modal loop
 * while it is being constructed. So the fixture's run() first arms a zero-delay timer; when the
 * timer fires inside that loop, it finds the dialog as the active modal widget, lets the test act
 * on it and closes it. Two helpers capture the launcher's standard streams and cap the size of
 * files the process may write. With them the tests can check what a failure at set-up or at a
 * write reports, and where the report goes.
 */
#include "launcher/globals/Log.h"
#include "launcher/gui/dialogs/OptionsDialog.h"

#include "tests/gui/GuiTest.h"
#include "tests/gui/TestHosts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace launcher;
using namespace launcher::gui;
using namespace launcher::test;

namespace {

namespace fs = std::filesystem;

// Keeps what the launcher writes to standard output and standard error
// apart, so a test sees which stream a report went to.
class Streams final {
public:
    // Installs both recorders as the launcher's streams for this object's lifetime. The destructor
    // installs null for both.
    Streams() { setStandardStreams(&m_out, &m_err); }
    ~Streams() { setStandardStreams(nullptr, nullptr); }
    const std::string& out() const { return m_out.text; }
    const std::string& err() const { return m_err.text; }

private:
    // Appends each write to text; flush has nothing to push.
    struct Recorder final : OutputStream {
        void write(std::string_view text) override { this->text += text; }
        void flush() override {}
        std::string text;
    };
    Recorder m_out;
    Recorder m_err;
};

// Makes every write of this process beyond `bytes` of a file fail, as a full
// disk would, also for root (to whom permissions are no obstacle).
class FileSizeLimit final {
public:
    // Saves the old limit and SIGXFSZ handler, then ignores the signal so that an oversized write
    // fails with an error instead of ending the process. Only the soft limit is lowered.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores in the reverse order of setting: first the limit, then the handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

struct OptionsDialogTest : ::testing::Test {
    // The main window is shown first, because the canvas becomes the dialog's parent.
    OptionsDialogTest() { main.window.show(); }

    // Opens the dialog as the options button does, in the working folder.
    // `whileOpen` runs from the dialog's own event loop once it shows (never,
    // when it does not); the dialog is closed afterwards if it is still open.
    // Answers whether it showed.
    bool run(const std::function<void(OptionsDialog*)>& whileOpen = {}) {
        bool shown = false;
        // A zero-delay single-shot timer cannot fire before an event loop runs. The first loop
        // that runs is the dialog's own.
        QTimer poke;
        poke.setSingleShot(true);
        QObject::connect(&poke, &QTimer::timeout, [&] {
            // If no OptionsDialog is the active modal widget, the dialog never showed and shown
            // stays false.
            auto* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            if (whileOpen)
                whileOpen(dialog);
            // Closing ends the dialog's loop, which lets the construction below finish.
            if (dialog->isVisible())
                dialog->close();
        });
        poke.start(0);
        // This returns only after the dialog's loop ends, or right away when the dialog does not
        // show.
        OptionsDialog dialog(main.canvas);
        return shown;
    }

    // Reads the file from folder, which is the working folder because of cwd.
    std::string file() { return folder.read("game_api.txt"); }

    static QPoint centreOf(QWidget* widget, QWidget* in) {
        return widget->mapTo(in, widget->rect().center());
    }
    // Clicks as the window system delivers them, to whatever lies there.
    static void clickAt(OptionsDialog* dialog, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(dialog->windowHandle(), button, {}, at);
    }
    // Finds a radio button by its exact label. Returns nullptr when none matches.
    static QRadioButton* radio(OptionsDialog* dialog, const char* text) {
        for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
            if (button->text() == QLatin1String(text))
                return button;
        }
        return nullptr;
    }

    // Members are declared in this order so that the folder exists before the working folder moves
    // into it, and so that, being destroyed in reverse, the working folder is restored before the
    // folder is removed.
    TempDir folder;
    ScopedWorkingDir cwd{folder.path()};
    TestMainWindow main;
};

TEST_F(OptionsDialogTest, IsASmallFramelessModalDialogWithTwoChoices) {
    bool ran = false;
    EXPECT_TRUE(run([&](OptionsDialog* dialog) {
        ran = true;
        EXPECT_EQ(dialog->parentWidget(), main.canvas);
        EXPECT_EQ(dialog->windowTitle(), "Display Options");
        EXPECT_EQ(dialog->size(), QSize(220, 200));
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        QRadioButton* opengl = radio(dialog, "OpenGL");
        QRadioButton* dx9 = radio(dialog, "DirectX9");
        ASSERT_TRUE(opengl && dx9);
        EXPECT_LT(opengl->x(), dx9->x()) << "OpenGL on the left";
        for (QRadioButton* button : {opengl, dx9}) {
            EXPECT_EQ(button->font().family(), "Times");
            EXPECT_EQ(button->font().pointSize(), 14);
            // The width must be at least the size hint, so the label is not cut off.
            EXPECT_GE(button->width(), button->sizeHint().width())
                << button->text().toStdString() << " is cut off";
        }
    }));
    EXPECT_TRUE(ran);
}

// What an opening finds, what it shows and what it leaves in the file.
TEST_F(OptionsDialogTest, OpeningSettlesTheFileToOneOfTheTwoValues) {
    // Only the exact lowercase value with nothing around it is kept. A line end, a byte-order
    // mark, capitals, a blank, a repeat or another word all become pandagl, with OpenGL checked.
    // The large case is 1 << 20 = 1,048,576 bytes.
    const struct {
        const char* name;
        std::optional<std::string> stored;
        const char* checked;
        const char* after;
    } cases[] = {
        {"missing", std::nullopt, "OpenGL", "pandagl"},
        {"OpenGL", "pandagl", "OpenGL", "pandagl"},
        {"DirectX9", "pandadx9", "DirectX9", "pandadx9"},
        {"empty", "", "OpenGL", "pandagl"},
        {"with a line end", "pandadx9\n", "OpenGL", "pandagl"},
        {"with a Windows line end", "pandagl\r\n", "OpenGL", "pandagl"},
        {"in capitals", "PANDADX9", "OpenGL", "pandagl"},
        {"with a byte-order mark", "\xEF\xBB\xBFpandadx9", "OpenGL", "pandagl"},
        {"with a blank", " pandadx9", "OpenGL", "pandagl"},
        {"twice", "pandadx9pandadx9", "OpenGL", "pandagl"},
        {"large", std::string(1 << 20, 'x'), "OpenGL", "pandagl"},
        {"another word", "vulkan", "OpenGL", "pandagl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first, so a case starts without it unless it writes one.
        fs::remove(folder / "game_api.txt");
        if (c.stored)
            folder.write("game_api.txt", *c.stored);
        QStringList checked;
        std::string whileOpen;
        EXPECT_TRUE(run([&](OptionsDialog* dialog) {
            for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
                if (button->isChecked())
                    checked.append(button->text());
            }
            // Read while the dialog is open, so the file is already settled when the dialog shows,
            // not only when it closes.
            whileOpen = file();
        }));
        EXPECT_EQ(checked, QStringList{c.checked});
        EXPECT_EQ(whileOpen, c.after);
        EXPECT_EQ(file(), c.after);
    }
}

TEST_F(OptionsDialogTest, EachChoiceIsWrittenAtOnceWithoutALineEnd) {
    std::vector<std::string> seen;
    EXPECT_TRUE(run([&](OptionsDialog* dialog) {
        clickAt(dialog, centreOf(radio(dialog, "DirectX9"), dialog));
        seen.push_back(file());
        clickAt(dialog, centreOf(radio(dialog, "OpenGL"), dialog));
        seen.push_back(file());
        clickAt(dialog, centreOf(radio(dialog, "DirectX9"), dialog));
        seen.push_back(file());
        EXPECT_TRUE(dialog->isVisible()) << "a choice does not close the dialog";
    }));
    // Each click writes at once, and the file never ends in a line break.
    EXPECT_EQ(seen, (std::vector<std::string>{"pandadx9", "pandagl", "pandadx9"}));
    EXPECT_EQ(file(), "pandadx9");
}

// Picking the choice already made writes nothing: with every write failing,
// nothing is reported.
TEST_F(OptionsDialogTest, PickingTheCheckedChoiceAgainWritesNothing) {
    folder.write("game_api.txt", "pandadx9");
    std::string errors = "not run";
    EXPECT_TRUE(run([&](OptionsDialog* dialog) {
        // The streams and the limit are set up only after the dialog has shown, so set-up itself
        // writes normally.
        const Streams streams;
        // With a limit of 0, any write that adds bytes fails.
        const FileSizeLimit noWrites(0);
        clickAt(dialog, centreOf(radio(dialog, "DirectX9"), dialog));
        errors = streams.err();
    }));
    // errors starts as "not run", so this check also fails if the lambda never ran.
    EXPECT_EQ(errors, "");
    EXPECT_EQ(file(), "pandadx9");
}

TEST_F(OptionsDialogTest, WriteApiTakesOnlyTheTwoValues) {
    EXPECT_TRUE(run([&](OptionsDialog* dialog) {
        const struct {
            const char* api;
            const char* after;
        } cases[] = {
            {"pandadx9", "pandadx9"}, {"PANDAGL", "pandadx9"}, {"pandagl\n", "pandadx9"},
            {"", "pandadx9"},         {"opengl", "pandadx9"},  {"pandadx9 ", "pandadx9"},
            {"pandagl", "pandagl"},   {"DirectX9", "pandagl"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.api);
            dialog->writeApi(QString::fromLatin1(c.api));
            EXPECT_EQ(file(), c.after);
        }
    }));
}

// A press and release on the dialog's own surface closes it, with any
// button; the radio buttons take their own left clicks.
TEST_F(OptionsDialogTest, ClicksOnItsSurfaceCloseIt) {
    const struct {
        const char* name;
        Qt::MouseButton button;
        std::function<QPoint(OptionsDialog*)> at;
        bool closes;
    } cases[] = {
        {"left on the empty top", Qt::LeftButton, [](OptionsDialog*) { return QPoint(110, 8); },
         true},
        {"right on the empty top", Qt::RightButton, [](OptionsDialog*) { return QPoint(110, 8); },
         true},
        {"middle in the bottom corner", Qt::MiddleButton,
         [](OptionsDialog*) { return QPoint(215, 195); }, true},
        {"left on OpenGL", Qt::LeftButton,
         [](OptionsDialog* d) { return centreOf(radio(d, "OpenGL"), d); }, false},
        {"left on DirectX9", Qt::LeftButton,
         [](OptionsDialog* d) { return centreOf(radio(d, "DirectX9"), d); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool open = false;
        EXPECT_TRUE(run([&](OptionsDialog* dialog) {
            clickAt(dialog, c.at(dialog), c.button);
            open = dialog->isVisible();
        }));
        EXPECT_EQ(open, !c.closes);
    }
}

TEST_F(OptionsDialogTest, EscapeClosesIt) {
    bool open = true;
    EXPECT_TRUE(run([&](OptionsDialog* dialog) {
        // Escape is sent to a child widget, and it still closes the dialog.
        QTest::keyClick(radio(dialog, "OpenGL"), Qt::Key_Escape);
        open = dialog->isVisible();
    }));
    EXPECT_FALSE(open);
}

// When the file cannot be read or set up, the dialog does not show and the
// player sees nothing: one line goes to standard error, nothing to standard
// output.
TEST_F(OptionsDialogTest, AFailureAtSetUpShowsNothingAndGoesToStandardError) {
    // A directory under the file's name cannot be read. A size limit of 0 makes creating or
    // replacing the file fail. A removed working folder leaves nowhere to write.
    const struct {
        const char* name;
        std::function<void(const fs::path& workingFolder)> arrange;
        rlim_t sizeLimit;
        const char* report;
    } cases[] = {
        {"a folder in its place",
         [](const fs::path& in) { fs::create_directory(in / "game_api.txt"); }, RLIM_INFINITY,
         ":OptionsDialog: Could not read game_api.txt: "},
        {"missing, and it cannot be written", [](const fs::path&) {}, 0,
         ":OptionsDialog: Could not write game_api.txt: "},
        {"a wrong value that cannot be replaced",
         [](const fs::path& in) { writeFile(in / "game_api.txt", "PANDAGL"); }, 0,
         ":OptionsDialog: Could not write game_api.txt: "},
        {"missing, in a working folder that is gone",
         [](const fs::path& in) { fs::remove_all(in); }, RLIM_INFINITY,
         ":OptionsDialog: Could not write game_api.txt: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in its own folder, because the arrange step may delete it.
        TempDir place;
        const ScopedWorkingDir inPlace(place.path());
        c.arrange(place.path());
        Streams streams;
        bool shown = true;
        {
            // Scoped so that the limit is lifted again before the checks run.
            const FileSizeLimit limit(c.sizeLimit);
            shown = run();
        }
        EXPECT_FALSE(shown);
        EXPECT_EQ(streams.out(), "");
        // rfind(report, 0) == 0 means standard error begins with the report.
        EXPECT_EQ(streams.err().rfind(c.report, 0), 0u) << streams.err();
        // Exactly one line goes to standard error.
        EXPECT_EQ(std::count(streams.err().begin(), streams.err().end(), '\n'), 1);
        // No modal widget is left behind.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A choice that cannot be written keeps the button checked and the dialog
// open; the error goes to standard error.
TEST_F(OptionsDialogTest, AFailedWriteOnAChoiceLeavesTheDialogOpen) {
    folder.write("game_api.txt", "pandagl");
    Streams streams;
    bool open = false;
    bool dx9Checked = false;
    EXPECT_TRUE(run([&](OptionsDialog* dialog) {
        // Room for "pandagl" but not for "pandadx9".
        const FileSizeLimit sevenBytes(7);
        // This click tries to write "pandadx9", which needs eight bytes, so the write fails.
        clickAt(dialog, centreOf(radio(dialog, "DirectX9"), dialog));
        open = dialog->isVisible();
        dx9Checked = radio(dialog, "DirectX9")->isChecked();
    }));
    EXPECT_TRUE(open);
    // DirectX9 stays checked even though its write failed.
    EXPECT_TRUE(dx9Checked);
    EXPECT_EQ(streams.out(), "");
    // The report goes to standard error only, with the same prefix as the set-up failures.
    EXPECT_EQ(streams.err().rfind(":OptionsDialog: Could not write game_api.txt: ", 0), 0u)
        << streams.err();
}

}  // namespace
