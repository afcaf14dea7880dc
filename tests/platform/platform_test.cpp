// The system seam on the system it was built for (natively, or under Wine
// for the Win32 half): file identity, the replacement of a file, and child
// tasks that answer, throw, crash or hang.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/errors.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using namespace tf1::engine;

namespace {

// Gives each test a directory named after it, emptied before and after the run, so that files left
// by an interrupted run cannot upset the tests that count directory entries. The helpers take
// names relative to that directory and turn them into native paths before opening a stream.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("tf1-platform-") + info->name());
        fs::remove_all(dir_);
        // The plural form is needed because a parameterised test's name holds a slash:
        // LeavesNoTemporaryFile/0 makes two levels of directory.
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A UTF-8 name inside the folder.
    std::string name(const std::string& leaf) const { return platform::utf8_name(dir_) + "/" + leaf; }
    void write(const std::string& leaf, const std::string& text) const {
        std::ofstream(platform::native_path(name(leaf)), std::ios::binary) << text;
    }
    std::string read(const std::string& leaf) const {
        std::ifstream in(platform::native_path(name(leaf)), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(Folder, AFileHasOneIdentityWhateverTheSpellingAndTwoFilesHaveTwo) {
    write("a.csv", "a");
    write("b.csv", "b");
    const auto a = platform::file_identity(name("a.csv"));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, platform::file_identity(name("./a.csv")));
    // Goes up to the parent and back down by the folder's own name, so the text differs while the
    // file is the same.
    EXPECT_EQ(a, platform::file_identity(platform::utf8_name(dir_) + "/../" + platform::utf8_name(dir_.filename()) +
                                         "/a.csv"));
    EXPECT_NE(a, platform::file_identity(name("b.csv")));  // st_ino is 0 for every file in the Windows C runtime
    EXPECT_FALSE(platform::file_identity(name("missing.csv")).has_value());
}

TEST_F(Folder, AHardLinkIsTheSameFile) {
    write("a.csv", "a");
    std::error_code ec;
    // The error_code overload reports a failure without throwing, so a file system that has no
    // hard links skips the test instead of failing it.
    fs::create_hard_link(platform::native_path(name("a.csv")), platform::native_path(name("link.csv")), ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    EXPECT_EQ(platform::file_identity(name("a.csv")), platform::file_identity(name("link.csv")));
}

TEST_F(Folder, ANameOutsideAsciiIsTheFileItNames) {
    // Mixes two-byte and three-byte UTF-8 sequences, written as escapes so that the name does not
    // depend on how this source is encoded.
    const std::string leaf = "mesure-\xC3\xA9t\xC3\xA9-\xE6\xB8\xA9\xE5\xBA\xA6.csv";  // mesure-été-温度.csv
    ASSERT_EQ(platform::replace_file(name(leaf), "u,y\n"), "");
    EXPECT_EQ(read(leaf), "u,y\n");
    EXPECT_TRUE(fs::exists(dir_ / platform::native_path(leaf)));
    // The round trip through the native form must give back the same bytes, with no character
    // replaced or normalised.
    EXPECT_EQ(platform::utf8_name(platform::native_path(leaf)), leaf);
}

TEST_F(Folder, AReplacedFileHoldsTheNewContentsAndNoTemporaryRemains) {
    // The old text is longer than the new one, so writing over it without truncating would leave a
    // tail that the comparison catches.
    write("out.csv", "old contents that are longer\n");
    ASSERT_EQ(platform::replace_file(name("out.csv"), "new\n"), "");
    EXPECT_EQ(read("out.csv"), "new\n");
    // One entry is the target itself; a temporary left beside it would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Folder, AFailedReplaceSaysWhyAndLeavesNothing) {
    const std::string why = platform::replace_file(name("no-such-folder/out.csv"), "new\n");
    EXPECT_NE(why, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(Folder, ALastCheckThatRefusesLeavesTheTargetAndNoTemporary) {
    write("out.csv", "old\n");
    platform::OutputFolder folder;
    ASSERT_EQ(folder.open(platform::utf8_name(dir_)), "");
    // Stays false if the check is never called, so the test also proves that the callback ran. The
    // callback sees the target as it stands just before the replacement, and the non-empty string
    // it returns refuses the replacement and becomes the result of replace.
    bool saw = false;
    const std::string why = folder.replace("out.csv", "new\n", [&](const platform::FolderEntry& now) {
        saw = now.exists && now.kind == platform::FileKind::regular && now.identity == platform::file_identity(name("out.csv"));
        return std::string("no, thank you");
    });
    EXPECT_TRUE(saw);
    EXPECT_EQ(why, "no, thank you");
    EXPECT_EQ(read("out.csv"), "old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The longest names a file system takes: the temporary name does not
// grow with the target's.
TEST_F(Folder, ATargetOf255BytesIsReplaced) {
    // 251 + 4 = 255 bytes, so a temporary name formed by adding even one character to this one
    // would exceed a 255-byte limit.
    const std::string leaf = std::string(251, 'n') + ".csv";
    ASSERT_EQ(platform::replace_file(name(leaf), "new\n"), "");
    EXPECT_EQ(read(leaf), "new\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Folder, AFolderOpenedOnceIsWrittenWhereverItsPathLeadsLater) {
    fs::create_directory(dir_ / "a");
    platform::OutputFolder folder;
    ASSERT_EQ(folder.open(name("a")), "");
    std::error_code ec;
    // The rename comes between open and replace: a folder that kept only its path would now look
    // for a, which is gone, while one that holds the directory itself writes into b.
    fs::rename(dir_ / "a", dir_ / "b", ec);
    if (ec) GTEST_SKIP() << "an open folder cannot be renamed here: " << ec.message();
    ASSERT_EQ(folder.replace("out.csv", "new\n"), "");
    EXPECT_EQ(read("b/out.csv"), "new\n");
}

TEST_F(Folder, ADeviceAFolderAndAMissingFileAreNotOpenedAsInputs) {
    platform::InputFile folder, missing;
    EXPECT_EQ(folder.open(platform::utf8_name(dir_)), "it is a directory; only regular files and pipes are read");
    EXPECT_NE(missing.open(name("missing.csv")), "");
    EXPECT_EQ(missing.kind(), platform::FileKind::missing);
    write("in.csv", "u,y\n1,2\n");
    platform::InputFile in;
    ASSERT_EQ(in.open(name("in.csv")), "");
    EXPECT_EQ(in.kind(), platform::FileKind::regular);
    // Two lines of four bytes each, "u,y\n" and "1,2\n", make 8. The first read below returns them
    // all, as the buffer holds 16, and the second returns 0 for the end of the file.
    EXPECT_EQ(in.size(), 8u);
    EXPECT_EQ(in.identity(), platform::file_identity(name("in.csv")));
    char buffer[16];
    std::string error;
    EXPECT_EQ(in.read(buffer, sizeof buffer, error), 8);
    EXPECT_EQ(in.read(buffer, sizeof buffer, error), 0);
#ifdef _WIN32
    platform::InputFile device;
    EXPECT_EQ(device.open("NUL"), "it is a character device; only regular files and pipes are read");
#else
    platform::InputFile device;
    EXPECT_EQ(device.open("/dev/zero"), "it is a character device; only regular files and pipes are read");
#endif
}

#ifndef _WIN32
// A replacement ended by a signal after its temporary file was written:
// the handler removes the file and the process ends by the signal.
class EndedBySignal : public Folder, public ::testing::WithParamInterface<int> {};

// Runs the replacement in a forked child, since the signal has to end a whole process, and then
// examines from the parent how the child ended and what it left in the folder.
TEST_P(EndedBySignal, LeavesNoTemporaryFile) {
    const int sig = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::remove_temporary_files_on_signals();
        platform::OutputFolder folder;
        // _exit leaves the forked copy at once, without the parent's exit handlers or its
        // remaining tests. The codes 10 and 11 show, in the failure message below, how far the
        // child came.
        if (!folder.open(platform::utf8_name(dir_)).empty()) _exit(10);
        // The signal is raised from the last check, when the 1 << 20 = 1048576 bytes are written
        // but the target has not been replaced.
        folder.replace("out.csv", std::string(1 << 20, 'x'), [&](const platform::FolderEntry&) {
            raise(sig);
            return std::string();
        });
        _exit(11);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must die by the signal itself; a handler that cleaned up and then called exit
    // would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

#ifdef __linux__
// Killed outright before the new file took its name: on Linux the file has
// none until then, so nothing is left behind even without a handler.
INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL));
#else
// SIGKILL is absent because no handler can catch it, so a temporary file that has a name would
// stay behind.
INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));
#endif
#endif

// Child tasks: each a plain function of its input.
void echo_twice(const std::string& bytes, platform::ChildReport& report) {
    // Values come out in the order they were put in: SendsItsResultsBack puts the numbers first
    // and the text second.
    platform::TaskInputReader in(bytes);
    const std::vector<double> v = in.numbers();
    const std::string word = in.text();
    report.stage("echo");
    report.send(v);
    // A second send adds to the first: three numbers and this one reach the parent as a single
    // vector of four.
    report.send({static_cast<double>(word.size())});
}

void throws(const std::string&, platform::ChildReport&) { throw std::runtime_error("bad input: 42"); }

void crashes(const std::string&, platform::ChildReport& report) {
    report.stage("the crashing call");
    // A low address that ordinary processes do not have mapped, so the store faults. Both
    // volatiles matter: one keeps the store from being dropped, the other keeps the pointer's
    // value from being assumed.
    volatile double* volatile nowhere = reinterpret_cast<volatile double*>(std::uintptr_t{64});
    *nowhere = 0;
}

void hangs(const std::string&, platform::ChildReport& report) {
    report.stage("the endless call");
    // The volatile accesses count as side effects, so the loop may not be assumed to end and be
    // removed.
    volatile unsigned spin = 0;
    while (true) spin = spin + 1u;
}

// The same table serves both sides: tests pick a task from it by name, and main hands it to a
// child that was started afresh. A task missing here can be run by neither.
const std::vector<platform::ChildTask> kTasks = {
    {"echo", echo_twice}, {"throws", throws}, {"crashes", crashes}, {"hangs", hangs}};

const platform::ChildTask& task(const char* name) {
    for (const platform::ChildTask& t : kTasks)
        if (std::string(t.name) == name) return t;
    // A misspelt name ends the test with an exception that carries the name.
    throw std::logic_error(name);
}

TEST(ChildTask, SendsItsResultsBack) {
    platform::TaskInput input;
    // -0.0 and 1e300 would be spoiled by a transfer through rounded text or a narrower type.
    input.put(std::vector<double>{1.5, -0.0, 1e300});
    input.put(std::string("caf\xC3\xA9"));
    const std::vector<double> got = platform::run_in_child(30, task("echo"), input.bytes());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], 1.5);
    // -0.0 == 0.0 is true, so only the sign bit shows that the zero kept its sign.
    EXPECT_TRUE(std::signbit(got[1]));
    EXPECT_EQ(got[2], 1e300);
    // The length is counted in bytes: three letters plus the two bytes of the accented one.
    EXPECT_EQ(got[3], 5);
}

TEST(ChildTask, AnExceptionInTheChildComesBackAsItsText) {
    try {
        platform::run_in_child(30, task("throws"), "");
        FAIL() << "no exception";
    } catch (const PluginError&) {
        // This handler stands before the general one so that a PluginError is told apart even if
        // it is itself a std::runtime_error.
        FAIL() << "a failure of the task is not a plug-in's crash";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad input: 42");
    }
}

TEST(ChildTask, ACrashIsAVerdictNamingTheStageAndTheFault) {
    try {
        platform::run_in_child(30, task("crashes"), "");
        FAIL() << "no exception";
    } catch (const PluginError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("crashed in the crashing call with "), std::string::npos) << what;
#ifdef _WIN32
        EXPECT_NE(what.find("exception 0xC0000005 (access violation)"), std::string::npos) << what;
#else
        // 11 is SIGSEGV, the signal for the store to an unmapped address in crashes.
        EXPECT_NE(what.find("signal 11"), std::string::npos) << what;
#endif
    }
}

TEST(ChildTask, AHangIsKilledAtTheTimeLimit) {
    const auto start = std::chrono::steady_clock::now();
    try {
        platform::run_in_child(0.5, task("hangs"), "");
        FAIL() << "no exception";
    } catch (const PluginError& e) {
        EXPECT_STREQ(e.what(), "the plug-in did not answer within 0.5 s (in the endless call)");
    }
    // The bound is far above the 0.5 s limit to allow for a slow machine, yet still shows that the
    // endless task was cut off. The steady clock is immune to changes of the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace

// A child started afresh (Windows) runs its task before any test.
int main(int argc, char** argv) {
    // A value means that this process was a child, and it must leave with that status; going on
    // would run the whole test suite inside the child.
    if (const std::optional<int> status = platform::run_child_task_if_asked(platform::utf8_arguments(argc, argv), kTasks))
        return *status;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
