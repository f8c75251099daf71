// Failed reads, seeks and writes in mode C, made by the platform's fault countdown in
// runs of kavlor() in this process: every failure is reported, and whatever reaches the
// difference file is well formed and rebuilds exactly the files it describes.
#include <filesystem>
#include <map>

#include "create/create_common.h"
#include "diffile/ladenie.h"

using tc::Strom;
using Bytes = tu::Bytes;

namespace {

// The literal encoder for one test (the fast path reads each file once, whole).
struct Doslovne {
    Doslovne() { ladenie.doslovne = 1; }
    ~Doslovne() { ladenie_reset(); }
};

bool obsahuje(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

// A run with the `nth` call of kind `op` failing (0: none); returns the calls made.
long beh_s_chybou(const Strom &s, dos_op op, long nth, rt::Beh *out,
                  const std::vector<std::string> &extra) {
    dos_resetfaults();
    dos_failat[op] = nth;
    *out = s.beh(extra);
    long calls = dos_calls[op];
    dos_resetfaults();
    return calls;
}

// Every entry of the difference file against the trees: the new FileInfo describes the
// new file, the old one the old file or none, and the records rebuild the new file.
void skontroluj(const Strom &s, const std::map<std::string, std::pair<Bytes, Bytes>> &files,
                size_t *entries) {
    dr::Dif d = s.parse();
    ASSERT_TRUE(d.ok) << d.error;
    *entries = d.entries.size();
    for (const dr::Entry &e : d.entries) {
        SCOPED_TRACE(e.path);
        auto it = files.find(e.path);
        ASSERT_NE(it, files.end());
        const Bytes &old = it->second.first, &nov = it->second.second;
        EXPECT_EQ(e.nov.size, int32_t(nov.size()));
        EXPECT_EQ(e.nov.crc, tc::crc(nov));
        if (e.sta.size != -1) {
            EXPECT_EQ(e.sta.size, int32_t(old.size()));
            EXPECT_EQ(e.sta.crc, tc::crc(old));
        }
        bool ok = false;
        EXPECT_EQ(dr::rebuild(e, e.sta.size == -1 ? Bytes{} : old, &ok), nov);
        EXPECT_TRUE(ok);
    }
    std::string log = s.logtext();
    size_t last = log.rfind("Rozdiely:  ");
    ASSERT_NE(last, std::string::npos);
    long size = long(tu::read_file(s.dif).size());
    EXPECT_EQ(log.substr(last, log.find('\n', last) - last), tc::statistika("Rozdiely:  ", size));
}

// Old files of several windows (-B4096) whose new versions have fresh bytes inserted,
// so the encoder moves its window, wraps and ends cycles; one file without an old one.
std::map<std::string, std::pair<Bytes, Bytes>> strom_s_oknami(Strom &s, uint32_t seed) {
    std::map<std::string, std::pair<Bytes, Bytes>> files;
    Bytes old = tu::random_bytes(seed, 5 * 4096 + 100);
    Bytes nov = tc::spoj(tc::kus(old, 9000, 3000), tu::random_bytes(seed + 1, 30));
    nov = tc::spoj(nov, tc::kus(old, 100, 6000));
    nov = tc::spoj(nov, tu::random_bytes(seed + 2, 25));
    nov = tc::spoj(nov, tc::kus(old, 15000, 5000));
    files["a"] = {old, nov};
    files["sub\\b"] = {tc::kus(old, 0, 5000), tc::kus(old, 0, 5000)};
    files["sub\\c"] = {Bytes{}, tu::random_bytes(seed + 3, 9000)};
    for (auto &[rel, f] : files) {
        std::string p = rel;
        std::replace(p.begin(), p.end(), '\\', '/');
        tu::write_file(s.nov + "/" + p, f.second);
        if (!f.first.empty()) tu::write_file(s.old + "/" + p, f.first);
    }
    return files;
}

} // namespace

TEST(CreateFaults, EveryFailedReadIsReportedAndNeverTakenAsData) {
    const uint32_t seed = 11;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Strom s;
    auto files = strom_s_oknami(s, seed);
    rt::Beh b;
    long reads = beh_s_chybou(s, DOS_OP_READ, 0, &b, {"-B4096"});
    ASSERT_EQ(b.rc, 0) << b.out;
    size_t all = 0;
    skontroluj(s, files, &all);
    ASSERT_EQ(all, 3u);
    for (long n = 1; n <= reads; n++) {
        SCOPED_TRACE("failing read " + std::to_string(n));
        beh_s_chybou(s, DOS_OP_READ, n, &b, {"-B4096"});
        EXPECT_EQ(b.rc, 4) << b.out;
        EXPECT_TRUE(obsahuje(b.out, "!!! Chyba pri citani ")) << b.out;
        size_t entries = 0;
        skontroluj(s, files, &entries);
        // Only a failed read of a new file leaves its entry out.
        EXPECT_EQ(entries + (obsahuje(b.out, "subor vynechany") ? 1 : 0), all);
    }
}

TEST(CreateFaults, FailedSeeksNeverMisplaceData) {
    Strom s;
    auto files = strom_s_oknami(s, 12);
    rt::Beh b;
    long seeks = beh_s_chybou(s, DOS_OP_SEEK, 0, &b, {"-B4096"});
    for (long n = 1; n <= seeks; n++) {
        SCOPED_TRACE("failing seek " + std::to_string(n));
        beh_s_chybou(s, DOS_OP_SEEK, n, &b, {"-B4096"});
        EXPECT_TRUE(b.rc == 0 || b.rc == 4) << b.out;
        size_t entries = 0;
        skontroluj(s, files, &entries);
    }
}

TEST(CreateFaults, EveryFailedWriteGivesCode2AndAMessage) {
    Strom s;
    tu::write_file(s.nov + "/a", tu::random_bytes(13, 300000));
    tu::write_text(s.nov + "/sub/b", "b");
    rt::Beh b;
    long writes = beh_s_chybou(s, DOS_OP_WRITE, 0, &b, {});
    ASSERT_EQ(b.rc, 0);
    ASSERT_GE(writes, 5);
    std::string msg = "!!! Chyba zapisu do rozdieloveho suboru '" + s.dif + "'\n";
    for (long n = 1; n <= writes; n++) {
        SCOPED_TRACE("failing write " + std::to_string(n));
        beh_s_chybou(s, DOS_OP_WRITE, n, &b, {});
        EXPECT_EQ(b.rc, 2);
        EXPECT_TRUE(obsahuje(b.out, msg)) << b.out;
        EXPECT_TRUE(obsahuje(s.logtext(), msg));
        // The walk stops at once: a failure inside the first file's data keeps the
        // second file out of the run.
        if (n < writes) {
            EXPECT_FALSE(obsahuje(b.out, s.shown("sub/b"))) << b.out;
        }
    }
}

TEST(CreateFaults, NewFileThatFailsWhileEncodedIsCutOutOfTheFile) {
    Doslovne lit; // counts the reads of the literal encoder, window by window
    // A, B and C are walked in this order; B's entry starts in one buffer of the writer
    // and its read fails after that buffer has gone to the disk.
    Strom s, bez;
    Bytes a = tu::random_bytes(21, 70000), b = tu::random_bytes(22, 100000), c = {'c'};
    for (Strom *t : {&s, &bez}) {
        tu::write_file(t->nov + "/A", a);
        tu::write_file(t->nov + "/sub/sub/C", c);
    }
    tu::write_file(s.nov + "/sub/B", b);
    for (Strom *t : {&s, &bez}) // the same FileInfo in both difference files
        for (const char *f : {"/A", "/sub/sub/C"}) tu::set_mtime(t->nov + f, 2020, 1, 2, 3, 4, 6);
    rt::Beh r;
    beh_s_chybou(bez, DOS_OP_READ, 0, &r, {"-B4096"});
    ASSERT_EQ(r.rc, 0);
    // A's reads (checksum and data: 17 full reads, a short one and the final empty one
    // each), then B's checksum (24 full, a short one, the empty one); the 20th read of
    // B's data fails.
    long a_reads = 2 * (70000 / 4096 + 2);
    beh_s_chybou(s, DOS_OP_READ, a_reads + (100000 / 4096 + 2) + 20, &r, {"-B4096"});
    EXPECT_EQ(r.rc, 4);
    EXPECT_TRUE(obsahuje(r.out, "!!! Chyba pri citani suboru '" + s.shown("sub/B") +
                                    "', subor vynechany\n"))
        << r.out;
    EXPECT_EQ(tu::read_file(s.dif), tu::read_file(bez.dif));
    EXPECT_TRUE(obsahuje(s.logtext(), tc::statistika("Nove data: ", 70001) + " v 2 suboroch\n"));
}

TEST(CreateFaults, OldFileThatFailsItsChecksumIsWrittenAsMissing) {
    Strom s;
    Bytes old = tu::random_bytes(31, 5000), nov = tc::kus(old, 0, 4000);
    tu::write_file(s.old + "/F", old);
    tu::write_file(s.nov + "/F", nov);
    rt::Beh r;
    beh_s_chybou(s, DOS_OP_READ, 1, &r, {});
    EXPECT_EQ(r.rc, 4);
    std::string oldshown = "C:" + s.old + "/F";
    std::replace(oldshown.begin(), oldshown.end(), '/', '\\');
    EXPECT_TRUE(obsahuje(r.out, "!!! Chyba pri citani minuleho suboru '" + oldshown +
                                    "', zapisany ako chybajuci\n"))
        << r.out;
    dr::Entry e = tc::jediny(s);
    EXPECT_EQ(e.sta.size, -1);
    EXPECT_EQ(dr::list(e), (std::vector<std::string>{"new 4000"}));
    EXPECT_TRUE(obsahuje(s.logtext(), tc::statistika("Stare data:", 0) + "\n"));
}

TEST(CreateFaults, NoMemoryForTheSecondBuffer) {
    Strom s;
    tu::write_text(s.nov + "/a", "a");
    tu::write_text(s.dif, "left untouched");
    rt::Beh r;
    beh_s_chybou(s, DOS_OP_ALLOC, 2, &r, {});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(obsahuje(r.out, "\n!!! Malo pamati!\n"));
    EXPECT_TRUE(obsahuje(s.logtext(), "nazad pri zhode min. 30 \n\n!!! Malo pamati!\n"));
    EXPECT_EQ(tu::read_text(s.dif), "left untouched");
}

TEST(CreateFaults, FailedWindowReadAtABufferEndCannotMakeTheCycleEndless) {
    Doslovne lit; // counts the reads of the literal encoder, window by window
    // With -B4096 and an old file of three windows, the first buffer copies R[0..2000)
    // and R[1000..3086) from window 0 and ends with 10 fresh bytes; the move to window
    // 1 for them fails, so the buffer ends with no window loaded and the next one loads
    // its window at 3086, off the 4096 grid. The windows that follow (7182, 11278, 0,
    // 4096, 8192, 0...) never come back to 3086, so only the bound on the moves of a
    // cycle ends the search for the next fresh bytes.
    const uint32_t seed = 3086;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes u = tc::unikatne(seed, 12288 + 30, 4);
    ASSERT_FALSE(tc::opakuje_sa(u, 4));
    Bytes old = tc::kus(u, 0, 12288);
    Bytes nov = tc::spoj(tc::kus(old, 0, 2000), tc::kus(old, 1000, 2086));
    nov = tc::spoj(nov, tc::kus(u, 12288, 30)); // 10 ending the buffer, 20 starting the next
    nov = tc::spoj(nov, tc::kus(old, 5000, 1000));
    Strom s;
    tu::write_file(s.old + "/F", old);
    tu::write_file(s.nov + "/F", nov);
    // Reads: the old checksum (3 and the empty one), the new one (2 and the empty one),
    // the first buffer, window 0, then the move to window 1.
    rt::Beh r;
    beh_s_chybou(s, DOS_OP_READ, 4 + 3 + 1 + 1 + 1, &r, {"-B4096"});
    EXPECT_EQ(r.rc, 4) << r.out;
    std::string oldshown = "C:" + s.old + "/F";
    std::replace(oldshown.begin(), oldshown.end(), '/', '\\');
    EXPECT_TRUE(obsahuje(r.out, "!!! Chyba pri citani minuleho suboru '" + oldshown + "'\n"))
        << r.out;
    dr::Entry e = tc::jediny(s);
    bool ok = false;
    EXPECT_EQ(dr::rebuild(e, old, &ok), nov);
    EXPECT_TRUE(ok);
    std::vector<std::string> l = dr::list(e);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "old 2000");
    EXPECT_EQ(l[1], "old 2086 -1000/16");
    EXPECT_EQ(l[2], "new 10");
}
