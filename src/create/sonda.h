/*
 * Measures how much of each window a visit touches. Marks are kept as one bit per cache line, so a
 * line touched repeatedly counts once; visit folds the bits of the window being left into
 * histograms, which the destructor prints to stderr. init has to size the bitmaps first, since
 * marks for windows beyond them are dropped.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>
struct Sonda {
    std::vector<uint64_t> bajty, filt; // per window bitmaps: 12 words bytes lines, 6 words filter lines
    int32_t prev = -1; long hladani = 0;
    long visits = 0, hb[50] = {}, hf[50] = {}, hpos[16] = {}, hs[50] = {}, hmax[16] = {};
    long scans_jump = 0;
    // Growing clears all marks, even those not yet tallied; an equal or smaller count keeps them.
    void init(size_t okien) { if (bajty.size() < okien * 12) { bajty.assign(okien * 12, 0); filt.assign(okien * 6, 0);} }
    void bytes(int32_t w, int32_t lo, int32_t hi) { if (w < 0 || size_t(w)*12 >= bajty.size()) return; for (int32_t l = lo / 64; l <= hi / 64 && l < 768; l++) bajty[w*12 + l/64] |= 1ull << (l%64); }
    void line(int32_t w, uint32_t l) { if (w < 0 || size_t(w)*6 >= filt.size()) return; filt[w*6 + l/64] |= 1ull << (l%64); }
    // Tallies prev, not w, so the last window is counted only if another call follows.
    void visit(int32_t w) {
        if (prev >= 0 && size_t(prev)*12 < bajty.size()) {
            int nb = 0, nf = 0, mx = 0;
            for (int i = 0; i < 12; i++) { nb += __builtin_popcountll(bajty[prev*12+i]); for (int b = 0; b < 64; b++) if (bajty[prev*12+i] >> b & 1) { hpos[(i*64+b)/48]++; mx = i*64+b; } bajty[prev*12+i] = 0; }
            for (int i = 0; i < 6; i++) { nf += __builtin_popcountll(filt[prev*6+i]); filt[prev*6+i] = 0; }
            // Bucket 49 collects the overflow: 200 searches give 50 and land there.
            hb[nb/16 < 49 ? nb/16 : 49]++; hf[nf/8 < 49 ? nf/8 : 49]++; hs[hladani/4 < 49 ? hladani/4 : 49]++; hmax[mx/48]++;
            visits++;
        }
        prev = w; hladani = 0;
    }
    ~Sonda() {
        fprintf(stderr, "visits %ld\nbyte lines touched per visit (x16):", visits); for (int i = 0; i < 50; i++) fprintf(stderr, " %ld", hb[i]);
        fprintf(stderr, "\nfilter lines per visit (x8):"); for (int i = 0; i < 50; i++) fprintf(stderr, " %ld", hf[i]);
        fprintf(stderr, "\nsearches per visit (x4):"); for (int i = 0; i < 50; i++) fprintf(stderr, " %ld", hs[i]);
        fprintf(stderr, "\nline touched by 1/16 of window:"); for (int i = 0; i < 16; i++) fprintf(stderr, " %ld", hpos[i]);
        fprintf(stderr, "\nmax line by 1/16:"); for (int i = 0; i < 16; i++) fprintf(stderr, " %ld", hmax[i]);
        fprintf(stderr, "\n");
    }
};
extern Sonda sonda;
