#include "tests/logins/SecretServiceLock.h"

#include <libsecret/secret.h>

namespace launcher::test {

std::string lockSecretService() {
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (!service) {
        std::string text = error ? error->message : "no Secret Service";
        g_clear_error(&error);
        return text;
    }
    GList* collections = secret_service_get_collections(service);
    secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    std::string text;
    if (error) {
        text = error->message;
        g_clear_error(&error);
    }
    return text;
}

}  // namespace launcher::test
