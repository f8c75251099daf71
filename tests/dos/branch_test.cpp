// Branches: what a branch writes into shared memory reaches the program, its own memory
// stays its own, and its end is told, whether it ended by dos_vetva_koniec, died, or was
// ended by the program.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "dos/dos.h"

namespace {

struct Spolocne {
    std::atomic<uint32_t> slovo{0};
    uint32_t hodnota = 0;
};

int vlastne = 1; // the program's own memory, which a branch only sees as it was

} // namespace

TEST(DosBranch, SharedMemoryCarriesTheBranchsWorkAndItsEndIsTold) {
    auto *sp = new (dos_spolocne(sizeof(Spolocne))) Spolocne;
    ASSERT_NE(sp, nullptr);
    int id = dos_vetva();
    ASSERT_GE(id, 0);
    if (id == 0) {
        vlastne = 2;
        sp->hodnota = 1234;
        sp->slovo.store(1, std::memory_order_release);
        dos_ohlas_zmenu(&sp->slovo);
        dos_vetva_koniec();
    }
    while (sp->slovo.load(std::memory_order_acquire) == 0) dos_cakaj_zmenu(&sp->slovo, 0, 20);
    EXPECT_EQ(sp->hodnota, 1234u);
    EXPECT_EQ(vlastne, 1);
    // Asking whether it lives leaves an ended branch to be collected, with its result.
    while (dos_vetva_zije(id)) dos_cakaj_zmenu(&sp->slovo, 1, 5);
    EXPECT_TRUE(dos_vetva_cakaj(id));
    dos_spolocne_uvolni(sp, sizeof(Spolocne));
}

TEST(DosBranch, ABranchThatDiesOrIsEndedIsToldApart) {
    int id = dos_vetva();
    ASSERT_GE(id, 0);
    if (id == 0) raise(SIGKILL);
    EXPECT_FALSE(dos_vetva_cakaj(id)); // died, not ended by dos_vetva_koniec
    id = dos_vetva();
    ASSERT_GE(id, 0);
    if (id == 0) {
        std::atomic<uint32_t> nikdy{0};
        for (;;) dos_cakaj_zmenu(&nikdy, 0, 1000);
    }
    EXPECT_TRUE(dos_vetva_zije(id));
    dos_vetva_zrus(id);
    EXPECT_FALSE(dos_vetva_zije(id)); // ended and collected
}
