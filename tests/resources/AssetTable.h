/*
 * Lists the 34 assets the resource tests expect, each with its name below "assets/", its kind and,
 * for pictures and the icon, its pixel size. The tests walk this one table to check each file's
 * path, header and size. They also compare it with the listing of each kind's folder in the built
 * tree and with the source folder.
 */
#pragma once

// Every asset of the built-in resource tree with its kind and size.

#include <array>

namespace launcher::test {

// The kind decides both the folder prefix a file must sit under and the check its bytes get.
enum class AssetKind { Png, Ico, Wav, Ttf };

struct AssetEntry {
    const char* name;  // as the program names it, below "assets/"
    AssetKind kind;
    // Sound and font entries leave both sizes at zero; the Ico entry gives the size of the one
    // image it holds.
    int width = 0;  // pictures only
    int height = 0;
};

// The tests sort names before comparing, so order here does not matter. A name listed twice would
// appear twice in the expected lists but only once in a folder listing, so the listing comparisons
// would fail.
inline constexpr std::array<AssetEntry, 34> kAssets{{
    {"AppIcon.png", AssetKind::Png, 256, 256},
    {"AppIcon.ico", AssetKind::Ico, 256, 256},
    {"BACKGROUND_ART.png", AssetKind::Png, 1001, 670},
    {"DEFAULT_BACKGROUND.png", AssetKind::Png, 1001, 670},
    {"NO_INTERNET_BG.png", AssetKind::Png, 1001, 670},
    {"BACKGROUND_NEWS_POPUP.png", AssetKind::Png, 500, 580},
    {"LOGIN_FRAME.png", AssetKind::Png, 366, 101},
    {"UPDATE_FRAME.png", AssetKind::Png, 520, 250},
    {"BLANK_BUTTON.png", AssetKind::Png, 133, 30},
    {"PLAY_NORMAL.png", AssetKind::Png, 100, 38},
    {"PLAY_ROLLOVER.png", AssetKind::Png, 100, 38},
    {"PLAY_DOWN.png", AssetKind::Png, 100, 38},
    {"CLOSE_NORMAL.png", AssetKind::Png, 28, 28},
    {"CLOSE_ROLLOVER.png", AssetKind::Png, 28, 28},
    {"CLOSE_DOWN.png", AssetKind::Png, 28, 28},
    {"MINIMIZE_NORMAL.png", AssetKind::Png, 28, 28},
    {"MINIMIZE_ROLLOVER.png", AssetKind::Png, 28, 28},
    {"MINIMIZE_DOWN.png", AssetKind::Png, 28, 28},
    {"OPTIONS_NORMAL.png", AssetKind::Png, 133, 30},
    {"OPTIONS_ROLLOVER.png", AssetKind::Png, 133, 30},
    {"OPTIONS_DOWN.png", AssetKind::Png, 133, 30},
    {"WARNING_NORMAL.png", AssetKind::Png, 40, 40},
    {"WARNING_ROLLOVER.png", AssetKind::Png, 40, 40},
    {"WARNING_DOWN.png", AssetKind::Png, 40, 40},
    {"SETTINGS_GEAR.png", AssetKind::Png, 128, 128},
    {"CHECKMARK.png", AssetKind::Png, 11, 11},
    {"CHECKMARK@2x.png", AssetKind::Png, 22, 22},
    {"CHECKMARK@3x.png", AssetKind::Png, 33, 33},
    {"CHECKMARK@4x.png", AssetKind::Png, 44, 44},
    {"TOUCH_ID.png", AssetKind::Png, 20, 20},
    {"TOUCH_ID@2x.png", AssetKind::Png, 40, 40},
    {"click.wav", AssetKind::Wav},
    {"CaslonAntique.ttf", AssetKind::Ttf},
    {"CaslonAntique-Bold.ttf", AssetKind::Ttf},
}};

}  // namespace launcher::test
