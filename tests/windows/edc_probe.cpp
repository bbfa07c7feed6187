// The EDC's ways as the 32-bit Windows build computes them (edc_cases.h):
// the tables always, the carry-less multiply where the processor has it.
// One line per way on standard output; exit code 0 when every case agreed
// with the bit-by-bit EDC, 1 otherwise.
#include <cstdio>
#include <string>

#include "edc_cases.h"
#include "sector_edc.h"

namespace {

bool agrees(const char *name, EdcFunction way) {
    const std::string disagreement = edc_disagreement(way);
    if (disagreement.empty()) {
        printf("%s: every case agrees\n", name);
        return true;
    }
    printf("%s: differs at %s\n", name, disagreement.c_str());
    return false;
}

}  // namespace

int main() {
    bool ok = agrees("tables", edc_by_tables);
    if (edc_carry_less_runs())
        ok = agrees("carry-less", edc_by_carry_less) && ok;
    else
        printf("carry-less: this processor has none\n");
    return ok ? 0 : 1;
}
