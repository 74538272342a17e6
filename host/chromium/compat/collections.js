// The original browser's collections: document.all and element.all (every
// element below the root, with item, namedItem, length and tags), "item" of
// a collection by position or by name, and "item" of a window (its frames).
(function (api) {
  'use strict';
  const apply = Reflect.apply;
  const StringCtor = String;
  const NumberCtor = Number;
  const trim = String.prototype.trim;
  const getElementsByTagName = Document.prototype.getElementsByTagName;
  const elementGetElementsByTagName = Element.prototype.getElementsByTagName;
  const getAttribute = Element.prototype.getAttribute;

  const isDocument = (o) => api.kindOf(o) === 'd';
  const isElement = (o) => api.kindOf(o) === 'e';
  const isWindow = (o) => api.kindOf(o) === 'w';
  function isNumeric(value) {
    return typeof value === 'number' ||
        (typeof value === 'string' && apply(trim, value, []) !== '' && NumberCtor(value) === NumberCtor(value));
  }

  class AllCollection {
    constructor(root) { this.root = root; }
    elements() {
      return isDocument(this.root) ? apply(getElementsByTagName, this.root, ['*'])
                                   : apply(elementGetElementsByTagName, this.root, ['*']);
    }
    get length() { return this.elements().length; }
    item(index) {
      if (index === undefined) return null;
      if (isNumeric(index)) return this.elements()[NumberCtor(index)] || null;
      return this.namedItem(index);
    }
    namedItem(name) {
      const all = this.elements();
      const wanted = StringCtor(name);
      for (let i = 0; i < all.length; i++) {
        const element = all[i];
        if (element.id === wanted || apply(getAttribute, element, ['name']) === wanted) return element;
      }
      return null;
    }
    tags(tag) {
      const name = StringCtor(tag);
      return isDocument(this.root) ? apply(getElementsByTagName, this.root, [name])
                                   : apply(elementGetElementsByTagName, this.root, [name]);
    }
    toString() { return '[object HTMLAllCollection]'; }
  }

  api.define('all', { applies: (o) => isDocument(o) || isElement(o), get: (o) => new AllCollection(o) });
  api.define('item', {
    applies: (o) => api.isCollection(o),
    invoke: (o, args) => {
      const index = args[0];
      if (index === undefined) return null;
      if (isNumeric(index)) return o.item(NumberCtor(index));
      return typeof o.namedItem === 'function' ? o.namedItem(StringCtor(index)) : null;
    },
  });
  api.define('item', {
    applies: isWindow,
    invoke: (o, args) => {
      const index = args[0];
      if (index === undefined) return null;
      const frame = isNumeric(index) ? o[NumberCtor(index)] : o[StringCtor(index)];
      return frame === undefined ? null : frame;
    },
  });
})
