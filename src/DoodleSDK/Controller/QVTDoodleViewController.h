#pragma once

// One whiteboard area, headless: its line store, the page it shows, its sources, the set-square and
// compass records, and the rectangles its renderer must redraw. The renderer attaches to it later.

#include "DoodleSDK/Controller/QVTDoodleDataSource.h"
#include "DoodleSDK/Model/QVTDoodleViewModel.h"
#include "DoodleSDK/View/QVTDrawView.h"

#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTDoodleManager;
class QVTDoodleViewController;
class QVTDoodleThirdPartyDataSource;
class QVTDoodleUserInteractionDataSource;

class QVTDoodleViewControllerDelegate {
public:
    virtual ~QVTDoodleViewControllerDelegate() = default;
    virtual void doodleViewControllerDidSync(QVTDoodleViewController&) {}
    virtual void doodleViewControllerUpdateDoodleObject(QVTDoodleViewController&, const QVTDoodleObject&, std::uint32_t) {}
    virtual void doodleViewControllerUpdataDoodleData(QVTDoodleViewController&, const DoodleBytes&, std::uint32_t) {}
    virtual void doodleViewControllerRevocableChanged(QVTDoodleViewController&, std::uint64_t) {}
    virtual void doodleViewControllerUnRevocableChanged(QVTDoodleViewController&, std::uint64_t) {}
    virtual void doodleViewControllerCurrentPageLineCountChange(QVTDoodleViewController&, std::uint64_t) {}
    virtual void doodleViewControllerAllLineCountChange(QVTDoodleViewController&, std::uint64_t) {}
    virtual void doodleViewControllerContentSizeChanged(QVTDoodleViewController&, CGSize) {}
    virtual void doodleViewControllerContentOffsetChanged(QVTDoodleViewController&, CGPoint) {}
    // A set-square record opened or moved the set square here (its points, its angle in degrees).
    virtual void doodleAreaWithObjectOpenTriangleWithPointList(const QVTLineObject&, const std::vector<QVTPointPtr>&,
                                                               double /*angle*/) {}
    // A writer's stroke begins (label status 1) or ends (status 3) on this area.
    virtual void doodleAreaInTouchBeginWithObject(const QVTDoodleObject&) {}
    virtual void doodleAreaInTouchEndWithObject(const QVTDoodleObject&) {}
};

class QVTDoodleViewController final : public QVTDoodleDataSourceDelegate,
                                      public QVTDoodleViewModelDelegate,
                                      public QVTDrawViewDelegate,
                                      public std::enable_shared_from_this<QVTDoodleViewController> {
    struct Token {};

public:
    static std::shared_ptr<QVTDoodleViewController> initWithManager(const std::shared_ptr<QVTDoodleManager>& manager,
                                                                    std::uint32_t option);
    QVTDoodleViewController(Token, const std::shared_ptr<QVTDoodleManager>& manager);
    ~QVTDoodleViewController() override;

    void setCurrentDocumentID(const std::string& document, std::int32_t pageId);
    void setContentSize(CGSize size);
    CGSize contentSize() const { return contentSize_; }
    void setContentOffset(CGPoint offset);
    CGPoint contentOffset() const;
    // Whether the local user may draw (touches and outside points); off until switched on.
    void setPermissionEnabled(bool enabled);
    bool permissionEnabled() const { return permissionEnabled_; }
    // The set square on the board draws its edge strokes in the pen's width too.
    void setPenWidth(std::int32_t width);
    std::int32_t penWidth() const { return viewModel.penWidth; }
    // Line widths as view points, unscaled by the board's width.
    void setAbsoluteLineWidth(bool absolute);
    bool isAbsoluteLineWidth() const { return drawView_->absoluteLineWidth; }
    // Redraws every line of the current page (rectangles recomputed).
    void refresh();
    void setPenColor(std::int32_t color) { viewModel.penColor = color; }
    std::uint64_t revocableCount() const { return viewModel.revocableCount(); }
    std::uint64_t unRevocableCount() const { return viewModel.unRevocableCount(); }
    // Drops every line and forgets the document and page shown (a replay seek).
    void clearAllLinesAndDocumentPage();
    CGRect contentBounds() const { return {{0, 0}, contentSize_}; }
    QVTLinePtr revoke();
    QVTLinePtr unrevoke();
    // Recorded whiteboard bytes (area option 4), applied as if they arrived live; packets may be cut
    // anywhere between calls.
    void showDoodleWithData(DoodleByteView data);
    // Outside (smart-pen) strokes, in the coordinates of a board of `size` (area option 8).
    void setOriginSize(CGSize size);
    void lineBegan(CGPoint p);
    void lineMoved(CGPoint p);
    void lineEnded(CGPoint p);
    void closeSquareView();
    // The set square on the board (none while closed); the room sets its authorisation and delegates.
    const std::shared_ptr<QVTSquareView>& squareView() const { return squareView_; }
    void closeCompassView();
    const std::shared_ptr<QVTCompassView>& compassView() const { return compassView_; }
    // Whether set-square and compass records open their tools here. An area that takes none (a note
    // board's) closes the tools it shows and drops such records from then on.
    void setTakesToolRecords(bool takes);
    bool takesToolRecords() const { return takesToolRecords_; }
    // Where the host's touches go (none unless the area was made with option bit 2).
    std::shared_ptr<QVTDoodleUserInteractionDataSource> touchSource() const;
    std::vector<QVTLinePtr> getLinesWithDocument(const std::string& document, std::int32_t pageId) const {
        return viewModel.getLinesWithDocument(document, pageId);
    }
    void clearLinesOfDocument(const std::string& document);
    // The union of every area the renderer has to redraw since the last take.
    CGRect takeDirtyRect();
    // The area's renderer; it draws the current page's lines.
    const std::shared_ptr<QVTDrawView>& drawView() const { return drawView_; }
    // The area as it looks now, as PNG.
    ImageData snapshotPNG();

    // QVTDoodleDataSourceDelegate
    void dataSourceAddLineModel(QVTDoodleDataSource& source, const QVTLinePtr& line) override;
    void dataSourceUpdateLineModel(QVTDoodleDataSource& source, const QVTLinePtr& line, std::uint32_t option) override;
    void dataSourceRemoveLineModel(QVTDoodleDataSource& source, const QVTLinePtr& line) override;
    void dataSourceUpdateDoodle(QVTDoodleDataSource& source, const QVTDoodleObject& object) override;
    void dataSourceUpdateData(QVTDoodleDataSource& source, const DoodleBytes& data) override;
    void dataSourceAddSquare(QVTDoodleDataSource& source, const QVTLinePtr& line) override;
    void dataSourceAddCompass(QVTDoodleDataSource& source, const QVTLinePtr& line) override;
    void dataSourceDidSync(QVTDoodleDataSource& source) override;
    QVTLinePtr lineObjectForKey(const std::string& key) const override { return viewModel.lineObjectForKey(key); }
    std::vector<QVTLinePtr> allLines() const override { return viewModel.allLines(); }
    void clearLinesOfDocument(const std::string& document, std::int32_t pageId) override;
    bool containDocument(const std::string& document) const override { return viewModel.documents().count(document) > 0; }
    std::string currentDocument() const override { return viewModel.currentDocument(); }
    std::int32_t currentPage() const override { return viewModel.currentPage(); }
    std::int32_t nextStrokeID() override { return ++viewModel.currentStrokeID; }
    std::int32_t penColor() const override { return viewModel.penColor; }
    double penWidthRate() const override {
        return contentSize_.width > 0 ? viewModel.penWidth / contentSize_.width : 0;
    }
    CGSize boardSize() const override { return contentSize_; }

    // QVTDoodleViewModelDelegate
    void revocableChanged(std::uint64_t count) override;
    void unRevocableChanged(std::uint64_t count) override;
    void currentPageLineCountChange(std::uint64_t count) override;
    void allLineCountChange(std::uint64_t count) override;

    // QVTDrawViewDelegate
    void drawViewDidSetContentSize(QVTDrawView& view, CGSize size) override;
    void drawViewDidSetContentOffset(QVTDrawView& view, CGPoint offset) override;

    QVTDoodleViewModel viewModel;
    QVTDoodleConfig doodleConfig;
    std::vector<std::shared_ptr<QVTDoodleDataSource>> dataSources;
    std::weak_ptr<QVTDoodleViewControllerDelegate> delegate;
    // The tools' last state records (none while closed).
    QVTLinePtr squareRecord;
    QVTLinePtr compassRecord;

private:
    void refresh(CGRect rect);
    // While a page is being switched, counts wait until the renderer shows the new page.
    bool switchingPage_ = false;
    std::optional<std::uint64_t> pendingPageCount_, pendingAllCount_;
    QVTDoodleThirdPartyDataSource* outsideSource() const;
    // The local user's strokes along a tool and its moves go through the touch source.
    void attachTools();
    std::weak_ptr<QVTDoodleManager> manager_;
    std::shared_ptr<QVTDrawView> drawView_ = QVTDrawView::create();
    std::shared_ptr<QVTSquareView> squareView_;
    bool takesToolRecords_ = true;
    std::shared_ptr<QVTCompassView> compassView_;
    CGSize contentSize_{1024, 768};
    bool permissionEnabled_ = false;
    CGRect dirty_ = CGRect::null();
};

}  // namespace qvt
