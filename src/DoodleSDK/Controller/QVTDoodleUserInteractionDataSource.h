#pragma once

// The local user's finger on an area: pen strokes drawn at once and sent in pieces, the first point
// at once, then the points added since the last send every 100 ms, the rest at the end.

#include "DoodleSDK/Controller/QVTDoodleDataSource.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <memory>
#include <optional>

namespace qvt {

class QVTDoodleUserInteractionDataSource final : public QVTDoodleDataSource,
                                                 public std::enable_shared_from_this<QVTDoodleUserInteractionDataSource> {
public:
    static constexpr TimeInterval kSendInterval = 0.1;

    QVTDoodleUserInteractionDataSource(std::int32_t userId, std::string userName,
                                       std::weak_ptr<QVTDoodleDataRequestDelegate> request, ExecutorPtr mainQueue = nullptr);
    ~QVTDoodleUserInteractionDataSource() override;

    void registerDelegate(const std::shared_ptr<QVTDoodleDataSourceDelegate>& area) override { delegate_ = area; }
    void unregisterDelegate(const QVTDoodleDataSourceDelegate*) override { delegate_.reset(); }
    void delegateDocumentChanged(QVTDoodleDataSourceDelegate& area) override;
    std::uint32_t sourceOption() const override { return kQVTDoodleSourceTouch; }
    void setDataSourceEnabled(bool enabled);

    // From the renderer, in content coordinates.
    void touchesBegan(CGPoint p);
    void touchesMoved(CGPoint p);
    void touchesEnded(CGPoint p);
    void endCurrentLine();

    const QVTLinePtr& currentLineObject() const { return current_; }
    std::string currentDocumentID;
    std::int32_t currentPageID = 0;

private:
    void sendLine();
    void startTimer();
    void scheduleTick(TimeInterval delay);
    void stopTimer();
    void label(CGPoint p, std::uint64_t status);
    void sendLaser(CGPoint p);

    ExecutorPtr main_;
    std::weak_ptr<QVTDoodleDataSourceDelegate> delegate_;
    QVTLinePtr current_;
    QVTLinePtr buffer_;
    std::optional<Clock::TimerId> timer_;
};

}  // namespace qvt
