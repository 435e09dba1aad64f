/*
 * Tests the launcher's small widgets through Qt: the font that displayFont builds, the check box's
 * style sheet and how it paints, the frame artwork laid over a canvas, and the download progress
 * bar's range. Each test builds its own widgets on the stack or under a parent it owns. The
 * application font is the one piece of shared state; the test that changes it puts it back. The
 * check box and frame tests read real pixels from grabbed widgets, so they depend on the widgets
 * being shown and styled.
 */
#include "launcher/globals/globals.h"
#include "launcher/gui/BackgroundArt.h"
#include "launcher/gui/DisplayFont.h"
#include "launcher/gui/DownloadProgressBar.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"

#include "tests/gui/GuiTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStyleOptionButton>

#include <string>
#include <utility>
#include <vector>

using namespace launcher;
using namespace launcher::gui;
using namespace launcher::test;

namespace {

// --- the display font -------------------------------------------------------

void expectDisplayFont(const QFont& font, int pixelSize) {
    // Every property is compared exactly, so any value leaking in from the application font fails
    // here.
    EXPECT_EQ(font.family(), "Caslon Antique");
    EXPECT_EQ(font.pixelSize(), pixelSize);
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(font.letterSpacing(), 0.5);
    EXPECT_EQ(font.italic(), false);
    EXPECT_EQ(font.stretch(), QFont::AnyStretch);
}

TEST(DisplayFont, PropertiesWhateverTheApplicationFont) {
    // RestoreFont saves the application font and sets it back in its destructor, so the odd font
    // set below never reaches later tests, however this one ends.
    const struct RestoreFont {
        QFont font = QApplication::font();
        ~RestoreFont() { QApplication::setFont(font); }
    } restore;
    // Each property here differs from what displayFont must give: the family, a size in points
    // rather than pixels, italic, percentage spacing and full hinting.
    QFont odd("Serif");
    odd.setPointSize(31);
    odd.setItalic(true);
    odd.setLetterSpacing(QFont::PercentageSpacing, 150);
    odd.setHintingPreference(QFont::PreferFullHinting);
    QApplication::setFont(odd);
    for (const int size : {13, 15, 17, 22, 28})
        expectDisplayFont(displayFont(size), size);
    // QFontInfo reports the font actually matched, so this checks that the family is installed and
    // not merely requested.
    EXPECT_EQ(QFontInfo(displayFont(17)).family(), "Caslon Antique") << "the registered family";
}

TEST(DisplayFont, EachCallIsANewFont) {
    QFont first = displayFont(17);
    const QFont second = displayFont(17);
    QLabel label;
    label.setFont(second);
    // Changing the first font after the second exists shows the two calls give independent fonts;
    // the label's font is checked as well.
    first.setPixelSize(40);
    first.setBold(false);
    expectDisplayFont(second, 17);
    expectDisplayFont(label.font(), 17);
}

// --- the check box ----------------------------------------------------------

using Rules = std::vector<std::pair<QString, QStringList>>;

// The style sheet's rules, each a selector and its declarations; white space
// between them does not matter, comments are kept apart.
Rules parseRules(QString sheet, QStringList* comments) {
    // The lazy (.*?) keeps two comments on one line apart instead of matching from the first
    // opener to the last closer; the dot does not cross line breaks.
    static const QRegularExpression comment(R"(/\*(.*?)\*/)");
    for (auto it = comment.globalMatch(sheet); it.hasNext();)
        comments->append(it.next().captured(1).trimmed());
    sheet.remove(comment);
    Rules rules;
    // Splitting "A { x: 1; }\n" gives "A { x: 1; " and "\n"; the white-space block is skipped
    // below.
    for (const QString& block : sheet.split('}', Qt::SkipEmptyParts)) {
        if (block.trimmed().isEmpty())
            continue;
        const QStringList parts = block.split('{');
        // A block without exactly one '{' records a failure, and value() yields an empty string
        // for a missing part, so parsing still goes on.
        EXPECT_EQ(parts.size(), 2) << block.toStdString();
        QStringList declarations;
        for (const QString& d : parts.value(1).split(';', Qt::SkipEmptyParts))
            if (!d.trimmed().isEmpty())
                declarations.append(d.simplified());
        rules.emplace_back(parts.value(0).simplified(), declarations);
    }
    return rules;
}

TEST(LauncherCheckBox, StyleSheetRules) {
    const QString sheet = LauncherCheckBox::get_style();
    QStringList comments;
    const Rules expected = {
        {"QCheckBox", {"color: #d9b67b", "outline: none"}},
        {"QCheckBox::indicator",
         {"width: 11px", "height: 11px", "border: 1px solid #b8913f", "border-radius: 2px",
          "background-color: #1d140c"}},
        {"QCheckBox::indicator:hover", {"border-color: gold"}},
        {"QCheckBox::indicator:checked",
         {"background-color: #d9ad4a", "border-color: gold",
          "image: url(:/JPEG/assets/CHECKMARK.png)"}},
        {"QCheckBox:disabled", {"color: #8c7a5c"}},
        {"QCheckBox::indicator:disabled", {"border-color: #5a4a30", "background-color: #120c07"}},
    };
    // The comparison is ordered: the rules, and the declarations within each, must appear in this
    // order.
    EXPECT_EQ(parseRules(sheet, &comments), expected);
    EXPECT_EQ(comments, QStringList{"Remove focus outline"});
    // The sheet leaves no placeholder unfilled and sets no font, since the font is set on the
    // widget itself.
    EXPECT_FALSE(sheet.contains("%s"));
    EXPECT_FALSE(sheet.contains("font"));
    // These pin the raw white space around the rules, which parseRules ignores.
    EXPECT_TRUE(sheet.startsWith('\n'));
    EXPECT_TRUE(sheet.endsWith("\n        "));
}

// A plain QCheckBox supplies the defaults that the launcher box must keep for its cursor and focus
// policy.
TEST(LauncherCheckBox, FontOnTheWidgetAndQCheckBoxDefaults) {
    QWidget parent;
    LauncherCheckBox saved("Save Login?", &parent);
    LauncherCheckBox bare;
    const QCheckBox plain;
    for (const LauncherCheckBox* box : {&saved, &bare}) {
        expectDisplayFont(box->font(), 15);
        EXPECT_EQ(box->styleSheet(), LauncherCheckBox::get_style());
        EXPECT_EQ(box->cursor().shape(), plain.cursor().shape());
        EXPECT_EQ(box->focusPolicy(), plain.focusPolicy());
        EXPECT_FALSE(box->isTristate());
        EXPECT_FALSE(box->isChecked());
    }
    EXPECT_EQ(saved.text(), "Save Login?");
    EXPECT_EQ(saved.parentWidget(), &parent);
    EXPECT_EQ(bare.text(), "");
    EXPECT_EQ(bare.parentWidget(), nullptr);
}

// The colours that the style sheet gives a real box in each state: the
// indicator's border and fill, and the text.
TEST(LauncherCheckBox, DrawsItsStatesInTheLaunchersColours) {
    struct Case {
        const char* name;
        bool checked;
        bool enabled;
        QColor border;
        QColor fill;
        QColor text;
    };
    // A disabled box takes the disabled colours even when ticked, because the :disabled rule comes
    // after :checked in the sheet.
    const Case cases[] = {
        {"unticked", false, true, QColor("#b8913f"), QColor("#1d140c"), QColor("#d9b67b")},
        {"ticked", true, true, QColor("gold"), QColor("#d9ad4a"), QColor("#d9b67b")},
        {"disabled", false, false, QColor("#5a4a30"), QColor("#120c07"), QColor("#8c7a5c")},
        {"ticked and disabled", true, false, QColor("#5a4a30"), QColor("#120c07"),
         QColor("#8c7a5c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.setStyleSheet("background: black;");
        // Owned by parent, so it is deleted at the end of each pass.
        auto* box = new LauncherCheckBox("Save Login?", &parent);
        box->setChecked(c.checked);
        box->setEnabled(c.enabled);
        box->adjustSize();
        parent.resize(box->size() + QSize(10, 10));
        parent.show();
        const QImage shot = box->grab().toImage().convertToFormat(QImage::Format_ARGB32);

        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        // 11 pixels plus a 1-pixel border on each side gives 13.
        ASSERT_EQ(indicator.size(), QSize(13, 13)) << "11 pixels inside a 1-pixel border";
        // The left edge at mid height is plain border, clear of the 2-pixel rounded corners.
        const int midY = indicator.center().y();
        EXPECT_EQ(shot.pixelColor(indicator.left(), midY).rgb(), c.border.rgb());
        // Inside the rounded corner, where the check mark leaves the fill.
        EXPECT_EQ(shot.pixelColor(indicator.left() + 2, indicator.top() + 2).rgb(), c.fill.rgb());
        // Only a ticked box has anything but its fill inside: the check mark.
        int marked = 0;
        // The scan skips the border and one more ring: for a 13-pixel indicator at left L, x runs
        // from L+2 to L+10, 81 pixels in all, and more than 10 that differ from the fill count as
        // a mark.
        for (int y = indicator.top() + 2; y <= indicator.bottom() - 2; ++y)
            for (int x = indicator.left() + 2; x <= indicator.right() - 2; ++x)
                marked += shot.pixelColor(x, y).rgb() != c.fill.rgb();
        EXPECT_EQ(marked > 10, c.checked) << marked;
        bool textColourFound = false;
        // Searches right of the indicator for any pixel exactly in the text colour, stopping after
        // the row where one is found.
        for (int y = 0; y < shot.height() && !textColourFound; ++y)
            for (int x = indicator.right() + 2; x < shot.width(); ++x)
                textColourFound |= shot.pixelColor(x, y).rgb() == c.text.rgb();
        EXPECT_TRUE(textColourFound);
    }
}

// --- the frame artwork and the progress bar -------------------------------------

class RecordingCanvas final : public QLabel {
public:
    // Counts the presses that reach the canvas.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(BackgroundArt, LiesOverTheCanvasPictureAtFullSize) {
    RecordingCanvas canvas;
    // The same size as the artwork, so the art's full-size geometry can be compared exactly.
    canvas.resize(1001, 670);
    QPixmap picture(1001, 670);
    picture.fill(QColor(10, 200, 30));
    canvas.setPixmap(picture);
    auto* art = new BackgroundArt(&canvas);
    // Created after the art, so it lies above it in stacking order.
    auto* later = new QLabel("above", &canvas);
    later->setGeometry(480, 300, 40, 20);
    canvas.show();

    const QImage frame = assetImage("assets/BACKGROUND_ART.png");
    EXPECT_EQ(art->geometry(), QRect(0, 0, 1001, 670));
    EXPECT_FALSE(art->hasScaledContents());
    EXPECT_EQ(shownImage(*art), frame);
    EXPECT_EQ(art->parentWidget(), &canvas);

    const QImage shot = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // ASSERT, because the pixel checks below rely on the frame being transparent in the middle and
    // opaque at the top.
    ASSERT_EQ(frame.pixelColor(500, 250).alpha(), 0) << "the frame's middle is transparent";
    EXPECT_EQ(shot.pixelColor(500, 250), QColor(10, 200, 30)) << "the picture shows through";
    ASSERT_EQ(frame.pixelColor(500, 5).alpha(), 255) << "the frame's top edge is opaque";
    EXPECT_EQ(shot.pixelColor(500, 5), frame.pixelColor(500, 5));
    EXPECT_EQ(canvas.childAt(490, 305), later) << "later widgets lie above the frame";

    // The count below shows the art lets a press pass through to the canvas under it.
    click(art);
    EXPECT_EQ(canvas.presses, 1) << "a press on the frame goes on to the canvas";
}

TEST(DownloadProgressBar, PerCentWithNoProgressAtFirst) {
    QWidget parent;
    DownloadProgressBar bar(&parent);
    EXPECT_EQ(bar.parentWidget(), &parent);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    // A QProgressBar reports -1 until a value is set.
    EXPECT_EQ(bar.value(), -1) << "no progress until a value is set";
    bar.setValue(57);
    EXPECT_EQ(bar.value(), 57);
    // 101 is above the maximum, so QProgressBar ignores it and keeps 57.
    bar.setValue(101);
    EXPECT_EQ(bar.value(), 57);
}

}  // namespace
