// verify: a dry run of mode U. Every entry as mode U takes it: its listing line, the
// paths it refuses, the old file opened (read only) and checked, the new file built in
// memory only, as far as its checksum and length, and checked; the NEW tree that the run
// would leave is followed in memory (the directories and files the entries before made),
// so a later entry meets what mode U would meet. Nothing is created, written or changed.
//
// Map: the NEW tree as it would be; the old file; one entry; the notes of -n; the run.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "diffile/crc.h"
#include "dos/dos.h"
#include "info/info.h"
#include "update/spravy.h"
#include "update/update.h"

namespace {

FILE *vystup;
bool len_spravy; // only mode U's lines
bool mam_novy;   // -n given: the NEW tree is looked at
bool na_mieste;  // OLD and NEW are one directory
bool neisty;     // an entry's old file is one an earlier entry would have rebuilt
bool koren_novy; // the NEW root can be held (or NEW is taken as an empty directory)
int16_t kod;     // mode U's errlvl as it would be

void riadok(const char *text) {
    fputs(text, vystup);
}
void cesta(const char *format, const char *rel) {
    char shown[FULLPATH], text[FULLPATH + 128];
    tlacitelne(shown, sizeof shown, rel);
    snprintf(text, sizeof text, format, shown);
    riadok(text);
}
void cislo(const char *format, long n) {
    char text[128];
    snprintf(text, sizeof text, format, n);
    riadok(text);
}
void poznamka(const char *format, const char *rel) {
    if (len_spravy) return;
    char shown[FULLPATH];
    tlacitelne(shown, sizeof shown, rel);
    fprintf(vystup, format, shown);
}

// ---- The NEW tree as the run would leave it ----------------------------------------------
// Paths below NEW with "/" between components, as the platform takes "\" and "/" alike.
std::set<std::string> adresare, subory; // made by the entries so far

// Names "." are passed over, as mode U passes over them.
std::string kanon(const char *rel, size_t n) {
    std::string s;
    for (size_t a = 0; a < n;) {
        size_t e = a;
        while (e < n && rel[e] != '\\' && rel[e] != '/') e++;
        if (!(e - a == 1 && rel[a] == '.')) {
            if (!s.empty()) s += '/';
            s.append(rel + a, e - a);
        }
        a = e + 1;
    }
    return s;
}

dos_kind_t druh(const char *rel, size_t n) {
    std::string k = kanon(rel, n);
    if (k.empty()) return DOS_DIR; // the NEW root itself
    if (adresare.count(k)) return DOS_DIR;
    if (subory.count(k)) return DOS_FILE;
    if (!mam_novy) return DOS_NONE;
    char path[FULLPATH];
    snprintf(path, sizeof path, "%s%.*s", mena.nadr, int(n), rel);
    return dos_kind(path);
}

bool oddelovac(char c) {
    return c == '\\' || c == '/';
}

// As mode U's look at the directories of the path: the first that is there as anything but
// a directory, into zly; false when there is none.
bool cez_odkaz(const char *rel, char *zly, size_t cap) {
    for (size_t i = 0; rel[i]; i++) {
        if (!oddelovac(rel[i])) continue;
        dos_kind_t k = druh(rel, i);
        if (k == DOS_DIR) continue;
        if (k == DOS_NONE) return false;
        size_t n = i < cap - 1 ? i : cap - 1;
        memcpy(zly, rel, n);
        zly[n] = 0;
        return true;
    }
    return false;
}

void vytvor_adresare(const char *rel) {
    for (size_t i = 0; rel[i]; i++)
        if (oddelovac(rel[i]) && druh(rel, i) == DOS_NONE) adresare.insert(kanon(rel, i));
}

// ---- The old file -------------------------------------------------------------------------
dos_chain stare; // the old files' directories, as mode U holds them
struct Stary {
    const uint8_t *b = nullptr; // its bytes (a view, or a copy when there is no view)
    int64_t len = -1;           // -1: no old file open
    std::vector<uint8_t> kopia;
};

// Its bytes; false when they cannot be had whole (counted as a failed read).
bool nacitaj(int h, Stary &s) {
    s.len = dos_length(h);
    if (s.len <= 0) {
        s.len = s.len < 0 ? 0 : s.len;
        return true;
    }
    s.b = dos_view(h, s.len);
    if (s.b && dos_view_whole()) return true;
    dos_view_end();
    s.kopia.resize(size_t(s.len));
    s.b = s.kopia.data();
    return dos_seek(h, 0) == 0 && dos_read(h, s.kopia.data(), uint32_t(s.len)) == int32_t(s.len);
}

// As mode U opens and checks it; false when there is none to read from.
bool otvor_stary(const Udaj &p, Stary &s) {
    if (p.sta.size == MISSING_SIZE) return false;
    if (na_mieste && subory.count(kanon(p.rel, strlen(p.rel)))) neisty = true;
    // As mode U opens it: its directories entered from the root's, never through a link.
    int h = dos_chain_open(&stare, mena.sadr, p.rel);
    if (h < 0) {
        riadok(TEXT_STARY_NEOTVORENY);
        kod = 10;
        return false;
    }
    bool cely = nacitaj(h, s);
    if (!cely || crc_pamat(s.b, s.len) != p.sta.crc) {
        riadok(TEXT_STARY_CRC);
        kod = 11;
    }
    uint8_t ft[4];
    if (dos_getftime(h, ft) != 0 || memcmp(ft, p.sta.ftime, 4) != 0) riadok(TEXT_STARY_CAS);
    if (s.len != int64_t(uint32_t(p.sta.size))) {
        cislo(TEXT_STARY_VELKOST, long(p.sta.size));
        kod = 12;
    }
    dos_close(h);
    return true;
}

// ---- One entry ------------------------------------------------------------------------------
// The records applied in memory: old data from the old file with mode U's positions (a
// shift moves it; a position before the start reads from the end; past the end zeros,
// and the read stays at the end), new data from the difference file.
// The new file's bytes are gathered into one buffer and summed a buffer at a time, as
// mode U sums what it writes: many short pieces summed one by one cost twice as much.
constexpr uint32_t NOVY_BUF = 256u << 10;
uint8_t novybuf[NOVY_BUF];
uint32_t novylen;

void novy_sucet(uint32_t *crc) {
    *crc = blkcrc32(novybuf, novylen, *crc);
    novylen = 0;
}
// n bytes from b (zeros when b is nullptr) onto the new file.
void novy_pridaj(const uint8_t *b, uint32_t n, uint32_t *crc) {
    if (NOVY_BUF - novylen < n) novy_sucet(crc);
    if (b)
        memcpy(novybuf + novylen, b, n);
    else
        memset(novybuf + novylen, 0, n);
    novylen += n;
}

void zaznamy(const Stary &s, bool pisem, uint32_t *crc) {
    static uint8_t buf[MAX_RECORD];
    int32_t pozs = 0;
    int64_t cit_pos = 0; // where the old file is read on from
    novylen = 0;
    for (;;) {
        Zaznam z;
        if (!zaznam_citaj(&z)) {
            riadok(TEXT_PREDCASNY);
            kod = 8;
            break;
        }
        if (z.word == TERMINATOR) break;
        if (z.tag == TAG_NEW) {
            const uint8_t *kus = difu_kus(z.len);
            if (!kus) {
                int32_t got = difu_read(buf, z.len);
                if (got < 0) got = 0;
                if (uint32_t(got) < z.len) memset(buf + got, 0, z.len - uint32_t(got));
                kus = buf;
            }
            if (pisem) novy_pridaj(kus, z.len, crc);
        } else {
            if (z.shift != 0) {
                pozs = int32_t(uint32_t(pozs) + uint32_t(z.shift));
                cit_pos = pozs >= 0 ? pozs : s.len;
            }
            int64_t k = s.len > cit_pos ? s.len - cit_pos : 0;
            if (k > z.len) k = z.len;
            if (pisem && k > 0) novy_pridaj(s.b + cit_pos, uint32_t(k), crc);
            if (pisem && k < z.len) novy_pridaj(nullptr, uint32_t(z.len - k), crc);
            cit_pos += k;
            pozs = int32_t(uint32_t(pozs) + z.len);
        }
        if (zaznam_koniec(z.len)) break;
    }
    if (pisem) novy_sucet(crc);
}

// The place of the new file: false (and mode U's message) when it cannot be created.
bool novy_mozny(const char *rel) {
    if (!koren_novy) {
        cislo(TEXT_NEVYTVORENY, DOSERR_NOPATH); // mode U cannot hold the NEW root
        kod = 13;
        return false;
    }
    vytvor_adresare(rel);
    const char *meno = rel;
    for (const char *c = rel; *c; c++)
        if (oddelovac(*c)) meno = c + 1;
    dos_kind_t k = strcmp(meno, ".") == 0 ? DOS_DIR : druh(rel, strlen(rel));
    if (k != DOS_DIR && k != DOS_OTHER) return true;
    cislo(TEXT_NEVYTVORENY, DOSERR_ACCESS);
    kod = 13;
    return false;
}

// What mode U says of a new file that failed its checks: it never takes the place of
// anything, a file (one an entry before made included) or a link; nullptr where the place
// is free and the file stays.
const char *na_mieste_zostava(const char *rel) {
    dos_kind_t k = druh(rel, strlen(rel));
    if (k == DOS_FILE) return TEXT_NOVY_ZLY;
    if (k == DOS_LINK) return TEXT_NOVY_ZLY_ODKAZ;
    return nullptr;
}

// NEW holds the entry's new file already (a file of its size and checksum).
bool uz_je(const char *rel, const FileInfo &nov) {
    std::string k = kanon(rel, strlen(rel));
    if (!mam_novy || subory.count(k) || druh(rel, strlen(rel)) != DOS_FILE) return false;
    char path[FULLPATH];
    snprintf(path, sizeof path, "%s%s", mena.nadr, rel);
    int h = dos_open(path);
    if (h < 0) return false;
    Stary s;
    bool ok =
        nacitaj(h, s) && s.len == int64_t(uint32_t(nov.size)) && crc_pamat(s.b, s.len) == nov.crc;
    dos_view_end();
    dos_close(h);
    return ok;
}

char zly[PATHBUF];

// A path mode U does not use, or sizes it cannot have: mode U's message, true.
bool odmietni(const Udaj &p) {
    if (cesta_mimo(p.rel))
        cesta(TEXT_MIMO, p.rel);
    else if (p.dlzka > uint32_t(MAX_RELPATH) || cesta_pridlha(p.rel))
        cesta(TEXT_PRIDLHA, p.rel);
    else if (!velkosti_mozne(p.sta, p.nov)) {
        cesta(TEXT_POSKODENY, p.rel);
        kod = 9;
        return true;
    } else if (cez_odkaz(p.rel, zly, sizeof zly))
        cesta(TEXT_ODKAZ, zly);
    else
        return false;
    kod = 13;
    return true;
}

void polozka(const Udaj &p, long *hotove) {
    char shown[PATHBUF], text[PATHBUF + 64];
    tlacitelne(shown, sizeof shown, p.rel);
    riadok_zoznamu(text, sizeof text, shown, p.nov);
    riadok(text);
    zaznamy_zaciatok(p.nov);
    if (odmietni(p)) {
        Hranica h;
        uint64_t n;
        if (zaznamy_preskoc(&h, &n) == K_KRATKY) {
            riadok(TEXT_PREDCASNY);
            kod = 8;
        }
        return;
    }
    bool hotovy = uz_je(p.rel, p.nov);
    Stary s;
    otvor_stary(p, s);
    bool pisem = novy_mozny(p.rel);
    uint32_t crc = CRC_START;
    zaznamy(s, pisem, &crc);
    dos_view_end();
    int64_t dlzka = pisem ? int64_t(cit.nova) : -1;
    bool dobry = true;
    if (crc != p.nov.crc) {
        riadok(TEXT_NOVY_CRC);
        kod = 14;
        dobry = false;
    }
    if (dlzka != int64_t(uint32_t(p.nov.size))) {
        cislo(TEXT_NOVY_VELKOST, long(p.nov.size));
        kod = 15;
        dobry = false;
    }
    if (!pisem) return;
    if (const char *ostava = dobry ? nullptr : na_mieste_zostava(p.rel)) {
        cesta(ostava, p.rel);
        return;
    }
    subory.insert(kanon(p.rel, strlen(p.rel)));
    if (hotovy) {
        poznamka("= already in NEW: %s\n", p.rel);
        ++*hotove;
    }
}

// ---- In place: the files the difference file does not mention ---------------------------
std::set<std::string> spomenute;

void zvysne(const std::string &dir, long *n, int hlbka) {
    if (hlbka > 64) return;
    char pattern[FULLPATH];
    snprintf(pattern, sizeof pattern, "%s%s*.*", mena.sadr, dir.c_str());
    dos_ffblk f;
    for (int r = dos_findfirst(pattern, FA_DIREC | FA_HIDDEN | FA_SYSTEM, &f); r == 0;
         r = dos_findnext(&f)) {
        if (!strcmp(f.name, ".") || !strcmp(f.name, "..")) continue;
        std::string rel = dir + f.name;
        if (f.attr & FA_DIREC) {
            if (!(f.attr & FA_SYSTEM)) zvysne(rel + "\\", n, hlbka + 1); // not through links
            continue;
        }
        if (spomenute.count(kanon(rel.c_str(), rel.size()))) continue;
        poznamka("= stays, not in the difference file: %s\n", rel.c_str());
        ++*n;
    }
}

bool nastav_korene(const char *old, const char *neu) {
    snprintf(mena.sadr, sizeof mena.sadr, "%s", old);
    snprintf(mena.nadr, sizeof mena.nadr, "%s", neu ? neu : old);
    if (strlen(old) >= size_t(PATHBUF) || (neu && strlen(neu) >= size_t(PATHBUF))) return false;
    if (uprav(mena.sadr) != 0 || uprav(mena.nadr) != 0) return false;
    dos_id a, b;
    na_mieste =
        neu &&
        (strcmp(mena.sadr, mena.nadr) == 0 ||
         (dos_pathid(mena.sadr, &a) == 0 && dos_pathid(mena.nadr, &b) == 0 && dos_sameid(a, b)));
    return true;
}

} // namespace

int info_verify(const char *dif, const char *old, const char *neu, bool spravy, FILE *out) {
    vystup = out;
    len_spravy = spravy;
    mam_novy = neu != nullptr;
    neisty = false;
    kod = 0;
    adresare.clear();
    subory.clear();
    spomenute.clear();
    if (!nastav_korene(old, neu)) {
        fprintf(out, "kavlor-info: the OLD or NEW directory cannot be named as mode U names it\n");
        return 2;
    }
    dos_chain korene;
    koren_novy = !mam_novy || dos_chain_root(&korene, mena.nadr) >= 0;
    dos_chain_close(&korene);
    Udaj p{};
    if (!info_otvor(dif, p, false)) {
        riadok(p.hl[0].text);
        return p.hl[0].kod;
    }
    long poloziek = 0, hotove = 0, zvysnych = 0;
    for (;;) {
        bool dalej = info_hlavicka(p);
        for (int i = 0; i < p.nhl; i++) riadok(p.hl[i].text);
        for (int i = 0; i < p.nhl; i++)
            if (p.hl[i].kod) kod = int16_t(p.hl[i].kod);
        if (!dalej) break;
        poloziek++;
        spomenute.insert(kanon(p.rel, strlen(p.rel)));
        polozka(p, &hotove);
    }
    info_zavri();
    dos_chain_close(&stare);
    if (na_mieste) zvysne("", &zvysnych, 0);
    if (!spravy) {
        fprintf(out, "verify: %ld entries", poloziek);
        if (mam_novy) fprintf(out, ", %ld already in NEW", hotove);
        if (na_mieste)
            fprintf(out, ", %ld files of OLD not in the difference file would stay", zvysnych);
        fprintf(out, "; kavlor u would end with code %d\n", kod);
        if (neisty)
            fprintf(out,
                    "verify: an entry's old file is one an earlier entry would rebuild in place: "
                    "what mode U reads for it is not known before that\n");
    }
    return neisty && kod == 0 ? 3 : kod;
}
