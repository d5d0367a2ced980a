/*
 * Answers an image picker in place of a user and reports the result to its delegate. Process-wide
 * settings hold source availability and an optional answerer, which viewDidAppear consults;
 * pickImage and cancel can also be called directly. Whichever answer comes first sets answered_,
 * and the delegate call then goes through dispatchMain.
 */
#include "Platform/UIKit/UIImagePickerController.h"

#include "Platform/Runtime/Dispatch.h"

namespace qvt {

namespace {

struct StandIn {
    std::map<UIImagePickerControllerSourceType, bool> available;
    UIImagePickerController::Answerer answerer;
};

StandIn& standIn() {
    // Allocated once and never deleted, so the settings outlive static destruction at exit.
    static auto* s = new StandIn();
    return *s;
}

}  // namespace

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    auto it = standIn().available.find(type);
    // A type without an entry counts as available.
    return it == standIn().available.end() || it->second;
}

void UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceType type, bool available) {
    standIn().available[type] = available;
}

void UIImagePickerController::setAnswerer(Answerer answerer) { standIn().answerer = std::move(answerer); }

void UIImagePickerController::resetStandIn() { standIn() = StandIn(); }

void UIImagePickerController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (answered_ || !standIn().answerer) return;
    auto answer = standIn().answerer(sourceType_);
    // An empty optional and a null picture both cancel, since pickImage would ignore null and
    // leave the picker unanswered.
    if (answer && *answer) pickImage(*answer);
    else cancel();
}

void UIImagePickerController::pickImage(std::shared_ptr<UIImage> image) {
    if (answered_ || !image) return;
    answered_ = true;
    UIImagePickerInfo info;
    info.originalImage = image;
    if (allowsEditing_) info.editedImage = image;
    // The queued block doesn't keep the picker alive; if it is gone by then, the delegate hears
    // nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatchMain([weak, info] {
        auto self = std::static_pointer_cast<UIImagePickerController>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->didFinishPickingMediaWithInfo(*self, info);
    });
}

void UIImagePickerController::cancel() {
    if (answered_) return;
    answered_ = true;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatchMain([weak] {
        auto self = std::static_pointer_cast<UIImagePickerController>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->imagePickerControllerDidCancel(*self);
    });
}

}  // namespace qvt
