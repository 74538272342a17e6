// PictureObject: a local automation object holding a bitmap as the bytes of a
// BMP file, as ObjectHolder::createPicture makes it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/automation.h"

namespace host {

// Members: "Handle" reads as the bitmap handle, a non-zero number that names
// this picture while it lives; "Type" reads 1 (a bitmap); "Width" and
// "Height" read the size in pixels. Nothing can be written or called.
// GUI thread only, like every automation object.
class PictureObject final : public AutomationObject {
 public:
  // REQUIRES: isBmpFile(bmpFile).
  explicit PictureObject(std::vector<uint8_t> bmpFile);

  // True when the bytes are a BMP file this object can stand for: the "BM"
  // file header, an info header of at least 40 bytes, a positive width, a
  // non-zero height, one plane, a known bit depth and the pixel data inside
  // the file.
  static bool isBmpFile(std::span<const unsigned char> bytes);

  double handle() const;
  const std::vector<uint8_t>& bmpFile() const { return bmpFile_; }

  Result<Variant> read(std::string_view name, std::span<const Variant> arguments) override;
  AutomationError write(std::string_view name, const Variant& value) override;
  Result<Variant> call(std::string_view name, std::span<const Variant> arguments) override;
  Result<std::shared_ptr<AutomationObject>> queryInterface(std::string_view iid) override;
  Result<std::string> defaultText() override;

 private:
  std::vector<uint8_t> bmpFile_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// The BMP file behind a bitmap handle that `picture` handed out, the way a
// clipboard takes a bitmap by its handle: null when the holder holds no
// picture or the handle is not that picture's. The bytes live as long as the
// picture does.
const std::vector<uint8_t>* bitmapOfHandle(const ObjectHolder& picture, double handle);

}  // namespace host
