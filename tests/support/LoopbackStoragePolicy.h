#pragma once

#include "ObjectStorage/QVTObjectStorage.h"

namespace qvt::testing {

// While it lives, object storage may speak plain HTTP to the local services on loopback; the
// process's policy comes back when it goes.
class LoopbackStoragePolicy {
public:
    LoopbackStoragePolicy() : saved_(QVTObjectStoragePolicy::current()) { allowPlainHttp(true); }
    ~LoopbackStoragePolicy() { QVTObjectStoragePolicy::setCurrent(saved_); }
    LoopbackStoragePolicy(const LoopbackStoragePolicy&) = delete;
    LoopbackStoragePolicy& operator=(const LoopbackStoragePolicy&) = delete;

    // Refusing plain HTTP again makes the local endpoint unusable: a way to make an upload fail.
    void allowPlainHttp(bool allow) {
        auto policy = saved_;
        policy.allowPlainHttpOnLoopback = allow;
        QVTObjectStoragePolicy::setCurrent(policy);
    }

private:
    QVTObjectStoragePolicy saved_;
};

}  // namespace qvt::testing
