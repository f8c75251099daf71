// list: one line per entry (or one JSON object), then the totals.
#include <cstring>

#include "info/info.h"

namespace {

// Running totals: pridaj adds to them after each step through the file and sucty prints them at
// the end. Copied bytes have no field, since they are always nova - nove.
struct Sucty {
    uint64_t poloziek = 0, nova = 0, nove = 0, zaznamov = 0;
    int64_t hlavicky = 0; // bytes of marks, headers and terminators
    int kod = 0;          // of the last fault mode U would report
};

// "2024-06-15 14:30:10" of a FileInfo's time and date.
void datum(char out[20], const FileInfo &fi) {
    // The first two bytes are the packed time, the next two the packed date.
    uint16_t cas = get16(fi.ftime), d = get16(fi.ftime + 2);
    // Date 0x58CF gives 44 + 1980, month 6, day 15; time 0x73C5 gives 14:30 and 5 * 2 seconds.
    // Even out-of-range fields stay within their widths, so the text is always 19 characters and a
    // 0.
    snprintf(out, 20, "%04d-%02d-%02d %02d:%02d:%02d", (d >> 9) + 1980, (d >> 5) & 0x0F, d & 0x1F,
             cas >> 11, (cas >> 5) & 0x3F, (cas & 0x1F) * 2);
}

// MISSING_SIZE means "no file" for the old side only; on the new side it is printed as an ordinary
// number.
void popis(FILE *out, const char *ktory, const FileInfo &fi) {
    if (fi.size == MISSING_SIZE && strcmp(ktory, "old") == 0) {
        fprintf(out, "  old none");
        return;
    }
    char d[20];
    datum(d, fi);
    fprintf(out, "  %s %lu %s crc %08X", ktory, (unsigned long)uint32_t(fi.size), d,
            unsigned(fi.crc));
}

// The path goes through tlacitelne so that control characters in it can't act on the terminal. The
// line is built in pieces, and only the last piece ends it.
void riadok(FILE *out, const Udaj &p) {
    char shown[PATHBUF];
    tlacitelne(shown, sizeof shown, p.rel);
    fprintf(out, "%s", shown);
    popis(out, "old", p.sta);
    popis(out, "new", p.nov);
    fprintf(out, "  records %llu copied %llu literal %llu\n", (unsigned long long)p.zaznamov,
            (unsigned long long)(p.nova - p.nove), (unsigned long long)p.nove);
}

void json_info(FILE *out, const char *meno, const FileInfo &fi, bool chyba) {
    fprintf(out, "\"%s\": ", meno);
    if (chyba) {
        fprintf(out, "null");
        return;
    }
    char d[20];
    datum(d, fi);
    fprintf(out, "{\"size\": %lu, \"time\": \"%s\", \"crc\": \"%08X\"}",
            (unsigned long)uint32_t(fi.size), d, unsigned(fi.crc));
}

// Leaves the entry's object open: info_list appends the faults and the closing brace. The comma
// comes before every entry but the first, so none trails.
void json_polozka(FILE *out, const Udaj &p, bool prva) {
    fprintf(out, "%s\n    {\"offset\": %lld, \"path\": ", prva ? "" : ",", (long long)p.pos);
    json_retazec(out, p.rel);
    fprintf(out, ", \"path_length\": %lu, ", (unsigned long)p.dlzka);
    json_info(out, "old", p.sta, p.sta.size == MISSING_SIZE);
    fprintf(out, ", ");
    json_info(out, "new", p.nov, false);
    fprintf(out, ", \"records\": %llu, \"copied\": %llu, \"literal\": %llu",
            (unsigned long long)p.zaznamov, (unsigned long long)(p.nova - p.nove),
            (unsigned long long)p.nove);
}

// The faults met on the way to an entry (or to the end), as a JSON array.
void json_hlasenia(FILE *out, const Udaj &p) {
    fprintf(out, "[");
    for (int i = 0; i < p.nhl; i++) {
        fprintf(out, "%s{\"offset\": %lld, \"code\": %d, \"message\": ", i ? ", " : "",
                (long long)p.hl[i].pos, p.hl[i].kod);
        // A copy, because p is const and hlasenia needs the newline that is dropped here.
        char text[sizeof p.hl[i].text];
        snprintf(text, sizeof text, "%s", p.hl[i].text);
        size_t n = strlen(text);
        // The test of n keeps an empty text from being indexed at -1.
        if (n && text[n - 1] == '\n') text[n - 1] = 0;
        json_retazec(out, text);
        fprintf(out, "}");
    }
    fprintf(out, "]");
}

// Adds no newline of its own; the line ends where the message text ends it.
void hlasenia(FILE *out, const Udaj &p) {
    for (int i = 0; i < p.nhl; i++)
        fprintf(out, "  at %lld: %s", (long long)p.hl[i].pos, p.hl[i].text);
}

// Faults count even without an entry, so the step that finds the end still sets the code. A later
// nonzero code replaces an earlier one; zero codes leave it alone.
void pridaj(Sucty &s, const Udaj &p, bool polozka) {
    if (polozka) {
        s.poloziek++;
        s.nova += p.nova;
        s.nove += p.nove;
        s.zaznamov += p.zaznamov;
        // An entry at 100 whose records start at 140 adds 40 bytes, or 42 when a terminator closed
        // it.
        s.hlavicky += int64_t(p.zaznamy_pos - p.pos);
        if (p.koniec == K_TERMINATOR) s.hlavicky += 2;
    }
    for (int i = 0; i < p.nhl; i++)
        if (p.hl[i].kod) s.kod = p.hl[i].kod;
}

void sucty(FILE *out, const Sucty &s, int64_t dlzka, bool json) {
    // Two bytes belonging to no entry are added: 98 header bytes in a file of 1000 give 10 %. A
    // length of 0, as after a failed open, gives 0 instead of a division by zero.
    double podiel = dlzka > 0 ? 100.0 * double(s.hlavicky + 2) / double(dlzka) : 0;
    if (json) {
        // Also closes the outermost object, so nothing may be written after it.
        fprintf(out,
                "  \"totals\": {\"entries\": %llu, \"new_bytes\": %llu, \"copied\": %llu, "
                "\"literal\": %llu, \"records\": %llu, \"file_bytes\": %lld, "
                "\"header_share\": %.2f},\n  \"code\": %d\n}\n",
                (unsigned long long)s.poloziek, (unsigned long long)s.nova,
                (unsigned long long)(s.nova - s.nove), (unsigned long long)s.nove,
                (unsigned long long)s.zaznamov, (long long)dlzka, podiel, s.kod);
        return;
    }
    fprintf(out,
            "%llu entries, %llu bytes of NEW: %llu copied from OLD, %llu literal, in %llu "
            "records; headers %.1f %% of %lld bytes\n",
            (unsigned long long)s.poloziek, (unsigned long long)s.nova,
            (unsigned long long)(s.nova - s.nove), (unsigned long long)s.nove,
            (unsigned long long)s.zaznamov, podiel, (long long)dlzka);
    if (s.kod) fprintf(out, "kavlor u would end with code %d\n", s.kod);
}

} // namespace

// In JSON each entry carries the faults met on the way to it and with it; those met on
// the way to the end follow the entries.
int info_list(const char *dif, bool json, FILE *out) {
    Udaj p{};
    Sucty s;
    bool ok = info_otvor(dif, p, true);
    // Read before info_zavri, while the file is open.
    int64_t dlzka = ok ? dos_length(cit.difu) : 0;
    if (json) fprintf(out, "{\n  \"entries\": [");
    bool prva = true, dalej = ok;
    while (dalej) {
        dalej = info_dalsia(p, false);
        // Runs before the break, so that faults met on the way to the end are counted too.
        pridaj(s, p, dalej);
        if (!dalej) break;
        if (json) {
            json_polozka(out, p, prva);
            fprintf(out, ", \"faults\": ");
            json_hlasenia(out, p);
            fprintf(out, "}");
        } else {
            hlasenia(out, p);
            riadok(out, p);
        }
        prva = false;
    }
    // After a failed open the loop never ran, so the faults of the open are counted here;
    // otherwise the last pass has already done it.
    if (!ok) pridaj(s, p, false);
    info_zavri();
    if (json) {
        fprintf(out, "\n  ],\n  \"faults_at_end\": ");
        json_hlasenia(out, p);
        fprintf(out, ",\n");
    } else {
        hlasenia(out, p);
    }
    sucty(out, s, dlzka, json);
    return s.kod;
}

namespace {

// The length of the valid UTF-8 sequence at s (1 to 4), or 0 when there is none: no
// overlong forms, no surrogates, nothing above U+10FFFF.
int utf8_dlzka(const unsigned char *s, uint32_t *cp) {
    unsigned char c = s[0];
    int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    // Stray continuation bytes have n 0; lead bytes above 0xF4 could only exceed U+10FFFF.
    if (n == 0 || c > 0xF4) return 0;
    // Keeps the payload bits of the lead byte: mask 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
    uint32_t v = c & (0x3F >> (n - 1));
    for (int i = 1; i < n; i++) {
        // The string's final 0 fails this test, so a cut sequence is never read past its end.
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (s[i] & 0x3F);
    }
    const uint32_t najmenej[5] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is refused as overlong.
    if (v < najmenej[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

} // namespace

void json_retazec(FILE *out, const char *s) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    fputc('"', out);
    while (*p) {
        uint32_t cp = 0;
        int n = utf8_dlzka(p, &cp);
        if (n == 0) {
            // Only one byte is skipped, so decoding resumes at the next: C3 28 gives the
            // replacement character and then "(".
            fputs("\\ufffd", out);
            p++;
            continue;
        }
        if (cp == '"' || cp == '\\')
            fprintf(out, "\\%c", char(cp));
        else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            fprintf(out, "\\u%04x", unsigned(cp));
        else
            fwrite(p, 1, size_t(n), out);
        p += n;
    }
    fputc('"', out);
}
