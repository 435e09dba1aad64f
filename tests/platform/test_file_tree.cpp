// Folder trees that are removed and measured without following links, and
// the one-step exchange of two paths.
#include "launcher/platform/ExchangePaths.h"
#include "launcher/platform/FileTree.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(FileTree, EntryKinds) {
    TempDir dir;
    dir.write("file", "x");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "file", dir / "to-file");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    // A link is classed by what it names without following it. A link to a file and a dangling
    // link both come out as LinkToOther, and a name with nothing behind it is Missing rather than
    // an error.
    const std::pair<const char*, EntryKind> cases[] = {
        {"file", EntryKind::File},
        {"folder", EntryKind::Folder},
        {"to-folder", EntryKind::LinkToFolder},
        {"to-file", EntryKind::LinkToOther},
        {"dangling", EntryKind::LinkToOther},
        {"nothing", EntryKind::Missing},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(entryKind(dir / name), kind) << name;
    EXPECT_EQ(entrySize(dir / "file"), 1u);
    // The size of a link is the size of the link itself, which is the length of the target path it
    // stores. It is not the one byte of the file it names.
    EXPECT_EQ(entrySize(dir / "to-file"), (dir / "file").string().size());
    EXPECT_EQ(entrySize(dir / "nothing"), std::nullopt);
}

TEST(FileTree, RemoveTreeNeverFollowsALink) {
    TempDir dir;
    dir.write("outside/keep", "keep");
    dir.write("tree/a/b/c", "c");
    dir.write("tree/file", "f");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "a" / "to-outside");
    fs::create_symlink(dir / "outside" / "keep", dir / "tree" / "to-keep");
    fs::create_directory_symlink(dir / "outside", dir / "top-link");

    // Links inside the tree go as links, so outside/keep must survive even though two links under
    // tree point at it.
    removeTree(dir / "tree");
    removeTree(dir / "top-link");  // the link goes, not what it names
    // A path that does not exist is accepted, and the test goes on to check the rest.
    removeTree(dir / "missing");

    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_FALSE(fs::is_symlink(dir / "top-link"));
    EXPECT_EQ(test::readFile(dir / "outside" / "keep"), "keep");
}

TEST(ExchangePaths, SwapsTwoPathsInOneStep) {
    TempDir dir;
    dir.write("a/which", "a");
    dir.write("b/which", "b");
    dir.write("file", "file");
    const auto outcome = exchangePaths((dir / "a").string(), (dir / "b").string());
    // A file system without an exchange skips the test rather than failing it.
    if (outcome.kind == ExchangeOutcome::Kind::Unsupported)
        GTEST_SKIP() << "no exchange on this file system: " << outcome.error;
    ASSERT_EQ(outcome.kind, ExchangeOutcome::Kind::Exchanged);
    EXPECT_EQ(test::readFile(dir / "a" / "which"), "b");
    EXPECT_EQ(test::readFile(dir / "b" / "which"), "a");
    // A folder and a file change places too.
    ASSERT_EQ(exchangePaths((dir / "a").string(), (dir / "file").string()).kind,
              ExchangeOutcome::Kind::Exchanged);
    // After this second exchange, the name a holds the plain file and the name file holds the
    // folder that came from b, whose which still reads b.
    EXPECT_EQ(test::readFile(dir / "a"), "file");
    EXPECT_EQ(test::readFile(dir / "file" / "which"), "b");
    // Both must exist.
    const auto missing = exchangePaths((dir / "a").string(), (dir / "missing").string());
    EXPECT_EQ(missing.kind, ExchangeOutcome::Kind::Failed);
    EXPECT_FALSE(missing.error.empty());
    // A failed exchange leaves the existing side as it was: a still has the file's content.
    EXPECT_EQ(test::readFile(dir / "a"), "file");
}

}  // namespace
}  // namespace launcher::platform
