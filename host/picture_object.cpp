/*
 * Serves a BMP file held in memory as an automation object. createPicture runs isBmpFile before it
 * builds the object, because the constructor dereferences the parsed headers without a test. Reads
 * are answered from the stored size and from the address of the stored bytes, which bitmapOfHandle
 * matches again to hand out the file.
 */
#include "host/picture_object.h"

#include <cstdlib>

#include "base/ascii.h"
#include "base/bitmap_format.h"

namespace host {
namespace {

constexpr int32_t kPictureTypeBitmap = 1;

}  // namespace

bool PictureObject::isBmpFile(std::span<const unsigned char> bytes) {
  const std::optional<base::BmpHeaders> headers = base::readBmpHeaders(bytes);
  if (!headers) return false;
  const uint16_t bits = headers->bitCount;
  const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  // The pixels must start after both headers: with the 14-byte file header and a 40-byte info
  // header, an offset below 54 is refused.
  return headers->width > 0 && headers->height != 0 && headers->planes == 1 && knownDepth &&
         headers->pixelOffset >= base::kBmpFileHeaderSize + headers->infoSize && headers->pixelOffset <= bytes.size();
}

PictureObject::PictureObject(std::vector<uint8_t> bmpFile) : bmpFile_(std::move(bmpFile)) {
  const base::BmpHeaders headers = *base::readBmpHeaders(bmpFile_);
  width_ = headers.width;
  // A negative height marks rows stored top down, so -600 reads as 600. INT32_MIN has no positive
  // int32_t counterpart, so it is capped instead of passed to std::abs.
  height_ = headers.height == INT32_MIN ? INT32_MAX : std::abs(headers.height);
}

// The address of the bytes: unique among live pictures without a table, and
// exact as a double on every platform this runs on.
double PictureObject::handle() const { return static_cast<double>(reinterpret_cast<uintptr_t>(bmpFile_.data())); }

Result<Variant> PictureObject::read(std::string_view name, std::span<const Variant>) {
  Result<Variant> result;
  if (base::equalsIgnoringAsciiCase(name, "Handle"))
    result.value = Variant(handle());
  else if (base::equalsIgnoringAsciiCase(name, "Type"))
    result.value = Variant(kPictureTypeBitmap);
  else if (base::equalsIgnoringAsciiCase(name, "Width"))
    result.value = Variant(width_);
  else if (base::equalsIgnoringAsciiCase(name, "Height"))
    result.value = Variant(height_);
  else
    result.error = AutomationError::kNoSuchMember;
  return result;
}

AutomationError PictureObject::write(std::string_view, const Variant&) { return AutomationError::kNotSupported; }

// Calling "Width" gives the same value as reading it, in line with the holder's rule for members
// that are no functions.
Result<Variant> PictureObject::call(std::string_view name, std::span<const Variant> arguments) {
  return read(name, arguments);
}

Result<std::shared_ptr<AutomationObject>> PictureObject::queryInterface(std::string_view) {
  return AutomationError::kNotSupported;
}

Result<std::string> PictureObject::defaultText() { return numberToText(handle()); }

const std::vector<uint8_t>* bitmapOfHandle(const ObjectHolder& picture, double handle) {
  // The cast gives null for an empty holder as well as for another kind of object.
  auto* object = dynamic_cast<const PictureObject*>(picture.get());
  if (!object || picture.isEmpty() || object->handle() != handle) return nullptr;
  return &object->bmpFile();
}

bool ObjectHolder::createPicture(std::span<const unsigned char> image) {
  clear();
  if (!PictureObject::isBmpFile(image)) return false;
  // The object gets its own copy, so the caller's buffer may go away afterwards.
  object_ = std::make_shared<PictureObject>(std::vector<uint8_t>(image.begin(), image.end()));
  return true;
}

}  // namespace host
