#pragma once

#include "launcher/globals/globals.h"
#include "launcher/gui/buttons/TextButton.h"

#include <string>

namespace launcher::gui {

// A text button of the main window's bottom row that opens one of the
// service's pages in the system's default browser and then shows its normal
// look again, even while the pointer still rests on it. It never emits
// clicked().
class LinkButton : public TextButton {
    Q_OBJECT

public:
    // `url` names the address among the start-time values, so live,
    // development and test forms all come from globals().
    LinkButton(QWidget* mainFrame, const QString& caption, std::string Globals::*url);

protected:
    void on_click() override;

private:
    std::string Globals::*const url;
};

}  // namespace launcher::gui
