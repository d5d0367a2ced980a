#pragma once

#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace qvt {

using ImageData = std::vector<std::uint8_t>;

// A folder of named pictures: "<name>.png" (or .jpg, .jpeg, .gif), with "@2x" and "@3x" variants for
// denser screens. A "names.txt" in the folder (one name a line, '#' starts a comment) lists artwork the
// bundle ships under those names even where no file is drawn yet: such a name answers a placeholder
// picture instead of nothing.
class ImageBundle {
public:
    ImageBundle() = default;
    explicit ImageBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The library's own pictures: $QVT_RESOURCE_DIR/images when that is set, else the resources folder of
    // the source tree the library was built from. setFrameworkFolder replaces it (an empty path restores
    // the default).
    static ImageBundle framework();
    static void setFrameworkFolder(const std::filesystem::path& folder);
    // The host program's pictures; none until the host sets a folder.
    static ImageBundle main();
    static void setMainFolder(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }

    struct Found {
        std::filesystem::path file;
        CGFloat scale = 1;
    };
    // The file for `name` at the scale that suits `screenScale` best: that scale, else a denser one, else a
    // lighter one. Names with a path separator, "." or ".." find nothing.
    std::optional<Found> find(std::string_view name, CGFloat screenScale) const;
    bool declares(std::string_view name) const;

    friend bool operator==(const ImageBundle&, const ImageBundle&) = default;

private:
    std::filesystem::path folder_;
};

enum class UIImageResizingMode { Tile, Stretch };
enum class UIImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

// An immutable picture: pixels (premultiplied ARGB), a scale (pixels per point) and, for a resizable
// picture, cap insets that keep its corners when it is drawn larger. An image made with the default
// constructor is the empty picture: size zero, nothing to draw.
class UIImage {
public:
    UIImage() = default;
    // Takes a reference to `surface`, a Cairo image surface in ARGB32.
    UIImage(cairo_surface_t* surface, CGFloat scale);
    UIImage(const UIImage& other);
    UIImage& operator=(const UIImage& other);
    ~UIImage();

    // ---- Making pictures ----
    // A picture of the host program's bundle.
    static std::shared_ptr<UIImage> imageNamed(std::string_view name);
    // A picture of `bundle` for the device's screen scale, shared between callers. A blank or unknown name
    // answers nothing; a name the bundle declares but has no file for answers a placeholder.
    static std::shared_ptr<UIImage> imageNamed(std::string_view name, const ImageBundle& bundle);
    // The scale comes from an "@2x"/"@3x" suffix of the file name.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::filesystem::path& path);
    // Decodes PNG, JPEG or the first frame of a GIF. Answers nothing, with the reason in `error`, for data
    // that is none of these, is damaged, or would exceed 16384 pixels a side or 64 megapixels.
    static std::shared_ptr<UIImage> imageWithData(const ImageData& data, CGFloat scale = 1, std::string* error = nullptr);
    // The stand-in for named artwork that is not drawn yet: a crossed box of `size` points.
    static std::shared_ptr<UIImage> placeholderNamed(std::string_view name, CGSize size = {24, 24});
    // The whole (or part of, in points) picture as a new picture of its own.
    std::shared_ptr<UIImage> croppedToRect(const CGRect& rect) const;

    // ---- Facts ----
    CGSize size() const;
    CGFloat scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    bool isEmpty() const { return surface_ == nullptr; }
    // The name it was looked up by (empty for pictures made otherwise).
    const std::string& name() const { return name_; }
    bool isPlaceholder() const { return placeholder_; }

    // ---- Variants ----
    std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets,
                                                        UIImageResizingMode mode = UIImageResizingMode::Tile) const;
    // The one-pixel column at `leftCapWidth` and row at `topCapHeight` stretch; a zero cap stretches the whole.
    std::shared_ptr<UIImage> stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;
    std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;
    UIEdgeInsets capInsets() const { return capInsets_; }
    UIImageResizingMode resizingMode() const { return resizingMode_; }
    bool isResizable() const;
    UIImageRenderingMode renderingMode() const { return renderingMode_; }

    // ---- Drawing ----
    // Into the current context (nothing without one).
    void drawInRect(const CGRect& rect) const;
    void drawInRect(const CGRect& rect, CGBlendMode blendMode, CGFloat alpha) const;
    void drawAtPoint(CGPoint point) const;
    // Into `context`; resizable pictures keep their caps.
    void drawInRect(CGContext& context, const CGRect& rect) const;

    // ---- Pixels ----
    struct Pixel {
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        friend bool operator==(const Pixel&, const Pixel&) = default;
    };
    // Straight (not premultiplied) colour of a pixel; transparent outside the picture.
    Pixel pixelAt(int x, int y) const;
    cairo_surface_t* cairoSurface() const { return surface_; }
    // The picture made smaller to `pixelWidth` × `pixelHeight` once with `filter` (a cairo_filter_t) and
    // kept for the next draw at that size, so a picture drawn scaled down costs its filter once, not per
    // frame. A new reference the caller destroys; nothing for an empty picture or a size below one pixel.
    cairo_surface_t* scaledSurface(int pixelWidth, int pixelHeight, int filter) const;

private:
    void setName(std::string name, bool placeholder) {
        name_ = std::move(name);
        placeholder_ = placeholder;
    }

    cairo_surface_t* surface_ = nullptr;
    // The last smaller copy scaledSurface made (never copied with the picture).
    mutable cairo_surface_t* scaled_ = nullptr;
    mutable int scaledFilter_ = 0;
    CGFloat scale_ = 1;
    std::string name_;
    bool placeholder_ = false;
    UIEdgeInsets capInsets_;
    UIImageResizingMode resizingMode_ = UIImageResizingMode::Stretch;
    UIImageRenderingMode renderingMode_ = UIImageRenderingMode::Automatic;
};

using UIImagePtr = std::shared_ptr<UIImage>;

// JPEG at `quality` in [0, 1] (transparent parts come out black); empty for no picture.
ImageData UIImageJPEGRepresentation(const UIImage* image, CGFloat quality);
inline ImageData UIImageJPEGRepresentation(const UIImagePtr& image, CGFloat quality) {
    return UIImageJPEGRepresentation(image.get(), quality);
}
ImageData UIImagePNGRepresentation(const UIImage* image);
inline ImageData UIImagePNGRepresentation(const UIImagePtr& image) { return UIImagePNGRepresentation(image.get()); }

}  // namespace qvt
