#include "host/picture_object.h"

#include <cstdlib>

#include "base/ascii.h"

namespace host {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kMinInfoHeaderSize = 40;
constexpr int32_t kPictureTypeBitmap = 1;

uint32_t readUint32(std::span<const unsigned char> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t readUint16(std::span<const unsigned char> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

bool PictureObject::isBmpFile(std::span<const unsigned char> bytes) {
  if (bytes.size() < kFileHeaderSize + kMinInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') return false;
  uint32_t pixelOffset = readUint32(bytes, 10);
  uint32_t infoSize = readUint32(bytes, 14);
  auto width = static_cast<int32_t>(readUint32(bytes, 18));
  auto height = static_cast<int32_t>(readUint32(bytes, 22));
  uint16_t planes = readUint16(bytes, 26);
  uint16_t bitCount = readUint16(bytes, 28);
  bool knownDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                    bitCount == 32;
  return infoSize >= kMinInfoHeaderSize && infoSize <= bytes.size() - kFileHeaderSize && width > 0 &&
         height != 0 && planes == 1 && knownDepth && pixelOffset >= kFileHeaderSize + infoSize &&
         pixelOffset <= bytes.size();
}

PictureObject::PictureObject(std::vector<uint8_t> bmpFile) : bmpFile_(std::move(bmpFile)) {
  width_ = static_cast<int32_t>(readUint32(bmpFile_, 18));
  int32_t height = static_cast<int32_t>(readUint32(bmpFile_, 22));
  height_ = height == INT32_MIN ? INT32_MAX : std::abs(height);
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
    result.error = AutomationError::NoSuchMember;
  return result;
}

AutomationError PictureObject::write(std::string_view, const Variant&) { return AutomationError::NotSupported; }

Result<Variant> PictureObject::call(std::string_view name, std::span<const Variant> arguments) {
  return read(name, arguments);
}

Result<std::shared_ptr<AutomationObject>> PictureObject::queryInterface(std::string_view) {
  return AutomationError::NotSupported;
}

Result<std::string> PictureObject::defaultText() { return numberToText(handle()); }

const std::vector<uint8_t>* bitmapOfHandle(const ObjectHolder& picture, double handle) {
  auto* object = dynamic_cast<const PictureObject*>(picture.get());
  if (!object || picture.isEmpty() || object->handle() != handle) return nullptr;
  return &object->bmpFile();
}

bool ObjectHolder::createPicture(std::span<const unsigned char> image) {
  clear();
  if (!PictureObject::isBmpFile(image)) return false;
  object_ = std::make_shared<PictureObject>(std::vector<uint8_t>(image.begin(), image.end()));
  return true;
}

}  // namespace host
