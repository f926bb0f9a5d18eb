#include "scan.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "cli.h"
#include "files.h"
#include "plugin_module.h"
#include "text.h"

namespace chost {

using hostlib::escapeText;
using hostlib::format;

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string path;
    bool bundle = false; // a folder named *.vst3
};

// The real paths already visited, so that a folder or bundle reached again through a symbolic
// link (a loop such as `up -> ..`, or a second name for a bundle) is visited once.
struct Visited {
    std::set<std::pair<uint64_t, uint64_t>> ids;
    // True the first time the file a path names is seen.
    bool first(const fs::path& path) {
        const hostlib::FileId id = hostlib::fileId(path.string());
        return !id.exists || ids.insert({id.device, id.inode}).second;
    }
};

// Bundles in a folder and its subfolders (hosts accept nested folders); other entries are
// reported as skipped. Sorted, so a scan lists in a stable order.
void findEntries(const std::string& folder, int depth, Visited* visited, std::vector<Entry>* out) {
    std::error_code ec;
    std::vector<fs::path> children;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        children.push_back(e.path());
    }
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
        const bool dir = fs::is_directory(child, ec);
        if (dir && !visited->first(child)) {
            continue;
        }
        // The presets folder of a plug-in folder (~/.vst3/presets, where hosts save presets by
        // vendor and plug-in) holds no bundles: passed over without a word.
        if (dir && depth == 0 && child.filename() == "presets") {
            continue;
        }
        if (child.extension() == ".vst3") {
            out->push_back({child.string(), dir});
        } else if (dir && depth < 4) {
            findEntries(child.string(), depth + 1, visited, out);
        } else {
            out->push_back({child.string(), false});
        }
    }
}

// One class as the child reports it: fields separated by tabs, one class per line.
struct ClassLine {
    // The order matches the fields after the word "class" in the report, as scanBundle fills the
    // struct by position.
    std::string vendor, name, category, version;
};

// In the child: loads the bundle and writes one line per class, or "error\t<message>"; exits
// without running the parent's exit handlers.
[[noreturn]] void loadInChild(const std::string& bundle, int fd, pid_t parent) {
    setpgid(0, 0); // a group of its own, so that whatever the module starts is stopped with it
    prctl(PR_SET_PDEATHSIG, SIGKILL); // and it ends with the scan, however the scan ends
    if (getppid() != parent) {
        _exit(1); // the scan ended before the line above
    }
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none); // a crashing module leaves no core file behind
    std::string report;
    {
        hostlib::PluginModule module;
        std::string error;
        if (!module.load(bundle, &error)) {
            report = "error\t" + error + "\n";
        } else {
            auto clean = [](std::string s) {
                for (char& c : s) {
                    c = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
                }
                return s;
            };
            for (const hostlib::ClassInfo& c : module.classes) {
                std::string category = c.category;
                if (!c.subCategories.empty()) {
                    category += ": " + c.subCategories;
                }
                report += "class\t" + clean(c.vendor.empty() ? module.info.vendor : c.vendor) +
                          "\t" + clean(c.name) + "\t" + clean(category) + "\t" +
                          clean(c.version.empty() ? "-" : c.version) + "\n";
            }
            if (module.classes.empty()) {
                report = "error\tthe factory offers no class\n";
            }
        }
    }
    size_t done = 0;
    while (done < report.size()) {
        const ssize_t n = write(fd, report.data() + done, report.size() - done);
        if (n <= 0 && errno != EINTR) {
            break;
        }
        done += n > 0 ? size_t(n) : 0;
    }
    _exit(0);
}

// The group of the loading process, for the handler that stops it when the scan is interrupted
// (it is no longer in the terminal's group, so Ctrl-C does not reach it by itself).
volatile sig_atomic_t gLoadingGroup = 0;

extern "C" void stopLoading(int sig) {
    if (gLoadingGroup > 0) {
        kill(-pid_t(gLoadingGroup), SIGKILL);
        kill(pid_t(gLoadingGroup), SIGKILL);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Seconds on the monotonic clock, so setting the system time during a scan does not move the
// deadline. Only the difference between two calls has a meaning.
double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Loads `bundle` in a child process; true with its classes, or false with what went wrong.
bool scanBundle(const std::string& bundle, double timeout, std::vector<ClassLine>* classes,
                std::string* problem) {
    int fds[2];
    if (pipe(fds) != 0) {
        *problem = "cannot start a scan process";
        return false;
    }
    fflush(nullptr); // nothing buffered is written twice
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        *problem = "cannot start a scan process";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        loadInChild(bundle, fds[1], parent);
    }
    close(fds[1]);
    setpgid(pid, pid); // also here, so the group exists whichever runs first
    gLoadingGroup = sig_atomic_t(pid);
    std::string report;
    const double deadline = now() + timeout;
    bool timedOut = false, open = true;
    // Until the child has exited and its report is read; a process it started may hold the pipe
    // open, so the end of the pipe is not waited for once the child is gone.
    for (;;) {
        siginfo_t info;
        memset(&info, 0, sizeof info);
        const bool exited =
            waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        const double left = deadline - now();
        if (!open && exited) {
            break;
        }
        if (left <= 0.0) {
            timedOut = !exited;
            break;
        }
        struct pollfd p = {fds[0], POLLIN, 0};
        const int wait = exited ? 0 : std::min(int(left * 1000.0) + 1, 50);
        const int r = open ? poll(&p, 1, wait) : (usleep(20000), 0);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            if (exited) {
                break; // nothing more to read from a child that is gone
            }
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            open = false; // end of the report
            continue;
        }
        report.append(buffer, size_t(n));
    }
    close(fds[0]);
    // The whole group, before the child is reaped (its process id, the group's, is not reused
    // while the child is unreaped).
    kill(-pid, SIGKILL);
    if (timedOut) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    gLoadingGroup = 0;
    if (timedOut) {
        *problem = format("did not finish loading within %.0f s (stopped)", timeout);
        return false;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        *problem = format("crashed while loading (signal %d, %s)", sig, strsignal(sig));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *problem = format("the loading process ended with status %d",
                          WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    for (const std::string& line : hostlib::split(report, '\n')) {
        const std::vector<std::string> f = hostlib::split(line, '\t');
        if (f.size() == 2 && f[0] == "error") {
            *problem = f[1];
            return false;
        }
        if (f.size() == 5 && f[0] == "class") {
            classes->push_back({f[1], f[2], f[3], f[4]});
        }
    }
    if (classes->empty()) {
        *problem = "the loading process reported nothing";
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> standardBundleFolders() {
    std::vector<std::string> folders;
    // With HOME unset or empty the user's folder is left out, rather than turning into "/.vst3".
    if (const char* home = getenv("HOME")) {
        if (*home) {
            folders.push_back(std::string(home) + "/.vst3");
        }
    }
    folders.push_back("/usr/lib/vst3");
    folders.push_back("/usr/local/lib/vst3");
    return folders;
}

int scanCommand(const std::vector<std::string>& given, double timeout, FILE* out, FILE* err) {
    const std::vector<std::string> folders = given.empty() ? standardBundleFolders() : given;
    hostlib::onStopSignals(stopLoading);
    std::vector<Entry> entries;
    Visited visited;
    std::error_code ec;
    for (const std::string& folder : folders) {
        if (fs::is_directory(folder, ec)) {
            if (visited.first(folder)) {
                findEntries(folder, 0, &visited, &entries);
            }
        } else if (!given.empty()) {
            fprintf(err, "combvane-host: %s is not a folder\n", folder.c_str());
            return 1;
        }
    }
    std::vector<std::vector<std::string>> rows = {
        {"Vendor", "Name", "Category", "Version", "Path"}};
    std::vector<std::string> problems;
    int loaded = 0, failed = 0, skipped = 0;
    for (const Entry& e : entries) {
        if (!e.bundle) {
            problems.push_back(escapeText(e.path) +
                               ": skipped, not a VST 3 bundle (a folder named *.vst3)");
            ++skipped;
            continue;
        }
        std::vector<ClassLine> classes;
        std::string problem;
        if (!scanBundle(e.path, timeout, &classes, &problem)) {
            problems.push_back(escapeText(e.path) + ": FAILED: " + escapeText(problem));
            ++failed;
            continue;
        }
        ++loaded;
        for (const ClassLine& c : classes) {
            rows.push_back({escapeText(c.vendor), escapeText(c.name), escapeText(c.category),
                            escapeText(c.version), escapeText(e.path)});
        }
    }
    std::vector<size_t> width(5, 0);
    for (const auto& r : rows) {
        for (size_t i = 0; i < r.size(); ++i) {
            width[i] = std::max(width[i], r[i].size());
        }
    }
    if (rows.size() == 1) {
        rows.clear(); // no class to list: no table
        fprintf(out, "no VST 3 bundle loaded\n");
    }
    for (const auto& r : rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            if (i + 1 < r.size()) {
                line += std::string(width[i] - r[i].size() + 2, ' ');
            }
        }
        fprintf(out, "%s\n", line.c_str());
    }
    if (!problems.empty()) {
        fprintf(out, "\n");
    }
    for (const std::string& p : problems) {
        fprintf(out, "%s\n", p.c_str());
    }
    fprintf(out, "\n%d bundle%s loaded, %d failed, %d other entr%s skipped (in %s)\n", loaded,
            loaded == 1 ? "" : "s", failed, skipped, skipped == 1 ? "y" : "ies",
            [&] {
                std::string list;
                for (const std::string& f : folders) {
                    list += (list.empty() ? "" : ", ") + f;
                }
                return list;
            }()
                .c_str());
    return failed ? 1 : 0;
}

void addScanCommand(CLI::App& app, CommandStatus& status) {
    struct Args {
        std::vector<std::string> folders;
        double timeout = 30.0;
    };
    auto a = std::make_shared<Args>();
    CLI::App* scan = app.add_subcommand(
        "scan", "Load every VST 3 bundle in the folders, each in a process of its own, and list "
                "its classes");
    scan->add_option("DIR", a->folders,
                     "Folders to scan (default: ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3)");
    scan->add_option("--timeout", a->timeout, "Seconds one bundle may take to load")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 3600.0));
    scan->callback(
        [a, &status] { status.value = scanCommand(a->folders, a->timeout, stdout, stderr); });
}

} // namespace chost
