// libFuzzer target: the reader of the difference file on the input held in memory (no
// file, no tree), against the literal reference reader. The first byte chooses, entry by
// entry, whether records are read one by one or skipped with the walks remembered, and
// whether the walks are remembered at all; any difference aborts.
#include <cstdio>
#include <cstdlib>

#include "citac_stopa.h"
#include "diffile/ladenie.h"
#include "reference_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 24)) return 0;
    const uint8_t volby = data[0];
    std::vector<uint8_t> b(data + 1, data + size);
    ladenie.stopa = volby & 0x80 ? 0 : 1;
    citac_reset();
    difu_pamat(b.data(), uint32_t(b.size()));
    std::vector<rr::Udalost> got =
        rr::citac_stopa([volby](int e) { return (volby >> (e % 7)) & 1; });
    std::vector<rr::Udalost> want = rr::referencia(b);
    if (got != want) {
        fprintf(stderr, "reader and reference differ: %zu against %zu events\n", got.size(),
                want.size());
        for (size_t i = 0; i < got.size() || i < want.size(); i++) {
            if (i < got.size() && i < want.size() && got[i] == want[i]) continue;
            fprintf(stderr, "first difference at event %zu\n", i);
            break;
        }
        abort();
    }
    return 0;
}
