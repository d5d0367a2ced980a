/*
 * Finds, decodes, transforms and draws pictures held as reference-counted cairo surfaces. A lookup
 * by name goes through a shared cache, then the bundle's folder, and finally a drawn placeholder
 * if the folder's list declares the name. Variants with other insets or rendering modes are new
 * objects sharing the same pixels, while a crop gets its own. Drawing goes to the given or current
 * context, in one piece or, for resizable pictures, as a grid of nine parts. One lock guards the
 * folders and name caches, and another guards the scaled copies kept by the images.
 */
#include "Platform/Graphics/UIImage.h"

#include "Platform/Foundation/Device.h"
#include "Platform/Graphics/ImageCodecs.h"
#include "Platform/Graphics/UIGraphics.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#ifndef QVT_RESOURCE_DIR
// Used when the build defines no folder; being relative, it is resolved against the working
// directory.
#define QVT_RESOURCE_DIR "resources"
#endif

namespace qvt {

namespace fs = std::filesystem;

namespace {

// State shared by both bundles. The mutex covers every field, and it is not recursive, so code
// holding it must not call an ImageBundle method that locks it too.
struct Registry {
    std::mutex mutex;
    fs::path frameworkFolder;  // empty: the default
    fs::path mainFolder;
    // These are strong references, so a named image stays in memory until one of the folder
    // setters clears the map.
    std::map<std::string, std::shared_ptr<UIImage>> cache;  // folder + '\n' + name + '\n' + scale
    // The names listed for each folder, read once. The transparent comparator lets a string_view
    // be looked up without building a string.
    std::map<fs::path, std::set<std::string, std::less<>>> declared;
};

// Built on first use, which the language makes thread-safe, so it can be called during static
// initialisation as well.
Registry& registry() {
    static Registry r;
    return r;
}

// The environment variable wins over the compiled-in folder; set but empty, it counts as unset.
fs::path defaultFrameworkFolder() {
    if (const char* env = std::getenv("QVT_RESOURCE_DIR"); env != nullptr && *env != '\0') return fs::path(env) / "images";
    return fs::path(QVT_RESOURCE_DIR) / "images";
}

bool isBlank(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// Accepts only a name that is a single path component, so that joining it to a folder stays
// directly inside that folder: "a/b" and ".." are refused, "a..b" passes.
bool safeName(std::string_view name) {
    if (isBlank(name) || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL character in the set; without it the literal would end
    // before the NUL.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

CGFloat scaleFromFileName(const fs::path& path) {
    const std::string stem = path.stem().string();
    if (stem.ends_with("@3x")) return 3;
    if (stem.ends_with("@2x")) return 2;
    return 1;
}

// An empty file is a success with no bytes; false means the file could not be opened or the stream
// failed.
bool readFile(const fs::path& path, ImageData& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Draws a grey box with a border and both diagonals. w and h are pixels, but after the scaling
// below all coordinates are points. The caller owns the returned surface, which is null when none
// could be made.
cairo_surface_t* makePlaceholderSurface(int w, int h, CGFloat scale) {
    cairo_surface_t* s = codecs::newImageSurface(w, h);
    if (s == nullptr) return nullptr;
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    const double pw = w / scale, ph = h / scale;
    cairo_set_source_rgba(cr, 0.88, 0.88, 0.88, 1);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 0.45, 0.45, 0.45, 1);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, pw - 1, ph - 1);
    cairo_move_to(cr, 0.5, 0.5);
    cairo_line_to(cr, pw - 0.5, ph - 0.5);
    cairo_move_to(cr, pw - 0.5, 0.5);
    cairo_line_to(cr, 0.5, ph - 0.5);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

// Paints the part `src` (pixels) of `surface` into `dst` (user space), stretched or repeated.
void paintPart(CGContext& ctx, cairo_surface_t* surface, CGFloat scale, const CGRect& src, const CGRect& dst,
               bool tile) {
    // Empty parts are normal here, for example a side without a cap, and skipping them also avoids
    // dividing by a zero width below.
    if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
    const CGFloat alpha = ctx.alpha();
    ctx.composite([&](cairo_t* cr) {
        // A sub-surface confines the pattern to this part, so padding and repeating use its own
        // edges and not the neighbouring pixels of the full picture.
        cairo_surface_t* part =
            cairo_surface_create_for_rectangle(surface, src.origin.x, src.origin.y, src.size.width, src.size.height);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(part);
        cairo_matrix_t m;
        if (tile) {
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
            // A pattern matrix maps user space to pattern pixels, the reverse of a drawing
            // transform: at scale 2, one point steps over two source pixels, which keeps tiles at
            // their natural size.
            cairo_matrix_init_scale(&m, scale, scale);
        } else {
            cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            // Stretching 10 source pixels over 40 points gives 0.25 pixels per point.
            cairo_matrix_init_scale(&m, src.size.width / dst.size.width, src.size.height / dst.size.height);
        }
        // Cairo applies this translation before the scale, so the origin of dst lands on the first
        // pixel of the part.
        cairo_matrix_translate(&m, -dst.origin.x, -dst.origin.y);
        cairo_pattern_set_matrix(p, &m);
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
        // A repeated or padded pattern has no end, so without the clip the paint would cover
        // everything around dst.
        cairo_clip(cr);
        cairo_set_source(cr, p);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        cairo_pattern_destroy(p);
        cairo_surface_destroy(part);
    });
}

}  // namespace

// ---- ImageBundle ----

ImageBundle ImageBundle::framework() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return ImageBundle(r.frameworkFolder.empty() ? defaultFrameworkFolder() : r.frameworkFolder);
}

// Both caches are dropped, including what was loaded for the main folder. Images already handed
// out live on through their shared pointers.
void ImageBundle::setFrameworkFolder(const fs::path& folder) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.frameworkFolder = folder;
    r.cache.clear();
    r.declared.clear();
}

// Until setMainFolder is called the folder is empty, and find and declares then answer that there
// is nothing.
ImageBundle ImageBundle::main() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return ImageBundle(r.mainFolder);
}

void ImageBundle::setMainFolder(const fs::path& folder) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.mainFolder = folder;
    r.cache.clear();
    r.declared.clear();
}

// Tries file names from the best density to the worst and returns the first regular file along
// with the density its name stands for.
std::optional<ImageBundle::Found> ImageBundle::find(std::string_view name, CGFloat screenScale) const {
    if (folder_.empty() || !safeName(name)) return std::nullopt;
    const int preferred = std::clamp(static_cast<int>(std::lround(screenScale > 0 ? screenScale : 1)), 1, 3);
    // After the preferred density come the higher ones, then the lower, so a picture is shrunk
    // rather than enlarged where possible. A screen scale of 2 gives the order 2, 3, 1.
    std::vector<int> scales{preferred};
    for (int s = preferred + 1; s <= 3; ++s) scales.push_back(s);
    for (int s = preferred - 1; s >= 1; --s) scales.push_back(s);

    const fs::path asGiven(std::string{name});
    std::string stem = std::string{name};
    std::vector<std::string> extensions{".png", ".jpg", ".jpeg", ".gif"};
    const std::string ext = asGiven.extension().string();
    for (const auto& known : std::vector<std::string>{".png", ".jpg", ".jpeg", ".gif", ".PNG", ".JPG"}) {
        if (ext == known) {
            stem = asGiven.stem().string();
            extensions = {ext};
            break;
        }
    }
    std::error_code ec;
    for (int s : scales) {
        for (const auto& e : extensions) {
            const std::string file = s == 1 ? stem + e : stem + "@" + std::to_string(s) + "x" + e;
            const fs::path path = folder_ / file;
            // With the error code, a path that cannot be examined counts as absent instead of
            // throwing.
            if (fs::is_regular_file(path, ec)) return Found{path, static_cast<CGFloat>(s)};
        }
    }
    return std::nullopt;
}

// Reads names.txt at the first question about a folder and answers from memory afterwards. A
// missing file leaves an empty set, which is kept too, so later changes to the file show only
// after a folder setter has cleared the map. The match is exact, including case.
bool ImageBundle::declares(std::string_view name) const {
    if (folder_.empty() || !safeName(name)) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.declared.find(folder_);
    if (it == r.declared.end()) {
        std::set<std::string, std::less<>> names;
        std::ifstream in(folder_ / "names.txt");
        std::string line;
        while (std::getline(in, line)) {
            // Text after # is dropped and the ends are trimmed, including the carriage return of
            // Windows line ends: "logo # old" declares "logo". Spaces inside a name stay.
            if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            const auto b = line.find_first_not_of(" \t\r");
            if (b == std::string::npos) continue;
            const auto e = line.find_last_not_of(" \t\r");
            names.insert(line.substr(b, e - b + 1));
        }
        it = r.declared.emplace(folder_, std::move(names)).first;
    }
    return it->second.contains(name);
}

// ---- UIImage ----

UIImage::UIImage(cairo_surface_t* surface, CGFloat scale)
    : surface_(surface != nullptr ? cairo_surface_reference(surface) : nullptr),
      scale_(scale > 0 && std::isfinite(scale) ? scale : 1) {}

// Shares the pixels by taking another reference instead of copying them. The kept scaled copy is
// not carried over; the new object makes its own when asked.
UIImage::UIImage(const UIImage& other)
    : surface_(other.surface_ != nullptr ? cairo_surface_reference(other.surface_) : nullptr),
      scale_(other.scale_),
      name_(other.name_),
      placeholder_(other.placeholder_),
      capInsets_(other.capInsets_),
      resizingMode_(other.resizingMode_),
      renderingMode_(other.renderingMode_) {}

UIImage& UIImage::operator=(const UIImage& other) {
    if (this == &other) return *this;
    UIImage copy(other);
    // The old surface moves into the temporary, whose destructor releases it.
    std::swap(surface_, copy.surface_);
    scale_ = copy.scale_;
    name_ = std::move(copy.name_);
    placeholder_ = copy.placeholder_;
    capInsets_ = copy.capInsets_;
    resizingMode_ = copy.resizingMode_;
    renderingMode_ = copy.renderingMode_;
    return *this;
}

UIImage::~UIImage() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (scaled_ != nullptr) cairo_surface_destroy(scaled_);
}

namespace {
// Pictures are drawn on the main queue and, for snapshots, elsewhere: one lock for every kept copy.
std::mutex& scaledCopyLock() {
    static std::mutex m;
    return m;
}
}  // namespace

// Returns this picture resampled to the given pixel size, or null when there is no picture, the
// size is below 1 or the bitmap cannot be made. The caller receives a reference of its own and
// must destroy it. Only the latest copy is kept, so alternating between two sizes resamples each
// time.
cairo_surface_t* UIImage::scaledSurface(int width, int height, int filter) const {
    if (surface_ == nullptr || width < 1 || height < 1) return nullptr;
    // Held through the resampling as well, so two threads drawing the same image do not replace
    // the kept copy under each other.
    std::lock_guard lock(scaledCopyLock());
    if (scaled_ != nullptr && scaledFilter_ == filter && cairo_image_surface_get_width(scaled_) == width &&
        cairo_image_surface_get_height(scaled_) == height)
        return cairo_surface_reference(scaled_);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    const int sw = pixelWidth(), sh = pixelHeight();
    cairo_t* cr = cairo_create(copy);
    cairo_scale(cr, static_cast<double>(width) / sw, static_cast<double>(height) / sh);
    cairo_set_source_surface(cr, surface_, 0, 0);
    // Down to half size each output pixel's 2 x 2 bilinear taps still reach every source pixel (at half
    // size exactly they are a box), so the smoothing filter's convolution would buy nothing: pixman's
    // SIMD bilinear rows cost a fraction of it, and video frames shown in seats are made so every frame.
    const bool mild = width <= sw && height <= sh && 2 * width >= sw && 2 * height >= sh;
    // 100 pixels shrunk to 60 count as mild, since 2 x 60 >= 100. Shrinking to 40, or enlarging in
    // either direction, uses the filter the caller asked for.
    cairo_pattern_set_filter(cairo_get_source(cr), mild ? CAIRO_FILTER_BILINEAR : static_cast<cairo_filter_t>(filter));
    // Repeating the edge pixels stops the filter from blending transparency into the border.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    // Callers still using the previous copy hold their own references, so dropping this one does
    // not take it from them.
    if (scaled_ != nullptr) cairo_surface_destroy(scaled_);
    scaled_ = copy;
    // Stores the filter asked for, not the bilinear one that may have been used, so that the same
    // request matches next time.
    scaledFilter_ = filter;
    return cairo_surface_reference(scaled_);
}

std::shared_ptr<UIImage> UIImage::imageNamed(std::string_view name) { return imageNamed(name, ImageBundle::main()); }

// Answers from the cache, else from a file, else with a placeholder for a declared name, which
// also covers a file that fails to decode. Null means the name is refused, or that nothing loads
// and it is not declared. Such misses are not cached, so a file added later can still be found.
std::shared_ptr<UIImage> UIImage::imageNamed(std::string_view name, const ImageBundle& bundle) {
    if (!safeName(name)) return nullptr;
    const CGFloat screenScale = Device::current().screenScale;
    // The scale is part of the key because it decides which file is picked. A line break separates
    // the parts so that folder and name do not run together.
    const std::string key = bundle.folder().string() + '\n' + std::string{name} + '\n' + std::to_string(screenScale);
    Registry& r = registry();
    {
        // The lock is let go before the search: declares takes the same mutex and would deadlock,
        // and decoding would hold up other threads.
        std::lock_guard lock(r.mutex);
        if (auto it = r.cache.find(key); it != r.cache.end()) return it->second;
    }
    std::shared_ptr<UIImage> image;
    if (auto found = bundle.find(name, screenScale)) {
        ImageData data;
        if (readFile(found->file, data)) image = imageWithData(data, found->scale);
        if (image) image->setName(std::string{name}, false);
    }
    if (!image && bundle.declares(name)) image = placeholderNamed(name);
    if (image) {
        std::lock_guard lock(r.mutex);
        // If two threads loaded the same name at once, emplace keeps the first image, and the
        // second thread still returns its own.
        r.cache.emplace(key, image);
    }
    return image;
}

// Takes the scale from the file name and, unlike imageNamed, neither looks for other densities nor
// caches the result.
std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const fs::path& path) {
    ImageData data;
    if (!readFile(path, data)) return nullptr;
    return imageWithData(data, scaleFromFileName(path));
}

// Returns null when the bytes do not decode, and only then writes the reason to `error`, which may
// be null.
std::shared_ptr<UIImage> UIImage::imageWithData(const ImageData& data, CGFloat scale, std::string* error) {
    std::string reason;
    cairo_surface_t* surface = codecs::decode(data.data(), data.size(), reason);
    if (surface == nullptr) {
        if (error != nullptr) *error = reason;
        return nullptr;
    }
    auto image = std::make_shared<UIImage>(surface, scale);
    // The image took its own reference, so the decoder's is released.
    cairo_surface_destroy(surface);
    return image;
}

std::shared_ptr<UIImage> UIImage::placeholderNamed(std::string_view name, CGSize size) {
    const CGFloat scale = 2;
    // At 2 pixels per point a width of 24 points gives 48 pixels; a zero or tiny size still gives
    // 1.
    const int w = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    cairo_surface_t* s = makePlaceholderSurface(w, h, scale);
    // If no surface could be made, the caller still gets a named image, only without pixels.
    auto image = std::make_shared<UIImage>(s, scale);
    if (s != nullptr) cairo_surface_destroy(s);
    image->setName(std::string{name}, true);
    return image;
}

// Takes a rectangle in points, cuts it to the picture's bounds and copies that part into a new
// bitmap of the same scale. A rectangle wholly outside gives an empty image, not null.
std::shared_ptr<UIImage> UIImage::croppedToRect(const CGRect& rect) const {
    if (surface_ == nullptr) return std::make_shared<UIImage>();
    const CGRect r = rect.standardized().intersection({{0, 0}, size()});
    if (r.isNull() || r.isEmpty()) return std::make_shared<UIImage>();
    // The origin rounds down and the size to the nearest pixel: at scale 2, x = 1.3 and width =
    // 4.2 become pixel 2 and 8 pixels.
    const int x = static_cast<int>(std::floor(r.origin.x * scale_)), y = static_cast<int>(std::floor(r.origin.y * scale_));
    const int w = std::max(1, static_cast<int>(std::lround(r.size.width * scale_)));
    const int h = std::max(1, static_cast<int>(std::lround(r.size.height * scale_)));
    cairo_surface_t* s = codecs::newImageSurface(w, h);
    if (s == nullptr) return std::make_shared<UIImage>();
    cairo_t* cr = cairo_create(s);
    // Shifting the source by the negative origin puts pixel (x, y) at the corner of the new
    // bitmap.
    cairo_set_source_surface(cr, surface_, -x, -y);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = std::make_shared<UIImage>(s, scale_);
    cairo_surface_destroy(s);
    return image;
}

CGSize UIImage::size() const {
    if (surface_ == nullptr) return {0, 0};
    return {pixelWidth() / scale_, pixelHeight() / scale_};
}

int UIImage::pixelWidth() const { return surface_ != nullptr ? cairo_image_surface_get_width(surface_) : 0; }
int UIImage::pixelHeight() const { return surface_ != nullptr ? cairo_image_surface_get_height(surface_) : 0; }

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const {
    auto copy = std::make_shared<UIImage>(*this);
    // Negative, infinite and NaN insets become 0, so the sums and divisions in drawInRect work on
    // ordinary numbers.
    auto clean = [](CGFloat v) { return std::isfinite(v) ? std::max(0.0, v) : 0.0; };
    copy->capInsets_ = {clean(insets.top), clean(insets.left), clean(insets.bottom), clean(insets.right)};
    copy->resizingMode_ = mode;
    return copy;
}

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const {
    const CGSize s = size();
    UIEdgeInsets insets;
    if (leftCapWidth > 0) {
        insets.left = leftCapWidth;
        // Leaves one point between the caps to stretch: a width of 21 with a left cap of 10 gives
        // a right cap of 10. A cap too wide for the picture gives 0 on the right instead of a
        // negative inset.
        insets.right = std::max(0.0, s.width - leftCapWidth - 1);
    }
    if (topCapHeight > 0) {
        insets.top = topCapHeight;
        insets.bottom = std::max(0.0, s.height - topCapHeight - 1);
    }
    return resizableImageWithCapInsets(insets, UIImageResizingMode::Stretch);
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    auto copy = std::make_shared<UIImage>(*this);
    copy->renderingMode_ = mode;
    return copy;
}

// Tiling counts even without insets, since the plain drawing path does not look at the resizing
// mode and the nine-part path does.
bool UIImage::isResizable() const {
    return capInsets_.top > 0 || capInsets_.left > 0 || capInsets_.bottom > 0 || capInsets_.right > 0 ||
           resizingMode_ == UIImageResizingMode::Tile;
}

void UIImage::drawInRect(const CGRect& rect) const {
    if (CGContext* ctx = UIGraphicsGetCurrentContext()) drawInRect(*ctx, rect);
}

void UIImage::drawInRect(const CGRect& rect, CGBlendMode blendMode, CGFloat alpha) const {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (ctx == nullptr) return;
    ctx->saveGState();
    ctx->setBlendMode(blendMode);
    // Multiplies with the opacity already set, so 0.5 inside a context at 0.5 draws at 0.25. The
    // save and restore around it keep this and the blend mode from outlasting the call.
    ctx->setAlpha(ctx->alpha() * alpha);
    drawInRect(*ctx, rect);
    ctx->restoreGState();
}

void UIImage::drawAtPoint(CGPoint point) const { drawInRect({point, size()}); }

// Draws plain pictures in one piece and resizable ones as a 3 x 3 grid, where the caps keep their
// size and the middle row and column take up the rest.
void UIImage::drawInRect(CGContext& context, const CGRect& rect) const {
    if (surface_ == nullptr) return;
    if (!isResizable()) {
        context.drawImage(rect, *this);
        return;
    }
    const CGRect d = rect.standardized();
    if (d.isEmpty()) return;
    const CGSize s = size();
    // Caps in points; when they do not fit the target they shrink in proportion.
    CGFloat l = std::min(capInsets_.left, s.width), r = std::min(capInsets_.right, s.width - l);
    // The top cap is served first and the bottom gets at most what is left, so together they do
    // not exceed the picture; left and right work the same way.
    CGFloat t = std::min(capInsets_.top, s.height), b = std::min(capInsets_.bottom, s.height - t);
    // Caps of 10 and 10 in a target 15 wide give 0.75, so each is drawn 7.5 wide and the middle
    // column, now without width, is skipped by paintPart.
    const CGFloat fx = l + r > d.size.width ? d.size.width / (l + r) : 1;
    const CGFloat fy = t + b > d.size.height ? d.size.height / (t + b) : 1;
    const CGFloat dl = l * fx, dr = r * fx, dt = t * fy, db = b * fy;
    // Boundaries of the grid: part i lies between entries i and i + 1. These are in the picture's
    // own points, and dx and dy hold the matching positions in the target.
    const CGFloat sx[4] = {0, l, s.width - r, s.width}, sy[4] = {0, t, s.height - b, s.height};
    const CGFloat dx[4] = {d.minX(), d.minX() + dl, d.maxX() - dr, d.maxX()};
    const CGFloat dy[4] = {d.minY(), d.minY() + dt, d.maxY() - db, d.maxY()};
    const bool tile = resizingMode_ == UIImageResizingMode::Tile;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            // paintPart wants the source in pixels and the target in user space, so only the
            // source is multiplied by the scale.
            const CGRect src{{sx[i] * scale_, sy[j] * scale_}, {(sx[i + 1] - sx[i]) * scale_, (sy[j + 1] - sy[j]) * scale_}};
            const CGRect dst{{dx[i], dy[j]}, {dx[i + 1] - dx[i], dy[j + 1] - dy[j]}};
            // Corners keep their size; only the middle row and column tile.
            paintPart(context, surface_, scale_, src, dst, tile && (i == 1 || j == 1));
        }
    }
}

// Reads one pixel with its colour no longer multiplied by alpha. Positions outside the picture
// give a default Pixel.
UIImage::Pixel UIImage::pixelAt(int x, int y) const {
    if (surface_ == nullptr || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {};
    // Finishes any pending drawing so that the memory read below is up to date.
    cairo_surface_flush(surface_);
    const auto* rowData = cairo_image_surface_get_data(surface_) +
                          static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
    // Cairo stores a pixel as one 32-bit number in native byte order with alpha on top, so shifts
    // work on any machine where byte offsets would not.
    const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(rowData)[x];
    const std::uint32_t a = v >> 24;
    // The top byte of this format is unused, so its value is ignored and the pixel counts as
    // opaque.
    if (cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24) {
        return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
    }
    // Fully transparent pixels have no colour to recover, and going on would divide by zero.
    if (a == 0) return {};
    // Undoes the alpha multiplication with rounding: a stored 64 at alpha 128 gives (16320 + 64) /
    // 128 = 128. The cap holds a channel larger than its alpha at 255.
    auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
    return {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF), static_cast<std::uint8_t>(a)};
}

ImageData UIImageJPEGRepresentation(const UIImage* image, CGFloat quality) {
    if (image == nullptr || image->isEmpty()) return {};
    // Out-of-range quality is clamped, and NaN or infinity means full quality. The result becomes
    // a whole percentage of at least 1: 0.8 gives 80 and 0 gives 1.
    const CGFloat q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
    return codecs::encodeJPEG(image->cairoSurface(), std::max(1, static_cast<int>(std::lround(q * 100))));
}

ImageData UIImagePNGRepresentation(const UIImage* image) {
    if (image == nullptr || image->isEmpty()) return {};
    return codecs::encodePNG(image->cairoSurface());
}

}  // namespace qvt
