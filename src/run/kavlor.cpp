// The run: banner, command line, log, start and end lines, dispatch to the mode.
#include <cstring>

#include "create/create.h"
#include "diffile/crc.h"
#include "dos/dos.h"
#include "run/run.h"
#include "update/update.h"

uint16_t VELBUF = 49152;
uint16_t VELPRE = 10;
uint16_t VELVRA = 30;
int full = 0;

char sadr[PATHBUF];
char nadr[PATHBUF];
char difn[PATHBUF];
char logn[PATHBUF] = "KAVLOR.LOG";

FILE *pro = stdout;
int16_t errlvl = 0;

long files = 0;
int64_t bytesnew = 0, bytesold = 0, bytesdif = 0;

uint8_t *bf1 = nullptr;
FileInfo sta, nov;
int stary = -1;
int novy = -1;
int32_t pozs = 0;
int32_t newpt = 0;
uint16_t ofs1 = 0;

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

// The state of modes C and U.
void vychodzie_rezimov() {
    create_reset();
    update_reset();
}

// A fresh run in a process that may have run before (tests, fuzz targets).
void vychodzie() {
    VELBUF = 49152;
    VELPRE = 10;
    VELVRA = 30;
    full = 0;
    sadr[0] = nadr[0] = difn[0] = 0;
    strcpy(logn, "KAVLOR.LOG");
    pro = stdout;
    errlvl = 0;
    files = 0;
    bytesnew = bytesold = bytesdif = 0;
    bf1 = nullptr;
    sta = nov = FileInfo{};
    stary = novy = -1;
    pozs = newpt = 0;
    ofs1 = 0;
    crc_readerr = 0;
    vychodzie_rezimov();
}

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
        return nastav_text(sadr, value);
    case 'N':
        return nastav_text(nadr, value);
    case 'D':
        return nastav_text(difn, value);
    case 'L':
        return nastav_text(logn, value);
    case 'F':
        full = 1;
        return true;
    case 'B':
        nastav_cislo(VELBUF, value, 4096, 65520);
        return true;
    case 'P':
        nastav_cislo(VELPRE, value, 5, 16383);
        return true;
    case 'V':
        nastav_cislo(VELVRA, value, 4, 16383);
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
bool cesty() {
    char *roots[2] = {sadr, nadr};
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
    if (!logn[0]) return;
    pro = dos_logopen(logn);
    if (pro) return;
    pro = stdout;
    fputs("\nNeda sa otvorit subor s protokolom, pojde na STDOUT\n", stdout);
}

void start(const dos_date &d, const dos_time &t) {
    char shown[PATHBUF];
    fprintf(pro, "-------\nStart KAVLOR v1.2 dna %d.%d.%d o %d:%02d:%02d\n", d.day, d.month, d.year,
            t.hour, t.minute, t.second);
    tlacitelne(shown, sizeof shown, sadr);
    fprintf(pro, "Povodny adresar:  %s\n", shown);
    tlacitelne(shown, sizeof shown, nadr);
    fprintf(pro, "Novy adresar:     %s\n", shown);
    tlacitelne(shown, sizeof shown, difn);
    fprintf(pro, "Rozdielovy subor: %s\n", shown);
}

void koniec(const dos_time &t, int64_t elapsed) {
    int min, sec;
    spotreba(elapsed, &min, &sec);
    fprintf(pro, "%2d:%02d:%02d  %s %d, spotrebovany cas %d:%02d\n", t.hour, t.minute, t.second,
            errlvl == 0 ? "Normalne ukoncenie, kod =" : "Ukoncenie s chybou !!! Kod =", errlvl, min,
            sec);
    fprintf(pro, "Nove data: %12ld byte v %ld suboroch\n", long(bytesnew), files);
    fprintf(pro, "Stare data:%12ld byte\n", long(bytesold));
    fprintf(pro, "Rozdiely:  %12ld byte\n", long(bytesdif));
}

void zatvor_protokol() {
    if (pro == stdout)
        fflush(stdout);
    else
        fclose(pro);
    pro = stdout;
}

void rezim(const char *mode) {
    switch (velke(mode[0])) {
    case 'C':
        errlvl = createdif();
        break;
    case 'U':
        errlvl = updatedif();
        break;
    default:
        napoveda();
    }
}

void uvolni() {
    dos_free(bf1);
    bf1 = nullptr;
    create_uvolni();
    subory_uvolni();
}

} // namespace

void spotreba(int64_t elapsed, int *min, int *sec) {
    *min = int(elapsed / 60);
    *sec = int(elapsed - 60 * int64_t(*min));
}

void napoveda() {
    for (const char *s : USAGE) fputs(s, stdout);
    errlvl = -1;
}

int16_t kavlor(int argc, char **argv) {
    vychodzie();
    fputs("\nKAVLOR v1.2 - synchronizacia adresarov diferencnym suborom\n", stdout);
    dos_date d1{}, d2{};
    dos_time t1{}, t2{};
    if (!volby(argc, argv)) {
        napoveda();
    } else if (!cesty()) {
        errlvl = -1;
    } else {
        otvor_protokol();
        dos_gettime(&t1);
        dos_getdate(&d1);
        start(d1, t1);
        rezim(argv[1]);
    }
    dos_gettime(&t2);
    dos_getdate(&d2);
    if (errlvl >= 0) koniec(t2, dos_seconds(d2, t2) - dos_seconds(d1, t1));
    zatvor_protokol();
    uvolni();
    return errlvl;
}
