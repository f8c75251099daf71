// A new file that changes between the two passes mode C reads it in: once for its
// checksum, once for its records (a file too large to be held whole is read twice by
// both encoders). The change is made at the seek that starts the records pass, so that
// it always falls between the two.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diffile/ladenie.h"
#include "rel_common.h"

namespace {

std::string zmeneny; // the file the hook changes
long zmien_pri = 0;  // the seek it changes it at
bool zmenil = false;
uint8_t novy_bajt = 0;

void zmen(dos_op op, long n) {
    if (op != DOS_OP_SEEK || n != zmien_pri || zmenil) return;
    int fd = open(zmeneny.c_str(), O_WRONLY);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && pwrite(fd, &novy_bajt, 1, off_t(st.st_size - 1)) == 1)
        zmenil = true;
    if (fd >= 0) close(fd);
}

} // namespace

// A change at the same size between the checksum and the records must not give an
// entry whose records do not match its checksum: the file is left out and reported.
TEST(ReliabilityLiteral, NewFileChangedBetweenChecksumAndRecords) {
    // With no old file the seeks are those of the new file: to its start for the checksum,
    // to its start again for the records; summed by parts side by side (reads at their
    // places), only the records' seek is left.
    struct Beh {
        int literal;
        int64_t sucasne; // ladenie.obrazsucasne
        long seek;       // the records' seek
        const char *co;
    } behy[] = {{1, -1, 2, "literal encoder"},
                {0, INT64_MAX, 2, "fast encoder, summed by one read"},
                {0, 0, 1, "fast encoder, summed by parts"}};
    for (const Beh &beh : behy) {
        SCOPED_TRACE(beh.co);
        tu::TempDir d;
        const size_t n = 4 << 20;
        tu::Bytes base = tu::random_bytes(51, n);
        zmeneny = d / "new/big.dat";
        tu::write_file(zmeneny, base);
        tu::make_dirs(d / "old");
        novy_bajt = uint8_t(base[n - 1] ^ 0xFF);
        std::vector<std::string> args = {
            "c",     "-o" + d / "old", "-n" + d / "new", "-d" + d / "x.dif", "-l" + d / "log",
            "-B4096"};
        LadenieSpat spat;
        ladenie.doslovne = beh.literal;
        ladenie.obrazsucasne = beh.sucasne;
        dos_resetfaults();
        zmien_pri = beh.seek;
        zmenil = false;
        dos_predvolanim = zmen;
        rt::Beh b = rel::run(args);
        dos_resetfaults();
        ASSERT_TRUE(zmenil) << "the file was not changed at the seek";
        EXPECT_EQ(b.rc, 4) << b.out;
        bool reported = b.out.find("subor vynechany") != std::string::npos;
        EXPECT_TRUE(reported) << b.out;
        rel::Tree got;
        std::string why;
        ASSERT_TRUE(rel::rebuild(d / "old", d / "x.dif", got, why, {"-B4096"})) << why;
        EXPECT_EQ(got.count("big.dat"), 0u) << "the changed file is left out";
    }
}
