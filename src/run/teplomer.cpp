// The progress line: share of the new file done and position in the old file.
#include "dos/dos.h"
#include "run/run.h"

Teplomer tep;

namespace {

constexpr int CELLS = 50;
constexpr char FULL_CELL = char(219);  // full block, code page 437
constexpr char LIGHT_CELL = char(176); // light shade, code page 437

} // namespace

// Share and marker in 64 bits: exact for every size a FileInfo can hold. A new file of
// size 0 (only a record of length 0 brings it here) shows as complete.
void teplomer_riadok(char line[51], int64_t done, int64_t total, int has_old, int64_t oldpos,
                     int64_t oldsize) {
    int64_t pct = total <= 0 ? 100 : (done < 0 ? 0 : done) * 100 / total;
    int64_t mark = 0;
    if (has_old) {
        int64_t pos = oldpos < 0 ? 0 : oldpos;
        int64_t size = oldsize < 0 ? 0 : oldsize;
        mark = pos * CELLS / (size + 1) + 1;
    }
    line[0] = '\r';
    for (int i = 1; i <= CELLS; i++)
        line[i] = i == mark ? 'X' : (pct >= 2 * i ? FULL_CELL : LIGHT_CELL);
}

void teplomer_kresli(uint8_t tick) {
    tep.oldsec = tick;
    char line[51];
    teplomer_riadok(line, int64_t(pol.newpt) + pol.ofs1, pol.nov.size, pol.stary != -1, pol.pozs,
                    pol.sta.size);
    dos_cputs(line, sizeof line);
}

void teplomer_zmaz() {
    dos_cputs("\r", 1);
    dos_clreol();
}
