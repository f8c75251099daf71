// The texts of mode U, in one place: mode U writes them, and kavlor-info, which predicts
// them, writes the very same ones. The ones with "%s" take a path shown by tlacitelne.
#pragma once

#include <cstdio>

#include "diffile/format.h"

inline constexpr const char *TEXT_MALO_PAMATI = "\n!!! Malo pamati!\n";
inline constexpr const char *TEXT_NEOTVORENY =
    "!!! Chyba %d pri otvoreni rozdieloveho suboru '%s'\n";
inline constexpr const char *TEXT_SIGNATURA = "!!! Chybna signatura rozdieloveho suboru\n";
inline constexpr const char *TEXT_PREDCASNY = "!!! Predcasny koniec rozdieloveho suboru\n";
inline constexpr const char *TEXT_ZNACKA = "!!! Chybna znacka suboru, pokusim sa synchronizovat\n";
inline constexpr const char *TEXT_SYNC_KONIEC = "Koniec suboru pri pokuse o resynchronizaciu.\n";
inline constexpr const char *TEXT_SYNC_NAJDENA = "Synchronizacia uspesna!\n";

// An entry that mode U does not use: its records are read and dropped.
inline constexpr const char *TEXT_POSKODENY =
    "!!! Zaznam suboru '%s' je poskodeny (velkost 2 GB alebo viac), subor sa preskoci\n";
inline constexpr const char *TEXT_MIMO =
    "!!! Cesta '%s' vedie mimo noveho adresara, subor sa preskoci\n";
inline constexpr const char *TEXT_PRIDLHA = "!!! Cesta '%s' je pridlha, subor sa preskoci\n";
inline constexpr const char *TEXT_ODKAZ =
    "!!! '%s' nie je adresar (odkaz alebo subor), subor sa preskoci\n";

inline constexpr const char *TEXT_STARY_NEOTVORENY = "!!! Chyba pri otvoreni minuleho suboru.\n";
inline constexpr const char *TEXT_STARY_CRC = "!!! Chyba CRC minuleho suboru \n";
inline constexpr const char *TEXT_STARY_CAS = " (Nesuhlasi cas minuleho suboru) \n";
inline constexpr const char *TEXT_STARY_VELKOST =
    "!!! Nesuhlasi velkost minuleho suboru, ma byt %ld \n";
inline constexpr const char *TEXT_NEVYTVORENY = "!!! Chyba %d pri vytvarani noveho suboru.\n";
inline constexpr const char *TEXT_NOVY_CRC = "!!! Chyba CRC noveho suboru \n";
inline constexpr const char *TEXT_NOVY_VELKOST =
    "!!! Nesuhlasi velkost noveho suboru, ma byt %ld \n";
inline constexpr const char *TEXT_NOVY_ZLY =
    "!!! Novy subor '%s' nepresiel kontrolou, minuly subor ostava\n";
inline constexpr const char *TEXT_NOVY_ZLY_ODKAZ =
    "!!! Novy subor '%s' nepresiel kontrolou, odkaz na jeho mieste ostava\n";

// The listing line of an entry, of the new FileInfo, for a path already made printable.
inline void riadok_zoznamu(char *text, size_t cap, const char *shown, const FileInfo &nov) {
    uint16_t cas = get16(nov.ftime), datum = get16(nov.ftime + 2);
    snprintf(text, cap, "%-20s  %2d.%02d.%4d %2d:%02d  %10ld\n", shown, datum & 0x1F,
             (datum >> 5) & 0x0F, (datum >> 9) + 1980, cas >> 11, (cas >> 5) & 0x3F,
             long(nov.size));
}
