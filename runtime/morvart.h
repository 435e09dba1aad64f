/* The launcher's runtime: a small C library that the start-up program loads
 * from Launcher/<version>. It holds one configuration, finds the entry module
 * MORVALauncher on its module search path, calls the module's exported
 * `int main(void)` and reports the exit code.
 *
 * The runtime has only an isolated configuration: it reads no environment
 * variable and no per-user folder, installs no signal handler, runs no
 * site-initialisation step and writes no cache. The module search path is
 * exactly the list appended here, and the argument list is handed to the
 * entry module as given.
 *
 * Every text is UTF-8. No call lets an exception out. Call everything from
 * one thread; the argument getters may be called from any thread between
 * morvart_start and morvart_shutdown. */
#pragma once

#if defined(_WIN32)
#if defined(MORVART_BUILDING)
#define MORVART_API __declspec(dllexport)
#else
#define MORVART_API __declspec(dllimport)
#endif
#else
#define MORVART_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum morvart_status { MORVART_OK = 0, MORVART_FAILED = 1 } morvart_status;

typedef struct morvart_config morvart_config;

/* A new, empty isolated configuration, or NULL when memory ran out. */
MORVART_API morvart_config* morvart_config_new_isolated(void);
/* Releases a configuration; NULL is allowed. */
MORVART_API void morvart_config_free(morvart_config* config);

/* Each fails for a NULL or empty text and for text that is not UTF-8. */
MORVART_API morvart_status morvart_config_set_home(morvart_config* config, const char* folder);
MORVART_API morvart_status morvart_config_set_program_name(morvart_config* config,
                                                           const char* path);
/* Appends one folder to the module search path; the entry module is looked
 * for in these folders, in the order they were appended. */
MORVART_API morvart_status morvart_config_append_search_path(morvart_config* config,
                                                             const char* folder);
/* The argument list for the entry module: at least one element (by
 * convention the program's full path), each UTF-8 (empty texts allowed). */
MORVART_API morvart_status morvart_config_set_argv(morvart_config* config, int argc,
                                                   const char* const* argv);

/* Starts the runtime with a copy of the configuration, which the caller may
 * release afterwards. Fails when a part of the configuration was never set
 * or the runtime already runs. */
MORVART_API morvart_status morvart_start(const morvart_config* config);

/* Completes the standard streams (a missing standard output goes to the null
 * device, a missing standard error is appended to logs/launcher-stderr.log
 * under the working folder), loads the entry module and calls its main.
 * Returns main's result, or 1 when the module could not be loaded, has no
 * main, or main ended with an exception; the report is on standard error. */
MORVART_API int morvart_run_bootstrap(void);

/* Shuts the runtime down and flushes the standard streams. Fails when the
 * runtime did not run or a stream could not be flushed. The entry module
 * stays loaded: its code may still be referenced until the process ends. */
MORVART_API morvart_status morvart_shutdown(void);

/* The argument list, for the entry module. 0 and NULL when the runtime does
 * not run or the index is out of range. */
MORVART_API int morvart_argc(void);
MORVART_API const char* morvart_argv(int index);

#ifdef __cplusplus
}
#endif
