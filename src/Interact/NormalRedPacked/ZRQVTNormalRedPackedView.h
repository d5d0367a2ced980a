#pragma once

// The teacher's normal red packet (type 3): the page shows the packet to a student in the diamond list;
// the student's tap is timed, handed to the delegate and, in mode 1, recorded with the record service.

#include "Interact/InteractBase/ZRQVTInteractionView.h"

namespace qvt {

class ZRQVTNormalRedPackedView : public ZRQVTInteractionView {
public:
    using ZRQVTInteractionView::ZRQVTInteractionView;
    ~ZRQVTNormalRedPackedView() override;

    // Registers "startClick" and "closeNotify"; a name already registered is kept as it is.
    void configurationMethedName(WKWebViewConfiguration& configuration) override;
    void startNewInteraction() override;
    void startNormalRedPacketWithInteractionParameters(const boost::json::object& command) override;
    void endInteraction() override;
    void endNormalRedPacket() override;
    // The interaction record of the current command, uploaded with the user's token in a header.
    void upLoadMessageWithData(const std::optional<std::string>& interactionName);
    boost::json::object interactionRecord() const;

    const std::optional<std::string>& interactionStartTime() const { return interactionStartTime_; }
    const std::optional<std::string>& interactionClickTime() const { return interactionClickTime_; }
    // "yyyy-MM-dd HH:mm:ss" of the current clock.
    static std::string getCurrentTime();
    // Whole seconds from start to end, both in that form; 0 when either does not parse.
    static std::int64_t pleaseInsertStarTimeo(const std::string& start, const std::string& end);

    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      const WKScriptMessage& message) override;

private:
    void runCommand(const boost::json::object& command, std::function<void(bool ok)> done);
    void tapped(const WKScriptMessage& message);

    std::optional<std::string> interactionStartTime_;
    std::optional<std::string> interactionClickTime_;
    // One accepted tap per started red packet.
    bool tapAccepted_ = false;
};

}  // namespace qvt
