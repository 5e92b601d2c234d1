// libFuzzer target of the server's write planning (make fuzz).

#include "tests/server/core/write_plan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    server::fuzzing::PlanOne(data, size);
    return 0;
}
