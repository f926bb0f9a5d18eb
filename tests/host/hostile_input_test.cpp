// combvane-host given inputs from anywhere, run as a program: no output may overwrite an input,
// an output replaces its target only when complete (not on a full disk, a read error or a
// signal), a file whose header lies neither fills the disk nor passes a decoding error for
// success, no input aborts the program (deep JSON, FIFOs, devices, huge files), a huge automation
// file is refused in linear time, non-finite input is reported, file bytes reach the terminal
// escaped, a file's sample rate obeys the rule --rate does, and a scan stops whatever a module
// leaves running and visits each real folder once. Every fixture is made by the test.
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "files.h"
#include "host_test_support.h"
#include "vstpreset.h"

using namespace hosttest;
namespace fs = std::filesystem;

// POSIX leaves it to the program to declare this variable. runAndSignal hands it to posix_spawn so
// that the child inherits the environment of the test.
extern char** environ;

namespace {

// An empty part is found in any text, which is how a case with an empty message accepts whatever
// the program prints.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A file that cannot be opened gives an empty vector, just like an empty file; where the
// difference matters, Snapshot keeps a separate flag.
std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // The stream buffer iterator takes the bytes as they are, whereas a formatted read would skip
    // white space.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Writes in place: an existing file is cut to nothing and keeps its inode. The tests therefore
// take their snapshots only after the fixtures are made.
void putBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The length comes from the string and not from a terminator, so control bytes and zero bytes get
// through.
void putText(const std::string& path, const std::string& text) {
    putBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A 16-bit FLAC of `frames` frames of a sine, written by libsndfile.
void writeFlac(const std::string& path, int frames) {
    // Zeroed first, because libsndfile also looks at the fields that are not set here.
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 48000;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // With a null handle, sf_strerror gives the reason why the last open failed.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // At half of full scale the sine does not clip in 16 bits.
        s[size_t(i)] = 0.5f * sinf(float(i) * 0.05f);
    }
    sf_writef_float(f, s.data(), frames);
    // Closing completes the file, and patchFlacTotal needs it complete on disk.
    sf_close(f);
}

// An Ogg Vorbis file of `frames` frames, written by libsndfile.
void writeOgg(const std::string& path, int frames) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 48000;
    // Vorbis is lossy, so the case that uses this file checks the number of frames and not the
    // samples.
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        s[size_t(i)] = 0.5f * sinf(float(i) * 0.05f);
    }
    sf_writef_float(f, s.data(), frames);
    sf_close(f);
}

// The 36-bit total sample count of STREAMINFO (the first metadata block, right after "fLaC"
// and its 4-byte header): the low nibble of body byte 13 and body bytes 14 to 17.
void patchFlacTotal(const std::string& path, uint64_t total) {
    std::vector<uint8_t> b = bytesOf(path);
    // Bytes 21 to 25 are changed below, so they have to exist.
    ASSERT_GT(b.size(), 26u);
    ASSERT_EQ(memcmp(b.data(), "fLaC", 4), 0);
    // The body of the block starts at byte 8, after the 4 letters and the 4-byte header, so its
    // byte 13 is byte 21 of the file. The high nibble belongs to the sample size field and must
    // stay as it is, or the file would no longer decode as 16-bit.
    b[21] = uint8_t((b[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) {
        // FLAC stores its numbers with the highest byte first: a total of 1000 (0x3E8) is written
        // as 00 00 03 E8.
        b[size_t(22 + i)] = uint8_t(total >> (24 - 8 * i));
    }
    putBytes(path, b);
}

// A mono WAV with its sample rate (and byte rate) patched in the "fmt " chunk.
void writeWavAtRate(const std::string& path, uint32_t rate) {
    writeWav(path, {hosttest::signal(1000, 3)}, 48000);
    std::vector<uint8_t> b = bytesOf(path);
    // The fixed offsets below hold only if "fmt " directly follows the 12 bytes of the RIFF
    // header.
    ASSERT_EQ(memcmp(&b[12], "fmt ", 4), 0);
    // The size of one frame in bytes, from the block align field at 32, lowest byte first.
    const uint32_t bytesPerFrame = uint32_t(b[32]) | uint32_t(b[33]) << 8;
    for (int i = 0; i < 4; ++i) {
        // The rate is at byte 24 and the byte rate at 28, both with the lowest byte first. For 999
        // Hz (0x3E7) the rate is E7 03 00 00, and with 4 bytes per frame the byte rate is 3996.
        // The two are changed together so that the header stays consistent and only the rate is
        // unusual.
        b[size_t(24 + i)] = uint8_t(rate >> (8 * i));
        b[size_t(28 + i)] = uint8_t((rate * bytesPerFrame) >> (8 * i));
    }
    putBytes(path, b);
}

// A preset of combvane's class whose chunk ids are replaced, in the chunk list, by `comp` and
// `cont`.
void writePresetWithIds(const std::string& path, const std::string& comp, const std::string& cont) {
    std::vector<uint8_t> b =
        hostlib::writePreset("3347F70263444985B2010E0E7FD7CD3F", {1, 2, 3, 4}, {5, 6});
    // The header holds the offset of the chunk list at byte 40 as a 64-bit number, lowest byte
    // first.
    uint64_t list = 0;
    for (int i = 0; i < 8; ++i) {
        list |= uint64_t(b[size_t(40 + i)]) << (8 * i);
    }
    // The first entry starts after the 4 letters "List" and the 4-byte count. An entry is 20
    // bytes: an id of 4, an offset of 8 and a size of 8, so the second id lies 20 bytes further
    // on. Both ids must have at least 4 characters, as 4 are copied without a check.
    memcpy(&b[size_t(list + 8)], comp.data(), 4);
    memcpy(&b[size_t(list + 8 + 20)], cont.data(), 4);
    putBytes(path, b);
}

// A bundle copy of combvane with its own moduleinfo.json.
std::string bundleWithModuleInfo(const std::string& dir, const std::string& json) {
    const std::string bundle = dir + "/b/combvane.vst3";
    // The copy goes into a subfolder; the fs::copy below does not create missing parent folders.
    fs::create_directories(dir + "/b");
    fs::copy(combvaneBundle(), bundle, fs::copy_options::recursive);
    putText(bundle + "/Contents/Resources/moduleinfo.json", json);
    return bundle;
}

// The inode and the content together tell three outcomes apart: untouched, rewritten in place
// (same inode, other bytes) and replaced by a new file (another inode).
struct Snapshot {
    bool exists = false;
    ino_t inode = 0;
    std::vector<uint8_t> bytes;
};

Snapshot snapshot(const std::string& path) {
    Snapshot s;
    struct stat st;
    // stat follows symbolic links, so the snapshot describes the file a link leads to. A missing
    // file leaves `exists` false and is not an error here.
    if (stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.inode = st.st_ino;
        s.bytes = bytesOf(path);
    }
    return s;
}

// How the program is run: plainly, under a file-size limit (a disk that fills up), or stopped by
// a signal once its output's temporary file exists.
enum class Run { Plain, FileSizeLimit, Terminate, Interrupt };

// What came of one run. `status` stays -1 unless the program exited by itself, and `signal` is 0
// unless a signal ended it.
struct Run2 {
    int status = -1, signal = 0;
    std::string out, err;
};

// Starts combvane-host; stops it with `sig` as soon as a temporary file shows up in `dir`.
Run2 runAndSignal(const std::vector<std::string>& args, const std::string& dir, int sig) {
    Run2 run;
    // Output goes to files and not to pipes, because nobody reads while the program runs and a
    // full pipe would block it. The names must not begin with a dot, or the loop below would take
    // them for the temporary file.
    const std::string outPath = dir + "/signal.out", errPath = dir + "/signal.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // posix_spawn wants pointers to non-const characters but does not change them. They point into
    // `args`, which outlives the call, and the list has to end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(COMBVANE_HOST_EXE)};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // The signals at their default actions, whatever the test runner ignores.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without this flag the set of signals is not applied. An ignored signal stays ignored in a
    // new program, so the kill below could then have no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns its error number directly and does not report it through errno.
    const int spawned = posix_spawn(&pid, COMBVANE_HOST_EXE, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        // The result still says -1 and no signal, so the test fails on its check of the signal.
        return run;
    }
    // A hang guard, not a measurement: the temporary file appears as soon as the plug-in runs.
    for (int i = 0; i < 6000; ++i) {
        bool temporary = false;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            // A name that begins with a dot marks the program's temporary file; the directory
            // iterator itself leaves out "." and "..". The setup must therefore not create dot
            // files in this folder.
            temporary = temporary || e.path().filename().string()[0] == '.';
        }
        if (temporary) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Sent even if no temporary file showed up within the 6000 waits of 10 ms, about a minute; the
    // child must be ended in any case.
    kill(pid, sig);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 6000 && done != pid; ++i) { // a hang guard again
        // With WNOHANG waitpid returns 0 while the child still runs, and `status` is meaningful
        // only once the child's pid comes back. Until then the pid cannot be given to another
        // process, so the SIGKILL below cannot hit a stranger.
        done = waitpid(pid, &status, WNOHANG);
        if (done != pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (done != pid) {
        // SIGKILL cannot be caught, so the blocking wait that follows comes to an end. The run
        // then reports SIGKILL, which is not the signal the test expects, and the case fails.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The macros for the code and for the signal are valid only in their own case. A program that
    // cleans up and then exits with a code gives signal 0 here, while the tests want it to die of
    // the signal it was sent.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Read only after the child has ended, so both texts are complete.
    const std::vector<uint8_t> out = bytesOf(outPath), err = bytesOf(errPath);
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    // Removed so that the folder again holds only what the case and the program put there.
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
}

// Whether a process has ended (gone, or a zombie waiting for its parent).
bool ended(pid_t pid) {
    // Reads the process state from /proc, so this works on Linux only.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The program's name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the last one is searched. In "12 (a) b) S 1" the state is the S two
    // characters after it.
    const size_t paren = text.rfind(')');
    // An empty text means that there is no such process any more. Z is a zombie and X a dead
    // process; neither runs code.
    return text.empty() || (paren != std::string::npos && paren + 2 < text.size() &&
                            (text[paren + 2] == 'Z' || text[paren + 2] == 'X'));
}

// One hostile situation: how to build it, how to run the program and what must hold afterwards.
// The fields are filled by position in the list below, so a new field belongs at the end.
struct Case {
    // Used as the googletest name unchanged, so it may contain only letters, digits and
    // underscores.
    const char* name;
    // Makes the fixtures in the case's folder and gives the arguments ("BUNDLE" stands for
    // combvane's bundle, "DIR/" starts a path in the folder).
    std::function<std::vector<std::string>(const std::string& dir)> setup;
    // The expected exit code. It is not looked at in the runs ended by a signal, whose cases give
    // -1.
    int status;
    std::string message;                     // in stderr, or in stdout when the status is 0
    std::vector<std::string> unchanged = {}; // files (in the folder) with the same inode and bytes
    std::vector<std::string> absent = {};    // files that must not exist afterwards
    Run run = Run::Plain;
    // Extra checks for this case, run after all the common ones.
    std::function<void(const std::string& dir, const Run2& r)> check = nullptr;
    // "DIR/" may stand anywhere in such an entry. The runs ended by a signal do not use this list;
    // they get the environment of the test.
    std::vector<std::string> env = {};
    int sizeLimitBlocks = 16; // Run::FileSizeLimit: 512-byte blocks any file may grow to
    std::vector<std::string> replaced = {}; // files put in place whole: a new inode, new bytes
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class HostileInput : public ::testing::TestWithParam<Case> {};

TEST_P(HostileInput, IsHandled) {
    const Case& c = GetParam();
    // A new subfolder, so the search for leftovers at the end sees only what the case and the
    // program made.
    const std::string dir = scratch() + "/w";
    fs::create_directories(dir);
    std::vector<std::string> args;
    // The setup runs here, so the fixtures exist before the snapshots are taken and the program
    // starts.
    for (const std::string& a : c.setup(dir)) {
        // The marker is replaced only at the start of an argument. Cutting 3 characters keeps the
        // slash: "DIR/in.wav" becomes the folder followed by "/in.wav".
        args.push_back(a == "BUNDLE"                  ? combvaneBundle()
                       : a.compare(0, 4, "DIR/") == 0 ? dir + a.substr(3)
                                                      : a);
    }
    std::vector<std::string> env;
    for (const std::string& e : c.env) {
        // In a variable the marker comes after the name: in "COMBVANE_TEST_PID_FILE=DIR/pid" it is
        // at 23, so the first 23 characters stay, then come the folder and "/pid".
        const size_t at = e.find("DIR/");
        env.push_back(at == std::string::npos ? e : e.substr(0, at) + dir + e.substr(at + 3));
    }
    std::map<std::string, Snapshot> before;
    for (const std::string& f : c.unchanged) {
        before[f] = snapshot(dir + "/" + f);
        // A file missing from the start would make the later comparison meaningless, so a slip in
        // the case's own list is caught here.
        ASSERT_TRUE(before[f].exists) << f;
    }
    for (const std::string& f : c.replaced) {
        before[f] = snapshot(dir + "/" + f);
        ASSERT_TRUE(before[f].exists) << f;
    }
    Run2 r;
    // For these runs the exit code and the message are not checked; what counts is that the
    // expected signal ended the program and what is left in the folder.
    if (c.run == Run::Terminate || c.run == Run::Interrupt) {
        r = runAndSignal(args, dir, c.run == Run::Terminate ? SIGTERM : SIGINT);
        EXPECT_EQ(r.signal, c.run == Run::Terminate ? SIGTERM : SIGINT) << r.out << r.err;
    } else {
        Outcome o;
        if (c.run == Run::FileSizeLimit) {
            // A disk that fills up: writes past the limit fail (SIGXFSZ ignored). With a limit
            // of 0 even the messages are lost, so none is expected then.
            std::vector<std::string> shell = {"-c",
                                              "trap '' XFSZ; ulimit -f " +
                                                  std::to_string(c.sizeLimitBlocks) +
                                                  "; exec \"$0\" \"$@\"",
                                              COMBVANE_HOST_EXE};
            // The shell receives the program as $0 and its arguments as "$@", so nothing needs
            // quoting. Because of exec the program takes the shell's place, keeps the limit and
            // the ignored signal, and its exit code is the one seen here.
            shell.insert(shell.end(), args.begin(), args.end());
            o = runProgram("/bin/sh", shell, env);
        } else {
            o = runHost(args, env);
        }
        r.status = o.status;
        r.out = o.out;
        r.err = o.err;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Success is judged by stdout and failure by stderr. Many successful cases run with
        // `--quiet` and so leave the message empty.
        EXPECT_TRUE(contains(c.status == 0 ? r.out : r.err, c.message))
            << "expected \"" << c.message << "\"\n"
            << r.out << r.err;
    }
    for (const std::string& f : c.unchanged) {
        const Snapshot after = snapshot(dir + "/" + f);
        EXPECT_TRUE(after.exists) << f;
        // The inode is checked apart from the content, so a file replaced by an identical copy is
        // noticed as well.
        EXPECT_EQ(after.inode, before[f].inode) << f << " was replaced";
        // Written as a comparison inside EXPECT_TRUE so that a failure does not print two whole
        // files.
        EXPECT_TRUE(after.bytes == before[f].bytes) << f << " was changed";
    }
    for (const std::string& f : c.replaced) {
        const Snapshot after = snapshot(dir + "/" + f);
        EXPECT_TRUE(after.exists) << f;
        // The old file still exists while the new one is written beside it, so the two cannot
        // share an inode number. The same number means that the target was opened and overwritten,
        // and a failure halfway would have destroyed it.
        EXPECT_NE(after.inode, before[f].inode) << f << " was written in place";
        EXPECT_FALSE(after.bytes == before[f].bytes) << f << " was not written";
    }
    for (const std::string& f : c.absent) {
        EXPECT_FALSE(fs::exists(dir + "/" + f)) << f << " was left behind";
    }
    // No temporary file is ever left behind.
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " was left behind";
    }
    // No raw control byte (other than line ends) reaches the terminal.
    for (const std::string* text : {&r.out, &r.err}) {
        // The unsigned type is needed: with a signed char, the bytes from 0x80 up would be
        // negative and count as control bytes, although they occur in ordinary UTF-8 text.
        for (unsigned char ch : *text) {
            EXPECT_TRUE(ch >= 0x20 || ch == '\n' || ch == '\r') << "raw byte " << int(ch) << "\n"
                                                                << *text;
        }
    }
    if (c.check) {
        c.check(dir, r);
    }
}

// Fixture makers that return the arguments.
std::vector<std::string> renderArgs(std::vector<std::string> extra) {
    // `--quiet` keeps stdout short, so a case that expects a message there has to spell out its
    // arguments itself, as "float_wav_with_a_nan" does.
    std::vector<std::string> a = {"render", "BUNDLE", "--quiet"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// A case's setup: in.wav recorded at `hz`, rendered to out.wav with the `extra` arguments.
std::function<std::vector<std::string>(const std::string&)>
renderFileAtRate(uint32_t hz, std::vector<std::string> extra = {}) {
    // Captured by value, because the returned function runs long after this one has ended and
    // references to its arguments would be dangling.
    return [hz, extra](const std::string& d) {
        writeWavAtRate(d + "/in.wav", hz);
        std::vector<std::string> a = {"--in", "DIR/in.wav", "--out", "DIR/out.wav"};
        a.insert(a.end(), extra.begin(), extra.end());
        return renderArgs(a);
    };
}

// A tenth of a second at 48 kHz: quick to render, yet even at 16 bits per sample the result takes
// 9600 bytes, more than the 8192 allowed by the default file size limit of 16 blocks.
void smallWav(const std::string& dir, const char* name = "in.wav") {
    writeWav(dir + "/" + name, {hosttest::signal(4800, 7)}, 48000);
}

// Runs the program itself, without any limit, to get a valid preset. The ASSERT leaves only this
// helper, not the setup that called it.
void savePreset(const std::string& dir, const char* name) {
    const Outcome o = runHost({"preset", "--save", dir + "/" + name, combvaneBundle()});
    ASSERT_EQ(o.status, 0) << o.err;
}

// Gives 0 when no channel could be read, which none of the expected lengths equals.
size_t framesOf(const std::string& path) {
    const Channels c = readWav(path);
    return c.empty() ? 0 : c[0].size();
}

// A std::string and not a literal, so that the cases can append the name of the option with a plus
// sign.
const std::string kSameFile = "is the same file as";

// Fields are given in the order of Case, so a case that needs a late field fills the ones before
// it with {} or nullptr.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInput,
    ::testing::Values(
        // 1. No output is an input (device and inode), whichever name reaches it.
        Case{"out_is_in",
             [](const std::string& d) {
                 smallWav(d);
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/in.wav"});
             },
             1,
             kSameFile + " --in",
             {"in.wav"}},
        Case{"out_is_a_hard_link_to_in",
             [](const std::string& d) {
                 smallWav(d);
                 // A hard link is a second name for the same inode. Comparing paths, even resolved
                 // ones, would not notice it.
                 fs::create_hard_link(d + "/in.wav", d + "/link.wav");
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/link.wav"});
             },
             1,
             kSameFile + " --in",
             {"in.wav"}},
        Case{"out_is_a_symlink_to_in",
             [](const std::string& d) {
                 smallWav(d);
                 // Here the names differ and the link has an inode of its own, so the check must
                 // follow the link before it compares.
                 fs::create_symlink(d + "/in.wav", d + "/link.wav");
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/link.wav"});
             },
             1,
             kSameFile + " --in",
             {"in.wav"}},
        Case{"out_is_preset_in",
             [](const std::string& d) {
                 smallWav(d);
                 savePreset(d, "p.vstpreset");
                 return renderArgs({"--in", "DIR/in.wav", "--preset-in", "DIR/p.vstpreset", "--out",
                                    "DIR/p.vstpreset"});
             },
             1,
             kSameFile + " --preset-in",
             {"in.wav", "p.vstpreset"}},
        Case{"out_is_automation",
             [](const std::string& d) {
                 smallWav(d);
                 // Valid automation, so the refusal can only be about the output path.
                 putText(d + "/a.json", "{\"FB coeff\": [[0, \"0.5\"]]}");
                 return renderArgs(
                     {"--in", "DIR/in.wav", "--automation", "DIR/a.json", "--out", "DIR/a.json"});
             },
             1,
             kSameFile + " --automation",
             {"in.wav", "a.json"}},
        Case{"preset_out_is_in",
             [](const std::string& d) {
                 smallWav(d);
                 // The forbidden path is the second output. The case also requires that out.wav
                 // does not exist, so the check has to come before the first output is put in
                 // place.
                 return renderArgs(
                     {"--in", "DIR/in.wav", "--out", "DIR/out.wav", "--preset-out", "DIR/in.wav"});
             },
             1,
             kSameFile + " --in",
             {"in.wav"},
             {"out.wav"}},
        Case{"preset_out_is_out",
             [](const std::string& d) {
                 smallWav(d);
                 // Neither file exists yet, so there is no inode to compare, and the extra "./"
                 // makes the two texts differ. The program has to see that both lead to the same
                 // place.
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/out.wav", "--preset-out",
                                    "DIR/./out.wav"});
             },
             1,
             "one would overwrite the other",
             {"in.wav"},
             {"out.wav"}},
        Case{"preset_save_over_its_preset_in",
             [](const std::string& d) {
                 savePreset(d, "p.vstpreset");
                 // Saving and loading use one path here, which would overwrite the preset with the
                 // result of reading it.
                 return std::vector<std::string>{"preset", "--save",      "DIR/p.vstpreset",
                                                 "BUNDLE", "--preset-in", "DIR/p.vstpreset"};
             },
             1,
             kSameFile + " --preset-in",
             {"p.vstpreset"}},
        Case{"response_csv_is_preset_in",
             [](const std::string& d) {
                 savePreset(d, "p.vstpreset");
                 // Only the second of the two outputs collides, and r.svg must not appear either,
                 // so all outputs have to be checked before one is written.
                 return std::vector<std::string>{"response",        "BUNDLE",         "--preset-in",
                                                 "DIR/p.vstpreset", "--out",          "DIR/r.svg",
                                                 "--csv",           "DIR/p.vstpreset"};
             },
             1,
             kSameFile + " --preset-in",
             {"p.vstpreset"},
             {"r.svg"}},

        // 2. An output replaces its target only when complete; the old file stays otherwise.
        Case{"render_replaces_the_old_output_whole",
             [](const std::string& d) {
                 smallWav(d);
                 // Not a WAV at all, so the frame count read afterwards can only come from the new
                 // file.
                 putText(d + "/out.wav", "the old file");
                 // The new file is a different inode and would get default permissions; the check
                 // expects it to take over those of the file it replaces.
                 fs::permissions(d + "/out.wav", fs::perms(0640));
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/out.wav"});
             },
             0,
             "",
             {"in.wav"},
             {},
             Run::Plain,
             [](const std::string& d, const Run2&) {
                 EXPECT_EQ(framesOf(d + "/out.wav"), 4800u);
                 EXPECT_EQ(fs::status(d + "/out.wav").permissions(), fs::perms(0640));
             },
             {},
             16,
             {"out.wav"}},
        Case{"output_through_a_symlink_replaces_the_file_it_names",
             [](const std::string& d) {
                 smallWav(d);
                 fs::create_directories(d + "/real");
                 putText(d + "/real/out.wav", "the old file");
                 // A relative link, which has to be resolved from the folder that holds it and not
                 // from the program's working folder.
                 fs::create_symlink("real/out.wav", d + "/out.wav");
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/out.wav"});
             },
             0,
             "",
             {"in.wav"},
             {},
             Run::Plain,
             [](const std::string& d, const Run2&) {
                 // A rename onto the link's own path would turn it into a regular file and leave
                 // the old content in real/out.wav.
                 EXPECT_TRUE(fs::is_symlink(d + "/out.wav")) << "the link was replaced";
                 EXPECT_EQ(framesOf(d + "/real/out.wav"), 4800u);
                 // The temporary file belongs beside the real target, as a rename works only
                 // within one file system. The common search for leftovers does not look into this
                 // subfolder.
                 for (const fs::directory_entry& e : fs::directory_iterator(d + "/real")) {
                     EXPECT_EQ(e.path().filename(), "out.wav") << "left behind";
                 }
             }},
        Case{"output_to_dev_null",
             [](const std::string& d) {
                 smallWav(d);
                 // A device is not a file to be replaced: renaming a finished file onto it would
                 // put a regular file in its place. The render has to succeed all the same.
                 return renderArgs({"--in", "DIR/in.wav", "--out", "/dev/null"});
             },
             0,
             "",
             {"in.wav"}},
        Case{"full_disk_keeps_the_old_output",
             [](const std::string& d) {
                 smallWav(d);
                 putText(d + "/out.wav", "the old file");
                 // The limit of 16 blocks is 8192 bytes. The old output is shorter and was written
                 // before the limit applied, while the new one is too long and fails partway.
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/out.wav"});
             },
             1,
             "cannot write",
             {"in.wav", "out.wav"},
             {},
             Run::FileSizeLimit},
        Case{"full_disk_keeps_the_old_preset",
             [](const std::string& d) {
                 savePreset(d, "p.vstpreset");
                 // A preset of this plug-in is only 96 bytes and would fit under any limit of one
                 // block or more, so this case uses 0. The exit code and the untouched file are
                 // then the only evidence.
                 return std::vector<std::string>{"preset", "--save", "DIR/p.vstpreset",
                                                 "BUNDLE", "--set",  "FB coeff=0.5"};
             },
             1,
             "",
             {"p.vstpreset"},
             {},
             Run::FileSizeLimit,
             nullptr,
             {},
             0},
        Case{
            "sigterm_keeps_the_old_output",
            [](const std::string& d) {
                smallWav(d);
                putText(d + "/out.wav", "the old file");
                // The tail of 3600 s is 172.8 million frames at 48 kHz, so that the program is
                // still rendering when the signal arrives.
                return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/out.wav", "--tail", "3600"});
            },
            -1,
            "",
            {"in.wav", "out.wav"},
            {},
            Run::Terminate},
        Case{
            "sigint_leaves_no_new_output",
            [](const std::string& d) {
                smallWav(d);
                // There is no earlier output this time, so an interrupted run must leave nothing
                // at all under that name.
                return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/out.wav", "--tail", "3600"});
            },
            -1,
            "",
            {"in.wav"},
            {"out.wav"},
            Run::Interrupt},

        // 3. What the decoder delivers is rendered, never more than the header claims.
        Case{"flac_claiming_64g_frames",
             [](const std::string& d) {
                 writeFlac(d + "/in.flac", 600);
                 // The largest number the 36-bit field can hold, 68,719,476,735 frames, while the
                 // decoder delivers 600. Trusting the header for the length of the output would
                 // fill the disk.
                 patchFlacTotal(d + "/in.flac", (uint64_t(1) << 36) - 1);
                 return renderArgs({"--in", "DIR/in.flac", "--out", "DIR/out.wav"});
             },
             0,
             "",
             {"in.flac"},
             {},
             Run::Plain,
             [](const std::string& d, const Run2&) { EXPECT_EQ(framesOf(d + "/out.wav"), 600u); }},
        Case{"flac_of_unknown_length_with_a_tail",
             [](const std::string& d) {
                 writeFlac(d + "/in.flac", 600);
                 patchFlacTotal(d + "/in.flac", 0); // libsndfile: SF_COUNT_MAX frames
                 // The tail has to start where the decoder really stops. Added to the claimed
                 // length, its 48000 frames would overflow a 64-bit count.
                 return renderArgs({"--in", "DIR/in.flac", "--out", "DIR/out.wav", "--tail", "1"});
             },
             0,
             "",
             {"in.flac"},
             {},
             Run::Plain,
             [](const std::string& d, const Run2&) {
                 EXPECT_EQ(framesOf(d + "/out.wav"), 600u + 48000u);
             }},
        Case{"flac_claiming_fewer_frames",
             [](const std::string& d) {
                 writeFlac(d + "/in.flac", 6000);
                 // The opposite lie: 6000 frames are encoded, but the header claims 1000, and the
                 // output ends at the claim.
                 patchFlacTotal(d + "/in.flac", 1000);
                 return renderArgs({"--in", "DIR/in.flac", "--out", "DIR/out.wav"});
             },
             0,
             "",
             {"in.flac"},
             {},
             Run::Plain,
             [](const std::string& d, const Run2&) { EXPECT_EQ(framesOf(d + "/out.wav"), 1000u); }},

        Case{"ogg_vorbis_counted_and_rendered_whole",
             [](const std::string& d) {
                 // The frame count must come out exact although the format is compressed: 4800 in,
                 // 4800 out.
                 writeOgg(d + "/in.ogg", 4800);
                 return renderArgs({"--in", "DIR/in.ogg", "--out", "DIR/out.wav"});
             },
             0,
             "",
             {"in.ogg"},
             {},
             Run::Plain,
             [](const std::string& d, const Run2&) { EXPECT_EQ(framesOf(d + "/out.wav"), 4800u); }},

        // 4. A decoding error is an error, and leaves no output.
        Case{"truncated_flac",
             [](const std::string& d) {
                 writeFlac(d + "/full.flac", 6000);
                 std::vector<uint8_t> b = bytesOf(d + "/full.flac");
                 // The header at the front stays whole and still promises 6000 frames, so the file
                 // opens normally and the trouble begins only in the middle of decoding.
                 b.resize(b.size() * 2 / 3);
                 putBytes(d + "/in.flac", b);
                 return renderArgs({"--in", "DIR/in.flac", "--out", "DIR/out.wav"});
             },
             1,
             "cannot read",
             {"in.flac"},
             {"out.wav"}},
        Case{"truncated_flac_keeps_the_old_output",
             [](const std::string& d) {
                 writeFlac(d + "/full.flac", 6000);
                 std::vector<uint8_t> b = bytesOf(d + "/full.flac");
                 b.resize(b.size() * 2 / 3);
                 putBytes(d + "/in.flac", b);
                 putText(d + "/out.wav", "the old file");
                 // The failure comes after output has already been produced, so the old file
                 // survives only if that output was collected elsewhere.
                 return renderArgs({"--in", "DIR/in.flac", "--out", "DIR/out.wav"});
             },
             1,
             "decoding failed",
             {"in.flac", "out.wav"}},

        // 5. No input aborts the program.
        Case{"automation_nested_257_deep",
             [](const std::string& d) {
                 smallWav(d);
                 // One level more than the 256 allowed. The brackets are balanced, so the depth is
                 // the only thing wrong with the text.
                 putText(d + "/a.json", std::string(257, '[') + std::string(257, ']'));
                 return renderArgs(
                     {"--in", "DIR/in.wav", "--automation", "DIR/a.json", "--out", "DIR/out.wav"});
             },
             1,
             "nested more than 256 levels deep",
             {},
             {"out.wav"}},
        Case{"moduleinfo_nested_257_deep",
             [](const std::string& d) {
                 // The enclosing object adds a level to the 257 arrays and makes 258, which is
                 // over the limit as well.
                 bundleWithModuleInfo(d, "{\"a\":" + std::string(257, '[') + std::string(257, ']') +
                                             "}");
                 return std::vector<std::string>{"moduleinfo", "DIR/b/combvane.vst3", "--check"};
             },
             1, "nested more than 256 levels deep"},
        Case{"dev_zero_as_preset_in",
             [](const std::string& d) {
                 smallWav(d);
                 // /dev/zero never reports an end, so reading it whole would take memory until the
                 // program dies. The kind of file has to be checked before its content is read.
                 return renderArgs(
                     {"--in", "DIR/in.wav", "--preset-in", "/dev/zero", "--out", "DIR/out.wav"});
             },
             1,
             "/dev/zero is not a regular file",
             {},
             {"out.wav"}},
        Case{"dev_zero_as_automation",
             [](const std::string& d) {
                 smallWav(d);
                 return renderArgs(
                     {"--in", "DIR/in.wav", "--automation", "/dev/zero", "--out", "DIR/out.wav"});
             },
             1,
             "/dev/zero is not a regular file",
             {},
             {"out.wav"}},
        Case{"dev_zero_as_preset",
             [](const std::string&) {
                 return std::vector<std::string>{"preset", "/dev/zero"};
             },
             1, "/dev/zero is not a regular file"},
        Case{"fifo_as_input",
             [](const std::string& d) {
                 // Opening a FIFO for reading normally waits for a writer, and none ever comes
                 // here, so a plain open would hang the program.
                 mkfifo((d + "/in.wav").c_str(), 0644);
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/out.wav"});
             },
             1,
             "in.wav is not a regular file",
             {},
             {"out.wav"}},
        Case{"fifo_as_preset",
             [](const std::string& d) {
                 mkfifo((d + "/p.vstpreset").c_str(), 0644);
                 return std::vector<std::string>{"preset", "DIR/p.vstpreset"};
             },
             1, "p.vstpreset is not a regular file"},
        Case{"fifo_in_a_preset_folder",
             [](const std::string& d) {
                 fs::create_directories(d + "/presets/Vendor/Effect");
                 // In a folder listing one bad entry is only noted: the status stays 0, and the
                 // FIFO must not stop the program from finishing.
                 mkfifo((d + "/presets/Vendor/Effect/f.vstpreset").c_str(), 0644);
                 return std::vector<std::string>{"preset", "DIR/presets"};
             },
             0, "not a readable preset"},
        Case{"preset_folder_with_a_loop",
             [](const std::string& d) {
                 fs::create_directories(d + "/presets/Vendor/Effect");
                 savePreset(d, "presets/Vendor/Effect/a.vstpreset");
                 // The link leads from Effect back up to Vendor. A walk that followed it without
                 // remembering where it had been would find the same preset again as
                 // up/Effect/a.vstpreset, and so on.
                 fs::create_directory_symlink("..", d + "/presets/Vendor/Effect/up");
                 return std::vector<std::string>{"preset", "DIR/presets"};
             },
             0,
             "Vendor / Effect",
             {},
             {},
             Run::Plain,
             [](const std::string&, const Run2& r) {
                 size_t listed = 0;
                 // Counts how often the start of the class id is printed; one listed preset prints
                 // it once.
                 for (size_t at = r.out.find("3347F702"); at != std::string::npos;
                      at = r.out.find("3347F702", at + 1)) {
                     ++listed;
                 }
                 EXPECT_EQ(listed, 1u) << r.out;
             }},
        Case{"preset_over_64_mib",
             [](const std::string& d) {
                 { std::ofstream(d + "/p.vstpreset") << "VST3"; }
                 // One byte more than 64 MiB, 67,108,865 in all. Growing the file this way takes
                 // almost no disk space, and its size alone has to be enough for the refusal.
                 fs::resize_file(d + "/p.vstpreset", (uint64_t(64) << 20) + 1); // sparse
                 return std::vector<std::string>{"preset", "DIR/p.vstpreset"};
             },
             1, "larger than the 64 MiB"},
        Case{"folder_as_automation",
             [](const std::string& d) {
                 smallWav(d);
                 // A folder can be opened like a file on Linux and fails only when it is read, so
                 // it gets a message of its own.
                 fs::create_directories(d + "/a.json");
                 return renderArgs(
                     {"--in", "DIR/in.wav", "--automation", "DIR/a.json", "--out", "DIR/out.wav"});
             },
             1,
             "a.json is a folder",
             {},
             {"out.wav"}},

        // 6. A huge automation file is refused in time linear in its size: a 100,000-character
        // key with 40,000 breakpoints, the last one out of order.
        Case{"huge_automation_file",
             [](const std::string& d) {
                 smallWav(d);
                 std::string text = "{\"" + std::string(100000, 'k') + "\": [";
                 for (int i = 0; i < 40000; ++i) {
                     // The times run 1, 2, 3 up to 39999 and the last one is 0, so the error
                     // appears only after all the others were accepted. A reader that built a text
                     // with the 100,000-character key for every breakpoint would copy 4 billion
                     // characters on the way.
                     text += (i ? ",[" : "[") + std::to_string(i == 39999 ? 0 : i + 1) + ",1]";
                 }
                 putText(d + "/a.json", text + "]}");
                 return renderArgs(
                     {"--in", "DIR/in.wav", "--automation", "DIR/a.json", "--out", "DIR/out.wav"});
             },
             1,
             "breakpoint 40000: the time is earlier",
             {},
             {"out.wav"}},

        // 7. Non-finite input is reported.
        Case{"float_wav_with_a_nan",
             [](const std::string& d) {
                 std::vector<float> s = hosttest::signal(4800, 2);
                 // Frames are counted from 0 and channels from 1 in the message, and 100 / 48000
                 // is 0.002083 s.
                 s[100] = NAN;
                 writeWav(d + "/in.wav", {s}, 48000);
                 // Written out without `--quiet`, because the expected line is part of the summary
                 // on stdout.
                 return std::vector<std::string>{"render", "BUNDLE",      "--in",  "DIR/in.wav",
                                                 "--out",  "DIR/out.wav", "--set", "FB delay=1",
                                                 "--set",  "FB coeff=0.5"};
             },
             0, "input holds 1 non-finite sample (first at frame 100, channel 1, 0.002083 s)"},
        Case{"quiet_render_still_warns",
             [](const std::string& d) {
                 std::vector<float> s = hosttest::signal(4800, 2);
                 // Infinities count as non-finite just like NaN, and both signs are included. The
                 // message must give the total of 2 and the first position, frame 7.
                 s[7] = INFINITY;
                 s[9] = -INFINITY;
                 writeWav(d + "/in.wav", {s}, 48000);
                 // `--quiet` drops the summary but not the warning, which the check looks for on
                 // stderr.
                 return renderArgs({"--in", "DIR/in.wav", "--out", "DIR/out.wav"});
             },
             0,
             "",
             {},
             {},
             Run::Plain,
             [](const std::string&, const Run2& r) {
                 EXPECT_TRUE(contains(r.err, "the input holds 2 non-finite samples (first at "
                                             "frame 7"))
                     << r.err;
             }},

        // 8. File bytes are escaped in every message.
        Case{"preset_chunk_ids_with_control_bytes",
             [](const std::string& d) {
                 // The first id is the terminal sequence that clears the screen, the second holds
                 // bytes that are not valid UTF-8 and a bell. Both have exactly the 4 bytes that
                 // the patching copies.
                 writePresetWithIds(d + "/p.vstpreset", "\x1b[2J", "\xff\xfe\x07Z");
                 return std::vector<std::string>{"preset", "DIR/p.vstpreset"};
             },
             0,
             "\\x1B[2J at 48, 4 bytes",
             {},
             {},
             Run::Plain,
             [](const std::string&, const Run2& r) {
                 EXPECT_TRUE(contains(r.out, "\\xFF\\xFE\\x07Z")) << r.out;
             }},
        Case{"moduleinfo_diff_with_raw_keys",
             [](const std::string& d) {
                 // The key mixes a raw byte that is not valid UTF-8 with an escape that JSON
                 // itself turns into a control character. Both have to be escaped again when the
                 // key is printed.
                 bundleWithModuleInfo(d, "{\"Name\": \"combvane\", \"\xff\\u001b[2J\": 1}");
                 return std::vector<std::string>{"moduleinfo", "DIR/b/combvane.vst3", "--check"};
             },
             1, "moduleinfo.json.\\xFF\\x1B[2J: not expected"},
        Case{"automation_key_with_an_escape",
             [](const std::string& d) {
                 smallWav(d);
                 // Here the file holds only harmless characters, and the control character appears
                 // once the JSON is decoded. Escaping must therefore happen when the text is
                 // printed, not when the file is read.
                 putText(d + "/a.json", "{\"\\u001b[2J\": [[0, \"\\u009b1m\"]]}");
                 return renderArgs(
                     {"--in", "DIR/in.wav", "--automation", "DIR/a.json", "--out", "DIR/out.wav"});
             },
             1,
             "has no parameter \"\\x1B[2J\"",
             {},
             {"out.wav"}},

        // 9. A file's sample rate obeys the rule --rate does.
        Case{"file_at_999_hz",
             renderFileAtRate(999),
             1,
             "is at 999 Hz; the sample rate must be between 1000 and 1000000 Hz",
             {},
             {"out.wav"}},
        Case{"file_at_1_hz", renderFileAtRate(1), 1, "is at 1 Hz", {}, {"out.wav"}},
        Case{"file_at_1000001_hz",
             renderFileAtRate(1000001),
             1,
             "is at 1000001 Hz",
             {},
             {"out.wav"}},
        Case{"file_at_999_hz_processed_at_a_valid_rate", renderFileAtRate(999, {"--rate", "48000"}),
             0, ""},

        // 10. A scan stops what a module leaves running, and visits each real folder once.
        Case{"scan_module_leaving_a_process_behind",
             [](const std::string& d) {
                 fs::create_directories(d + "/plugins");
                 fs::copy(std::string(COMBVANE_BROKEN_BUNDLES) + "/forks.vst3",
                          d + "/plugins/forks.vst3", fs::copy_options::recursive);
                 // The timeout is far longer than the module needs, so the scan has to end because
                 // the module failed. The check for "did not finish loading" makes sure that it
                 // was not the timeout.
                 return std::vector<std::string>{"scan", "DIR/plugins", "--timeout", "60"};
             },
             1,
             "",
             {},
             {},
             Run::Plain,
             [](const std::string& d, const Run2& r) {
                 EXPECT_TRUE(contains(r.out, "forks.vst3: FAILED: ")) << r.out;
                 EXPECT_FALSE(contains(r.out, "did not finish loading")) << r.out;
                 // The file named by the environment variable holds the id of the process that was
                 // left running, as decimal text.
                 const std::vector<uint8_t> pid = bytesOf(d + "/pid");
                 ASSERT_FALSE(pid.empty());
                 const pid_t grandchild = pid_t(std::stol(std::string(pid.begin(), pid.end())));
                 bool gone = false;
                 // Up to 500 waits of 10 ms, 5 seconds in all. A process that has been killed can
                 // stay visible for a moment, so a single look right after the scan could be too
                 // early.
                 for (int i = 0; i < 500 && !gone; ++i) { // a hang guard: it is killed at once
                     gone = ended(grandchild);
                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 }
                 EXPECT_TRUE(gone) << "process " << grandchild << " still runs";
                 fs::remove(d + "/pid");
             },
             {"COMBVANE_TEST_PID_FILE=DIR/pid"}},
        Case{"scan_folder_with_a_loop",
             [](const std::string& d) {
                 fs::create_directories(d + "/plugins/inner");
                 // Scanning starts in "inner", and this link leads to its parent, from where
                 // "inner" can be reached again.
                 fs::create_directory_symlink("..", d + "/plugins/inner/up");
                 fs::create_directory_symlink(combvaneBundle(), d + "/plugins/inner/combvane.vst3");
                 fs::create_directories(d + "/plugins/inner/more");
                 // A second name for the bundle that is already linked one level up. Both lead to
                 // the same real folder, so the summary counts one bundle, and the repeat is not
                 // listed as skipped either.
                 fs::create_directory_symlink(combvaneBundle(),
                                              d + "/plugins/inner/more/combvane.vst3");
                 return std::vector<std::string>{"scan", "DIR/plugins/inner"};
             },
             0, "1 bundle loaded, 0 failed, 0 other entries skipped"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
