#pragma once

// The system layer's fault seam for one scope: where the system cannot be
// made to refuse a call (no other user to be, no disk to fill), the call
// fails as the system would fail it.
#include "core/files/system.h"

#include <utility>

namespace fixture {

class FaultSeam {
public:
    explicit FaultSeam(core::sys::FaultHook hook) { core::sys::SetFaultHook(std::move(hook)); }
    FaultSeam(const FaultSeam&) = delete;
    FaultSeam& operator=(const FaultSeam&) = delete;
    ~FaultSeam() { core::sys::SetFaultHook({}); }
};

// The first `count` calls of kind `call` fail with `error`; the rest go ahead.
inline core::sys::FaultHook FailFirst(core::sys::Call call, int count, core::sys::Injected error) {
    return [call, count, error, seen = 0](core::sys::Call entered) mutable {
        return entered == call && seen++ < count ? error : core::sys::Injected::None;
    };
}

// Every call of kind `call` fails with `error`.
inline core::sys::FaultHook FailEvery(core::sys::Call call, core::sys::Injected error) {
    return [call, error](core::sys::Call entered) {
        return entered == call ? error : core::sys::Injected::None;
    };
}

} // namespace fixture
