// The maintenance path of --forget-saved-logins as the entry routine takes
// it: forgetSavedLogins() first thing, before any Qt application object.
#include "launcher/logins/CredentialBackend.h"

int main() {
    launcher::forgetSavedLogins();
    return 0;
}
