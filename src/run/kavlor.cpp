// The run: banner, command line, log, start and end lines.
#include <cstring>

#include "diffile/crc.h"
#include "dos/dos.h"
#include "run/run.h"

Nastavenia nast;
Mena mena;
Priebeh beh;
Suhrn suhrn;
Polozka pol;

namespace {

const char *const USAGE[] = {
    "\r\nSpustenie:  KAVLOR <rezim> -o<adresar) -n<adresar> -d<subor> [-l<subor>]\n",
    "\nrezim: C  pre vytvorenie rozdieloveho suboru",
    "\n       U  pre aktualizaciu podla rozdieloveho suboru",
    "\n-o  cesta k adresaru so vzorom posledneho synchronneho stavu",
    "\n-n  cesta k adresaru s pozadovanym novym obsahom",
    "\n-d  nazov rozdieloveho suboru",
    "\n\tNepovinne parametre:",
    "\n-l  nazov suboru s protokolom (default KAVLOR.LOG)",
    "\n-f  plny protokol o zmenach (default strucny)",
    "\n-Bn velkost I/O buffera 4k-63k (default 48k)",
    "\n-Pn dlzka nezhody, ktora vyvola prechod na dalsi buffer (def. 10)",
    "\n-Vn minimalna zhoda, pre ktoru sa oplati vratit (default 30)",
    "\n\nPriklad:  kavlor c -o\\old -n\\new -ddata.dif\n",
};

// The two clock readings of the start and end lines.
dos_date d1;
dos_time t1;

char velke(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool medzera(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Decimal with an optional sign, reduced modulo 65536 (the digits are folded in as they
// come, which gives the same residue as the exact number, however many there are).
uint16_t cislo(const char *s) {
    while (medzera(*s)) s++;
    bool minus = *s == '-';
    if (*s == '-' || *s == '+') s++;
    uint16_t n = 0;
    for (; *s >= '0' && *s <= '9'; s++) n = uint16_t(n * 10 + (*s - '0'));
    return minus ? uint16_t(-n) : n;
}

void nastav_cislo(uint16_t &setting, const char *value, uint16_t min, uint16_t max) {
    uint16_t n = cislo(value);
    if (n >= min && n <= max) setting = n;
}

// false: the value does not fit a path buffer.
bool nastav_text(char *buf, const char *value) {
    if (strlen(value) > PATHBUF - 1) return false;
    strcpy(buf, value);
    return true;
}

// One option argument; false when it is not one the program knows.
bool volba(const char *arg) {
    if (arg[0] != '-' && arg[0] != '/') return false;
    const char *value = arg[1] ? arg + 2 : arg + 1;
    switch (velke(arg[1])) {
    case 'O':
        return nastav_text(mena.sadr, value);
    case 'N':
        return nastav_text(mena.nadr, value);
    case 'D':
        return nastav_text(mena.difn, value);
    case 'L':
        return nastav_text(mena.logn, value);
    case 'F':
        nast.full = 1;
        return true;
    case 'B':
        nastav_cislo(nast.VELBUF, value, 4096, 65520);
        return true;
    case 'P':
        nastav_cislo(nast.VELPRE, value, 5, 16383);
        return true;
    case 'V':
        nastav_cislo(nast.VELVRA, value, 4, 16383);
        return true;
    default:
        return false;
    }
}

bool volby(int argc, char **argv) {
    if (argc < 5) return false;
    for (int i = 2; i < argc; i++)
        if (!volba(argv[i])) return false;
    return true;
}

// Both roots normalised, or the message for the one that is not (log not yet open).
bool korene() {
    char *roots[2] = {mena.sadr, mena.nadr};
    for (char *root : roots) {
        if (uprav(root) == 0) continue;
        char shown[PATHBUF];
        char text[PATHBUF + 64];
        tlacitelne(shown, sizeof shown, root);
        snprintf(text, sizeof text, "!!! Chybna cesta '%s'\n", shown);
        fputs(text, stdout);
        return false;
    }
    return true;
}

void otvor_protokol() {
    if (!mena.logn[0]) return;
    beh.pro = dos_logopen(mena.logn);
    if (beh.pro) return;
    beh.pro = stdout;
    fputs("\nNeda sa otvorit subor s protokolom, pojde na STDOUT\n", stdout);
}

void start(const dos_date &d, const dos_time &t) {
    char shown[PATHBUF];
    fprintf(beh.pro, "-------\nStart KAVLOR v1.2 dna %d.%d.%d o %d:%02d:%02d\n", d.day, d.month,
            d.year, t.hour, t.minute, t.second);
    tlacitelne(shown, sizeof shown, mena.sadr);
    fprintf(beh.pro, "Povodny adresar:  %s\n", shown);
    tlacitelne(shown, sizeof shown, mena.nadr);
    fprintf(beh.pro, "Novy adresar:     %s\n", shown);
    tlacitelne(shown, sizeof shown, mena.difn);
    fprintf(beh.pro, "Rozdielovy subor: %s\n", shown);
}

void koniec(const dos_time &t, int64_t elapsed) {
    int min, sec;
    spotreba(elapsed, &min, &sec);
    fprintf(beh.pro, "%2d:%02d:%02d  %s %d, spotrebovany cas %d:%02d\n", t.hour, t.minute, t.second,
            beh.errlvl == 0 ? "Normalne ukoncenie, kod =" : "Ukoncenie s chybou !!! Kod =",
            beh.errlvl, min, sec);
    fprintf(beh.pro, "Nove data: %12ld byte v %ld suboroch\n", long(suhrn.bytesnew), suhrn.files);
    fprintf(beh.pro, "Stare data:%12ld byte\n", long(suhrn.bytesold));
    fprintf(beh.pro, "Rozdiely:  %12ld byte\n", long(suhrn.bytesdif));
}

// false when a write to the log file failed, at any time of the run (the stream keeps
// the error) or when its last bytes went out.
bool zatvor_protokol() {
    bool ok = true;
    if (beh.pro == stdout) {
        fflush(stdout);
    } else {
        ok = !ferror(beh.pro);
        ok = fclose(beh.pro) == 0 && ok;
    }
    beh.pro = stdout;
    return ok;
}

// Said once, on the console only: the log is what failed. The trees are as the other
// messages say, so the code is the log's only when nothing else went wrong.
void protokol_zlyhal() {
    char shown[PATHBUF];
    char text[PATHBUF + 64];
    tlacitelne(shown, sizeof shown, mena.logn);
    snprintf(text, sizeof text, "!!! Chyba zapisu do protokolu '%s'\n", shown);
    fputs(text, stdout);
    if (beh.errlvl == 0) beh.errlvl = LOG_ERROR;
}

} // namespace

void spotreba(int64_t elapsed, int *min, int *sec) {
    *min = int(elapsed / 60);
    *sec = int(elapsed - 60 * int64_t(*min));
}

void napoveda() {
    for (const char *s : USAGE) fputs(s, stdout);
    beh.errlvl = -1;
}

void run_uvolni() {
    dos_free(pol.bf1);
    pol.bf1 = nullptr;
}

void run_reset() {
    run_uvolni();
    nast = {};
    mena = {};
    beh = {};
    suhrn = {};
    pol = {};
    tep = {};
    crc_readerr = 0;
}

int beh_zaciatok(int argc, char **argv) {
    d1 = {};
    t1 = {};
    fputs("\nKAVLOR v1.2 - synchronizacia adresarov diferencnym suborom\n", stdout);
    if (!volby(argc, argv)) {
        napoveda();
        return -1;
    }
    if (!korene()) {
        beh.errlvl = -1;
        return -1;
    }
    otvor_protokol();
    dos_gettime(&t1);
    dos_getdate(&d1);
    start(d1, t1);
    return velke(argv[1][0]);
}

int16_t beh_koniec() {
    dos_date d2{};
    dos_time t2{};
    dos_gettime(&t2);
    dos_getdate(&d2);
    if (beh.errlvl >= 0) koniec(t2, dos_seconds(d2, t2) - dos_seconds(d1, t1));
    if (!zatvor_protokol()) protokol_zlyhal();
    return beh.errlvl;
}
