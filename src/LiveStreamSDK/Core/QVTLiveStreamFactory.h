#pragma once

// Makes the media back-end of a line type from the makers it was given. Each room has its own, so two
// rooms in one process never see each other's back-ends; the shared one serves the static factory
// operations of QVTLiveStream (what a host uses without a room).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace qvt {

class QVTLiveStream;
struct QVTLiveStreamConfig;

class QVTLiveStreamFactory {
public:
    using Maker =
        std::function<std::shared_ptr<QVTLiveStream>(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config)>;

    QVTLiveStreamFactory() = default;
    explicit QVTLiveStreamFactory(std::map<std::uint64_t, Maker> makers);

    static const std::shared_ptr<QVTLiveStreamFactory>& shared();

    // Installs the maker of one line type (an empty maker removes it). Main thread.
    void setMaker(std::uint64_t type, Maker maker);
    bool has(std::uint64_t type) const { return makers_.contains(type); }
    // The back-end of a line type with a maker, its liveStreamType() set; nullptr without one, or when
    // the maker made none.
    std::shared_ptr<QVTLiveStream> make(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) const;

private:
    std::map<std::uint64_t, Maker> makers_;
};

}  // namespace qvt
