// Files as the host reads and writes them. An input must be a regular file (never a FIFO or a
// device, which could block or never end) and, for the files read whole (presets, JSON), at most
// kMaxWholeFile bytes; both are checked on the open descriptor before a byte is read. An output
// is written to a temporary file in the target's folder and renamed over the target only once it
// is complete, so a failed or interrupted write leaves the old file as it was; SIGINT, SIGTERM and
// SIGHUP remove the temporary files of writes still in progress. No output may be the same file
// (device and inode) as an input or as another output.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace hostlib {

// The size limit of the files read whole.
constexpr uint64_t kMaxWholeFile = uint64_t(64) << 20;

// A file's identity: its device and inode.
struct FileId {
    uint64_t device = 0, inode = 0;
    bool exists = false;
    bool operator==(const FileId& o) const {
        return exists && o.exists && device == o.device && inode == o.inode;
    }
};
// The identity of the file a path names (through symbolic links); `exists` false if none.
FileId fileId(const std::string& path);

// Opens a regular file of at most `maxBytes` (0: any size) for reading; the descriptor, or -1
// with a message. Does not wait on a FIFO.
int openInput(const std::string& path, uint64_t maxBytes, std::string* error);

// A whole regular file of at most `maxBytes`.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
              uint64_t maxBytes = kMaxWholeFile);

// A path as the command line named it: the option ("--in") and the path.
struct NamedPath {
    std::string option, path;
};
// False with a message if an output is the same file as an input or as another output. Empty
// paths and outputs that do not exist yet are left out.
bool checkDistinct(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs,
                   std::string* error);

// One output written in full before it replaces the target. The temporary file takes the old
// file's permissions and, where the process may give it, its owner (a new file gets the usual
// 0666 less the umask); a file the user may not write is refused, as writing it in place would
// be. A target that exists and is not a regular file (/dev/null, a FIFO) is written directly.
// A symbolic link is followed: the file it names is replaced, the link stays. (Another hard link
// to the old file keeps the old contents.)
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile(); // abandons a write not committed

    bool open(const std::string& path, std::string* error);
    int fd() const { return fd_; }
    const std::string& path() const { return target_; }
    bool write(const void* data, size_t size, std::string* error);
    // Syncs, closes and renames the temporary over the target.
    bool commit(std::string* error);
    // Closes and removes the temporary file; the target stays as it was.
    void abandon();

private:
    std::string target_, real_, temp_;
    int fd_ = -1;
    int slot_ = -1; // in the table the signal handler cleans up
    bool direct_ = false;
};

// A whole file, written atomically.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// `handler` for SIGINT, SIGTERM and SIGHUP, each only where it still has its default action. A
// handler that cleans up ends by restoring the default action and raising the signal again.
void onStopSignals(void (*handler)(int));

} // namespace hostlib
