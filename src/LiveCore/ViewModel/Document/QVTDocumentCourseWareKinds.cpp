/*
 * Puts the courseware, question bank and interaction modules behind the interfaces the document
 * view model works with. Each of the three adapters holds one module page, passes calls down to
 * it, and hands its reports up with itself as the sender. Reports go through a weak delegate that
 * is locked for each one, so a report that finds no listener is dropped. The factory at the end
 * makes an adapter first and attaches it afterwards, because attaching needs an object already
 * owned by a shared_ptr. A web courseware differs: its page is made and attached by the first
 * view() or load(), from the addresses set by then.
 */
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWareKinds.h"

#include "Interact/ClassInRedPacked/ZRQVTClassInInteractionView.h"

#include <boost/json.hpp>
#include <boost/url.hpp>

namespace qvt {

namespace {

// One courseware of the courseware module behind the view model's interface: calls go down, the
// kind's reports come up under this object.
class KindAdapter final : public QVTDocumentCourseWare,
                          public QVTCourseWareDelegate,
                          public QVTWebCourseWareDelegate,
                          public QVTAVCourseWareDelegate,
                          public QVTViewCourseWareDelegate,
                          public std::enable_shared_from_this<KindAdapter> {
public:
    // Takes a finished courseware. The delegate cannot be set here: shared_from_this() throws
    // until a shared_ptr owns the object, so the factory calls attach() after make_shared.
    KindAdapter(QVTCourseWareKind kind, QVTCourseWarePtr base) : kind_(kind), base_(std::move(base)) { typed(); }
    // A web page is made once its addresses are known: its bridge talks only to their origins.
    KindAdapter(QVTWebCourseWareSettings settings, std::vector<std::string> extraOrigins)
        : kind_(QVTCourseWareKind::web), webSettings_(std::move(settings)), extraOrigins_(std::move(extraOrigins)) {}

    // Finds which kind base_ is by casting it to each type. Casts that do not fit leave null, and
    // the kind-specific methods below test their pointer, so a call meant for another kind does
    // nothing or returns a zero or empty value. It has to run again whenever base_ is replaced.
    void typed() {
        web_ = std::dynamic_pointer_cast<QVTWebCourseWare>(base_);
        av_ = std::dynamic_pointer_cast<QVTAVCourseWare>(base_);
        image_ = std::dynamic_pointer_cast<QVTImageCourseWare>(base_);
        board_ = std::dynamic_pointer_cast<QVTViewCourseWare>(base_);
    }
    // Cuts an address down to scheme, host and explicit port, the form in which ensure() adds it
    // to the allowed origins. Path, query and user info are left out.
    static std::optional<std::string> originOf(const std::optional<std::string>& url) {
        if (!url) return std::nullopt;
        auto parsed = boost::urls::parse_uri(*url);
        // Relative addresses already fail in parse_uri, which requires a scheme. Local file paths
        // and custom schemes are turned away here, so they add no origin to the list.
        if (!parsed || !parsed->has_authority() || (parsed->scheme() != "http" && parsed->scheme() != "https"))
            return std::nullopt;
        return std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port());
    }
    // Makes the web page once. It does nothing when base_ exists, so it can be called freely, but
    // url, offlineUrl and backUpUrls must be set before the first call: later changes do not
    // extend the origins of a page already made.
    void ensure() {
        if (base_ || !webSettings_) return;
        // Works on a copy, which is then moved into the page, so webSettings_ keeps the settings
        // as they were given.
        auto settings = *webSettings_;
        for (const auto& o : extraOrigins_) settings.allowedOrigins.push_back(o);
        for (const auto& u : backUpUrls)
            if (auto o = originOf(u)) settings.allowedOrigins.push_back(*o);
        if (auto o = originOf(url)) settings.allowedOrigins.push_back(*o);
        if (auto o = originOf(offlineUrl)) settings.allowedOrigins.push_back(*o);
        base_ = QVTWebCourseWare::make(std::move(settings));
        // typed() must come before attach(), which looks at web_ to decide whether to set the web
        // delegate as well.
        typed();
        attach();
    }
    // Registers this object for the common reports and for those of its own kind. A picture has no
    // delegate of its own here, so it gets the common one alone. Throws std::bad_weak_ptr if no
    // shared_ptr owns the adapter.
    void attach() {
        if (!base_) return;
        auto self = shared_from_this();
        base_->setDelegate(std::static_pointer_cast<QVTCourseWareDelegate>(self));
        if (web_) web_->setWebCourseDelegate(std::static_pointer_cast<QVTWebCourseWareDelegate>(self));
        if (av_) av_->setAvCourseWareDelegate(std::static_pointer_cast<QVTAVCourseWareDelegate>(self));
        if (board_) board_->setViewCourseWareDelegate(std::static_pointer_cast<QVTViewCourseWareDelegate>(self));
    }

    QVTCourseWareKind kind() const override { return kind_; }
    // For a web courseware this may be the call that creates the page, and with it fixes the
    // allowed origins, so the addresses belong before it.
    std::shared_ptr<UIView> view() override {
        ensure();
        return base_->view();
    }

    // The order matters: ensure() gives a web courseware its base_, which push() then writes to
    // without a null test. An error returned by the kind goes straight back to the caller. A board
    // has nothing to load and returns no error. avType is used for audio and video alone.
    std::optional<QVTError> load(std::uint64_t avType) override {
        ensure();
        push();
        // The same test as in push(), so the address loaded agrees with the source set on base_.
        // With usingOfflineUrl true but no offlineUrl, both fall back to the online address.
        const auto& address = usingOfflineUrl && offlineUrl ? offlineUrl : url;
        if (web_) return web_->loadURL(address);
        if (image_) return image_->loadImageWithURL(address);
        if (av_) return av_->loadURL(address, avType);
        return std::nullopt;
    }

    // web_ stays null until view() or load() has made the page. Web calls before that are dropped,
    // not queued, so scripts, messages and scroll settings belong after one of the two.
    void goToPage(std::int64_t p, std::int64_t s) override { if (web_) web_->goToPage(p, s); }
    void pageScrollToRate(std::int64_t p, double r) override { if (web_) web_->page(p, r); }
    void mouseClick(CGRect r) override { if (web_) web_->mouseClick(r); }
    void excuteJSWithStr(const std::string& s) override { if (web_) web_->excuteJSWithStr(s); }
    void sendMessageExecJSForVantor(bool show) override { if (web_) web_->sendMessageExecJSForVantor(show); }
    void sendMessage(const std::string& name, const boost::json::value& body,
                     std::function<void(const boost::json::value&)> completion) override {
        if (!web_) return;
        // The page takes an object or nothing. An object passes unchanged, null becomes no body,
        // and another value is wrapped: 5 is sent as {"value": 5}.
        std::optional<boost::json::object> object;
        if (const auto* o = body.if_object()) object = *o;
        else if (!body.is_null()) object = boost::json::object{{"value", body}};
        // An empty completion is kept out of the lambda below, since calling an empty
        // std::function throws std::bad_function_call.
        if (!completion) {
            web_->sendMessage(name, object);
            return;
        }
        // The completion is moved into the lambda, so it lives as long as the pending reply. The
        // reply's second argument is not passed on.
        web_->sendMessage(name, object,
                          [completion = std::move(completion)](std::optional<boost::json::value> result, const auto&) {
                              // A reply without a result reaches the caller as JSON null, so it
                              // cannot be told from a page that answered null.
                              completion(result.value_or(boost::json::value()));
                          });
    }
    void sendMessageExecJSForKPH(const std::string& text, std::int64_t page) override {
        if (web_) web_->sendMessageExecJSForKPH(text, page);
    }
    void registerMessage(const std::string& n) override { if (web_) web_->registerMessageWithMessageName(n); }
    void unregisterMessage(const std::string& n) override { if (web_) web_->unregisterMessageWithMessageName(n); }
    void unregisterAllMessages() override { if (web_) web_->unregisterAllMessages(); }
    std::vector<std::string> allRegisterMessages() const override { return web_ ? web_->allRegisterMessages() : std::vector<std::string>{}; }
    void setUserScrollEnable(bool e) override { if (web_) web_->setUserScrollEnable(e); }
    void setDocumentOpaque(bool o) override { if (web_) web_->setDocumentOpaque(o); }
    double documentHeight() const override { return web_ ? web_->documentHeight() : 0; }

    void createView(const UIColor& c) override { if (board_) board_->createView(c); }
    void setColor(const UIColor& c) override { if (board_) board_->setColor(c); }

    void play() override { if (av_) av_->play(); }
    void pause() override { if (av_) av_->pause(); }
    void seekToTime(double ms) override { if (av_) av_->seekToTime(ms); }
    void setRate(float r) override { if (av_) av_->setRate(r); }
    // Without an audio or video courseware the state reads as 0 and the times as 0, the same
    // values a real player could report; kind() tells the cases apart.
    std::uint64_t status() const override { return av_ ? av_->status() : 0; }
    double currentTime() const override { return av_ ? av_->currentTime() : 0; }
    double totalTime() const override { return av_ ? av_->totalTime() : 0; }
    double bufferDuration() const override { return av_ ? av_->bufferDuration() : 0; }
    std::optional<QVTError> error() const override { return av_ ? av_->error() : std::nullopt; }

    // ---- Reports of the kind ----

    void courseWareWillLoad(QVTCourseWare&) override {
        // Refreshes the source fields first, so a listener reading them from this object sees the
        // source now in use.
        pull();
        if (auto d = delegate.lock()) d->courseWareWillLoad(*this);
    }
    void courseWareDidLoad(QVTCourseWare&, const std::optional<QVTError>& error) override {
        // Must run before the report. The listener may change offlineUrl or usingOfflineUrl while
        // handling it, and a later pull() would overwrite that choice with the state of base_.
        pull();
        if (auto d = delegate.lock()) d->courseWareDidLoad(*this, error);
        // The view model may have dropped a failing local copy: the retry goes online.
        base_->setOfflineUrl(offlineUrl);
        // pull() made both flags equal, so a difference here arose since then, for instance when
        // the listener cleared usingOfflineUrl. The switch goes in this direction only; a flag the
        // listener turns on reaches base_ with the next load().
        if (!usingOfflineUrl && base_->isUsingOfflineUrl()) base_->setUsingMainUrl(true);
    }
    void webCourseWareWebViewDidScroll(QVTWebCourseWare&, CGPoint p) override {
        if (auto d = delegate.lock()) d->webCourseWareDidScroll(*this, p);
    }
    void webCourseWareWebViewHeightDidChange(QVTWebCourseWare&, double h) override {
        if (auto d = delegate.lock()) d->webCourseWareHeightDidChange(*this, h);
    }
    void webCourseWareWebViewSizeDidChange(QVTWebCourseWare&, CGSize s) override {
        if (auto d = delegate.lock()) d->webCourseWareSizeDidChange(*this, s);
    }
    void webCourseWareReceiveMessage(QVTWebCourseWare&, const std::string& name, const boost::json::object& e) override {
        if (auto d = delegate.lock()) d->webCourseWareReceiveMessage(*this, name, e);
    }
    // The listener's answer is the return value; no listener gives an empty optional, not an empty
    // object.
    std::optional<boost::json::object> webCourseWareSetUpDocumentMessageDictionary(QVTWebCourseWare&) override {
        auto d = delegate.lock();
        if (!d) return std::nullopt;
        return d->webCourseWareSetUpDocumentMessageDictionary(*this);
    }
    void webCourseWareSendDocMessage(QVTWebCourseWare&, const std::string& name, const boost::json::value& body,
                                     const std::optional<std::string>& target, bool isTeacher,
                                     AnswerCompletion completion) override {
        // The completion moves on to the listener, which then holds the task of answering the
        // page; the adapter does not call it itself.
        if (auto d = delegate.lock()) d->webCourseWareSendDocMessage(*this, name, body, target, isTeacher, std::move(completion));
    }
    void webCourseWareCurrentPageIndexChanged(QVTWebCourseWare&, std::uint64_t page, std::uint64_t total) override {
        if (auto d = delegate.lock()) d->webCourseWarePageIndexChanged(*this, page, total);
    }
    void avCourseWareStatusChange(QVTAVCourseWare&, std::uint64_t status) override {
        if (auto d = delegate.lock()) d->avCourseWareStatusChange(*this, status);
    }
    void courseWareViewSizeDidChange(QVTViewCourseWare&, CGSize size) override {
        if (auto d = delegate.lock()) d->viewCourseWareSizeDidChange(*this, size);
    }

private:
    // Writes the addresses and the chosen source down to base_, which must exist. The offline
    // source is chosen only if there is an offline address. backUpIndex is not written: it flows
    // upwards, through pull().
    void push() {
        base_->setUrl(url);
        base_->setOfflineUrl(offlineUrl);
        base_->setBackUpUrls(backUpUrls);
        if (usingOfflineUrl && offlineUrl) base_->setUsingOfflineUrl(true);
        else base_->setUsingMainUrl(true);
    }
    // The reverse of push(): brings back which source the courseware is really using, as it may
    // differ from the one last asked for.
    void pull() {
        usingOfflineUrl = base_->isUsingOfflineUrl();
        usingMainUrl = base_->isUsingMainUrl();
        backUpIndex = base_->backUpIndex();
    }

    QVTCourseWareKind kind_;
    // Set by the web constructor alone; ensure() takes its absence to mean that there is no page
    // to make.
    std::optional<QVTWebCourseWareSettings> webSettings_;
    std::vector<std::string> extraOrigins_;
    // Null for a web courseware until ensure() has run, and set from the start for the other
    // kinds.
    QVTCourseWarePtr base_;
    // This and the next three pointers share ownership of the object in base_, seen through its
    // own type. They are filled in typed() and must not be set apart from base_.
    std::shared_ptr<QVTWebCourseWare> web_;
    std::shared_ptr<QVTAVCourseWare> av_;
    std::shared_ptr<QVTImageCourseWare> image_;
    std::shared_ptr<QVTViewCourseWare> board_;
};

// The question bank module's quiz page behind the view model's interface.
class QuizAdapter final : public QVTDocumentQuestionBank,
                          public QVTQuestionBankDelegate,
                          public std::enable_shared_from_this<QuizAdapter> {
public:
    explicit QuizAdapter(std::shared_ptr<QVTQuestionBank> page) : page_(std::move(page)) {}
    // Call once the adapter is owned by a shared_ptr; makeQuestionBank() does so right after
    // creating it.
    void attach() { page_->setDelegate(std::static_pointer_cast<QVTQuestionBankDelegate>(shared_from_this())); }

    std::shared_ptr<UIView> view() override { return page_->view(); }
    std::optional<QVTError> loadQuestionWithUrl(const std::string& url, const boost::json::object& args) override {
        // Copied down at each load, so a change to isAfterClass takes effect with the next
        // loadQuestionWithUrl().
        page_->setIsAfterClass(isAfterClass);
        return page_->loadQuestionWithUrl(url, args);
    }
    void addExtraTime(std::int64_t seconds) override { page_->addExtraTime(static_cast<double>(seconds)); }
    void stopQuestionWithArgs(const boost::json::object& args) override { page_->stopQuestionWithArgs(args); }
    void reload() override { page_->reload(); }
    void destroy() override { page_->destroy(); }

    void questionBankWillLoad(QVTQuestionBank&) override {
        if (auto d = delegate.lock()) d->questionBankWillLoad(*this);
    }
    void questionBankDidLoad(QVTQuestionBank&, const std::optional<QVTError>& error) override {
        if (auto d = delegate.lock()) d->questionBankDidLoad(*this, error);
    }
    void questionBankSubmitQuestion(QVTQuestionBank&, const boost::json::value& answer) override {
        if (auto d = delegate.lock()) d->questionBankSubmitQuestion(*this, object(answer));
    }
    void questionBankChangeFrame(QVTQuestionBank&, const boost::json::value& frame) override {
        if (auto d = delegate.lock()) d->questionBankChangeFrame(*this, object(frame));
    }
    void questionBankShowWindow(QVTQuestionBank&, const boost::json::value& payload) override {
        if (auto d = delegate.lock()) d->questionBankShowWindow(*this, object(payload));
    }
    void questionBankAddScore(QVTQuestionBank&, std::int64_t score) override {
        if (auto d = delegate.lock()) d->questionBankAddScore(*this, score);
    }
    void questionBankUrlString(QVTQuestionBank&, const std::string& src) override {
        if (auto d = delegate.lock()) d->questionBankUrlString(*this, src);
    }

private:
    // The listener's interface takes objects, while the page may report other JSON. A string or an
    // array comes out as an empty object: the event still arrives, without its content.
    static boost::json::object object(const boost::json::value& v) {
        return v.is_object() ? v.as_object() : boost::json::object{};
    }
    std::shared_ptr<QVTQuestionBank> page_;
};

// An interaction module page behind the view model's interface; its calls name this object.
class InteractionAdapter final : public QVTDocumentInteractionView,
                                 public ZRQVTInteractionViewDelegate,
                                 public std::enable_shared_from_this<InteractionAdapter> {
public:
    InteractionAdapter(std::uint64_t kind, std::shared_ptr<ZRQVTInteractionView> page)
        : kind_(kind), page_(std::move(page)) {}
    void attach() { page_->setDelegate(std::static_pointer_cast<ZRQVTInteractionViewDelegate>(shared_from_this())); }

    std::uint64_t interactionType() const override { return kind_; }
    // The page is a view itself, so it is returned directly and shares ownership with the caller.
    std::shared_ptr<UIView> view() override { return page_; }
    void setCanMoved(bool moved) override {
        // The web view may be absent; the call then has no effect and is not remembered for later.
        if (page_->interactionWebView()) page_->interactionWebView()->setCanMoved(moved);
    }
    void setMovingRange(CGRect range) override {
        // Stores the range in the base class for each page type, then passes it on to the one type
        // that has a setter for it.
        QVTDocumentInteractionView::setMovingRange(range);
        if (auto card = std::dynamic_pointer_cast<ZRQVTClassInInteractionView>(page_)) card->setMovingRange(range);
    }
    void startInteraction() override { page_->startInteraction(); }
    void startNewInteraction() override { page_->startNewInteraction(); }
    void startNewInteractionWithUrlString(const std::string& url) override { page_->startNewInteractionWithUrlString(url); }
    void startNewPlayBackInteraction() override { page_->startNewPlayBackInteraction(); }
    void endInteraction() override { page_->endInteraction(); }
    void playbackEndInteraction(const boost::json::value& id) override {
        // Serializing a string would add quotes, so strings are passed bare: "ab" stays ab, while
        // the number 12 becomes the text 12.
        page_->playbackEndInteraction(id.is_string() ? std::string(id.as_string()) : boost::json::serialize(id));
    }
    void startEvaluateOralWithInteractionParameters(const boost::json::object& p) override {
        page_->startEvaluateOralWithInteractionParameters(p);
    }
    void startNormalRedPacketWithInteractionParameters(const boost::json::object& p) override {
        page_->startNormalRedPacketWithInteractionParameters(p);
    }
    void endEvaluateOral() override { page_->endEvaluateOral(); }

    void interactionLoadingSuccess(ZRQVTInteractionView&) override {
        if (auto d = delegate.lock()) d->interactionLoadingSuccess(*this);
    }
    // The listener's interface has no place for the error, so an end with an error and a normal
    // end look alike to it.
    void interactionEnd(ZRQVTInteractionView&, const std::optional<QVTError>&) override {
        if (auto d = delegate.lock()) d->interactionEnd(*this);
    }
    void redPacketStartClick(ZRQVTInteractionView&, const std::optional<std::string>& name,
                             const ZRQVTCommandModel& commandModel) override {
        // A missing name becomes an empty string, and the command model is flattened to a JSON
        // object, so the view model needs no type of the interaction module.
        if (auto d = delegate.lock()) d->redPacketStartClick(*this, name.value_or(""), commandModel.toDictionary());
    }
    std::optional<boost::json::object> sendInteractionInfoWithParam(ZRQVTInteractionView&,
                                                                    const boost::json::object& params) override {
        auto d = delegate.lock();
        if (!d) return std::nullopt;
        return d->sendInteractionInfoWithParam(*this, params);
    }
    void interactionCloseWithType(ZRQVTInteractionView&, std::uint64_t type, bool isTeacher) override {
        if (auto d = delegate.lock()) d->interactionCloseWithType(*this, type, isTeacher);
    }
    void sendRandomRollCallStudentEndWithStuId(ZRQVTInteractionView&, const std::string& id) override {
        if (auto d = delegate.lock()) d->sendRandomRollCallStudentEndWithStuId(*this, boost::json::value(id));
    }
    void requestLargeClassScore(ZRQVTInteractionView&) override {
        if (auto d = delegate.lock()) d->requestLargeClassScore(*this);
    }

private:
    std::uint64_t kind_;
    std::shared_ptr<ZRQVTInteractionView> page_;
};

}  // namespace

// Reads the room, user, environment and settings fields as they are at this call, so they must be
// filled in beforehand. The page starts with an empty frame, and the result is null if it cannot
// be made.
std::shared_ptr<QVTDocumentInteractionView> QVTDocumentCourseWareKinds::makeInteractionView(std::uint64_t kind) {
    auto page = ZRQVTInteractionView::initWithFrame(CGRect{}, interactRoom, interactUser, interactEnv, kind,
                                                    interactSettings);
    if (!page) return nullptr;
    auto adapter = std::make_shared<InteractionAdapter>(kind, std::move(page));
    adapter->attach();
    return adapter;
}

// Uses questionBankSettings as it stands now, so set the origins and language before calling.
std::shared_ptr<QVTDocumentQuestionBank> QVTDocumentCourseWareKinds::makeQuestionBank() {
    auto adapter = std::make_shared<QuizAdapter>(QVTQuestionBank::make(questionBankSettings));
    adapter->attach();
    return adapter;
}

// Members are initialized in the order of their declaration: services_ is copied before the
// argument is moved into the factory. Declaring kinds_ ahead of services_ would leave services_
// copying a moved-from value.
QVTDocumentCourseWareKinds::QVTDocumentCourseWareKinds(QVTCourseWareServices services,
                                                       std::vector<std::string> extraOrigins)
    : services_(services), extraOrigins_(std::move(extraOrigins)),
      kinds_(std::make_shared<QVTDefaultCourseWareFactory>(std::move(services))) {}

std::shared_ptr<QVTDocumentCourseWare> QVTDocumentCourseWareKinds::makeCourseWare(QVTCourseWareKind kind) {
    // Not attached here because there is no page to attach to yet; ensure() does it after making
    // the page. services_.web and extraOrigins_ are copied, so one factory can serve many web
    // pages.
    if (kind == QVTCourseWareKind::web) return std::make_shared<KindAdapter>(services_.web, extraOrigins_);
    QVTCourseWarePtr base;
    switch (kind) {
        case QVTCourseWareKind::web: break;
        case QVTCourseWareKind::image: base = kinds_->makeImageCourseWare(); break;
        case QVTCourseWareKind::view: base = kinds_->makeViewCourseWare(); break;
        // The type given here is a fixed 0; the caller's avType arrives later, through load().
        case QVTCourseWareKind::av: base = kinds_->makeAVCourseWare(0); break;
    }
    // Covers a factory that returns nothing and a kind value outside the switch. Past this test
    // base_ is set, which attach() and view() rely on.
    if (!base) return nullptr;
    auto adapter = std::make_shared<KindAdapter>(kind, std::move(base));
    adapter->attach();
    return adapter;
}

}  // namespace qvt
