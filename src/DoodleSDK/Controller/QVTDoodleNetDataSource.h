#pragma once

// Turns what others did on the whiteboard (strokes, commands, pointers, a page's stored lines) into
// changes of the areas that show the document concerned.

#include "DoodleSDK/Controller/QVTDoodleDataSource.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvt {

class QVTDoodleNetDataSource final : public QVTDoodleDataSource {
public:
    QVTDoodleNetDataSource(std::int32_t userId, std::string userName,
                           std::weak_ptr<QVTDoodleDataRequestDelegate> request,
                           std::shared_ptr<const QVTDoodleRoleProvider> roles = nullptr);

    void registerDelegate(const std::shared_ptr<QVTDoodleDataSourceDelegate>& area) override;
    void unregisterDelegate(const QVTDoodleDataSourceDelegate* area) override;
    void delegateDocumentChanged(QVTDoodleDataSourceDelegate& area) override;
    std::uint32_t sourceOption() const override { return kQVTDoodleSourceNetwork; }

    void doodleLaserNoti(const DoodleLaserMessageNoti& message);
    void doodleDynamicNoti(const DoodleDynamicMessageNoti& message);
    void doodleStaticDataMessageReceive(const DoodleStaticMessageReceive& message);

    // The next answer for this page replaces what the areas show of it (after a re-entry, lines
    // undone, deleted or cleared while away must not stay).
    void expectFullPage(const std::string& document, std::int32_t pageId);
    // Whether a page answer that replaces a page is still awaited.
    bool awaitsFullPage() const { return !fullPages_.empty(); }

    // The live areas.
    std::vector<std::shared_ptr<QVTDoodleDataSourceDelegate>> areas() const;

    std::unordered_map<std::string, std::string> userIdNames;

private:
    bool privileged(const DoodleDynamicMessageNoti& message) const;
    void applyStroke(QVTDoodleDataSourceDelegate& area, const QVTLinePtr& line);
    QVTLinePtr named(QVTDoodleDataSourceDelegate& area, const DoodleDynamicMessageNoti& m, const std::string& strokeId) const;

    std::vector<std::weak_ptr<QVTDoodleDataSourceDelegate>> delegates_;
    std::shared_ptr<const QVTDoodleRoleProvider> roles_;
    struct FullPage {
        std::int64_t linesToCome = -1;  // -1 until the answer's first packet
        // Own lines on the page when it was asked for: the answer covers these; later ones it cannot.
        std::set<std::string> ownLinesAsked;
    };
    std::vector<QVTLinePtr> ownLinesSince(QVTDoodleDataSourceDelegate& area, const std::string& document,
                                          std::int32_t pageId, const std::set<std::string>& asked) const;
    std::map<std::string, FullPage> fullPages_;
};

}  // namespace qvt
