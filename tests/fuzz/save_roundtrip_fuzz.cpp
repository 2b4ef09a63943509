/*
 * Passes each input to SaveRoundTripFault and aborts when it returns a fault, so that libFuzzer
 * records a crash.
 */
#include "tests/fuzz/checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault = fuzz::SaveRoundTripFault({data, size});
    if (!fault.empty()) {
        std::fprintf(stderr, "save_roundtrip_fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
