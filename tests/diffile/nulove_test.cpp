// The runs of zero-length old-data records crossed in one step, against a literal walk:
// from every kind of place (a record of a run, a place between records, the middle of a
// record, a record of another kind), in a random order, so that later steps go through the
// runs kept by earlier ones and enter them at any record.
#include <gtest/gtest.h>

#include <random>

#include "diffile/citac.h"
#include "dos/dos.h"
#include "testutil.h"

namespace {

struct Krok {
    bool bol;
    uint64_t pocet;
    uint32_t sucet;
    bool posun;
    int64_t koniec;
    bool operator==(const Krok &) const = default;
};

// The records from p on, one by one, as long as each is an old-data record of length 0
// whose bytes are all in the file.
Krok doslovne(const tu::Bytes &b, int64_t p) {
    Krok k{false, 0, 0, false, p};
    for (;;) {
        size_t at = size_t(k.koniec);
        if (at + 2 > b.size()) return k;
        uint16_t w = uint16_t(b[at] | b[at + 1] << 8);
        uint32_t n = (w & TAG_MASK) == TAG_OLD16 ? 2 : (w & TAG_MASK) == TAG_OLD32 ? 4 : 0;
        if ((w & TAG_MASK) == TAG_NEW || (w & LEN_MASK) != 0 || at + 2 + n > b.size()) return k;
        int32_t shift = n == 2   ? int16_t(get16(&b[at + 2]))
                        : n == 4 ? int32_t(get32(&b[at + 2]))
                                 : 0;
        k.bol = true;
        k.pocet++;
        k.sucet += uint32_t(shift);
        k.posun = k.posun || shift != 0;
        k.koniec = int64_t(at + 2 + n);
    }
}

Krok krok(int64_t p) {
    Krok k{false, 0, 0, false, 0};
    difu_seek(p);
    k.bol = nulove_preskoc(&k.pocet, &k.sucet, &k.posun);
    k.koniec = difu_tell();
    return k;
}

TEST(DiffileNulove, AgreesWithTheLiteralWalk) {
    const uint32_t seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 g(seed);
    tu::TempDir t;
    for (int pokus = 0; pokus < 6; pokus++) {
        tu::Bytes b;
        std::vector<int64_t> miesta; // the records' places
        auto w16 = [&](uint16_t v) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        };
        while (b.size() < 200000) {
            // A run of zero-length records in all three forms, most shifts 0; then another
            // record (old data, new data, or a word that looks like a run's shift).
            for (uint32_t k = 0, n = g() % 3 ? 1 + g() % 3000 : 1 + g() % 10; k < n; k++) {
                miesta.push_back(int64_t(b.size()));
                uint32_t f = g() % 6;
                int32_t shift = g() % 4 ? 0 : int32_t(g());
                if (f < 3 && shift == 0) {
                    w16(TAG_OLD);
                } else if (f < 5) {
                    w16(TAG_OLD16);
                    w16(uint16_t(shift));
                } else {
                    w16(TAG_OLD32);
                    w16(uint16_t(shift));
                    w16(uint16_t(uint32_t(shift) >> 16));
                }
            }
            miesta.push_back(int64_t(b.size()));
            uint16_t len = uint16_t(1 + g() % 20);
            if (g() % 2) {
                w16(len);
                for (int i = 0; i < len; i++) b.push_back(uint8_t(g()));
            } else {
                w16(uint16_t(TAG_OLD16 | len));
                w16(uint16_t(g()));
            }
        }
        b.resize(b.size() - g() % 5); // the file may end in a record
        tu::write_file(t / "d.dif", b);
        for (bool pamat : {true, false}) {
            citac_reset();
            int h = pamat ? -1 : dos_open((t / "d.dif").c_str());
            if (pamat)
                difu_pamat(b.data(), uint32_t(b.size()));
            else
                difu_start(h);
            for (int q = 0; q < 3000; q++) {
                int64_t p = g() % 4 ? miesta[g() % miesta.size()] : int64_t(g() % b.size());
                ASSERT_EQ(krok(p), doslovne(b, p)) << "case " << pokus << " at " << p;
            }
            EXPECT_GT(cit.nulove.behov, 0);
            if (h >= 0) dos_close(h);
            cit.difu = -1;
        }
    }
}

} // namespace
