// smashwick-server: the hosted services of the game as a stand-alone program, and the backup
// and restore of its data folder.

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/server/options.h"
#include "server/core/backup.h"
#include "server/server.h"
#include "world/scene_format.h"

namespace {

// A signal handler may portably write little more than a volatile sig_atomic_t, so this flag is
// all that passes from OnSignal to the loop in Serve.
volatile std::sig_atomic_t stopRequested = 0;

// Sets the flag and nothing else, because stopping a server takes locks and allocations that are
// not allowed inside a handler; Serve does that work on its own thread.
void OnSignal(int) {
    stopRequested = 1;
}

// Each connection, event streams included, holds a descriptor, and tens of thousands of
// players may keep a stream open: the soft limit (often 1024) goes up to the hard one.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::fprintf(stderr, "smashwick-server: cannot read the open-file limit: %s\n",
                     std::strerror(errno));
        return;
    }
    // Kept for the closing message, since limit is overwritten below.
    const rlim_t before = limit.rlim_cur;
    rlim_t wanted = limit.rlim_max;
    if (wanted == RLIM_INFINITY) {
        // The kernel refuses an unlimited soft limit for descriptors; its own ceiling is
        // fs.nr_open.
        wanted = 1 << 20;
        // If the file cannot be opened, the extraction leaves wanted at 1 << 20, that is 1048576.
        std::ifstream("/proc/sys/fs/nr_open") >> wanted;
    }
    // The limit is only raised: a soft limit already at or above the target stays as it is.
    if (wanted > before) {
        limit.rlim_cur = wanted;
        // A refusal is reported but does not stop the start. The limit is read again afterwards,
        // so the last message shows what is really in force.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            std::fprintf(stderr, "smashwick-server: cannot raise the open-file limit: %s\n",
                         std::strerror(errno));
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
    std::fprintf(stderr, "smashwick-server: open-file limit %llu (was %llu)\n",
                 static_cast<unsigned long long>(limit.rlim_cur),
                 static_cast<unsigned long long>(before));
}

// `backup` and `restore` take a few flags of their own: "--name value" or "--name=value".
bool CommandFlags(const std::vector<std::string>& args, const std::vector<std::string>& names,
                  std::vector<std::string>* values, std::string* error) {
    // The results run parallel to names, so callers read them by position; an empty string marks a
    // flag not seen yet.
    values->assign(names.size(), "");
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        // Splitting at the first '=' keeps later ones in the value: "--to=a=b" gives the name
        // "--to" and the value "a=b".
        const std::size_t eq = name.find('=');
        const bool inlined = eq != std::string::npos;
        if (inlined) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) {
            *error = "unknown argument " + name + " (see --help)";
            return false;
        }
        // The next argument is taken as the value whatever it looks like, and ++i keeps the loop
        // from reading it as a flag. A flag given twice keeps its last value.
        if (!inlined) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        (*values)[static_cast<std::size_t>(it - names.begin())] = value;
    }
    // Every name is required, and an explicitly empty value such as "--to=" counts as absent.
    for (std::size_t i = 0; i < names.size(); ++i)
        if ((*values)[i].empty()) {
            *error = names[i] + " is required";
            return false;
        }
    return true;
}

// After CommandFlags, v[0] is the data folder and v[1] the archive, in the order of the names
// passed. Returns 2 for bad arguments, 1 for a failed backup and 0 when done.
int Backup(const std::vector<std::string>& args) {
    std::vector<std::string> v;
    std::string error;
    if (!CommandFlags(args, {"--data", "--to"}, &v, &error)) {
        std::fprintf(stderr, "smashwick-server backup: %s\n", error.c_str());
        return 2;
    }
    server::BackupReport report;
    if (!server::BackupDataDir(v[0], v[1], &report, &error)) {
        std::fprintf(stderr, "smashwick-server backup: %s\n", error.c_str());
        return 1;
    }
    std::printf("backed up %s to %s (%llu bytes, mode 0600: it holds the token signing key): ",
                v[0].c_str(), v[1].c_str(), static_cast<unsigned long long>(report.archiveBytes));
    for (const auto& name : report.files) std::printf("%s, ", name.c_str());
    std::printf("%zu storage blobs (%llu bytes)\n", report.blobs,
                static_cast<unsigned long long>(report.blobBytes));
    if (!report.leftOut.empty())
        std::printf("left out %zu storage objects deleted while the backup ran\n",
                    report.leftOut.size());
    return 0;
}

// The mirror of Backup with the positions swapped: v[0] is the archive here and v[1] the data
// folder. The exit codes are the same.
int Restore(const std::vector<std::string>& args) {
    std::vector<std::string> v;
    std::string error;
    if (!CommandFlags(args, {"--from", "--data"}, &v, &error)) {
        std::fprintf(stderr, "smashwick-server restore: %s\n", error.c_str());
        return 2;
    }
    server::RestoreReport report;
    if (!server::RestoreDataDir(v[0], v[1], &report, &error)) {
        std::fprintf(stderr, "smashwick-server restore: %s\n", error.c_str());
        return 1;
    }
    // Printed only when a folder had to make way, so the operator learns where its contents went.
    if (!report.movedAside.empty())
        std::printf("moved the folder that was at %s to %s\n", v[1].c_str(),
                    report.movedAside.c_str());
    std::printf("restored %s into %s: ", v[0].c_str(), v[1].c_str());
    for (const auto& name : report.files) std::printf("%s, ", name.c_str());
    std::printf("%zu storage objects in %zu blobs (%llu bytes)\n", report.objects, report.blobs,
                static_cast<unsigned long long>(report.blobBytes));
    return 0;
}

// Runs the server until a signal asks it to stop. Returns 2 for bad options, 1 when the start
// fails, and 0 after a normal stop or for the help text.
int Serve(const std::vector<std::string>& args, const char* argv0) {
    server::ProgramOptions program;
    std::string error;
    if (!server::ParseProgramOptions(args, &program, &error)) {
        std::fprintf(stderr, "smashwick-server: %s\n", error.c_str());
        return 2;
    }
    if (program.help) {
        std::fputs(server::ProgramHelp().c_str(), stdout);
        return 0;
    }
    server::ServerOptions& options = program.server;
    // Tests the flag and not an empty webDir: "--web none" also leaves webDir empty, and searching
    // then would undo that choice.
    if (!program.webChosen) {
        // The running binary's own path, not argv[0], which a shell may have found on $PATH.
        options.webDir = server::DefaultWebDir("/proc/self/exe");
        if (options.webDir.empty()) options.webDir = server::DefaultWebDir(argv0);
    }
    if (!options.webDir.empty())
        std::fprintf(stderr, "smashwick-server: serving the web build in %s\n",
                     options.webDir.string().c_str());
    if (!program.consoleChosen) {
        options.consoleDir = server::DefaultConsoleDir("/proc/self/exe");
        if (options.consoleDir.empty()) options.consoleDir = server::DefaultConsoleDir(argv0);
    }
    if (!options.consoleDir.empty())
        std::fprintf(stderr, "smashwick-server: serving the console at /admin from %s\n",
                     options.consoleDir.string().c_str());
    // Players share only scenes the game loads whole.
    options.contentChecks["scene"] = [](std::string_view text, std::string* why) {
        engine::Status status = SceneFormat::CheckShared(text);
        if (!status) *why = status.ErrorMessage();
        return status.Ok();
    };
    // Comes before the start, so that the server already has the higher limit when it begins to
    // accept connections.
    RaiseOpenFileLimit();
    // Writing to a connection the other side has closed raises SIGPIPE, which would end the whole
    // process; ignored, the write just fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Installed before the start, so a signal that arrives meanwhile is remembered and ends the
    // loop at its first test.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    auto srv = server::Server::Start(options, &error);
    if (!srv) {
        std::fprintf(stderr, "smashwick-server: %s\n", error.c_str());
        return 1;
    }
    // Exactly the origin on stdout, for scripts; everything else goes to stderr.
    std::printf("%s\n", srv->Origin().c_str());
    // Stdout is block-buffered when it is a pipe, so without the flush a script would wait for the
    // origin while the loop below runs.
    std::fflush(stdout);
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reached at most about 100 ms after the signal, the length of one sleep.
    srv->Stop();
    return 0;
}

}  // namespace

// Hands "backup" and "restore" to their own functions and anything else, an empty command line
// included, to Serve. The umask has to come first because it affects only files made after it: a
// file asked for as 0666 becomes 0600, a folder asked for as 0777 becomes 0700.
int main(int argc, char** argv) {
    // Whatever the program makes in a data folder or a backup is its owner's alone.
    ::umask(077);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "backup" || args[0] == "restore")) {
        // A copy, because the erase below shifts the arguments and args[0] would then be another
        // word.
        const std::string command = args[0];
        args.erase(args.begin());
        if (std::find(args.begin(), args.end(), "--help") != args.end()) {
            std::fputs(server::ProgramHelp().c_str(), stdout);
            return 0;
        }
        return command == "backup" ? Backup(args) : Restore(args);
    }
    return Serve(args, argv[0]);
}
