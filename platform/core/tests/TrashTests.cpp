/*
 * Moves real files into a FreedesktopTrash inside a scratch folder and reads back the result: the
 * item under "files" and a matching ".trashinfo" file under "info". A fixed deletion date, with a
 * guard for the time zone where the date text matters, makes the output predictable. The failure
 * tests check that a refused move leaves the item where it was and no info file behind.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/core/PrivateFiles.h"
#include "platform/core/Trash.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox::core;
using namespace farvox::testsupport;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Sets TZ for the lifetime of the guard.
class TimeZoneGuard {
  public:
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv. tzset makes the C library take up the new zone.
    explicit TimeZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was unset before is removed again, since an empty TZ is not the same as
    // none.
    ~TimeZoneGuard() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Empty when TZ was not set on construction.
    std::optional<std::string> old_;
};

// 2024-03-05 14:07:09.750 UTC
const WallTime deletionDate = sys_days{year{2024} / March / day{5}} + hours{14} + minutes{7} +
                              std::chrono::seconds{9} + milliseconds{750};

}  // namespace

TEST(Trash, WritesTheInfoFileAndMovesTheItem) {
    ScratchFolder scratch;
    // With no bits masked, the modes 0600 and 0700 checked below can only come from the code under
    // test.
    UmaskGuard umask(0);
    TimeZoneGuard zone("UTC0");
    const auto folder = scratch / "My Docs";
    fs::create_directory(folder);
    // Kept as is: letters, digits, -_.!~*'() and '/'. Everything else is escaped byte by byte.
    const std::string name = "\xC3\xBC 100%#1;?&=+:@ -_.!~*'().txt";
    const auto item = folder / name;
    writeFile(item, "draft");

    FreedesktopTrash trash(scratch / "share" / "Trash");
    const auto moved = trash.moveToTrash(item, deletionDate);

    EXPECT_EQ(moved, scratch / "share" / "Trash" / "files" / name);
    EXPECT_EQ(readFile(moved), "draft");
    EXPECT_FALSE(fs::exists(item));
    const auto info = scratch / "share" / "Trash" / "info" / (name + ".trashinfo");
    // "ü" is two bytes and so becomes %C3%BC, and the percent sign itself becomes %25. The date
    // drops the 750 milliseconds instead of rounding up to second 10.
    EXPECT_EQ(readFile(info), "[Trash Info]\nPath=" + scratch.path().string() +
                                  "/My%20Docs/%C3%BC%20100%25%231%3B%3F%26%3D%2B%3A%40%20-_.!~*'()"
                                  ".txt\nDeletionDate=2024-03-05T14:07:09\n");
    EXPECT_EQ(modeOf(info), 0600u);
    // The trash did not exist before the move, so these are the modes it was created with. The
    // empty name stands for the Trash folder itself.
    for (const char* sub : {"", "files", "info"}) {
        EXPECT_EQ(modeOf(scratch / "share" / "Trash" / sub), 0700u) << sub;
    }
}

TEST(Trash, WritesTheDeletionDateInLocalTime) {
    struct Case {
        const char* zone;
        const char* expected;
    };
    // In a POSIX TZ string the offset counts westward, so "IST-5:30" is ahead of UTC and 14:07
    // becomes 19:37, while "PST8" is behind and gives 06:07.
    for (const Case& c :
         {Case{"UTC0", "2024-03-05T14:07:09"}, Case{"IST-5:30", "2024-03-05T19:37:09"},
          Case{"PST8", "2024-03-05T06:07:09"}}) {
        TimeZoneGuard zone(c.zone);
        EXPECT_EQ(FreedesktopTrash::trashInfo("/a/b", deletionDate),
                  std::string("[Trash Info]\nPath=/a/b\nDeletionDate=") + c.expected + "\n")
            << c.zone;
    }
}

TEST(Trash, GivesCollidingNamesANumberBeforeTheExtension) {
    ScratchFolder scratch;
    FreedesktopTrash trash(scratch / "Trash");
    // Writes the folder's name as the content, so a later read tells which of several files with
    // the same name ended up where. Returns the name chosen in the trash.
    auto trashCopy = [&](const std::string& folder, const std::string& name) {
        fs::create_directories(scratch / folder);
        writeFile(scratch / folder / name, folder);
        return trash.moveToTrash(scratch / folder / name, deletionDate).filename().string();
    };
    EXPECT_EQ(trashCopy("a", "notes.txt"), "notes.txt");
    EXPECT_EQ(trashCopy("b", "notes.txt"), "notes 2.txt");
    EXPECT_EQ(trashCopy("c", "notes.txt"), "notes 3.txt");
    EXPECT_EQ(trashCopy("a", "README"), "README");
    EXPECT_EQ(trashCopy("b", "README"), "README 2");
    // A leading dot does not start an extension, so the number goes at the end of the whole name.
    EXPECT_EQ(trashCopy("a", ".profile"), ".profile");
    EXPECT_EQ(trashCopy("b", ".profile"), ".profile 2");
    EXPECT_EQ(readFile(scratch / "Trash" / "files" / "notes 2.txt"), "b");

    // An entry that lost its info file keeps its name; no stray info file is left for it.
    writeFile(scratch / "Trash" / "files" / "orphan.txt", "old");
    // The name is free under "info" but taken under "files", and that is enough to move on to the
    // next number.
    EXPECT_EQ(trashCopy("a", "orphan.txt"), "orphan 2.txt");
    EXPECT_EQ(readFile(scratch / "Trash" / "files" / "orphan.txt"), "old");
    EXPECT_FALSE(fs::exists(scratch / "Trash" / "info" / "orphan.txt.trashinfo"));

    // Every moved item has exactly one info file that names where it came from.
    const auto infos = namesIn(scratch / "Trash" / "info");
    // The full list also shows that no attempt left an extra file. A space sorts before a dot,
    // which puts "notes 2.txt" ahead of "notes.txt".
    EXPECT_EQ(infos, (std::vector<std::string>{".profile 2.trashinfo", ".profile.trashinfo",
                                               "README 2.trashinfo", "README.trashinfo",
                                               "notes 2.txt.trashinfo", "notes 3.txt.trashinfo",
                                               "notes.txt.trashinfo", "orphan 2.txt.trashinfo"}));
    EXPECT_NE(readFile(scratch / "Trash" / "info" / "notes 3.txt.trashinfo")
                  .find("Path=" + scratch.path().string() + "/c/notes.txt\n"),
              std::string::npos);
}

TEST(Trash, MovesFoldersAndLinksThemselves) {
    ScratchFolder scratch;
    FreedesktopTrash trash(scratch / "Trash");
    fs::create_directories(scratch / "project" / "src");
    writeFile(scratch / "project" / "src" / "main.c", "int main;");
    // A path with a trailing slash has an empty filename, so the name must be taken from the part
    // before the slash.
    const auto movedFolder = trash.moveToTrash(scratch / "project/", deletionDate);
    EXPECT_EQ(movedFolder.filename(), "project");
    EXPECT_EQ(readFile(movedFolder / "src" / "main.c"), "int main;");

    writeFile(scratch / "target.txt", "stays");
    fs::create_symlink(scratch / "target.txt", scratch / "link.txt");
    // The link itself is moved; its target must be neither moved nor changed.
    const auto movedLink = trash.moveToTrash(scratch / "link.txt", deletionDate);
    EXPECT_TRUE(isSymbolicLink(movedLink));
    EXPECT_EQ(readFile(scratch / "target.txt"), "stays");
}

TEST(Trash, AFailedMoveLeavesTheItemInPlaceAndNoInfoFile) {
    ScratchFolder scratch;

    // A folder cannot move into a trash that lies inside itself.
    const auto home = scratch / "home";
    fs::create_directories(home);
    writeFile(home / "kept.txt", "kept");
    // This trash lies below the folder being trashed, and a rename into one's own subfolder fails
    // with EINVAL.
    FreedesktopTrash inner(home / ".local" / "share" / "Trash");
    try {
        inner.moveToTrash(home, deletionDate);
        // Reached only if nothing was thrown; without it a move that wrongly succeeded would skip
        // the checks in the catch block.
        ADD_FAILURE() << "moved a folder into itself";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorCode(), EINVAL);
        EXPECT_EQ(error.path(), home);
    }
    EXPECT_EQ(readFile(home / "kept.txt"), "kept");
    // Listing throws if the folder is missing, so the info folder was created, yet it holds
    // nothing after the failure.
    EXPECT_TRUE(namesIn(home / ".local" / "share" / "Trash" / "info").empty());

    // A missing item is reported before anything is written.
    FreedesktopTrash trash(scratch / "Trash");
    try {
        trash.moveToTrash(scratch / "missing.txt", deletionDate);
        ADD_FAILURE() << "trashed a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::notFound);
    }
    EXPECT_FALSE(fs::exists(scratch / "Trash" / "info" / "missing.txt.trashinfo"));
}

TEST(Trash, RefusesAnItemOnAnotherFilesystem) {
    ScratchFolder scratch;
    struct stat shm {};
    struct stat here {};
    // Two paths are on the same filesystem when their st_dev values match, and then the case
    // cannot be produced here.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(scratch.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another filesystem";
    }
    // The process id keeps test runs at the same time from sharing this file.
    const fs::path item = "/dev/shm/farvox-trash-test-" + std::to_string(::getpid());
    writeFile(item, "elsewhere");
    FreedesktopTrash trash(scratch / "Trash");
    try {
        trash.moveToTrash(item, deletionDate);
        ADD_FAILURE() << "moved across filesystems";
    } catch (const FileError& error) {
        // EXDEV is what a rename across filesystems reports; the item is not copied over instead.
        EXPECT_EQ(error.errorCode(), EXDEV);
        EXPECT_EQ(error.kind(), FileError::Kind::io);
    }
    EXPECT_EQ(readFile(item), "elsewhere");
    EXPECT_TRUE(namesIn(scratch / "Trash" / "info").empty());
    EXPECT_TRUE(namesIn(scratch / "Trash" / "files").empty());
    // The item lies outside the scratch folder, whose destructor would not remove it.
    fs::remove(item);
}

// Only dataHome is filled in, so the folder can be derived from nothing else.
TEST(Trash, TheUsersTrashLivesInTheDataFolder) {
    XdgPaths paths;
    paths.dataHome = "/home/ana/.local/share";
    EXPECT_EQ(FreedesktopTrash::forUser(paths).folder(), fs::path("/home/ana/.local/share/Trash"));
}
