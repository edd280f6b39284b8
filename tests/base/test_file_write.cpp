// The one way the programs write a user's file: whole or as it was, the mode of a normal file,
// only regular files as targets; and the plain path handed to outside programs.
#include "base/FileWrite.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>

#include "child.hpp"
#include "tempfiles.hpp"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

// Returns the folder's file names sorted, so comparisons do not depend on directory order and show
// any file a writer left behind.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

// Returns the permission bits, including setuid, setgid and sticky; it returns 0 when stat fails,
// so a missing file fails a mode check instead of throwing.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each writer over the same targets: new, existing with an odd mode, a link to a file, a
// missing folder, and a file-size limit hit midway (in a child, whose limit dies with it).
TEST(FileWrite, EveryWriterOverEveryTarget) {
    // appends marks the writer whose result on an existing file is the old contents followed by
    // the new text.
    struct Writer {
        const char* what;
        bool appends;
        std::function<void(const fs::path&, const std::string&)> write;
    };
    // 3000 bytes is more than the 1000-byte file-size limit set later, so that write fails
    // partway.
    const std::string text(3000, 'n');
    testutil::TempDir scratch;
    // The copy source holds the same text, so every writer is checked against one expected result.
    const fs::path from = scratch.write("from", text);
    const std::vector<Writer> writers = {
        {"write_whole", false, [](const fs::path& t, const std::string& text) { write_whole(t, text); }},
        {"copy_whole", false,
         [&](const fs::path& t, const std::string&) { copy_whole(from, t); }},
        {"append_whole", true, [](const fs::path& t, const std::string& text) { append_whole(t, text); }},
    };
    const std::string old = "old contents\n";
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        // With umask 027 a new file gets 0666 & ~027 = 0640; the old mask is restored after the
        // block.
        const mode_t mask = ::umask(027);
        {
            testutil::TempDir d;
            w.write(d.path() / "new", text);
            EXPECT_EQ(testutil::read_file(d.path() / "new"), text);
            EXPECT_EQ(modeOf(d.path() / "new"), 0640u);

            // An existing file with mode 0604 must keep that mode instead of taking the umask's
            // 0640.
            d.write("odd", old);
            ::chmod((d.path() / "odd").c_str(), 0604);
            w.write(d.path() / "odd", text);
            EXPECT_EQ(testutil::read_file(d.path() / "odd"), w.appends ? old + text : text);
            EXPECT_EQ(modeOf(d.path() / "odd"), 0604u);

            // The link stays a link; the file it names gets the text.
            d.write("real", old);
            fs::create_symlink("real", d.path() / "link");
            w.write(d.path() / "link", text);
            EXPECT_TRUE(fs::is_symlink(d.path() / "link"));
            EXPECT_EQ(testutil::read_file(d.path() / "real"), w.appends ? old + text : text);
            // Exactly the four names remain, so no temporary file is left beside a target.
            EXPECT_EQ(names(d.path()), (std::vector<std::string>{"link", "new", "odd", "real"}));

            // A missing parent folder is refused before any byte is written.
            try {
                w.write(d.path() / "no such folder" / "x", text);
                ADD_FAILURE() << "no error";
            } catch (const FileWriteError& e) {
                EXPECT_EQ(e.text(), "Cannot write " + (d.path() / "no such folder" / "x").string() +
                                        ": No such file or directory; nothing written");
                EXPECT_EQ(e.stage(), FileWriteError::Stage::refused);
            }
        }
        ::umask(mask);
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(existing ? "limit, existing file" : "limit, new file");
            testutil::TempDir d;
            const fs::path target = d.path() / "t";
            if (existing) d.write("t", old);
            // The child ignores SIGXFSZ, so going over the limit makes the write fail with "File
            // too large" instead of killing the child. It returns 0 for the expected text, 2 for
            // any other error text and 1 when nothing was thrown.
            const auto r = testutil::call([&] {
                ::signal(SIGXFSZ, SIG_IGN);
                // Both the soft and the hard limit are 1000 bytes.
                const struct rlimit rl {1000, 1000};
                ::setrlimit(RLIMIT_FSIZE, &rl);
                try {
                    w.write(target, text);
                } catch (const FileWriteError& e) {
                    return e.text() == "Cannot write " + target.string() + ": File too large; nothing written" ? 0 : 2;
                }
                return 1;
            });
            EXPECT_TRUE(r.exited(0)) << "1: no error, 2: another text; status " << r.status;
            // A failed write leaves an existing file as it was; with no existing file, no file
            // remains afterwards.
            if (existing) {
                EXPECT_EQ(testutil::read_file(target), old);
            }
            EXPECT_EQ(names(d.path()), existing ? std::vector<std::string>{"t"} : std::vector<std::string>{});
        }
    }
}

// A FIFO, a link to it and a folder are each refused, so a writer that opened the FIFO for writing
// would hang this test waiting for a reader.
TEST(FileWrite, OnlyARegularFileIsATargetAndNothingBlocks) {
    testutil::TempDir d;
    const fs::path fifo = d.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("fifo", d.path() / "to fifo");
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> writers = {
        {"check_write_target", [](const fs::path& t) { check_write_target(t); }},
        {"write_whole", [](const fs::path& t) { write_whole(t, "x"); }},
        {"copy_whole", [&](const fs::path& t) { copy_whole(d.write("from", "x"), t); }},
        {"append_whole", [](const fs::path& t) { append_whole(t, "x"); }},
    };
    for (const auto& [what, write] : writers)
        for (const fs::path& target : {fifo, d.path() / "to fifo", d.path()}) {
            SCOPED_TRACE(std::string(what) + " " + target.string());
            try {
                write(target);
                ADD_FAILURE() << "no error";
            } catch (const FileWriteError& e) {
                EXPECT_EQ(e.text(), "Cannot write " + target.string() + ": not a regular file; nothing written");
                EXPECT_EQ(e.stage(), FileWriteError::Stage::refused);
            }
            // The FIFO must still exist and must not have been replaced by a regular file.
            EXPECT_TRUE(fs::is_fifo(fifo));
        }
}

// A copy whose source cannot be read reports "cannot read" with the source path, leaves the target
// unchanged and creates no other file.
TEST(FileWrite, CopyOfAFileThatCannotBeReadLeavesTheTarget) {
    testutil::TempDir d;
    const fs::path target = d.write("t", "old");
    try {
        copy_whole(d.path() / "missing", target);
        ADD_FAILURE() << "no error";
    } catch (const FileWriteError& e) {
        EXPECT_NE(e.text().find("cannot read " + (d.path() / "missing").string()), std::string::npos) << e.text();
    }
    EXPECT_EQ(testutil::read_file(target), "old");
    EXPECT_EQ(names(d.path()), std::vector<std::string>{"t"});
}

// A relative name gets "./" in front, so the result never begins with '-', '|' or '%'. For example
// "-x.pdf" becomes "./-x.pdf", while absolute paths and the empty string pass through unchanged.
TEST(FileWrite, PlainPathForOutsidePrograms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-x.pdf", "./-x.pdf"},
        {"|touch X #/x.pdf", "./|touch X #/x.pdf"},
        {"%stdout", "./%stdout"},
        {"a/b.ps", "./a/b.ps"},
        {"/tmp/-x.ps", "/tmp/-x.ps"},
        {"", ""},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(plain_path(name), plain) << name;
}

}  // namespace
}  // namespace quarvel
