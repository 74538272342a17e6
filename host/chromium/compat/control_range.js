// Control ranges (body.createControlRange()) with add, item, length and
// execCommand("Copy"), which puts the image's own bitmap on the host's
// clipboard; and element.document, the element's own document.
//
// The copy hands the host a BMP file (40-byte header with bit fields, the
// three colour masks, bottom-up 32-bit rows) in the request "copyImage":
//   {bmp: base64}  the pixels, read from the decoded image in the page;
//   {url: text}    the image is another site's (its pixels are not readable
//                  here): the host takes its bytes from the browser's
//                  resource cache and has them decoded by
//                  window.agentImageBitmapFile(base64 bytes), which gives a
//                  promise of the base64 BMP file ("" when they are no image);
//   {}             nothing to copy.
// The host empties its clipboard in every case, as a copy replaces it.
(function (api) {
  'use strict';
  const apply = Reflect.apply;
  const StringCtor = String;
  const toLowerCase = String.prototype.toLowerCase;
  const createElement = Document.prototype.createElement;
  const getContext = HTMLCanvasElement.prototype.getContext;
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  const getImageData = CanvasRenderingContext2D.prototype.getImageData;
  const Uint8ArrayCtor = Uint8Array;
  const DataViewCtor = DataView;
  const base64Digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

  function base64(bytes) {
    const parts = [];
    let chunk = '';
    for (let i = 0; i < bytes.length; i += 3) {
      const a = bytes[i], b = i + 1 < bytes.length ? bytes[i + 1] : 0, c = i + 2 < bytes.length ? bytes[i + 2] : 0;
      chunk += base64Digits[a >> 2] + base64Digits[((a & 3) << 4) | (b >> 4)] +
          (i + 1 < bytes.length ? base64Digits[((b & 15) << 2) | (c >> 6)] : '=') +
          (i + 2 < bytes.length ? base64Digits[c & 63] : '=');
      if (chunk.length >= 65536) { parts.push(chunk); chunk = ''; }
    }
    parts.push(chunk);
    return parts.join('');
  }

  function fromBase64(text) {
    const clean = StringCtor(text).replace(/[^A-Za-z0-9+/]/g, '');
    const bytes = new Uint8ArrayCtor(Math.floor(clean.length * 3 / 4));
    let n = 0;
    for (let i = 0; i + 1 < clean.length; i += 4) {
      const v = [0, 1, 2, 3].map((k) => (i + k < clean.length ? base64Digits.indexOf(clean[i + k]) : -1));
      bytes[n++] = (v[0] << 2) | (v[1] >> 4);
      if (v[2] >= 0 && n < bytes.length) bytes[n++] = ((v[1] & 15) << 4) | (v[2] >> 2);
      if (v[3] >= 0 && n < bytes.length) bytes[n++] = ((v[2] & 3) << 6) | v[3];
    }
    return bytes.subarray(0, n);
  }

  // A BMP file of RGBA pixels given top-down.
  function bitmapFile(width, height, rgba) {
    const headers = 14 + 40 + 12;
    const pixelBytes = width * height * 4;
    const bytes = new Uint8ArrayCtor(headers + pixelBytes);
    const view = new DataViewCtor(bytes.buffer);
    bytes[0] = 0x42; bytes[1] = 0x4D;
    view.setUint32(2, bytes.length, true);
    view.setUint32(10, headers, true);
    view.setUint32(14, 40, true);
    view.setInt32(18, width, true);
    view.setInt32(22, height, true);  // positive: rows bottom-up
    view.setUint16(26, 1, true);
    view.setUint16(28, 32, true);
    view.setUint32(30, 3, true);  // bit fields
    view.setUint32(34, pixelBytes, true);
    view.setUint32(38, 2835, true);  // 72 dots per inch
    view.setUint32(42, 2835, true);
    view.setUint32(54, 0x00FF0000, true);
    view.setUint32(58, 0x0000FF00, true);
    view.setUint32(62, 0x000000FF, true);
    for (let y = 0; y < height; y++) {
      let from = (height - 1 - y) * width * 4;
      let to = headers + y * width * 4;
      for (let x = 0; x < width; x++, from += 4, to += 4) {
        bytes[to] = rgba[from + 2];
        bytes[to + 1] = rgba[from + 1];
        bytes[to + 2] = rgba[from];
        bytes[to + 3] = rgba[from + 3];
      }
    }
    return bytes;
  }

  // The pixels of a drawable source (image element or bitmap) at its own
  // size, as a BMP file; throws when the page may not read them.
  function drawnBitmap(doc, source, width, height) {
    const canvas = apply(createElement, doc, ['canvas']);
    canvas.width = width;
    canvas.height = height;
    const context = apply(getContext, canvas, ['2d']);
    apply(drawImage, context, [source, 0, 0]);
    const data = apply(getImageData, context, [0, 0, width, height]).data;
    return bitmapFile(width, height, data);
  }

  function isImage(o) {
    return api.kindOf(o) === 'e' && o.nodeName === 'IMG';
  }

  function copyRequest(image) {
    if (!image) return api.hostRequest('copyImage', {});
    const width = image.naturalWidth, height = image.naturalHeight;
    if (!image.complete || !(width > 0) || !(height > 0)) return api.hostRequest('copyImage', {});
    try {
      return api.hostRequest('copyImage', { bmp: base64(drawnBitmap(image.ownerDocument, image, width, height)) });
    } catch (e) {
      // Another site's image: the canvas is tainted.
      return api.hostRequest('copyImage', { url: StringCtor(image.currentSrc || image.src) });
    }
  }

  class ControlRange {
    constructor(doc) { this.doc = doc; this.elements = []; }
    add(element) {
      if (api.kindOf(element) !== 'e') return api.fail('t', 'not an element');
      if (this.elements.indexOf(element) < 0) this.elements.push(element);
      return null;
    }
    get length() { return this.elements.length; }
    item(index) { return this.elements[Number(index)] || null; }
    execCommand(command) {
      const name = apply(toLowerCase, StringCtor(command), []);
      if (name !== 'copy') return api.fail('u', 'command not available: ' + name);
      let image = null;
      for (let i = 0; i < this.elements.length && !image; i++) if (isImage(this.elements[i])) image = this.elements[i];
      return copyRequest(image);
    }
  }

  api.define('createControlRange', {
    applies: (o) => api.kindOf(o) === 'e',
    invoke: (o) => new ControlRange(o.ownerDocument),
  });

  api.define('document', {
    applies: (o) => api.kindOf(o) === 'e',
    get: (o) => o.ownerDocument,
  });

  // Decodes image file bytes (base64) into a promise of a BMP file (base64),
  // "" when the bytes are no image. The pixels come from the bytes, not from
  // another site's page, so the canvas stays readable.
  api.define('agentImageBitmapFile', {
    applies: (o) => api.kindOf(o) === 'w',
    invoke: (o, args) => {
      const bytes = fromBase64(args[0] === undefined ? '' : args[0]);
      const blob = new o.Blob([bytes]);
      return o.createImageBitmap(blob).then(
          (bitmap) => base64(drawnBitmap(o.document, bitmap, bitmap.width, bitmap.height)), () => '');
    },
  });
})
