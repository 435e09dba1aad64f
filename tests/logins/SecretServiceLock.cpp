/*
 * Drives the session's Secret Service through libsecret for the login tests: it locks every
 * collection, unlocks the login collection with a password, or deletes every item. Each function
 * opens its own synchronous service proxy and releases what it took before it returns. The outcome
 * comes back as a string that is empty on success and otherwise holds the GError's message or a
 * fixed text.
 */
#include "tests/logins/SecretServiceLock.h"

// For secret_service_encode_dbus_secret: the password travels to the
// keyring's own unlock call encrypted for the session, like any secret.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

namespace launcher::test {

namespace {

// Takes the message out of error and clears it, which leaves error null so the same variable can
// go to the next call. A null error gives the empty string, which the callers treat as success.
std::string taken(GError*& error) {
    std::string text = error ? error->message : "";
    g_clear_error(&error);
    return text;
}

}  // namespace

std::string lockSecretService() {
    GError* error = nullptr;
    // Loading the collections is what lets secret_service_get_collections return them. The list
    // holds a reference to each collection, which g_list_free_full drops.
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (!service)
        return error ? taken(error) : "no Secret Service";
    GList* collections = secret_service_get_collections(service);
    secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    return taken(error);
}

std::string unlockLoginKeyring(const std::string& password) {
    GError* error = nullptr;
    // An open session is needed for secret_service_encode_dbus_secret to encrypt the password for
    // the session.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        return error ? taken(error) : "no Secret Service";
    SecretValue* value =
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    GVariant* secret = secret_service_encode_dbus_secret(service, value);
    secret_value_unref(value);
    // Goes straight over the proxy's D-Bus connection to the keyring's own interface, passing the
    // login collection's object path and the encoded secret. A timeout of -1 keeps the default.
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), "org.freedesktop.secrets",
        "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(service);
    if (!reply)
        return error ? taken(error) : "the keyring did not answer";
    g_variant_unref(reply);
    return "";
}

std::string emptySecretService() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        return error ? taken(error) : "no Secret Service";
    // Asked afresh: a collection's list of items is only brought up to
    // date by signals that no main loop runs here to take.
    GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
    // An empty attribute table matches every item, and SECRET_SEARCH_ALL returns all of them
    // rather than only the first.
    GList* items =
        secret_service_search_sync(service, nullptr, any, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(any);
    std::string text = taken(error);
    // Deleting stops at the first failure and returns its message; the list is still freed below.
    for (GList* i = items; i && text.empty(); i = i->next) {
        if (!secret_item_delete_sync(SECRET_ITEM(i->data), nullptr, &error))
            text = taken(error);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return text;
}

}  // namespace launcher::test
