/*
 * Converts between PNG bytes and 8-bit RGBA images through libpng's simplified API, in memory or
 * via files. The file functions wrap DecodePng and EncodePng and put the path in front of their
 * errors. Each conversion owns one ImageControl, which must live through both libpng calls because
 * the first leaves state for the second.
 */
#include "engine/platform/png.h"

#include <png.h>

#include <cstring>
#include <string>

#include "engine/platform/files.h"

namespace engine {

namespace {

constexpr std::size_t kSignatureBytes = 8;

// The simplified API keeps its state in png_image; freeing it on every way out keeps libpng's
// internal buffers from leaking when decoding stops half-way.
class ImageControl {
  public:
    // libpng requires the structure zeroed and its version set before the first call.
    ImageControl() {
        std::memset(&image_, 0, sizeof image_);
        image_.version = PNG_IMAGE_VERSION;
    }
    ~ImageControl() { png_image_free(&image_); }
    // A copy would share libpng's internal pointer, and both destructors would free it.
    ImageControl(const ImageControl&) = delete;
    ImageControl& operator=(const ImageControl&) = delete;
    png_image* operator->() { return &image_; }
    png_image* Get() { return &image_; }
    std::string Message() const { return image_.message[0] ? image_.message : "unknown error"; }

  private:
    png_image image_;
};

}  // namespace

Result<Image> DecodePng(const std::vector<std::uint8_t>& bytes) {
    // The length test comes first because png_sig_cmp reads all eight bytes.
    if (bytes.size() < kSignatureBytes || png_sig_cmp(bytes.data(), 0, kSignatureBytes) != 0) {
        return Error{"not a PNG image"};
    }
    ImageControl control;
    if (!png_image_begin_read_from_memory(control.Get(), bytes.data(), bytes.size())) {
        return Error{"broken PNG image: " + control.Message()};
    }
    // The header is outside input: check its size before allocating for it.
    if (control->width > kMaxPngDimension || control->height > kMaxPngDimension) {
        return Error{"PNG too large: " + std::to_string(control->width) + "x" +
                     std::to_string(control->height)};
    }
    // Set between the two read calls, this makes libpng convert palette, grey and 16-bit images to
    // four bytes per pixel. At the size cap that is 4096 * 4096 * 4 bytes, or 64 MiB.
    control->format = PNG_FORMAT_RGBA;
    Image image(static_cast<int>(control->width), static_cast<int>(control->height));
    // A row stride of 0 means tightly packed rows, so the buffer must already hold width * height
    // * 4 bytes.
    if (!png_image_finish_read(control.Get(), nullptr, image.rgba.data(), 0, nullptr)) {
        return Error{"broken PNG image: " + control.Message()};
    }
    return image;
}

Result<std::vector<std::uint8_t>> EncodePng(const Image& image) {
    if (image.Empty()) return Error{"cannot encode an empty image as PNG"};
    if (image.width > kMaxPngDimension || image.height > kMaxPngDimension) {
        return Error{"PNG too large: " + std::to_string(image.width) + "x" +
                     std::to_string(image.height)};
    }
    // libpng gets no buffer length and would read past a short one; a 2x2 image needs exactly 16
    // bytes.
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return Error{"image pixel buffer does not match its size"};
    }
    ImageControl control;
    control->width = static_cast<png_uint_32>(image.width);
    control->height = static_cast<png_uint_32>(image.height);
    control->format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // This is a macro that takes the addresses itself, hence the dereference and the plain `size`.
    // It does a sizing pass without storing any output.
    if (!png_image_write_get_memory_size(*control.Get(), size, 0, image.rgba.data(), 0, nullptr)) {
        return Error{"cannot encode PNG: " + control.Message()};
    }
    std::vector<std::uint8_t> bytes(size);
    // `size` goes in as the buffer's capacity and comes back as the bytes written, which the
    // resize below then applies.
    if (!png_image_write_to_memory(control.Get(), bytes.data(), &size, 0, image.rgba.data(), 0,
                                   nullptr)) {
        return Error{"cannot encode PNG: " + control.Message()};
    }
    bytes.resize(size);
    return bytes;
}

Result<Image> LoadPngFile(const std::filesystem::path& file) {
    auto bytes = ReadBinaryFile(file);
    if (!bytes) return Error{bytes.ErrorMessage()};
    auto image = DecodePng(bytes.Value());
    if (!image) return Error{file.string() + ": " + image.ErrorMessage()};
    return image;
}

// Encoding finishes before the file is touched, so an image that cannot be encoded leaves an
// existing file as it was.
Status SavePngFile(const Image& image, const std::filesystem::path& file) {
    auto bytes = EncodePng(image);
    if (!bytes) return Error{file.string() + ": " + bytes.ErrorMessage()};
    return WriteFileAtomic(file, bytes.Value());
}

}  // namespace engine
