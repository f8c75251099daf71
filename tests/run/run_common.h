// Running kavlor() in this process with its standard output captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main.h"
#include "run/run.h"

namespace rt {

inline const std::string BANNER = "\nKAVLOR v1.2 - synchronizacia adresarov diferencnym suborom\n";

inline const std::string USAGE =
    "\r\nSpustenie:  KAVLOR <rezim> -o<adresar) -n<adresar> -d<subor> [-l<subor>]\n"
    "\nrezim: C  pre vytvorenie rozdieloveho suboru"
    "\n       U  pre aktualizaciu podla rozdieloveho suboru"
    "\n-o  cesta k adresaru so vzorom posledneho synchronneho stavu"
    "\n-n  cesta k adresaru s pozadovanym novym obsahom"
    "\n-d  nazov rozdieloveho suboru"
    "\n\tNepovinne parametre:"
    "\n-l  nazov suboru s protokolom (default KAVLOR.LOG)"
    "\n-f  plny protokol o zmenach (default strucny)"
    "\n-Bn velkost I/O buffera 4k-63k (default 48k)"
    "\n-Pn dlzka nezhody, ktora vyvola prechod na dalsi buffer (def. 10)"
    "\n-Vn minimalna zhoda, pre ktoru sa oplati vratit (default 30)"
    "\n\nPriklad:  kavlor c -o\\old -n\\new -ddata.dif\n";

// rc is the raw return value, so a refused run gives -1 here where a test that starts the binary
// sees exit status 255.
struct Beh {
    int16_t rc;
    std::string out;
};

// kavlor(argc, argv) with "kavlor" as argv[0] and `args` after it.
inline Beh beh(std::vector<std::string> args) {
    // The by-value `args` owns the writable strings. It must not change once the pointers are
    // taken, because an insertion could move the strings.
    args.insert(args.begin(), "kavlor");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    // argv ends with a null pointer as in main, and argc leaves it out: four arguments give argc 5
    // and six pointers.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int16_t rc = kavlor(int(args.size()), argv.data());
    return Beh{rc, testing::internal::GetCapturedStdout()};
}

} // namespace rt
