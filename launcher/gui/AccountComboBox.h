#pragma once

#include <QColor>
#include <QComboBox>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace launcher::gui {

// The style sheet of the box, its list and the list's forget menu, its font
// and colours filled in.
extern const QString CSS_ACCOUNT_BOX;
// The line edit's text starts this far left of the box's edge.
inline constexpr int FIELD_INDENT = 4;
extern const QString ADD_ACCOUNT_TEXT;  // ends in one HORIZONTAL ELLIPSIS
inline constexpr std::array<const char*, 2> ACCOUNTS_FULL_TEXT{"Max %d logins saved.",
                                                               "Right-click one to forget it."};
inline constexpr const char* ACCOUNTS_FULL_TIP =
    "Right-click a saved login (or select it and press Shift+Delete) to forget it.";
inline constexpr QColor FULL_TEXT_COLOR{0x8c, 0x7a, 0x5c};
// A row's kind is kept as its item data under this role.
inline constexpr int KIND_ROLE = Qt::UserRole;
inline constexpr const char* KIND_ACCOUNT = "account";
inline constexpr const char* KIND_ADD = "add";
inline constexpr const char* KIND_FULL = "full";
inline constexpr QColor ARROW_COLOR{0xb8, 0x91, 0x3f};
inline constexpr QColor ARROW_HOVER_COLOR{0xff, 0xd7, 0x00};  // "gold"
inline constexpr QColor DIVIDER_COLOR{0x8c, 0x6a, 0x35};

// The username field of the login form: an editable combo box whose list
// offers the saved logins, a separator and either a row to add another
// account or, at the limit, two notes. It stores nothing: the launcher core
// fills it with setAccounts and listens to its signals. Every text it shows
// is plain text, usernames included.
class AccountComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit AccountComboBox(QWidget* parent);

    void showPopup() override;

    // Rebuilds the rows from `accounts` (shown as given: not sorted, cut or
    // deduplicated) and sets the field's text to `current`, or keeps the
    // typed text when it is absent. `limit` 0 means no limit. Emits nothing.
    void setAccounts(const QStringList& accounts, const std::optional<QString>& current = {},
                     int limit = 0);
    // The saved logins listed, top to bottom.
    QStringList accounts() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void forgetRequested(const QString& username);
    void addAccountRequested(const QString& previousText);
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _onActivated(int index);
    void _startAddAccount();
    void _showItemMenu(const QPoint& pos);

    QString _textBeforePopup;
};

}  // namespace launcher::gui
