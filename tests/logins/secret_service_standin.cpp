// A stand-in for the Secret Service that refuses everything: it owns
// org.freedesktop.secrets on the session bus and answers every method call
// it gets, whatever the path, interface or member, with the one D-Bus error
// named on its command line. Once the bus has given it the name it runs the
// command, serves until the command ends, and ends with the command's
// status; so whatever the command asks, the stand-in is there to answer.
//
//   secret_service_standin --error NAME --record FILE -- PROGRAM [ARG...]
//
// FILE receives a line "<interface> <member> <path>" for each call answered,
// so that a test can tell which calls the error reached. The error's text
// is "refused by the stand-in". Status 125 when the stand-in
// could not start, could not own the name or lost it.
#include <gio/gio.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int STANDIN_FAILED = 125;
constexpr const char* SECRETS_NAME = "org.freedesktop.secrets";

struct StandIn {
    std::string error;
    std::string text;
    FILE* record = nullptr;
    std::vector<char*> command;
    GMainLoop* loop = nullptr;
    bool started = false;
    bool lost = false;
    int status = STANDIN_FAILED;
};

int fail(const std::string& why) {
    std::fprintf(stderr, "secret_service_standin: %s\n", why.c_str());
    return STANDIN_FAILED;
}

const char* orNone(const char* text) {
    return text ? text : "-";
}

// Runs on GDBus's worker thread, one message at a time: every incoming call
// is answered here with the error, and goes no further.
GDBusMessage* refuse(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                     gpointer data) {
    auto* standIn = static_cast<StandIn*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    std::fprintf(standIn->record, "%s %s %s\n", orNone(g_dbus_message_get_interface(message)),
                 orNone(g_dbus_message_get_member(message)),
                 orNone(g_dbus_message_get_path(message)));
    std::fflush(standIn->record);
    if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
        GDBusMessage* answer = g_dbus_message_new_method_error_literal(
            message, standIn->error.c_str(), standIn->text.c_str());
        g_dbus_connection_send_message(connection, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                       nullptr);
        g_object_unref(answer);
    }
    g_object_unref(message);
    return nullptr;
}

void commandEnded(GPid pid, gint waitStatus, gpointer data) {
    auto* standIn = static_cast<StandIn*>(data);
    if (WIFEXITED(waitStatus))
        standIn->status = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        standIn->status = 128 + WTERMSIG(waitStatus);
    g_spawn_close_pid(pid);
    g_main_loop_quit(standIn->loop);
}

void nameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* standIn = static_cast<StandIn*>(data);
    if (standIn->started)
        return;
    standIn->started = true;
    GPid pid = 0;
    GError* error = nullptr;
    // The command inherits the stand-in's environment, its bus address too,
    // and its standard streams.
    if (!g_spawn_async(nullptr, standIn->command.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_CHILD_INHERITS_STDIN),
                       nullptr, nullptr, &pid, &error)) {
        fail(std::string("cannot run the command: ") + error->message);
        g_error_free(error);
        g_main_loop_quit(standIn->loop);
        return;
    }
    g_child_watch_add(pid, commandEnded, standIn);
}

// Once the command runs, the stand-in waits for its end all the same: it
// must not leave it behind.
void nameLost(GDBusConnection*, const gchar*, gpointer data) {
    auto* standIn = static_cast<StandIn*>(data);
    standIn->lost = true;
    if (standIn->started) {
        fail("lost the name org.freedesktop.secrets");
        return;
    }
    fail("could not own the name org.freedesktop.secrets");
    g_main_loop_quit(standIn->loop);
}

}  // namespace

int main(int argc, char** argv) {
    StandIn standIn;
    std::string recordPath;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument == "--")
            break;
        if (at + 1 >= argc)
            return fail(argument + " needs a value");
        if (argument == "--error")
            standIn.error = argv[++at];
        else if (argument == "--record")
            recordPath = argv[++at];
        else
            return fail("unknown argument " + argument);
    }
    if (standIn.error.empty() || !g_dbus_is_name(standIn.error.c_str()) || recordPath.empty() ||
        at + 1 >= argc)
        return fail("usage: secret_service_standin --error NAME --record FILE -- PROGRAM [ARG...]");
    for (++at; at < argc; ++at)
        standIn.command.push_back(argv[at]);
    standIn.command.push_back(nullptr);
    standIn.text = "refused by the stand-in";
    standIn.record = std::fopen(recordPath.c_str(), "we");
    if (!standIn.record)
        return fail("cannot write " + recordPath + ": " + std::strerror(errno));

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        const int status = fail(std::string("no session bus: ") + error->message);
        g_error_free(error);
        return status;
    }
    // Ended only by the command's end, not by the bus's.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // The filter before the name: no call reaches the stand-in unanswered.
    g_dbus_connection_add_filter(bus, refuse, &standIn, nullptr);
    standIn.loop = g_main_loop_new(nullptr, FALSE);
    const guint owner =
        g_bus_own_name_on_connection(bus, SECRETS_NAME, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                     nameAcquired, nameLost, &standIn, nullptr);
    g_main_loop_run(standIn.loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(standIn.loop);
    g_object_unref(bus);
    std::fclose(standIn.record);
    return standIn.lost ? STANDIN_FAILED : standIn.status;
}
