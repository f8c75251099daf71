// Runs of records in mode U: the loop that keeps its positions in registers, the short
// records it moves as whole blocks, and the runs of zero-length records crossed in one
// step, against the general loop applying every record (the test switches ladenie.behom
// and ladenie.nulove 0) on the same difference file and trees. Everything must come out the
// same: the rebuilt files, the messages, the log and the result.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string_view>

#include "diffile/citac.h"
#include "diffile/ladenie.h"
#include "dos/dos_test.h"
#include "fuzz_harness.h"
#include "upd_common.h"

using ut::Dif;
using ut::info;
using ut::Upd;

namespace fs = std::filesystem;

namespace {

struct Vysledok {
    int rc;
    std::string out, log;
    std::map<std::string, tu::Bytes> strom; // the NEW tree's files
};

// The log without the two lines that carry the time of the run.
std::string bez_casu(const std::string &log) {
    std::string out;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string_view line(log.data() + at, end - at);
        if (!line.starts_with("Start KAVLOR") && line.find("spotrebovany cas") == line.npos)
            out += line;
        at = end;
    }
    return out;
}

tu::Bytes obsah(const fs::path &p) {
    tu::Bytes b(fs::file_size(p));
    FILE *f = fopen(p.c_str(), "rb");
    size_t got = f ? fread(b.data(), 1, b.size(), f) : 0;
    if (f) fclose(f);
    b.resize(got);
    return b;
}

// How a run applies the records: the general loop alone (the reference), the short
// loop as set up for a normal run, and batches made side by side from the first record
// on, small ones over several parts (thread counts, part sizes and the records a part
// remembers varied with the seed), or with every part's true chain walked through.
// Long copies (few bytes of the difference file for many new bytes) are cut into parts
// by the new bytes they make, which takes batches that hold many records.
enum Cesta { OBECNA, BEHOM, DAVKY, DAVKY_BEZ_ZNAMOK };
uint32_t vystup_najviac = 30000; // new bytes a batch makes at most, by the seed

void nastav_davky(Cesta cesta, uint32_t seed) {
    std::mt19937 g(seed);
    ladenie.davkaod = 0;
    ladenie.davkacita = 64 + g() % 20000;
    ladenie.davkavystup = 1 + g() % vystup_najviac;
    ladenie.davkapasy = 1 + int(g() % 5);
    ladenie.davkacast = 16 + g() % 600;
    ladenie.davkaznamky = cesta == DAVKY_BEZ_ZNAMOK ? 0 : int(1 + g() % 8);
    ladenie.davkavon = g() % 4 ? int64_t(1 + g() % 60000) : 0;
}

Vysledok spusti(Upd &u, Cesta cesta, const std::vector<std::string> &extra, bool vystup,
                uint32_t seed = 1, long zle_citanie = 0) {
    LadenieSpat spat;
    ladenie.behom = ladenie.nulove = cesta != OBECNA;
    if (cesta == DAVKY || cesta == DAVKY_BEZ_ZNAMOK) nastav_davky(cesta, seed);
    dos_resetfaults();
    dos_failat[DOS_OP_READ] = zle_citanie;
    fs::remove_all(u.nov);
    fs::create_directories(u.nov);
    Vysledok v{0, "", "", {}};
    if (vystup) {
        auto r = u.run_file(extra);
        v = Vysledok{r.rc, r.out, bez_casu(r.log), {}};
    } else { // the messages are in the log too; standard output is only dropped
        std::remove(u.log.c_str());
        v.rc = fh::run_quiet(u.args("u", extra));
        v.log = bez_casu(tu::read_text(u.log));
    }
    dos_resetfaults();
    for (const auto &e : fs::recursive_directory_iterator(u.nov))
        if (e.is_regular_file()) v.strom[fs::relative(e.path(), u.nov).string()] = obsah(e.path());
    return v;
}

// The difference file already written at u.dif, every way; what the short loop gave.
Vysledok porovnaj(Upd &u, const std::vector<std::string> &extra, const std::string &co,
                  bool vystup = true, uint32_t seed = 1, long zle_citanie = 0) {
    Vysledok a = spusti(u, BEHOM, extra, vystup, seed, zle_citanie);
    for (Cesta c : {DAVKY, DAVKY_BEZ_ZNAMOK}) {
        Vysledok d = spusti(u, c, extra, vystup, seed, zle_citanie);
        const char *ako = c == DAVKY ? " in batches" : " in batches, chains walked through";
        EXPECT_EQ(d.rc, a.rc) << co << ako;
        EXPECT_EQ(d.out, a.out) << co << ako;
        EXPECT_EQ(d.log, a.log) << co << ako;
        EXPECT_TRUE(d.strom == a.strom) << co << ako;
    }
    Vysledok b = spusti(u, OBECNA, extra, vystup, seed, zle_citanie); // last: tests read its state
    EXPECT_EQ(a.rc, b.rc) << co;
    EXPECT_EQ(a.out, b.out) << co;
    EXPECT_EQ(a.log, b.log) << co;
    EXPECT_TRUE(a.strom == b.strom) << co;
    return a;
}

// Edited text as mode C writes it, and worse: short records of every kind from all over
// the old file, the old position followed so that shifts lead right up to its start and
// its end (the blocks must not read past the image), some before it or past it, records
// of length 0, a few long ones, and literal bytes. Each record is written in a form that
// can hold its shift, sometimes a longer one.
// With `platne`, as mode C writes them: every copy inside the old file, no record of
// length 0. With `dlhe`, the copies are long ones (up to the longest a record holds),
// mostly reading on, as in a file with few changes.
Dif upravy(std::mt19937 &g, const FileInfo &sta, uint32_t oldlen, size_t zaznamov,
           bool platne = false, bool dlhe = false) {
    const bool nulove = !platne;
    FileInfo nov = info({}); // claims as much as a file can hold: every record is applied
    nov.size = INT32_MAX;
    Dif d;
    d.entry("F", sta, nov);
    int64_t pos = 0;
    for (size_t i = 0; i < zaznamov; i++) {
        if (nulove && g() % 2000 == 0) { // a run of zero-length records, most without a shift
            for (uint32_t k = 0, n = 50 + g() % 2000; k < n; k++) {
                int32_t shift = g() % 5 ? 0 : int32_t(g() % 20001) - 10000;
                if (shift == 0 && g() % 2)
                    d.old(0);
                else if (g() % 2)
                    d.old16(0, int16_t(shift));
                else
                    d.old32(0, shift);
                pos += shift;
            }
            continue;
        }
        uint32_t r = g() % 100;
        uint16_t len = uint16_t(r < 3 ? g() % 400 : r < 8 ? 0 : 1 + g() % 20);
        if (dlhe) len = uint16_t(r < 20 ? 1 + g() % 100 : 1 + g() % LEN_MASK);
        if (!nulove && len == 0) len = 1;
        if (g() % (dlhe ? 16 : 4) == 0) {
            d.lit(tu::random_bytes(g(), len ? len : 1));
            continue;
        }
        int64_t kam; // where the record is to copy from
        switch (dlhe && g() % 4 ? 2 : g() % 6) {
        case 0:
            kam = int64_t(oldlen) - len - int64_t(g() % 24) + 4;
            break; // at the end
        case 1:
            kam = int64_t(g() % 24) - 4;
            break; // at the start
        case 2:
            kam = pos;
            break; // reads on
        default:
            kam = pos + int64_t(g() % 4000) - 2000;
            break;
        }
        if (kam < -100 || kam > int64_t(oldlen) + 100) kam = g() % (oldlen + 1);
        if (platne) kam = std::clamp<int64_t>(kam, 0, int64_t(oldlen) - len);
        int32_t shift = int32_t(kam - pos);
        if (shift == 0 && g() % 2)
            d.old(len);
        else if (shift >= -32768 && shift <= 32767 && g() % 4)
            d.old16(len, int16_t(shift));
        else
            d.old32(len, shift);
        pos = kam + len;
    }
    return d.end();
}

// The new FileInfo of the one entry: the size and checksum of what the reference made.
void daj_novy(tu::Bytes &dif, const FileInfo &nov) {
    const size_t at = 2 + 4 + 2 + FILEINFO_SIZE; // mark, "F", its 0, the old FileInfo
    fileinfo_pack(nov, dif.data() + at);
}

TEST(UpdateRuns, SameAsTheGeneralLoopOnSeededEditedText) {
    const uint32_t seed = 1515;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 g(seed);
    // Old files smaller than a block, read into memory, and used where they lie.
    for (uint32_t oldlen : {7u, 5000u, (1u << 20) + 333u}) {
        Upd u;
        tu::Bytes old = tu::random_bytes(g(), oldlen);
        tu::write_file(u.o("F"), old);
        Dif d = upravy(g, info(old), oldlen, 90000);
        // The first run says what the records make; the entry then claims it.
        tu::write_file(u.dif, d.b);
        Vysledok ref = spusti(u, OBECNA, {}, false);
        tu::Bytes made = ref.strom.count("F") ? ref.strom["F"] : tu::Bytes{};
        daj_novy(d.b, info(made));
        const std::vector<std::pair<std::string, std::function<tu::Bytes()>>> pripady = {
            {"whole", [&] { return d.b; }},
            {"size claimed a third",
             [&] {
                 tu::Bytes b = d.b;
                 FileInfo nov = info(made);
                 nov.size /= 3;
                 daj_novy(b, nov);
                 return b;
             }},
            {"cut in a record",
             [&] { return tu::Bytes(d.b.begin(), d.b.begin() + long(d.b.size() * 2 / 3) + 1); }},
            {"bytes changed",
             [&] {
                 tu::Bytes b = d.b;
                 for (int k = 0; k < 40; k++)
                     b[40 + g() % (b.size() - 40)] ^= uint8_t(1 + g() % 255);
                 return b;
             }},
        };
        for (const auto &[co, daj] : pripady) {
            tu::write_file(u.dif, daj());
            for (const char *b : {"-B49152", "-B4096"}) {
                Vysledok v =
                    porovnaj(u, {b}, std::to_string(oldlen) + " " + co + " " + b, true, g());
                if (co == "whole") {
                    EXPECT_EQ(v.rc, 0) << v.log;
                    EXPECT_TRUE(v.strom["F"] == made);
                }
            }
        }
    }
}

// An old file F of oldlen seeded bytes and a difference file of `zaznamov` records of
// edited text as mode C writes it (or long copies), which claims the new file the
// general loop makes.
Dif upraveny_text(Upd &u, std::mt19937 &g, uint32_t oldlen, size_t zaznamov, tu::Bytes *made,
                  bool dlhe = false) {
    tu::Bytes old = tu::random_bytes(g(), oldlen);
    tu::write_file(u.o("F"), old);
    Dif d = upravy(g, info(old), oldlen, zaznamov, true, dlhe);
    tu::write_file(u.dif, d.b);
    *made = spusti(u, OBECNA, {}, false).strom["F"];
    daj_novy(d.b, info(*made));
    tu::write_file(u.dif, d.b);
    return d;
}

// Edited text as mode C writes it, which batches take from end to end, whole and damaged;
// and long copies, in batches of many new bytes (up to 2 MiB).
TEST(UpdateRuns, SameAsTheGeneralLoopOnValidEditedText) {
    const uint32_t seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 g(seed);
    for (bool dlhe : {false, true}) {
        SCOPED_TRACE(dlhe ? "long copies" : "edited text");
        vystup_najviac = dlhe ? 2u << 20 : 30000;
        Upd u;
        tu::Bytes made;
        Dif d = upraveny_text(u, g, (1u << 20) + 333, dlhe ? 2500 : 150000, &made, dlhe);
        for (int k = 0; k < 6; k++) {
            tu::Bytes b = d.b;
            if (k == 1) b.resize(b.size() / 2 + 1); // cut in a record
            if (k == 2) b[b.size() / 3] ^= 0x40;    // one record's kind changed
            if (k == 3) b.insert(b.begin() + long(b.size() / 2), {0, 0}); // a terminator inside
            tu::write_file(u.dif, b);
            Vysledok v = porovnaj(u, {}, "case " + std::to_string(k), true, g());
            if (k == 0) {
                EXPECT_TRUE(v.strom["F"] == made);
            }
        }
    }
    vystup_najviac = 30000;
}

// A read of the difference file that fails, at every read of a run: the batches read
// ahead, and what came before the failure is applied as the general loop applies it.
// (On records as mode C writes them, without records of length 0: the short loop
// crosses their runs by reading ahead and seeking back, so its reads are not the
// general loop's.)
TEST(UpdateRuns, SameAsTheGeneralLoopWhenAReadFails) {
    const uint32_t seed = 2026;
    std::mt19937 g(seed);
    Upd u;
    tu::Bytes made;
    upraveny_text(u, g, (1u << 20) + 77, 60000, &made);
    spusti(u, OBECNA, {}, false);
    long citani = 0;
    {
        dos_resetfaults();
        LadenieSpat spat;
        fh::run_quiet(u.args("u", {}));
        citani = dos_calls[DOS_OP_READ];
        dos_resetfaults();
    }
    ASSERT_GT(citani, 5);
    for (long n = 1; n <= citani + 1; n++)
        porovnaj(u, {}, "read " + std::to_string(n) + " fails", false, g(), n);
}

// The committed fuzz corpus of mode U (damaged difference files of every kind) on its
// OLD tree (their messages compared in the log, which has them all).
TEST(UpdateRuns, SameAsTheGeneralLoopOnTheFuzzCorpus) {
    Upd u;
    fh::make_tree(u.old, fh::update_old_tree());
    fs::path dir = fs::path(KAVLOR_SOURCE_DIR) / "fuzz" / "corpus" / "update";
    size_t n = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        tu::Bytes b = tu::read_file(e.path().string());
        if (b.empty()) continue;
        tu::write_file(u.dif, tu::Bytes(b.begin() + 1, b.end()));
        porovnaj(u, {b[0] & 1 ? "-B4096" : "-B49152"}, e.path().filename().string(), false,
                 uint32_t(n));
        n++;
    }
    EXPECT_GT(n, 100u);
}

// Entries that are applied, each found inside the one before (its first record a literal
// one holding all the entries after it), whose records all run into one long run of
// zero-length records near the end of the file: two copies behind it, from where the run
// left the old position, and each entry's records end there cut short, so the search for
// the next mark starts at its first record. Every entry is rebuilt right (the copies
// land where they must) and the run is read once, not once for every entry.
TEST(UpdateRuns, LongRunOfZeroLengthRecordsReadOnce) {
    Upd u;
    tu::Bytes old = tu::random_bytes(3, 3000);
    tu::write_file(u.o("F"), old);
    const int entries = 200, zeros = 20000;
    Dif beh; // the run, then the two copies
    beh.b.clear();
    int32_t pos = 0;
    for (int k = 0; k < zeros; k++) {
        if (k % 7)
            beh.old(0);
        else
            beh.old16(0, int16_t(k % 14 ? -3 : 5)), pos += k % 14 ? -3 : 5;
    }
    beh.old(10).old16(10, -2000);
    ASSERT_GT(pos, 2000);
    ASSERT_LT(pos + 10, 3000);
    tu::Bytes koniec(old.begin() + pos, old.begin() + pos + 10);
    koniec.insert(koniec.end(), old.begin() + pos + 10 - 2000, old.begin() + pos + 20 - 2000);
    tu::Bytes vnutro; // the entries from the k-th on, innermost first
    for (int k = entries; k-- > 0;) {
        tu::Bytes made = vnutro;
        made.insert(made.end(), koniec.begin(), koniec.end());
        Dif e;
        e.b.clear();
        e.entry("F", info(old), info(made));
        if (!vnutro.empty()) e.lit(vnutro);
        vnutro = e.b;
    }
    Dif d;
    d.raw(vnutro).raw(beh.b);
    tu::write_file(u.dif, d.b);
    Vysledok a = porovnaj(u, {}, "zero-length run");
    long read = cit.zaznamov; // the reference run was the last
    EXPECT_EQ(ut::count(a.log, "Synchronizacia uspesna!"), size_t(entries - 1));
    EXPECT_EQ(ut::count(a.log, "nepresiel"), 0u) << a.log.substr(0, 2000);
    EXPECT_TRUE(a.strom["F"] == koniec);
    spusti(u, BEHOM, {}, false);
    EXPECT_GT(read, long(entries) * zeros);
    EXPECT_LT(cit.zaznamov, 3L * zeros);
}

} // namespace
