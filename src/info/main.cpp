// kavlor-info: the command line. See info.h and man/kavlor-info.1.
#include <cstring>

#include "info/info.h"

namespace {

// Main parses the arguments on its own, so a change to an option has to be made in both places.
const char *const HELP =
    "Usage: kavlor-info list [--json] FILE\n"
    "       kavlor-info check FILE\n"
    "       kavlor-info verify FILE -o OLD [-n NEW] [--messages]\n"
    "       kavlor-info --help | --version\n"
    "\n"
    "Examines a KAVLOR difference file without writing anything.\n"
    "\n"
    "  list    one line per entry: path, old and new size, date and checksum, records,\n"
    "          bytes copied from the old file and literal bytes; then the totals.\n"
    "          --json writes the same as one JSON document.\n"
    "  check   reads the whole file as 'kavlor u' would, without any tree, and reports\n"
    "          every fault the file alone decides, with its offset and the message and\n"
    "          code 'kavlor u' would give. Exit status 0 only when every entry reads\n"
    "          cleanly.\n"
    "  verify  a dry run of 'kavlor u -oOLD -nNEW': the lines and the exit status that\n"
    "          'kavlor u' would give, with nothing created, opened for writing or changed.\n"
    "          Without -n NEW is taken as an empty directory. With -n: the entries NEW\n"
    "          already holds; with -n the same as -o, the files the difference file does\n"
    "          not mention (they would stay). --messages prints only the lines of\n"
    "          'kavlor u'.\n"
    "\n"
    "Exit status: the code 'kavlor u' would end with (0 when all is well), 2 for a bad\n"
    "command line, 3 when verify cannot know what an entry's old file would hold.\n";

// Returns the status as well as printing, so a caller can end with return zle(). The message goes
// to stderr and leaves stdout to the commands' output.
int zle() {
    fputs("kavlor-info: bad command line (kavlor-info --help)\n", stderr);
    return 2;
}

// "-oX" or "-o X": the value of option c, or nullptr when argv[*i] is not it.
const char *hodnota(int argc, char **argv, int *i, char c) {
    const char *a = argv[*i];
    if (a[0] != '-' || a[1] != c) return nullptr;
    // "-oOLD" gives "OLD"; a bare "-o" has its terminating zero here and goes on to the next
    // argument.
    if (a[2]) return a + 2;
    // A bare option at the end leaves *i alone; main then finds no other match for it and refuses
    // the line.
    if (*i + 1 >= argc) return nullptr;
    // Moves the caller's index on, so the loop in main does not meet the value again as an
    // argument. The value may itself begin with "-".
    return argv[++*i];
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[1], "--help")) return fputs(HELP, stdout), 0;
    if (argc == 2 && !strcmp(argv[1], "--version"))
        return fputs("kavlor-info 1.0 (KAVLOR v1.2 difference files)\n", stdout), 0;
    // Past this check argv[2] exists, which the commands below rely on.
    if (argc < 3) return zle();
    const char *cmd = argv[1];
    if (!strcmp(cmd, "list")) {
        if (argc == 3) return info_list(argv[2], false, stdout);
        if (argc == 4 && !strcmp(argv[2], "--json")) return info_list(argv[3], true, stdout);
        if (argc == 4 && !strcmp(argv[3], "--json")) return info_list(argv[2], true, stdout);
        return zle();
    }
    if (!strcmp(cmd, "check")) return argc == 3 ? info_check(argv[2], stdout) : zle();
    if (strcmp(cmd, "verify")) return zle();
    const char *dif = nullptr, *old = nullptr, *neu = nullptr;
    bool spravy = false;
    // With "verify d.dif -o A -nB", i = 2 sets dif, i = 3 takes "A" and moves i to 4, and i = 5
    // gives "B". A repeated -o or -n replaces the value before; a second plain argument is
    // refused.
    for (int i = 2; i < argc; i++) {
        const char *v;
        if (!strcmp(argv[i], "--messages"))
            spravy = true;
        else if ((v = hodnota(argc, argv, &i, 'o')))
            old = v;
        else if ((v = hodnota(argc, argv, &i, 'n')))
            neu = v;
        else if (argv[i][0] != '-' && !dif)
            dif = argv[i];
        else
            return zle();
    }
    // A missing -n is no error: neu stays nullptr, and info_verify then looks at no NEW tree.
    if (!dif || !old) return zle();
    return info_verify(dif, old, neu, spravy, stdout);
}
