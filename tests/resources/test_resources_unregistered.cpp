#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "tests/resources/AssetTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>

using namespace launcher;
using launcher::test::AssetKind;
using launcher::test::kAssets;

namespace {

// The process as the entry routine sees it before it registers the tree:
// what registerResources() did in an earlier test is undone (only that, so
// a tree that loading the launcher's library registered would still show).
class ResourcesBeforeRegistration : public ::testing::Test {
protected:
    void SetUp() override { unregisterResources(); }
};

// Loading the launcher's library alone must not make any asset path resolve.
TEST_F(ResourcesBeforeRegistration, NoAssetPathOpensUntilTheTreeIsRegistered) {
    for (const auto& asset : kAssets) {
        const QString path = get_path(QStringLiteral("assets/") + QString::fromLatin1(asset.name));
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(QFile::exists(path));
        QFile file(path);
        EXPECT_FALSE(file.open(QIODevice::ReadOnly));
        if (asset.kind == AssetKind::Png) {
            EXPECT_TRUE(QImage(path).isNull());
            EXPECT_TRUE(QIcon(path).pixmap(QSize(asset.width, asset.height)).isNull());
        }
        if (asset.kind == AssetKind::Ttf) {
            EXPECT_EQ(QFontDatabase::addApplicationFont(path), -1);
        }
    }

    ASSERT_TRUE(registerResources());
    for (const auto& asset : kAssets) {
        const QString path = get_path(QStringLiteral("assets/") + QString::fromLatin1(asset.name));
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
}

}  // namespace
