// The program: the run around the mode it asks for. The only place that knows both
// modes: it calls their drivers and their resets.
#include "main.h"
#include "create/create.h"
#include "run/run.h"
#include "update/update.h"

namespace {

// Every run-wide variable back to its initial value.
void vychodzie() {
    run_reset();
    create_reset();
    update_reset();
}

// The buffers go back; the settings and the results stay for whoever looks at them.
void uvolni() {
    run_uvolni();
    create_uvolni();
    update_uvolni();
}

} // namespace

int16_t kavlor(int argc, char **argv) {
    vychodzie();
    switch (beh_zaciatok(argc, argv)) {
    case -1:
        break;
    case 'C':
        beh.errlvl = createdif();
        break;
    case 'U':
        beh.errlvl = updatedif();
        break;
    default:
        napoveda();
    }
    int16_t result = beh_koniec();
    uvolni();
    return result;
}

int main(int argc, char **argv) {
    return kavlor(argc, argv) & 0xFF;
}
