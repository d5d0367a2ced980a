#pragma once

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class UIImagePickerController;

enum class UIImagePickerControllerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

// What the picker hands back: the picture as taken or chosen and, when editing is allowed, the edited one
// (the same picture here).
struct UIImagePickerInfo {
    std::shared_ptr<UIImage> originalImage;
    std::shared_ptr<UIImage> editedImage;
    std::string mediaType = "public.image";
};

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(UIImagePickerController& picker, const UIImagePickerInfo& info) { (void)picker, (void)info; }
    virtual void imagePickerControllerDidCancel(UIImagePickerController& picker) { (void)picker; }
};

// The system's camera and photo-library screen, standing in: there is no camera or library here, so the
// test or the host answers for the user, either through a process-wide answerer (asked when the picker has
// appeared: a picture picks it, nothing cancels) or by calling pickImage / cancel on the picker. The
// delegate hears the answer on the main queue; dismissing the picker is its job, as on the platform.
class UIImagePickerController : public UIViewController {
public:
    using Answerer = std::function<std::optional<std::shared_ptr<UIImage>>(UIImagePickerControllerSourceType)>;

    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
    // Which sources the device has (all unless set).
    static void setSourceTypeAvailable(UIImagePickerControllerSourceType type, bool available);
    // None: pickers wait for pickImage / cancel.
    static void setAnswerer(Answerer answerer);
    static void resetStandIn();

    UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
    void setSourceType(UIImagePickerControllerSourceType type) { sourceType_ = type; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    void setDelegate(std::weak_ptr<UIImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The user's answer; only the first counts.
    void pickImage(std::shared_ptr<UIImage> image);
    void cancel();
    bool hasAnswered() const { return answered_; }

    void viewDidAppear(bool animated) override;

private:
    UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    bool answered_ = false;
    std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
};

}  // namespace qvt
