#pragma once

// What the whiteboard's pieces share: the configuration, the contract between an input source and
// its areas, and the requests a source makes of the manager.

#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleSDK/Model/QVTLineObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

// Source option bits of an area and of the events it reports.
enum QVTDoodleSourceOption : std::uint32_t {
    kQVTDoodleSourceNetwork = 1,
    kQVTDoodleSourceTouch = 2,
    kQVTDoodleSourceRecorded = 4,
    kQVTDoodleSourceOutsidePoints = 8,
};

struct QVTDoodleConfig {
    std::int64_t userID = 0;
    std::string name;
    std::string avatar;
    std::int64_t teacherID = 0;
    std::string classID;
    std::uint64_t classType = 0;
    std::string serverURL;
    std::string serverPort;
    std::vector<double> dottedLengths{12, 3};
};

class QVTDoodleDataSource;

// Through this a source changes its area.
class QVTDoodleDataSourceDelegate {
public:
    virtual ~QVTDoodleDataSourceDelegate() = default;
    virtual void dataSourceAddLineModel(QVTDoodleDataSource& source, const QVTLinePtr& line) = 0;
    virtual void dataSourceUpdateLineModel(QVTDoodleDataSource& source, const QVTLinePtr& line, std::uint32_t option) = 0;
    virtual void dataSourceRemoveLineModel(QVTDoodleDataSource& source, const QVTLinePtr& line) = 0;
    virtual void dataSourceUpdateDoodle(QVTDoodleDataSource& /*source*/, const QVTDoodleObject& /*object*/) {}
    virtual void dataSourceUpdateData(QVTDoodleDataSource& /*source*/, const DoodleBytes& /*data*/) {}
    virtual void dataSourceAddSquare(QVTDoodleDataSource& source, const QVTLinePtr& line) = 0;
    virtual void dataSourceAddCompass(QVTDoodleDataSource& source, const QVTLinePtr& line) = 0;
    virtual void dataSourceDidSync(QVTDoodleDataSource& source) = 0;
    virtual QVTLinePtr lineObjectForKey(const std::string& key) const = 0;
    virtual std::vector<QVTLinePtr> allLines() const = 0;
    virtual void clearLinesOfDocument(const std::string& document, std::int32_t pageId) = 0;
    virtual bool containDocument(const std::string& document) const = 0;
    virtual std::string currentDocument() const = 0;
    virtual std::int32_t currentPage() const = 0;
    // What the local sources draw with: the next stroke number (the counter advances), the pen, and
    // the drawing's content size (the board size of local lines).
    virtual std::int32_t nextStrokeID() { return 0; }
    virtual std::int32_t penColor() const { return 0; }
    virtual double penWidthRate() const { return 0; }
    virtual CGSize boardSize() const { return {}; }
};

// Through this a source asks the manager to send on the whiteboard channel.
class QVTDoodleDataRequestDelegate {
public:
    virtual ~QVTDoodleDataRequestDelegate() = default;
    virtual void requestStaticDoodleWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId,
                                                   std::int32_t maxRdsId) = 0;
    virtual void requestDynamicDoodleSendWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId,
                                                        std::int32_t doodleCmd, const QVTLineObject& line) = 0;
    virtual void requestLaserMessageWithUserId(std::int32_t userId, const std::string& pageTypeId, std::int32_t pageId,
                                               const QVTMouseMoveData& mouseMoveData) = 0;
    virtual void sendSquareDataWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId,
                                              std::int32_t doodleCmd, const QVTLineObject& line) = 0;
    virtual void sendCompassDataWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId,
                                               std::int32_t doodleCmd, const QVTLineObject& line) = 0;
};

class QVTDoodleDataSource {
public:
    QVTDoodleDataSource(std::int32_t userId, std::string userName, std::weak_ptr<QVTDoodleDataRequestDelegate> request)
        : userId(userId), userName(std::move(userName)), dataRequestDelegate(std::move(request)) {}
    virtual ~QVTDoodleDataSource() = default;
    virtual void registerDelegate(const std::shared_ptr<QVTDoodleDataSourceDelegate>&) {}
    virtual void unregisterDelegate(const QVTDoodleDataSourceDelegate*) {}
    virtual void delegateDocumentChanged(QVTDoodleDataSourceDelegate&) {}
    virtual std::uint32_t sourceOption() const = 0;

    bool dataSourceEnabled = false;
    std::int32_t userId = 0;
    std::string userName;
    std::weak_ptr<QVTDoodleDataRequestDelegate> dataRequestDelegate;
};

// Who may give the class-wide commands (delete, clear page, zoom and move, to top, the tools): the
// class's teacher and assistants, as the room knows them.
class QVTDoodleRoleProvider {
public:
    virtual ~QVTDoodleRoleProvider() = default;
    virtual bool isTeacherOrAssistant(std::int64_t userId) const = 0;
};

}  // namespace qvt
