// forgetSavedLogins() as a user without root's right to open any file: as
// root it becomes "nobody" first. Its store cannot say which logins it
// holds, so that the list alone decides. Prints which lists it could not
// read ("unread: ") and read in part ("in part: "), one line each.
#include "launcher/logins/CredentialBackend.h"
#include "tests/support/FakeCredentialStore.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

bool becomeNobody() {
    if (::geteuid() != 0)
        return true;
    const passwd* nobody = ::getpwnam("nobody");
    return nobody && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
           ::setuid(nobody->pw_uid) == 0 && ::geteuid() != 0;
}

}  // namespace

int main() {
    if (!becomeNobody()) {
        std::fprintf(stderr, "cannot become an unprivileged user\n");
        return 3;
    }
    using launcher::test::FakeCredentialStore;
    auto store = std::make_shared<FakeCredentialStore>();
    store->refuse(FakeCredentialStore::Op::List, "no listing");
    launcher::setCredentialStoreForTesting(store);
    const launcher::LoginsLeftSaved left = launcher::forgetSavedLogins();
    std::printf("unread: %s\nin part: %s\n", qPrintable(left.listUnread.join(", ")),
                qPrintable(left.listReadInPart.join(", ")));
    return 0;
}
