/*
 * Identifies files, reads them with a size limit, checks that outputs do not collide, and writes
 * files so that a regular target is replaced in one step. An AtomicFile goes through open, write
 * and commit: the data collects in a temporary file beside the target, and commit renames it over
 * the target. Until then the old content stays, and abandon, which the destructor also runs,
 * deletes the temporary file. A static table shares the temporary paths with a signal handler,
 * which deletes them when a stop signal ends the process.
 */
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "text.h"

namespace hostlib {

// Only where the signal has its default action: a caller that ignores SIGHUP (nohup) or handles
// a signal itself keeps that.
void onStopSignals(void (*handler)(int)) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A second call leaves alone the signals an earlier call took, since their action is no
        // longer SIG_DFL: the first handler installed stays.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

namespace {

// Must run before another call can change errno.
std::string why() {
    return strerror(errno);
}

// The temporary files of writes in progress, for the signal handler: a fixed table, as the
// handler may neither allocate nor lock. A path that does not fit is not cleaned up on a signal.
constexpr int kSlots = 16;
constexpr size_t kSlotPath = 4096;
char gTemp[kSlots][kSlotPath];
// A path in gTemp counts only while its flag here is set. volatile sig_atomic_t is the type a
// handler may share with the code it interrupts.
volatile sig_atomic_t gUsed[kSlots];
bool gHandlersInstalled = false;

// Calls only functions that are allowed in a signal handler. Restoring the default action and
// raising the signal again makes the process end by that signal, so its parent sees the true
// cause. The raised signal stays blocked until this handler returns.
extern "C" void removeTemporaries(int sig) {
    for (int i = 0; i < kSlots; ++i) {
        if (gUsed[i]) {
            unlink(gTemp[i]);
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void installHandlers() {
    if (gHandlersInstalled) {
        return;
    }
    gHandlersInstalled = true;
    onStopSignals(removeTemporaries);
}

// Returns the slot, or -1 if the path is too long or all slots are taken. -1 is no failure for the
// caller: the file is written all the same, only without cleanup on a signal.
int registerTemporary(const std::string& path) {
    installHandlers();
    // The terminator needs a byte too, so the longest path that fits has 4095 bytes.
    if (path.size() >= kSlotPath) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (!gUsed[i]) {
            memcpy(gTemp[i], path.c_str(), path.size() + 1);
            // Set after the copy, as the flag announces a complete path to the handler.
            gUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

// Accepts -1, so abandon and commit can pass their slot without a test.
void unregisterTemporary(int slot) {
    if (slot >= 0) {
        gUsed[slot] = 0;
    }
}

// The umask can only be read by setting it, so it is changed and put back at once. A mask of 022
// gives 0644, and 077 gives 0600. open needs this mode because mkostemp creates its file with 0600
// whatever the user's mask allows.
mode_t newFileMode() {
    const mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

// stat follows symbolic links, so a link and its target get the same id. A path that is empty or
// cannot be examined returns the default FileId.
FileId fileId(const std::string& path) {
    FileId id;
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0) {
        id.device = uint64_t(st.st_dev);
        id.inode = uint64_t(st.st_ino);
        id.exists = true;
    }
    return id;
}

// The checks use the open descriptor, not the path, so they hold for the very file that will be
// read. On success the caller owns the descriptor and must close it. A maxBytes of 0 means no
// limit.
int openInput(const std::string& path, uint64_t maxBytes, std::string* error) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before its type could
    // be checked.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + why();
        return -1;
    }
    struct stat st;
    std::string problem;
    if (fstat(fd, &st) != 0) {
        problem = "cannot read " + path + ": " + why();
    } else if (S_ISDIR(st.st_mode)) {
        problem = path + " is a folder, not a file";
    } else if (!S_ISREG(st.st_mode)) {
        problem = path + " is not a regular file (a device, FIFO or socket)";
    } else if (maxBytes && uint64_t(st.st_size) > maxBytes) {
        // The shift turns bytes into whole MiB: 67108864 >> 20 is 64.
        problem = format("%s is larger than the %llu MiB this file may have", path.c_str(),
                         static_cast<unsigned long long>(maxBytes >> 20));
    }
    if (problem.empty()) {
        // Non-blocking mode was needed only for the open; the caller gets an ordinary blocking
        // descriptor.
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            problem = "cannot read " + path + ": " + why();
        }
    }
    if (!problem.empty()) {
        close(fd);
        *error = problem;
        return -1;
    }
    return fd;
}

// error may be null, so messages collect in a local string first. *bytes is cleared only once the
// file is open; if reading fails later, it holds the part read so far.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
              uint64_t maxBytes) {
    std::string problem;
    const int fd = openInput(path, maxBytes, &problem);
    if (fd < 0) {
        if (error) {
            *error = problem;
        }
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            problem = "cannot read " + path + ": " + why();
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (maxBytes && bytes->size() + size_t(n) > maxBytes) { // it grew while being read
            problem = format("%s is larger than the %llu MiB this file may have", path.c_str(),
                             static_cast<unsigned long long>(maxBytes >> 20));
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    close(fd);
    if (!ok && error) {
        *error = problem;
    }
    return ok;
}

// Outputs are compared with the inputs and with each other; empty paths are passed over. The file
// id finds one file under two names. The canonical path serves outputs that do not exist yet and
// so have no id: "/d/a/../x.wav" and "/d/x.wav" match if "a" is no link.
bool checkDistinct(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs,
                   std::string* error) {
    namespace fs = std::filesystem;
    auto where = [](const NamedPath& p) { return p.option + " " + p.path; };
    for (size_t o = 0; o < outputs.size(); ++o) {
        const NamedPath& out = outputs[o];
        if (out.path.empty()) {
            continue;
        }
        const FileId id = fileId(out.path);
        for (const NamedPath& in : inputs) {
            if (!in.path.empty() && id == fileId(in.path)) {
                *error = where(out) + " is the same file as " + where(in) +
                         ": refusing to overwrite an input";
                return false;
            }
        }
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(out.path, ec);
        // Looking only at earlier outputs examines each pair once and never compares an output
        // with itself.
        for (size_t e = 0; e < o; ++e) {
            const NamedPath& earlier = outputs[e];
            if (earlier.path.empty()) {
                continue;
            }
            std::error_code ec2;
            if (id == fileId(earlier.path) ||
                (!ec && fs::weakly_canonical(earlier.path, ec2) == canonical && !ec2)) {
                *error = where(out) + " is the same file as " + where(earlier) +
                         ": one would overwrite the other";
                return false;
            }
        }
    }
    return true;
}

// After a successful commit nothing is left to undo; on an early return this removes the temporary
// file.
AtomicFile::~AtomicFile() {
    abandon();
}

bool AtomicFile::open(const std::string& path, std::string* error) {
    // An object can be used again: an unfinished write is dropped before the new one starts.
    abandon();
    target_ = path;
    std::string real = path;
    mode_t mode = newFileMode();
    struct stat st;
    bool exists = false;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = path + " is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) { // /dev/null, a FIFO, a terminal: written as it is
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) {
                *error = "cannot create " + path + ": " + why();
                return false;
            }
            // temp_ stays empty in this mode, so abandon closes the descriptor but deletes
            // nothing, and commit skips the rename.
            direct_ = true;
            return true;
        }
        // A file the user may not write is not replaced either.
        if (access(path.c_str(), W_OK) != 0) {
            *error = "cannot create " + path + ": " + why();
            return false;
        }
        exists = true;
        // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
        mode = st.st_mode & 07777;
    }
    // The file a symbolic link names is the one replaced (or created), not the link.
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) {
            real = resolved.string();
        }
    }
    const size_t slash = real.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : real.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
    // The temporary file lies in the target's own folder, because rename cannot cross file
    // systems. "out/a.wav" gives "out/.a.wav.XXXXXX", and "a.wav" gives ".a.wav.XXXXXX". mkostemp
    // replaces the six X in place.
    std::string temp = (slash == std::string::npos ? "" : folder) + "." + name + ".XXXXXX";
    // The stop signals wait while the temporary file is made and entered in the handler's table:
    // one that came in between would leave a file the handler does not know of.
    sigset_t stop, previous;
    sigemptyset(&stop);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stop, sig);
    }
    pthread_sigmask(SIG_BLOCK, &stop, &previous);
    fd_ = mkostemp(temp.data(), O_CLOEXEC);
    // The calls that follow may change errno, and the message below needs the value mkostemp left.
    const int made = errno;
    if (fd_ >= 0) {
        slot_ = registerTemporary(temp);
    }
    // A stop signal that arrived meanwhile is delivered now, when the table already holds the
    // file.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) {
        errno = made;
        *error = "cannot create a temporary file for " + path + " in " + folder + ": " + why();
        return false;
    }
    temp_ = temp;
    direct_ = false;
    real_ = real;
    if (exists) {
        // The old file's owner, where this process may give it (root may; others keep their
        // own, which the file already has unless it belonged to someone else).
        (void)!fchown(fd_, st.st_uid, st.st_gid);
    }
    // Comes after fchown, which may clear the setuid and setgid bits.
    if (fchmod(fd_, mode) != 0) {
        *error = "cannot create " + path + ": " + why();
        abandon();
        return false;
    }
    return true;
}

// Loops because one call may take only part of the data. A result of 0 counts as an error, as
// retrying could go on forever. After a failure the file stays open until abandon, the destructor
// or another open.
bool AtomicFile::write(const void* data, size_t size, std::string* error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = "cannot write " + target_ + ": " + (n < 0 ? why() : "nothing written");
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The order is fsync, close, rename: the data is on its way to disk before the name changes hands,
// and a failure in any step leaves the old target in place.
bool AtomicFile::commit(std::string* error) {
    if (fd_ < 0) {
        *error = "cannot write " + target_ + ": not open";
        return false;
    }
    if (direct_) {
        // With no rename to follow, the result of close is the last chance to report a write
        // error.
        const bool closed = close(fd_) == 0;
        fd_ = -1;
        if (!closed) {
            *error = "cannot write " + target_ + ": " + why();
        }
        return closed;
    }
    // EINVAL means that the file does not support syncing, which is no reason to refuse the write.
    if (fsync(fd_) != 0 && errno != EINVAL) {
        *error = "cannot write " + target_ + ": " + why();
        abandon();
        return false;
    }
    const int fd = fd_;
    // Cleared before close, so that abandon cannot close the same number a second time.
    fd_ = -1;
    if (close(fd) != 0) {
        *error = "cannot write " + target_ + ": " + why();
        abandon();
        return false;
    }
    if (rename(temp_.c_str(), real_.c_str()) != 0) {
        *error = "cannot replace " + target_ + ": " + why();
        abandon();
        return false;
    }
    // The temporary name no longer exists after the rename. Its slot is freed and temp_ cleared,
    // so neither the handler nor abandon tries to delete it.
    unregisterTemporary(slot_);
    slot_ = -1;
    temp_.clear();
    return true;
}

// Works in any state and may run twice, since each step tests its own field. Callers build their
// message first, as close and unlink may change errno.
void AtomicFile::abandon() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    unregisterTemporary(slot_);
    slot_ = -1;
    direct_ = false;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    AtomicFile file;
    std::string problem;
    // The chain stops at the first failure, and the destructor then discards what was written.
    // Empty bytes produce an empty file.
    const bool ok = file.open(path, &problem) && file.write(bytes.data(), bytes.size(), &problem) &&
                    file.commit(&problem);
    if (!ok && error) {
        *error = problem;
    }
    return ok;
}

} // namespace hostlib
